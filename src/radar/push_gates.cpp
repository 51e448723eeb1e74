/*
 * Asks a chain of exclusion rules about one customer and one intel item: closed status, hot or
 * cold split, daily quota, silence, cooldown, and last the product match, which also settles the
 * tag. `_should_push_intel_to_customer` runs them in one go; `_push_gate_facts` and
 * `_push_gate_decide` split the same rules into a part per customer and a part per item, so a
 * change to the rules must reach both ways. Times are compared as plain wall-clock numbers against
 * the moment given to the constructor.
 */
#include "radar/push_gates.h"

#include <algorithm>
#include <cstring>

#include "exhibitions/ex_index.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/exh_tables.h"
#include "intel/intel_fit.h"

namespace vm {
namespace {

const QString CHAIN_SUFFIX = QStringLiteral("|下游爆单截胡");

// Equality with a literal without the library's general comparison (a hot path).
template <std::size_t N>
bool same(const QString& a, const char16_t (&lit)[N]) {
  // N counts the closing zero, so u"project" has N = 8 and length 7. The size test comes first and
  // keeps memcmp within the string.
  return a.size() == qsizetype(N - 1) && std::memcmp(a.constData(), lit, (N - 1) * sizeof(char16_t)) == 0;
}

bool is_space(QChar ch) { return is_py_space(ch.unicode()); }

QStringView trimmed(QStringView v) {
  while (!v.isEmpty() && is_space(v.front())) v = v.mid(1);
  while (!v.isEmpty() && is_space(v.back())) v.chop(1);
  return v;
}

bool is_list_sep(char16_t c, bool with_dunhao) {
  return c == u',' || c == u'，' || (with_dunhao && c == u'、');
}

// Whether one of the pieces of `list`, cut at "," and "，" (and "、" when asked) and
// trimmed, equals `value`. Empty pieces never count.
bool list_holds(QStringView list, QStringView value, bool with_dunhao) {
  if (value.isEmpty()) return false;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= list.size(); ++i) {
    // The end of the list closes the last piece like a separator, and testing it first keeps
    // `list[i]` in range. In "机床， 刀具" the cuts give "机床" and, trimmed, "刀具"; pieces must match
    // whole, so "床" is not found.
    if (i == list.size() || is_list_sep(list[i].unicode(), with_dunhao)) {
      const QStringView piece = trimmed(list.mid(start, i - start));
      if (piece.size() == value.size() && piece == value) return true;
      start = i + 1;
    }
  }
  return false;
}

// Two ASCII digits, already checked by the caller.
int two_digits(QStringView s, qsizetype at) { return (s[at].unicode() - u'0') * 10 + (s[at + 1].unicode() - u'0'); }

// "YYYY-MM-DD" exactly (ASCII digits); invalid otherwise.
QDate read_day(QStringView s) {
  if (s.size() != 10 || s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-')) return {};
  for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9')) return {};
  }
  return QDate(two_digits(s, 0) * 100 + two_digits(s, 2), two_digits(s, 5), two_digits(s, 8));
}

// Minutes since the start of the Julian calendar of a naive time.
qint64 minutes_of(const QDate& d, int hour, int minute) { return d.toJulianDay() * 1440 + hour * 60 + minute; }

// "YYYY-MM-DD HH:MM" exactly, as minutes; none otherwise.
std::optional<qint64> read_minute(QStringView s) {
  // The length must fit exactly: text that goes on with seconds gives none and is not cut.
  if (s.size() != 16 || s[10] != QLatin1Char(' ') || s[13] != QLatin1Char(':')) return std::nullopt;
  const QDate d = read_day(s.left(10));
  if (!d.isValid()) return std::nullopt;
  for (qsizetype i : {11, 12, 14, 15}) {
    if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9')) return std::nullopt;
  }
  const int h = two_digits(s, 11), m = two_digits(s, 14);
  if (h > 23 || m > 59) return std::nullopt;
  return minutes_of(d, h, m);
}

}  // namespace

// Inner white space goes too: "【买 家】" becomes "买家". The rules compare tags whole, so a bracket
// left in would make them miss.
QString _clean_push_tag(const QString& tag) {
  const auto cleaned_away = [](QChar ch) {
    const char16_t u = ch.unicode();
    return u == u'[' || u == u']' || u == u'【' || u == u'】' || is_space(ch);
  };
  if (std::none_of(tag.begin(), tag.end(), cleaned_away)) return tag;  // shared, no copy
  QString out;
  out.reserve(tag.size());
  for (const QChar ch : tag) {
    const char16_t u = ch.unicode();
    if (u == u'[' || u == u']' || u == u'【' || u == u'】' || is_space(ch)) continue;
    out += ch;
  }
  return out;
}

