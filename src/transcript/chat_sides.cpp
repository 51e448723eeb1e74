#include "transcript/chat_sides.h"

#include "transcript/chat_normalize.h"
#include "transcript/chat_tables.h"
#include "core/text.h"

#include <exception>
#include <vector>

namespace vm {

namespace {

const QString& quote_separators() {
  static const QString seps = QStringLiteral("：:，,、");
  return seps;
}

// The quote without the separators the tail may have left at its front.
QString drop_leading_separators(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && (quote_separators().contains(s.at(i)) || is_py_space(s.at(i).unicode()))) ++i;
  return s.mid(i);
}

}  // namespace

QString customer_lines_only(const QString& chat) {
  try {
    QStringList out;
    for (const QString& raw : chat_split_lines(chat)) {
      const QString line = py_strip(raw);
      if (line.startsWith(TAG_CUSTOMER)) out.append(line);
    }
    return out.join(QChar('\n'));
  } catch (const std::exception&) {
    return {};
  }
}

int sales_lines_count(const QString& chat) {
  try {
    const QString text = has_role_tag(chat) ? chat : normalize_chat_roles(chat);
    int n = 0;
    for (const QString& raw : chat_split_lines(text))
      if (py_strip(raw).startsWith(TAG_SALES)) ++n;
    return n;
  } catch (const std::exception&) {
    return 0;
  }
}

QString extract_reported_customer_quote(const QString& text) {
  static const QString tail = QStringLiteral("[：:，,、") + WS_SET + QStringLiteral("]*(.{2,120})");
  static const std::vector<QRegularExpression> patterns = [] {
    std::vector<QRegularExpression> out;
    for (const QString& opening : QUOTE_PATTERNS) out.push_back(uregex(opening + tail));
    return out;
  }();
  static const QRegularExpression sentence_cut = uregex(QStringLiteral("[。；\\n]"));
  try {
    const QString t = py_strip(text);
    if (t.isEmpty() || cp_len(t) < 4) return {};
    for (const QRegularExpression& re : patterns) {
      const QRegularExpressionMatch m = re.match(t);
      if (!m.hasMatch()) continue;
      QString quote = py_strip(m.captured(1));
      const qsizetype cut = quote.indexOf(sentence_cut);
      if (cut >= 0) quote = quote.left(cut);
      quote = py_strip(quote);
      if (cp_len(quote) < 2) continue;
      // A quote of one character makes the tail give back its separator
      // ("客户说：好" captures "：好"): the separator is no part of the words.
      quote = drop_leading_separators(quote);
      if (!quote.isEmpty()) return quote;
    }
  } catch (const std::exception&) {
  }
  return {};
}

std::pair<QString, QString> sanitize_phone_by_owner(const QString& phone, const QString& chat) {
  static const QStringList card_words = {QStringLiteral("客户经理"), QStringLiteral("电子名片"),
                                         QStringLiteral("名片"), QStringLiteral("小程序"),
                                         QStringLiteral("主办方")};
  const QString number = py_strip(phone);
  if (number.isEmpty()) return {QString(), QString()};
  for (const QString& line : chat_split_lines(chat)) {
    if (!line.contains(number)) continue;
    if (py_strip(line).startsWith(TAG_SALES)) return {QString(), QStringLiteral("销售侧气泡")};
    for (const QString& w : card_words)
      if (line.contains(w)) return {QString(), QStringLiteral("销售名片/小程序卡")};
  }
  return {number, QString()};
}

}  // namespace vm
