/*
 * Reduces free-form company texts to the short labels that filters compare, and splits multi-value
 * texts into lists. The listing filter passes both the requested and the stored provinces and
 * cities through the same function here, so "广东省" and "广东" match. Industry, identity and
 * exhibition selections are only stripped, so they must already be spelled as the labels returned
 * here. No call changes shared state.
 */
#include "public_hub/hub_norm.h"

#include "core/text.h"

namespace vm::hub_db {

namespace {

const QString IND_SPLIT = QStringLiteral("（(；;>/｜|");

QString cut_suffix(const QString& v, const QStringList& suffixes) {
  const QString t = py_strip(v);
  for (const QString& s : suffixes) {
    // The first suffix that fits wins and only one is cut; a text that is nothing but a suffix,
    // such as "市", stays whole.
    if (t.endsWith(s) && t.size() > s.size()) return t.left(t.size() - s.size());
  }
  return t;
}

bool is_line_break(QChar c) {
  switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Keeps what precedes the first separator: "机械（数控）" gives "机械", while "（数控）" has an empty head and
// counts as "未分类".
QString norm_industry(const QString& raw) {
  const QString t = py_strip(raw);
  if (t.isEmpty()) return QStringLiteral("未分类");
  qsizetype cut = t.size();
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (IND_SPLIT.contains(t[i])) {
      cut = i;
      break;
    }
  }
  const QString head = py_strip(t.left(cut));
  return head.isEmpty() ? QStringLiteral("未分类") : head;
}

// The order decides mixed texts: one naming both "代理" and "贸易" is "代理商". Empty text falls through
// to "其他".
QString ident_kind(const QString& v) {
  if (v.contains(QStringLiteral("代理"))) return QStringLiteral("代理商");
  if (v.contains(QStringLiteral("贸易"))) return QStringLiteral("贸易商");
  if (v.contains(QStringLiteral("厂家")) || v.contains(QStringLiteral("厂商")) || v.contains(QStringLiteral("制造"))) {
    return QStringLiteral("厂家");
  }
  return QStringLiteral("其他");
}

QString norm_province(const QString& v) {
  // Longer endings must precede "自治区", or "广西壮族自治区" would become "广西壮族" instead of "广西".
  static const QStringList suffixes = {QStringLiteral("特别行政区"), QStringLiteral("维吾尔自治区"),
                                       QStringLiteral("壮族自治区"), QStringLiteral("回族自治区"),
                                       QStringLiteral("自治区"),     QStringLiteral("省"),
                                       QStringLiteral("市")};
  return cut_suffix(v, suffixes);
}

QString norm_city(const QString& v) {
  static const QStringList suffixes = {QStringLiteral("自治州"), QStringLiteral("地区"), QStringLiteral("市")};
  return cut_suffix(v, suffixes);
}

// A text may carry both tags; an empty list is what the listing filter matches as "无".
QStringList show_scope(const QString& v) {
  QStringList out;
  if (v.contains(QStringLiteral("[海外]")) || v.contains(QStringLiteral("【海外】"))) out.append(QStringLiteral("海外"));
  if (v.contains(QStringLiteral("[国内]")) || v.contains(QStringLiteral("【国内】"))) out.append(QStringLiteral("国内"));
  return out;
}

QStringList _split(const QString& v) {
  QString t = py_strip(v);
  if (t.isEmpty()) return {};
  // "、" separates only when there is no "|": "a、b|c" gives "a、b" and "c". Line breaks split in
  // either case.
  if (t.contains(QLatin1Char('|'))) {
    t.replace(QLatin1Char('|'), QLatin1Char('\n'));
  } else if (t.contains(QChar(0x3001))) {
    t.replace(QChar(0x3001), QLatin1Char('\n'));
  }
  QStringList out;
  qsizetype start = 0;
  const auto take = [&](qsizetype end) {
    const QString piece = py_strip(t.mid(start, end - start));
    if (!piece.isEmpty()) out.append(piece);
  };
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (!is_line_break(t[i])) continue;
    take(i);
    if (t[i] == QLatin1Char('\r') && i + 1 < t.size() && t[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  // The last piece has no break after it to trigger the loop.
  take(t.size());
  return out;
}

// Unlike _split, leaves "、" and inner line breaks within a piece.
QStringList _families(const QString& v) {
  QStringList out;
  for (const QString& piece : v.split(QLatin1Char('|'))) {
    const QString p = py_strip(piece);
    if (!p.isEmpty()) out.append(p);
  }
  return out;
}

}  // namespace vm::hub_db
