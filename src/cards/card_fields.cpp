#include "cards/card_fields.h"

#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

#include "core/text.h"
#include "transcript/chat_clean.h"

namespace vm {

namespace {

const QStringList VALID_SUFFIXES = {QStringLiteral("有限公司"), QStringLiteral("股份"), QStringLiteral("厂"),
                                    QStringLiteral("店"),       QStringLiteral("中心"), QStringLiteral("部"),
                                    QStringLiteral("集团")};
const QStringList TITLE_WORDS = {QStringLiteral("老板"), QStringLiteral("经理"), QStringLiteral("总监"),
                                 QStringLiteral("总"), QStringLiteral("工")};
const QStringList LEGAL_SUFFIXES = {QStringLiteral("股份有限公司"), QStringLiteral("有限责任公司"),
                                    QStringLiteral("有限公司"), QStringLiteral("集团")};

const QRegularExpression& cn_full_name_re() {
  static const QRegularExpression re =
      uregex(QStringLiteral("([\\x{4e00}-\\x{9fa5}]{2,20}(?:股份有限公司|有限责任公司|有限公司))"));
  return re;
}

QString record_text(const ojson& rec, const char* key) {
  if (rec.is_null()) return {};
  if (!rec.is_object()) throw std::invalid_argument("recognised record is not an object");
  auto it = rec.find(key);
  return it == rec.end() ? QString() : safe_text(*it);
}

bool ends_with_any(const QString& s, const QStringList& words) {
  for (const QString& w : words)
    if (s.endsWith(w)) return true;
  return false;
}

}  // namespace

MergedCard _merge_recognized_data(const Recognized& recognized) {
  MergedCard m;
  QStringList chats;
  for (const auto& [path, rec] : recognized) {
    const QString desc = record_text(rec, "description");
    const QString name = record_text(rec, "name");
    // Characters that show nothing must not make two names of one company.
    const QString full = drop_invisible_controls(record_text(rec, "full_name"));
    const QString company = drop_invisible_controls(record_text(rec, "company"));
    const QString chat = clean_chat_history(record_text(rec, "chat"));
    if (m.description.isEmpty() && !desc.isEmpty()) m.description = desc;
    if (m.name.isEmpty() && !name.isEmpty()) m.name = name;
    if (m.full_name.isEmpty() && !full.isEmpty() && ends_with_any(full, VALID_SUFFIXES)) m.full_name = full;
    if (m.full_name.isEmpty() && !desc.isEmpty()) {
      const auto match = cn_full_name_re().match(desc);
      if (match.hasMatch()) m.full_name = match.captured(1);
    }
    if (m.company.isEmpty() && !company.isEmpty()) m.company = company;
    if (!chat.isEmpty()) chats << chat;
  }
  m.chat = chats.join(QStringLiteral("\n\n"));
  return m;
}

std::pair<QString, QString> _clean_basic_prefix(const QString& name, const QString& company) {
  static const QRegularExpression re = uregex(QStringLiteral("^\\d+[\\.月\\-/]\\d+\\s*"));
  auto clean = [](QString s) { return py_strip(s.remove(re)); };
  return {clean(name), clean(company)};
}

QString _purify_name(const QString& name) {
  if (name.isEmpty()) return name;
  static const QRegularExpression re =
      uregex(QStringLiteral("^\\d{2,4}[-\\.月\\-/]\\d{1,2}[-\\.月\\-/]?\\d{0,2}\\s*"));
  QString n = name;
  n = py_strip(n.remove(re));
  for (const QString& w : TITLE_WORDS)
    if (n.endsWith(w) && cp_len(n) > 1) n = py_strip(n.left(n.size() - w.size()));
  return n;
}

QString _extract_full_name_regex(const QString& description) {
  const auto cn = cn_full_name_re().match(description);
  if (cn.hasMatch()) return cn.captured(1);
  static const QRegularExpression en = uregex(
      QStringLiteral("([A-Z][a-zA-Z\\s&]+(?:LLC|Inc|Ltd|Corp|Co\\., Ltd|GmbH))"),
      QRegularExpression::CaseInsensitiveOption);
  const auto m = en.match(description);
  if (m.hasMatch()) return py_strip(m.captured(1));
  return {};
}

QString _remove_company_from_name(const QString& name, const QString& company, const QString& full_name) {
  if (name.isEmpty()) return name;
  QStringList junk;
  if (!full_name.isEmpty()) junk << full_name;
  if (!company.isEmpty()) junk << company;
  for (const QString& suffix : LEGAL_SUFFIXES) {
    if (!full_name.isEmpty() && full_name.endsWith(suffix)) {
      junk << full_name.left(full_name.size() - suffix.size());
      break;
    }
  }
  QString n = name;
  for (const QString& j : junk)
    if (!j.isEmpty() && cp_len(j) >= 2 && n.contains(j)) n = py_strip(n.remove(j));
  return cp_len(n) > 6 ? QString() : n;
}

QString _format_final_name(const QString& name) {
  if (name.isEmpty()) return name;
  static const QRegularExpression split = uregex(QStringLiteral("\\s+"));
  const QStringList words = name.split(split, Qt::SkipEmptyParts);
  if (words.isEmpty()) return {};
  static const QRegularExpression cjk = uregex(QStringLiteral("\\A[\\x{4e00}-\\x{9fa5}]+\\z"));
  if (cjk.match(words.front()).hasMatch()) return cp_left(words.front(), 4);
  static const QRegularExpression latin = uregex(QStringLiteral("\\A[a-zA-Z\\s]+\\z"));
  if (latin.match(name).hasMatch()) return words.mid(0, 2).join(QLatin1Char(' '));
  return cp_left(name, 20);
}

std::optional<CardFields> _extract_and_clean_fields(const Recognized& recognized, QString* failure) {
  auto fail = [failure](const QString& msg) -> std::optional<CardFields> {
    if (failure) *failure = msg;
    return std::nullopt;
  };
  if (recognized.empty()) return fail(QStringLiteral("新建客户需要先粘贴一张截图。"));
  CardFields f;
  f.img_path = recognized.front().first;
  MergedCard m = _merge_recognized_data(recognized);
  std::tie(m.name, m.company) = _clean_basic_prefix(m.name, m.company);
  m.name = _purify_name(m.name);
  if (m.full_name.isEmpty() && !m.description.isEmpty()) m.full_name = _extract_full_name_regex(m.description);
  m.name = _remove_company_from_name(m.name, m.company, m.full_name);
  m.name = _format_final_name(m.name);
  if (m.name.isEmpty() && m.company.isEmpty() && m.full_name.isEmpty())
    return fail(QStringLiteral("无法识别出有效客户信息。"));
  f.name = m.name;
  f.company = m.company;
  f.full_name = m.full_name;
  f.chat = m.chat;
  return f;
}

}  // namespace vm
