/*
 * Turns the organizer's schedule into a flat index of shows and uses the show lookup to decide
 * which industry value the intel rows of a show carry. intel_industry_key is the central rule;
 * IntelIndustryMatch applies it to customers and remembers its answers, while IntelIndustryNames
 * widens a read to the names of one industry. The mode decides the path: project goes through the
 * schedule, industry through the focus names, and others compare values directly.
 */
#include "exhibitions/ex_index.h"

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/org_schedules.h"
#include "exhibitions/show_entry.h"

namespace vm {

namespace {

// An event's name or date: what counts as empty reads as "", text as itself.
QString event_text(const ojson& ev, const char* key) {
  const auto it = ev.find(key);
  if (it == ev.end() || !json_truthy(*it)) return {};
  if (!it->is_string()) throw std::runtime_error(std::string("event ") + key + " is not text: " + it->dump());
  return py_strip(from_utf8(it->get<std::string>()));
}

}  // namespace

ExIndex _radar_ex_index(const ojson& org) {
  ExIndex out;
  if (!json_truthy(org)) return out;
  if (!org.is_object()) throw std::runtime_error("schedule is not a map");
  for (const auto& [industry, node] : org.items()) {
    // Empty nodes and empty event lists are skipped, while a filled value of the wrong type
    // throws, so a malformed schedule is not taken for a short one.
    if (!json_truthy(node)) continue;
    if (!node.is_object()) throw std::runtime_error("industry node is not a map: " + industry);
    const auto events = node.find("events");
    if (events == node.end() || !json_truthy(*events)) continue;
    if (!events->is_array()) throw std::runtime_error("events are not a list: " + industry);
    for (const ojson& ev : *events) {
      if (!ev.is_object()) throw std::runtime_error("event is not a map: " + ev.dump());
      QString name = event_text(ev, "name");
      QString date = event_text(ev, "date");
      if (name.isEmpty() || date.isEmpty()) continue;
      QString norm = _norm_ex_name(name);
      // The grams come from the normalised name and must be taken before norm is moved into the
      // entry.
      ExGrams grams = _ex_grams(norm);
      out.push_back({from_utf8(industry), std::move(name), std::move(date), std::move(norm), std::move(grams)});
    }
  }
  return out;
}

// Built once per schedule snapshot. A snapshot never changes (a rewritten schedule file
// gives a new one), so its index stays valid; keeping the snapshot itself here means its
// address cannot be reused by a later one.
std::shared_ptr<const ExIndex> project_ex_index() {
  static std::mutex lock;
  static ScheduleMap cached_org;
  static std::shared_ptr<const ExIndex> cached;
  const ScheduleMap org = _load_org_events(QStringLiteral("project"));
  {
    std::lock_guard<std::mutex> g(lock);
    // Compares snapshots, not contents. Testing cached as well matters on the first call, when a
    // null schedule would equal the still null cached_org.
    if (cached && cached_org == org) return cached;
  }
  static const ojson no_schedule;
  // Built outside the lock, so threads may build it twice; each returns an index that fits the
  // schedule it loaded itself.
  auto index = std::make_shared<const ExIndex>(_radar_ex_index(org ? *org : no_schedule));
  std::lock_guard<std::mutex> g(lock);
  cached_org = org;
  cached = index;
  return index;
}

QString _intel_view_mode() { return view_mode(PROJECT_MODE); }

QString intel_industry_key(const std::optional<QString>& ex_name, const std::optional<QString>& industry) {
  const QString ind = py_strip(industry ? *industry : current_industry());
  if (_intel_view_mode() != QLatin1String("project")) return ind;
  const QString ex = py_strip(ex_name ? *ex_name : current_show());
  if (ex.isEmpty()) return ind;
  try {
    // No entry, an entry with a blank industry and an exception all end at the working industry
    // below.
    if (const std::optional<ExIndexEntry> entry = organizer_entry_of(ex)) {
      const QString key = py_strip(entry->industry);
      if (!key.isEmpty()) return key;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[行业口径] 映射失败，按当前行业查：") + error_text(e));
  }
  return ind;
}

IntelIndustryMatch::IntelIndustryMatch(QString ex_name, QString key) : ex_(std::move(ex_name)), key_(std::move(key)) {
  if (_intel_view_mode() == QLatin1String("industry")) names_.emplace(FocusIndustryMatch::current());
}

bool IntelIndustryMatch::accepts(const QString& customer_industry) {
  if (customer_industry == key_) return true;
  const auto it = decided_.constFind(customer_industry);
  if (it != decided_.cend()) return *it;
  // The customer's industry stands in for the working one: if the show's entry gives key "A", a
  // customer with industry "B" is accepted under "A". Without an entry the trimmed industry itself
  // must equal the key. names_ is set only in the industry edition.
  const bool maps = intel_industry_key(ex_, customer_industry) == key_ ||
                    (names_ && names_->same(py_strip(customer_industry), key_));
  decided_.insert(customer_industry, maps);
  return maps;
}

IntelIndustryNames::IntelIndustryNames() {
  if (_intel_view_mode() == QLatin1String("industry")) names_.emplace(FocusIndustryMatch::current());
}

QStringList IntelIndustryNames::of(const QString& industry) const {
  return names_ ? names_->same_as(industry) : QStringList{industry};
}

bool IntelIndustryNames::same(const QString& stored, const QString& working) const {
  return names_ ? names_->same(stored, working) : stored == working;
}

// Two names give "col IN (?, ?)" and append two values. With positional binding, the text must
// therefore stand after the placeholders whose values params already holds.
QString IntelIndustryNames::sql_in(const QString& column, const QString& industry, QVariantList& params) const {
  // A handful of names at most: far below the bound-value limit.
  const QStringList names = of(industry);
  for (const QString& n : names) params << n;
  return column + QStringLiteral(" IN (") + QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
         QLatin1Char(')');
}

}  // namespace vm
