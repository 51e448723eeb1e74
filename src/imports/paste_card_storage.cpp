/*
 * Builds a customer record from the fields of a pasted company page and writes it to the database,
 * then leaves a starter lead file for the company. save_tungee_card holds the order together: the
 * digest is made, the record goes through upsert_customer, and the timeline entry is written on
 * the same connection before the one commit. The contact is worked out by tungee_contact both for
 * the record and for the role check, so the two cannot disagree. _save_to_local_dict stands apart
 * from that transaction, and its failure is logged without touching the stored card.
 */
#include "imports/paste_card_storage.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "cards/lead_files.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/company_names.h"
#include "records/upsert_customer.h"
#include "transcript/chat_digest.h"

namespace vm {
namespace {

// Matched as substrings, so one word covers many titles: 销售经理 passes on 经理, and the single
// character 总 lets 总工程师 through.
const QStringList ROLE_KW = {
    QStringLiteral("董事"), QStringLiteral("监事"), QStringLiteral("经理"), QStringLiteral("法人"), QStringLiteral("老板"),
    QStringLiteral("负责人"), QStringLiteral("厂长"), QStringLiteral("主管"), QStringLiteral("股东"), QStringLiteral("采购"),
    QStringLiteral("销售"), QStringLiteral("技术"), QStringLiteral("运营"), QStringLiteral("财务"), QStringLiteral("总"),
};

// Limits only the text given to the digest; the test for chat lines reads the whole paste.
constexpr qsizetype DIGEST_CHARS = 3000;

// The timeline entry of the stored card, inside the card's transaction.
void record_card_event(DbConnection& c, const UpsertResult& r) {
  if (r.id <= 0 || r.action == QLatin1String("skipped")) return;
  QString content;
  if (r.action == QLatin1String("created")) {
    QString status, temperature;
    // The record carries neither status nor temperature, so both are read back from the new row,
    // on the connection that has just written it and before the commit.
    DbCursor cur = c.execute(QStringLiteral("SELECT COALESCE(status,''), COALESCE(temperature,'') FROM customers WHERE id = ?"),
                             {r.id});
    if (auto row = cur.fetchone()) {
      status = (*row)[0].toString();
      temperature = (*row)[1].toString();
    }
    content = QStringLiteral("探迹：新建客户（状态 ") + status + QStringLiteral("｜温度 ") + temperature + QStringLiteral("）");
  } else {
    content = QStringLiteral("探迹：命中已有客户，已补空字段");
  }
  c.execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, ?, ?, ?)"),
            {r.id, r.action == QLatin1String("created") ? QStringLiteral("建档") : QStringLiteral("建档更新"), content,
             get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
}

}  // namespace

// Tests for empty, not for blank: a key person of spaces would win over the legal person, so
// callers pass trimmed fields.
QString tungee_contact(const TungeeSave& s) {
  if (!s.key_person.isEmpty()) return s.key_person;
  return s.legal_person;
}

// Returns the whole role, not the word it matched. The name is compared first, so a role that
// merely repeats the contact is dropped without a log line, even when the name holds a job word.
QString tungee_checked_role(const QString& final_role, const QString& contact) {
  const QString role = py_strip(final_role);
  if (role.isEmpty()) return role;
  if (role == contact) return {};
  for (const QString& w : ROLE_KW)
    if (role.contains(w)) return role;
  log_line(QStringLiteral("[探迹] 岗位字段不是岗位（") + role + QStringLiteral("），已置空"));
  return {};
}

bool tungee_text_has_chat(const QString& raw_text) {
  // Takes the full-width and the ASCII colon. The \s* also crosses line ends, so 客户： with its
  // words on the next line counts, while a label with nothing after it does not.
  static const QRegularExpression chat_line = uregex(QStringLiteral("(?:客户|对方)[：:]\\s*\\S"));
  return chat_line.match(raw_text).hasMatch();
}

ojson tungee_customer_record(const TungeeSave& s, bool has_chat, const QString& digest) {
  const QString contact = tungee_contact(s);
  QString note = QStringLiteral("探迹一键建档");
  if (!s.note_extra.isEmpty()) note += QStringLiteral("｜探迹行业：") + s.note_extra;
  // An empty product line is stored as 未分类, and a missing full name gives an empty short name
  // instead of asking _short_company.
  return ojson{
      {"name", contact.toStdString()},
      {"company", s.new_full_name.isEmpty() ? std::string() : _short_company(s.new_full_name).toStdString()},
      {"full_name", s.new_full_name.toStdString()},
      {"phone", s.new_phone.toStdString()},
      {"registration", s.new_address.toStdString()},
      {"role", tungee_checked_role(s.final_role, contact).toStdString()},
      {"product_line", (s.final_pl.isEmpty() ? QStringLiteral("未分类") : s.final_pl).toStdString()},
      {"product_subline", s.final_subline.toStdString()},
      {"exhibition_ids", s.current_ex.toStdString()},
      {"industry", s.save_industry.toStdString()},
      {"note", note.toStdString()},
      {"has_chat", has_chat},
      {"digest", digest.toStdString()},
  };
}

std::optional<qint64> save_tungee_card(const TungeeSave& s, const QString& raw_text, bool has_chat) {
  const QString contact = tungee_contact(s);
  if (contact.isEmpty()) log_line(QStringLiteral("[警告] 探迹数据缺少联系人，全称为: ") + s.new_full_name);
  WriteTransaction tx(WriteTransaction::lock_only);
  std::optional<qint64> result;
  try {
    const PooledConnectionPtr& conn = tx.open();
    const bool chat = has_chat || tungee_text_has_chat(raw_text);
    QString digest;
    // The digest is an extra: when it throws, the card is stored with an empty one and the
    // transaction goes on.
    try {
      digest = compress_chat_text(cp_left(raw_text, DIGEST_CHARS), s.final_pl + QLatin1Char(' ') + s.final_subline);
    } catch (const std::exception&) {
      digest.clear();
    }
    const UpsertResult r = upsert_customer(tungee_customer_record(s, chat, digest), &conn->raw(), QStringLiteral("探迹"));
    result = r.id;
    record_card_event(conn->raw(), r);
    tx.commit();
    log_line(QStringLiteral("[探迹落库] id=") + QString::number(r.id) + QStringLiteral("｜动作=") + r.action);
  } catch (const std::exception& e) {
    tx.end();
    log_line(QStringLiteral("[探迹建档落库异常，已回滚] ") + error_text(e));
    // The id may already be set when the timeline entry or the commit throws; without the reset
    // the caller would open a customer that was rolled back.
    result.reset();
  }
  return result;
}

void _save_to_local_dict(const QString& full_name) {
  try {
    ensure_lead_files_dir();
    if (full_name.isEmpty() || cp_len(full_name) < 4) return;
    const QString path = lead_file_path(full_name);
    const auto file_lock = lock_lead_file(path);
    // A second import of the same company ends here, and the aliases and industries gathered in
    // the file stay as they are.
    if (QFileInfo::exists(path)) return;
    const ojson data{{"company", full_name.toStdString()}, {"alias", ojson::array()}, {"industries", ojson::object()}};
    write_lead_file(path, QByteArray::fromStdString(data.dump(2, ' ', false)), &DB_WRITE_LOCK);
    log_line(QStringLiteral("[自我进化] 探迹建档已自动沉淀本地字典：") + path);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[字典沉淀失败] ") + error_text(e));
  }
}

}  // namespace vm