// The members are set in the order of their declaration, and `now_seconds_` needs `today_` before
// it. The edition mode is read once here; a later change of the setting does not reach this
// object.
PushGates::PushGates(QDateTime now)
    : now_(std::move(now)),
      today_(now_.date()),
      now_seconds_(minutes_of(today_, now_.time().hour(), now_.time().minute()) * 60 + now_.time().second()),
      project_mode_(same(_intel_view_mode(), u"project")) {}

std::optional<QString> PushGates::_should_push_intel_to_customer(
    qint64 cust_id, const QString& cust_pl, const QString& cust_sub, const QString& cust_status,
    const QString& pl_tag, const QString& sub_tag, const QString& dim_tag, const QHash<qint64, int>& dict_today_counts,
    const QHash<qint64, LastMessage>& dict_silent, const QHash<qint64, DimensionDates>& dict_cool,
    const QHash<qint64, QString>* dict_status) const {
  // The rules in order, each fact looked up only when the rules before it passed.
  if (status_closed(cust_id, cust_status, dict_status)) return std::nullopt;
  const QString dim = _clean_push_tag(dim_tag);
  const QString pl = _clean_push_tag(pl_tag);
  const HotCold split = _check_hot_cold_split(cust_status, dim);
  if (!split.passes) return std::nullopt;
  if (!_check_daily_quota(cust_id, split.is_cold, dict_today_counts)) return std::nullopt;
  if (!_check_silent_period(cust_id, dict_silent)) return std::nullopt;
  if (!_check_cooldown_period(cust_id, dim, dict_cool)) return std::nullopt;
  return _check_product_match_and_chain(cust_pl, cust_sub, pl, sub_tag, dim).dim_tag;
}

// A customer in the map is judged by the map alone; `cust_status` counts when the map is null,
// empty or has no entry for them.
bool PushGates::status_closed(qint64 cust_id, const QString& cust_status, const QHash<qint64, QString>* dict_status) {
  const QString* current = nullptr;
  if (dict_status && !dict_status->isEmpty()) {
    auto it = dict_status->constFind(cust_id);
    if (it != dict_status->constEnd()) current = &*it;
  }
  const QString& status_now = current ? *current : cust_status;
  return same(status_now, u"休眠") || same(status_now, u"已关闭");
}

PushGateFacts PushGates::_push_gate_facts(qint64 cust_id, const QHash<qint64, int>& dict_today_counts,
                                          const QHash<qint64, LastMessage>& dict_silent,
                                          const QHash<qint64, DimensionDates>& dict_cool, const QString& cust_status,
                                          const QHash<qint64, QString>* dict_status) const {
  PushGateFacts f;
  f.closed = status_closed(cust_id, cust_status, dict_status);
  f.quota_left = _check_daily_quota(cust_id, false, dict_today_counts);
  f.silence_over = _check_silent_period(cust_id, dict_silent);
  auto it = dict_cool.constFind(cust_id);
  // Points into `dict_cool`, so the facts must not outlive that map or a change to it.
  if (it != dict_cool.constEnd()) f.cool = &*it;
  return f;
}

// `pl` and `dim` must come in cleaned, as they are compared as they stand. The product match has
// to stay last because a chain hit writes a log line, which would otherwise appear for refused
// items too.
std::optional<QString> PushGates::_push_gate_decide(const PushGateFacts& f, const QString& cust_pl,
                                                    const QString& cust_sub, const QString& cust_status,
                                                    const QString& pl, const QString& sub_tag,
                                                    const QString& dim) const {
  if (f.closed) return std::nullopt;
  if (!_check_hot_cold_split(cust_status, dim).passes) return std::nullopt;
  if (!f.quota_left || !f.silence_over) return std::nullopt;
  if (f.cool && !cooled_down(*f.cool, dim)) return std::nullopt;
  return _check_product_match_and_chain(cust_pl, cust_sub, pl, sub_tag, dim).dim_tag;
}

