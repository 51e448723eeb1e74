/*
 * Reads one labelled text block into an item and decides whether the run keeps it. Reading is
 * tolerant: each field has its own pattern, and a missing label leaves the field's default.
 * Validation then goes through country, publication date, source adjustment and score in that
 * order, and the first refusal ends it with an empty optional. It changes the item it is given and
 * returns a copy. The drop counters live in the run's scope, so they add up over the blocks parsed
 * with it.
 */
#include "radar/intel_blocks.h"

#include <QRegularExpression>

#include "core/log.h"
#include "core/text.h"
#include "intel/intel_kinds.h"
#include "radar/source_trust.h"

namespace vm {
namespace {

constexpr int SCORE_CAP = 999;
constexpr int FUTURE_DAYS = 3;

QString first_capture(const QRegularExpression& re, const QString& text) {
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? m.captured(1) : QString();
}

// A run of decimal digits of any script, saturating at SCORE_CAP.
int bounded_number(QStringView digits) {
  // Capping at every step keeps the value from overflowing on long input: "99999" goes 9, 99, 999,
  // 999.
  int value = 0;
  for (const char32_t c : digits.toUcs4()) {
    const int d = digit_value(c);
    if (d < 0) break;
    value = std::min(SCORE_CAP, value * 10 + d);
  }
  return value;
}

// Gives an invalid date when a part reads as negative or the day does not exist, such as 30
// February, so callers must test `isValid()`.
QDate date_of(const QString& y, const QString& m, const QString& d) {
  const int year = decimal_number(y), month = decimal_number(m), day = decimal_number(d);
  if (year < 0 || month < 0 || day < 0) return {};
  return QDate(year, month, day);
}

void log_preview(const QString& head, const QString& content, qsizetype n) {
  log_line(head + cp_left(content, n) + QStringLiteral("..."));
}

}  // namespace

std::optional<IntelItem> _parse_single_intel_block(const QString& block, const QDate& today_date,
                                                   IntelRunScope& scope) {
  const QString b = py_strip(block);
  if (cp_len(b) < 10) return std::nullopt;
  IntelItem item = _extract_raw_fields_from_block(b);
  return _validate_intel_item(item, today_date, scope);
}

IntelItem _extract_raw_fields_from_block(const QString& block) {
  static const auto dotall = QRegularExpression::DotMatchesEverythingOption;
  // The text may span lines but ends at the next "[", so a bracket inside the summary cuts it
  // there.
  static const QRegularExpression summary = uregex(QStringLiteral("\\[摘要\\](.*?)(?=\\[|$)"), dotall);
  static const QRegularExpression published = uregex(QStringLiteral("\\[发布\\]\\s*([^\\n]+)"));
  static const QRegularExpression country = uregex(QStringLiteral("\\[\\s*国家\\s*\\]\\s*([^\\n\\[]+)"));
  static const QRegularExpression category = uregex(QStringLiteral("\\[\\s*类别\\s*\\]\\s*([^\\n\\[]+)"));
  static const QRegularExpression tags = uregex(QStringLiteral("\\[标签\\](.*?)(?=\\[|$)"), dotall);
  // Needs a digit right after the label and optional blanks; "[分数] 高" does not match and the item
  // keeps its default of 80.
  static const QRegularExpression score = uregex(QStringLiteral("\\[分数\\]\\s*(\\d+)"));
  // Takes the first web address anywhere in the block, whether or not it stands at the source
  // label. A character outside the set, such as "#", ends it.
  static const QRegularExpression source = uregex(QStringLiteral("(https?://[a-zA-Z0-9\\.\\-_/:%?=&]+)"));

  IntelItem item;
  if (auto m = summary.match(block); m.hasMatch()) item.content = py_strip(m.captured(1));
  if (auto m = published.match(block); m.hasMatch()) item.pub_date = py_strip(m.captured(1));
  if (auto m = country.match(block); m.hasMatch()) item.country = py_strip(m.captured(1));
  if (auto m = category.match(block); m.hasMatch()) item.kind = _normalize_intel_kind(m.captured(1));
  if (auto m = tags.match(block); m.hasMatch()) _parse_tags(m.captured(1), item);
  if (auto m = score.match(block); m.hasMatch()) item.score = bounded_number(m.capturedView(1));
  item.source_url = py_strip(first_capture(source, block));
  item.detail_content = _extract_detail(block);
  return item;
}

void _parse_tags(const QString& raw_tag_str, IntelItem& item) {
  static const QStringList dims = {QStringLiteral("买家"), QStringLiteral("同行"), QStringLiteral("政策"),
                                   QStringLiteral("市场"), QStringLiteral("现场"), QStringLiteral("展位")};
  QString t = py_strip(raw_tag_str);
  for (const QString& b : {QStringLiteral("【"), QStringLiteral("】"), QStringLiteral("["), QStringLiteral("]")}) {
    t.remove(b);
  }
  QStringList parts = {t};
  bool split = false;
  // The first separator of this order that occurs wins, and the others stay inside the pieces:
  // "A|买家,B" gives "A" and "买家,B", and the second, being no known dimension, becomes 市场.
  for (const QString& sep : {QStringLiteral("|"), QStringLiteral("，"), QStringLiteral(","), QStringLiteral("、")}) {
    if (t.contains(sep)) {
      parts = t.split(sep);
      split = true;
      break;
    }
  }
  // Blanks split only when no other separator is there. Two blanks in a row leave an empty second
  // piece, which also ends as 市场.
  if (!split && t.contains(QLatin1Char(' '))) parts = t.split(QLatin1Char(' '));
  // There is at least one piece even for an empty text, so the index holds; `pl` then becomes
  // empty instead of keeping its default.
  item.pl = py_strip(parts[0]);
  if (parts.size() > 1) item.dim = py_strip(parts[1]);
  if (parts.size() > 2) item.sub = py_strip(parts[2]);
  if (!dims.contains(item.dim)) item.dim = QStringLiteral("市场");
}

QString _extract_detail(const QString& txt) {
  static const auto dotall = QRegularExpression::DotMatchesEverythingOption;
  static const QRegularExpression labelled = uregex(QStringLiteral("\\[来源\\].*?\\n(.*)"), dotall);
  static const QRegularExpression loose = uregex(QStringLiteral("(?:\\[来源\\]|来源[：:]).*?\\n(.*)"), dotall);
  // The bracketed label is tried first because the looser pattern takes the leftmost hit, which
  // could be a plain "来源：" earlier in the text. The detail starts on the line after the label;
  // with no line break there it is empty.
  if (auto m = labelled.match(txt); m.hasMatch()) return py_strip(m.captured(1));
  if (auto m = loose.match(txt); m.hasMatch()) return py_strip(m.captured(1));
  return QString();
}

std::optional<IntelItem> _validate_intel_item(IntelItem& item, const QDate& today_date, IntelRunScope& scope) {
  const QString url_lower = item.source_url.toLower();
  // With a country scope an unnamed country is refused just like a foreign one; without a scope
  // neither is looked at. As this gate comes first, an item that is both foreign and too old
  // counts only in `gate_dropped`.
  if (!scope.countries.isEmpty()) {
    const QString country = py_strip(item.country);
    if (country.isEmpty() || country == QStringLiteral("未知") || country == QStringLiteral("未识别") ||
        country == QStringLiteral("不详")) {
      scope.drops.gate_dropped += 1;
      log_line(QStringLiteral("[雷达质检] 国家没识别出来，丢弃（盘子里只收本国/目标国情报）"));
      return std::nullopt;
    }
    if (!scope.countries.contains(country)) {
      scope.drops.gate_dropped += 1;
      log_line(QStringLiteral("[雷达质检] 国家不在销售盘子（") + country + QStringLiteral("），丢弃"));
      return std::nullopt;
    }
  }
  const int max_days = _calc_intel_max_days(item.dim, QString(), item.kind);
  const PubDateRead read = _parse_intel_pub_date(py_strip(item.pub_date), today_date, max_days);
  if (read.marker == _PUB_DATE_OLD) {
    scope.drops.time_dropped += 1;
    log_line(QStringLiteral("[雷达时间] 超过 ") + QString::number(max_days) + QStringLiteral(" 天的旧闻（类别=") +
             item.kind + QStringLiteral("），丢弃！"));
    return std::nullopt;
  }
  if (read.marker == _PUB_DATE_FUTURE) {
    // Unlike the refusals above, this one raises no counter.
    log_line(QStringLiteral("[雷达时间] 异常未来日期，丢弃！"));
    return std::nullopt;
  }
  // Must run before the time rules, whose score gate reads the score this call may have raised.
  _check_intel_privileges(url_lower, item);
  return _apply_intel_time_rules(item, read.date.isValid() ? std::optional<QDate>(read.date) : std::nullopt,
                                 item.content);
}

int _calc_intel_max_days(const QString&, const QString&, const QString& kind) { return _intel_time_window_days(kind); }

PubDateRead _parse_intel_pub_date(const QString& pub_date_str, const QDate& today_date, int max_days) {
  static const QRegularExpression full = uregex(QStringLiteral("(\\d{4})[年\\-/\\.](\\d{1,2})[月\\-/\\.](\\d{1,2})"));
  // A dot is no separator here, so "3.5" without a year is not taken for a date.
  static const QRegularExpression month_day = uregex(QStringLiteral("(\\d{1,2})[月\\-/](\\d{1,2})"));
  if (pub_date_str.isEmpty() || pub_date_str == QStringLiteral("未知")) return {};
  QDate date;
  if (auto m = full.match(pub_date_str); m.hasMatch()) date = date_of(m.captured(1), m.captured(2), m.captured(3));
  if (!date.isValid()) {
    if (auto m = month_day.match(pub_date_str); m.hasMatch()) {
      date = date_of(QString::number(today_date.year()), m.captured(1), m.captured(2));
      // Without a year, a day that would lie ahead of the future window is last year's
      // (late-December news read in early January).
      if (date.isValid() && date.daysTo(today_date) < -FUTURE_DAYS) {
        // Read on 2025-01-03, "12-30" would be 361 days ahead and becomes 2024-12-30, age 4. If
        // last year lacks the day (29 February), the date stays ahead and is refused as future
        // below.
        const QDate last = date_of(QString::number(today_date.year() - 1), m.captured(1), m.captured(2));
        if (last.isValid()) date = last;
      }
    }
  }
  if (!date.isValid()) return {};
  // Positive for the past. Both limits are inclusive: an item exactly `max_days` old and one dated
  // 3 days ahead are still accepted.
  const qint64 age = date.daysTo(today_date);
  if (age > max_days) return {QDate(), _PUB_DATE_OLD};
  if (age < -FUTURE_DAYS) return {QDate(), _PUB_DATE_FUTURE};
  return {date, QString()};
}

std::optional<IntelItem> _apply_intel_time_rules(IntelItem& item, const std::optional<QDate>& pub_date,
                                                 const QString& content_text) {
  if (item.source_url.isEmpty()) {
    log_preview(QStringLiteral("[雷达放行] 缺失原文链接，但为了干货不流失，强行收录："), content_text, 15);
  }
  if (pub_date) {
    item.pub_date = pub_date->toString(QStringLiteral("yyyy-MM-dd"));
    // The gate at 70 applies to dated items only, and its refusal is neither logged nor counted.
    // An item without a readable date skips it and is kept whatever its score.
    if (item.score >= 70 && !item.content.isEmpty()) return item;
    return std::nullopt;
  }
  log_preview(QStringLiteral("[雷达宽容] 无法提取有效日期，保留线索并标记为未知！内容预览："), content_text, 20);
  item.pub_date = QStringLiteral("未知");
  return item;
}

}  // namespace vm
