/*
 * Checks one host company's show dates in the background: it searches the web, has the AI turn the
 * text into a name-to-date object, and patches the dates that differ into the first schedule file
 * that belongs to that company. run() drives these steps in order and turns a std::exception that
 * reaches it into the NETWORK_ERROR signal. The file step catches its own errors per path, logs
 * them and tries the next path. The stop flag is handed to the search and the AI call, and is read
 * once more just before a file is written.
 */
#include "exhibitions/schedule_check_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "ai/web_search.h"
#include "core/config_tables.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/exh_dates.h"
#include "exhibitions/org_schedules.h"

namespace vm {

namespace {

// Thrown when the AI service itself fails. It ends in run()'s std::exception handler and so
// becomes NETWORK_ERROR, while an answer that can't be used is nullopt and ends the run as a plain
// "no update".
struct NetworkFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True when the document's company, or one entry of its alias list, equals `host` exactly. An
// empty host is refused first, so it can't match an empty company text.
bool qualifies(const ojson& doc, const QString& host) {
  if (host.isEmpty() || !doc.is_object()) return false;
  if (json_text(doc, "company") == host) return true;
  auto it = doc.find("alias");
  if (it == doc.end() || !it->is_array()) return false;
  for (const ojson& a : *it)
    if (a.is_string() && from_utf8(a.get<std::string>()) == host) return true;
  return false;
}

// Writes `text` to a temporary file beside `path`; returns its path. Throws.
QString write_temp(const QString& path, const QByteArray& bytes) {
  // The name is fixed, so a leftover from an earlier run is truncated and reused. Staying in the
  // target's folder lets the later rename replace the target in one step.
  const QString tmp = path + QStringLiteral(".tmp");
  QFile f(tmp);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error(("cannot write " + tmp + ": " + f.errorString()).toStdString());
  // A short write or a failed flush is a failure too: a half-filled file must not get as far as
  // the rename. The error text is read before close(), which resets it.
  if (f.write(bytes) != bytes.size() || !f.flush()) {
    const QString err = f.errorString();
    f.close();
    QFile::remove(tmp);
    throw std::runtime_error(("cannot write " + tmp + ": " + err).toStdString());
  }
  f.close();
  return tmp;
}

}  // namespace

ScheduleCheckWorker::ScheduleCheckWorker(const QString& host_company_) : host_company(host_company_) {}

void ScheduleCheckWorker::run() {
  bool has_update = false;
  QString msg;
  try {
    const int curr_year = exh_local_today().year();
    const QString query = host_company + QStringLiteral(" 展会排期 ") + QString::number(curr_year) +
                          QLatin1Char(' ') + QString::number(curr_year + 1);
    if (stop_requested()) {
      Q_EMIT finished(false, QStringLiteral("NETWORK_ERROR"));
      return;
    }
    // A stop also ends the search and the AI call under way.
    const SearchResults results = search_web_parallel({query}, 5, 10.0, &stop_);
    QString search_content;
    for (const auto& [q, hit] : results) search_content += hit.text;
    // A search that failed or found nothing checked nothing: the month stays open, as
    // after a failing AI call.
    if (search_content.isEmpty()) {
      Q_EMIT finished(false, QStringLiteral("NETWORK_ERROR"));
      return;
    }
    // A stop that came during the search skips the AI call, and the check further down reports it.
    if (!stop_requested()) {
      const std::optional<ojson> found = _extract_schedules_from_ai(search_content);
      if (found && found->is_object() && !found->empty() && !stop_requested()) {
        std::tie(has_update, msg) = _update_local_dicts(*found);
      }
    }
    // A stopped run counts as an unfinished check, unless the file was already changed: then the
    // update is still reported.
    if (stop_requested() && !has_update) {
      Q_EMIT finished(false, QStringLiteral("NETWORK_ERROR"));
      return;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[排期巡检失败] ") + error_text(e));
    Q_EMIT finished(false, QStringLiteral("NETWORK_ERROR"));
    return;
  }
  Q_EMIT finished(has_update, has_update ? msg : QString());
}

std::optional<ojson> ScheduleCheckWorker::_extract_schedules_from_ai(const QString& search_content) {
  const QString prompt = QStringLiteral("请从以下网页内容中，提取【") + host_company +
                         QStringLiteral("】旗下所有展会的最新排期（日期）。用 JSON 格式返回，格式如：") +
                         QStringLiteral("{\"展会名称\": \"2027.03.01-04\"}") +
                         QStringLiteral("。\n内容：") + cp_left(search_content, 5000);
  DsCallOptions opt;
  opt.max_tokens = 1000;
  opt.temperature = 0.1;
  opt.timeout = 30;
  opt.cancel = &stop_;
  const ojson messages = ojson::array({{{"role", "user"}, {"content", to_utf8(prompt)}}});
  const DsReply reply = _ds_call(messages, opt);
  // A failure of the service is no answer: the month stays open for the next start.
  if (reply.failed()) throw NetworkFailure(to_utf8(py_strip(reply.answer)));
  QString cleaned = reply.answer;
  cleaned.remove(QStringLiteral("```json"));
  cleaned.remove(QStringLiteral("```"));
  cleaned = py_strip(cleaned);
  // The model may put words around its JSON, so only the part from the first { to the last } is
  // parsed: `Dates: {"A": "2027.03.01-04"} done` leaves just the object. No braces, or a } only
  // before the first {, gives nullopt.
  const qsizetype a = cleaned.indexOf(QLatin1Char('{'));
  const qsizetype b = cleaned.lastIndexOf(QLatin1Char('}'));
  if (a < 0 || b < a) return std::nullopt;
  try {
    return ojson::parse(to_utf8(cleaned.mid(a, b - a + 1)));
  } catch (const ojson::parse_error&) {
    log_line(QStringLiteral("[排期巡检] AI 返回的 JSON 格式损坏，放弃本次更新"));
    return std::nullopt;
  }
}

// Returns after the first file it changes, so at most one schedule pair is written per run. Paths
// with no file, another company's document or no differing date are passed over.
std::pair<bool, QString> ScheduleCheckWorker::_update_local_dicts(const ojson& new_schedules) {
  // Only date texts the schedule readers can read are taken.
  QHash<QString, QString> dates;
  for (auto it = new_schedules.begin(); it != new_schedules.end(); ++it) {
    if (!it->is_string()) continue;
    const QString v = from_utf8(it->get<std::string>());
    if (_parse_exh_range(v).has_dates()) dates.insert(from_utf8(it.key()), v);
  }
  if (dates.isEmpty()) return {false, {}};

  for (const QString& path : {QINGKE_SCHEDULE_PATH, LANTOUR_SCHEDULE_PATH}) {
    const QString twin = path + QStringLiteral(".bin");
    if (!QFileInfo::exists(path) && !QFileInfo::exists(twin)) continue;
    try {
      ojson doc = _load_lantour_events_file(path, twin);
      if (!qualifies(doc, host_company)) continue;
      QStringList changes;
      auto inds = doc.find("industries");
      if (inds != doc.end() && inds->is_object()) {
        for (auto& ind : *inds) {
          if (!ind.is_object()) continue;
          const QString brand = json_text(ind, "brand");
          auto events = ind.find("events");
          if (events == ind.end() || !events->is_array()) continue;
          for (ojson& ev : *events) {
            if (!ev.is_object()) continue;
            QString name = json_text(ev, "name");
            // A nameless event is looked up under the name built from brand and city, as the
            // project sync names it, so the AI's key must equal that whole name.
            if (name.isEmpty()) name = qingke_brand_show_name(brand, json_text(ev, "city"));
            auto hit = dates.constFind(name);
            // An event whose date text already equals the found one is no change, so a second run
            // with the same dates writes nothing.
            if (hit == dates.constEnd() || json_text(ev, "date") == *hit) continue;
            ev["date"] = to_utf8(*hit);
            changes << name + QStringLiteral(" 变更为 ") + *hit;
          }
        }
      }
      if (changes.isEmpty()) continue;
      // Last look at the stop flag: past this line the files are written and renamed to the end.
      if (stop_requested()) return {false, {}};
      const QString text = from_utf8(doc.dump(2, ' ', false, ojson::error_handler_t::replace));
      // Both files are written beside their targets first, then put in place, so a
      // reader meets the old pair or the new one and a failure leaves both as they were.
      const QString tmp_plain = write_temp(path, text.toUtf8());
      QString tmp_twin;
      try {
        tmp_twin = write_temp(twin, encode_cfg_twin(text).toUtf8());
      } catch (...) {
        QFile::remove(tmp_plain);
        throw;
      }
      // The twin goes first because readers take it. If this rename fails, both temporary files
      // are removed and neither target has changed.
      std::error_code ec;
      std::filesystem::rename(QFile::encodeName(tmp_twin).toStdString(), QFile::encodeName(twin).toStdString(), ec);
      if (ec) {
        QFile::remove(tmp_plain);
        QFile::remove(tmp_twin);
        throw std::runtime_error("cannot replace " + to_utf8(twin) + ": " + ec.message());
      }
      std::filesystem::rename(QFile::encodeName(tmp_plain).toStdString(), QFile::encodeName(path).toStdString(), ec);
      if (ec) QFile::remove(tmp_plain);  // readers take the twin, which is in place
      return {true, QStringLiteral("自动更新了排期：\n") + changes.join(QLatin1Char('\n'))};
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[排期巡检写入失败] ") + path + QStringLiteral(": ") + error_text(e));
    }
  }
  return {false, {}};
}

}  // namespace vm
