/*
 * Turns a new card's first record and chat into the payload for the write path, the profile
 * columns and the facts to record. One NewCardProfile passes through three steps in order:
 * new_card_profile fills it from memory, store_new_card_profile writes it onto the inserted row
 * and may blank its phone, and record_new_card_facts reads what is left. The order matters because
 * the facts must carry the phone that survived the check in the second step.
 */
#include "cards/new_card_profile.h"

#include <QRegularExpression>
#include <algorithm>

#include "cards/card_fields.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/classification.h"
#include "records/customer_events.h"
#include "records/customer_rules.h"
#include "records/facts_ledger.h"
#include "transcript/chat_clean.h"
#include "transcript/chat_digest.h"
#include "transcript/chat_sides.h"

namespace vm {

namespace {

QString S(const char* utf8) { return QString::fromUtf8(utf8); }
// A company text containing one of these anywhere, not just at its end, counts as a registered
// name and is stored as it stands.
const QStringList COMPANY_FORMS = {S("有限公司"), S("股份"), S("厂"), S("店"), S("中心"), S("部"), S("集团")};
const QString COOPERATION = S("合作客户");

QString rec_text(const ojson& rec, const char* key) {
  if (!rec.is_object()) return {};
  auto it = rec.find(key);
  return it == rec.end() ? QString() : py_strip(card_value_text(*it));
}

// Tags of the card record: (cooperation, the tag text for the classification).
std::pair<bool, QString> card_tags(const ojson& rec) {
  // For "合作客户，激光、切割" the cooperation mark is cut out, each run of separators becomes one space and
  // the ends are stripped, which gives (true, "激光 切割"). The mark must go first, or it would reach
  // the classifier as if it were a product word.
  QString tags = rec_text(rec, "tags");
  const bool coop = tags.contains(COOPERATION);
  if (coop) tags.remove(COOPERATION);
  static const QRegularExpression seps = uregex(S("[，,、;；|｜/]+"));
  return {coop, py_strip(tags.replace(seps, QStringLiteral(" ")))};
}

}  // namespace

// The cases run from most to least informative. Readable customer lines win, then the voice
// signal, which counts even when the chat is blank; a blank chat without it gives an empty digest.
// Three sales lines and no customer line give "客户未回复（我方已发 3 条）".
QString card_digest(const QString& chat, const QString& product_hint, bool voice_signal) {
  const QString cust = customer_lines_only(chat);
  if (!py_strip(cust).isEmpty()) return compress_chat_text(cust, product_hint);
  if (voice_signal) return S("客户已回应（语音/图片，内容不可读）");
  if (py_strip(chat).isEmpty()) return {};
  const int n = sales_lines_count(chat);
  return n > 0 ? S("客户未回复（我方已发 %1 条）").arg(n) : S("客户未回复");
}

NewCardProfile new_card_profile(const NewCardInput& card) {
  NewCardProfile p;
  const ojson& rec0 = card.first_record;
  p.phone = rec_text(rec0, "phone");
  // A short company such as "华星" gives way to the full name when there is one; "华星机械厂" stays
  // because it contains "厂". With no full name the short company is kept.
  p.company_value = (!card.company.isEmpty() && std::any_of(COMPANY_FORMS.begin(), COMPANY_FORMS.end(),
                                                            [&](const QString& f) { return card.company.contains(f); }))
                        ? card.company
                        : (!card.full_name.isEmpty() ? card.full_name : card.company);
  p.digest = card_digest(card.chat, p.company_value, card.voice_signal);

  auto [cooperation, tag_text] = card_tags(rec0);
  if (!tag_text.isEmpty()) {
    try {
      const QString hint = !card.company.isEmpty() ? card.company : card.full_name;
      // The tags serve as both text arguments, so the chat has no part in the product line.
      const ClassifyResult c = strict_classify_by_dict(hint, tag_text, tag_text);
      p.product_line = c.first;
      p.product_subline = c.second;
    } catch (const std::exception&) {
      p.product_line.clear();
      p.product_subline.clear();
    }
    // Both fields are emptied together, so the UPDATE later keeps the row's own values and the
    // tags go into the note instead.
    if (p.product_line.isEmpty() || p.product_line == S("未分类")) p.product_line = p.product_subline = QString();
  }
  if (cooperation) p.status = COOPERATION;

  ojson& payload = p.payload;
  payload = ojson::object();
  payload["name"] = to_utf8(card.name);
  payload["company"] = to_utf8(p.company_value);
  payload["full_name"] = to_utf8(card.full_name);
  payload["phone"] = to_utf8(p.phone);
  payload["chat"] = to_utf8(card.chat);
  payload["digest"] = to_utf8(p.digest);
  payload["image_path"] = to_utf8(card.img_path);
  payload["industry"] = to_utf8(card.industry);
  payload["exhibition_ids"] = to_utf8(card.current_ex);

  // The note: the record's extras, position and contacts.
  const QString wechat = rec_text(rec0, "wechat"), email = rec_text(rec0, "email"),
                address = rec_text(rec0, "address"), duty = rec_text(rec0, "duty");
  QStringList entities;
  if (rec0.is_object() && rec0.contains("entities") && json_truthy(rec0["entities"])) {
    const ojson& e = rec0["entities"];
    auto add = [&entities](const ojson& v) {
      const QString t = py_strip(card_value_text(v));
      if (!t.isEmpty()) entities << t;
    };
    // The entities may be a list or a single value; both go through the same trim and blank check.
    if (e.is_array())
      for (const ojson& v : e) add(v);
    else
      add(e);
  }
  static const QRegularExpression norm = uregex(S("[（）()\\s]"));
  QString own = !card.full_name.isEmpty() ? card.full_name : card.company;
  own.remove(norm);
  // The card's own company is not a related entity. Brackets and white space are ignored on both
  // sides, so "华星(苏州)厂" equals "华星（苏州）厂". The lambda takes its string by value, so the stripping
  // leaves the stored entries intact.
  entities.removeIf([&](QString e) { return e.remove(norm) == own; });
  QStringList parts;
  try {
    auto [frags, facts] = profile_extras(rec0);
    parts = frags;
    p.extra_facts = facts;
  } catch (const std::exception&) {
    // Fragments and facts are dropped together, while the position and contacts below still reach
    // the note.
    parts.clear();
    p.extra_facts.clear();
  }
  if (!duty.isEmpty()) parts << S("职务：") + duty;
  if (!wechat.isEmpty()) parts << S("微信：") + wechat;
  if (!email.isEmpty()) parts << S("邮箱：") + email;
  if (!address.isEmpty()) parts << S("地址：") + address;
  if (!entities.isEmpty()) parts << S("关联主体：%1 家").arg(entities.size());
  if (!tag_text.isEmpty() && p.product_line.isEmpty()) parts << S("标签：") + tag_text;
  p.note = drop_placeholders(parts.join(S("｜")));
  return p;
}

void store_new_card_profile(DbCursor& cur, qint64 cid, NewCardProfile& p, const QString& chat) {
  try {
    try {
      // The result goes back into the profile because record_new_card_facts reads the phone from
      // there. If the check throws, the phone stays as it was read.
      const auto [kept, where] = sanitize_phone_by_owner(p.phone, chat);
      if (!where.isEmpty()) log_line(S("[建档] 电话 ") + p.phone + S(" 出现在") + where + S("，已丢弃"));
      p.phone = kept;
    } catch (const std::exception&) {
    }
    // Phone and note are overwritten even when empty. Status, product line and subline go through
    // NULLIF and COALESCE, so an empty text keeps the column's present value.
    cur.execute(S("UPDATE customers SET phone = ?, status = COALESCE(NULLIF(?, ''), status), note = ?, "
                  "product_line = COALESCE(NULLIF(?, ''), product_line), "
                  "product_subline = COALESCE(NULLIF(?, ''), product_subline) WHERE id = ?"),
                {p.phone, p.status, p.note, p.product_line, p.product_subline, cid});
    log_line(S("[建档字段] 电话=") + (p.phone.isEmpty() ? S("空") : p.phone) + S(" 状态=") + p.status + S(" 产品线=") +
             (p.product_line.isEmpty() ? S("未变") : p.product_line) + S(" 主营=") +
             (p.product_subline.isEmpty() ? S("未变") : p.product_subline) + S(" 备注=") + cp_left(p.note, 60));
  } catch (const std::exception& e) {
    log_line(S("[建档字段落库失败] ") + error_text(e));
  }
}

void record_new_card_facts(qint64 cid, const NewCardProfile& p) {
  try {
    if (!p.phone.isEmpty()) record_fact(cid, S("phone"), p.phone, S("customer"), S("截图识别"), S("mid"));
    if (!p.product_subline.isEmpty()) {
      static const QRegularExpression seps = uregex(S("[、，,]"));
      for (const QString& piece : p.product_subline.split(seps)) {
        const QString v = py_strip(piece);
        // Pieces under two characters or judged noise are skipped: "激光切割机、泵" can record only the
        // first.
        if (cp_len(v) < 2 || is_noise_value(v)) continue;
        record_fact(cid, S("product"), v, S("customer"), S("截图识别"), S("mid"));
      }
    }
    // These facts share one try with the phone and products, so a throw above skips them too.
    for (const auto& [k, v] : p.extra_facts) record_fact(cid, k, v, S("customer"), S("截图资料卡"), S("high"));
  } catch (const std::exception& e) {
    log_line(S("[建档事实入账失败] ") + error_text(e));
  }
  // The event has its own try, so a failed fact does not cost the customer this entry.
  if (p.status == COOPERATION) {
    try {
      log_customer_event(cid, S("合作来源"), S("微信标签：合作客户（场次未获取）"));
    } catch (...) {
    }
  }
}

}  // namespace vm