// A refusal needs a known pair: a cold status with 现场 or 展位, or a hot one with 市场. Other pairs
// pass, also with a status in neither group, which counts as not cold.
HotCold PushGates::_check_hot_cold_split(const QString& cust_status, const QString& dim_tag) {
  const bool is_cold = same(cust_status, u"待破冰") || same(cust_status, u"静默中") ||
                       same(cust_status, u"需激活");
  const bool is_hot = same(cust_status, u"跟进中") || same(cust_status, u"合作客户");
  if (is_cold && (same(dim_tag, u"买家") || same(dim_tag, u"同行"))) return {true, true};
  if (is_cold && (same(dim_tag, u"现场") || same(dim_tag, u"展位"))) return {false, true};
  if (is_hot && same(dim_tag, u"市场")) return {false, false};
  return {true, is_cold};
}

bool PushGates::_check_daily_quota(qint64 cust_id, bool, const QHash<qint64, int>& dict_today_counts) {
  return dict_today_counts.value(cust_id, 0) < P2_PER_CUSTOMER_DAILY;
}

bool PushGates::_check_silent_period(qint64 cust_id, const QHash<qint64, LastMessage>& dict_silent) const {
  auto it = dict_silent.constFind(cust_id);
  // Waiting applies only when the last message is ours; a customer who spoke last, has no message
  // or has an unreadable time is not held back.
  if (it == dict_silent.constEnd() || !same(it->role, u"assistant")) return true;
  const std::optional<qint64> at = read_minute(it->created_at);
  if (!at) return true;
  // Whole days, rounded down (a time ahead of now is a negative age). Seconds of now
  // count: 3 days less one second is still under 3.
  return now_seconds_ - *at * 60 >= 3 * 86400;
}

bool PushGates::_check_cooldown_period(qint64 cust_id, const QString& dim_tag,
                                       const QHash<qint64, DimensionDates>& dict_cool) const {
  auto it = dict_cool.constFind(cust_id);
  return it == dict_cool.constEnd() || cooled_down(*it, dim_tag);
}

bool PushGates::cooled_down(const DimensionDates& marks, const QString& dim_tag) const {
  // No mark for this tag, or one that is no date, does not hold the item back.
  auto d = marks.constFind(dim_tag);
  if (d == marks.constEnd()) return true;
  const QDate last = read_day(*d);
  if (!last.isValid()) return true;
  const int cooldown =
      same(dim_tag, u"买家") || same(dim_tag, u"政策") || same(dim_tag, u"同行") ? 1 : 3;
  // Calendar days, not hours: with a mark of yesterday 政策 may go today, while 市场 waits until the
  // third day after the mark.
  return last.daysTo(today_) >= cooldown;
}

ChainMatch PushGates::_check_product_match_and_chain(const QString& cust_pl, const QString& cust_sub,
                                                     const QString& pl_tag, const QString& sub_tag,
                                                     const QString& dim_tag) const {
  // 通用 fits every customer, even one without product lines.
  if (same(pl_tag, u"通用")) return {true, dim_tag};
  // A sub tag decides alone: if it is not found, neither the product line nor the chain is tried.
  // Here "、" separates as well, so "机床、刀具" is two sub-lines but would be one product line.
  if (!sub_tag.isEmpty()) return {!cust_sub.isEmpty() && list_holds(cust_sub, sub_tag, true), dim_tag};
  if (cust_pl.isEmpty()) return {false, dim_tag};
  if (list_holds(cust_pl, pl_tag, false)) return {true, dim_tag};
  const ChainMap& map = project_mode_ ? QINGKE_CHAIN_MAP() : LANTOUR_CHAIN_MAP();
  for (const auto& [name, trends] : map) {
    if (name != pl_tag) continue;
    for (const auto& trend : trends) {
      // The first linked line that the customer holds wins; the rest are not looked at.
      if (!list_holds(cust_pl, trend.first, false)) continue;
      QString dim = dim_tag;
      // 买家 and 同行 keep their plain tag; 政策 becomes "政策|下游爆单截胡". The contains test keeps the suffix
      // from being added twice.
      if (!dim.contains(CHAIN_SUFFIX) && !same(dim, u"买家") && !same(dim, u"同行")) {
        dim += CHAIN_SUFFIX;
      }
      log_line(QStringLiteral("[产业链截胡] 情报[") + pl_tag + QStringLiteral("] 命中客户[") + cust_pl +
               QStringLiteral("] 的关联产业[") + trend.first + QStringLiteral("]"));
      return {true, dim};
    }
    return {false, dim_tag};
  }
  return {false, dim_tag};
}

}  // namespace vm
