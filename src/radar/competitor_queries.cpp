/*
 * Builds search queries from the competitor brands recorded for the host company. The dictionary
 * files are walked in a fixed order, each one that belongs to the host adds its brands to one
 * shared list, and the first two entries of that list form the queries. File order and the order
 * inside each file therefore decide which competitors are searched.
 */
#include "radar/competitor_queries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/config_store.h"
#include "core/edition.h"
#include "core/text.h"

namespace vm {

namespace {

// The match is exact, letter case included, against the company name or any alias that is text.
// Values of other types are passed over without an error.
bool is_host_file(const ojson& data, const std::string& host) {
  const auto company = data.find("company");
  if (company != data.end() && company->is_string() && company->get<std::string>() == host) return true;
  const auto alias = data.find("alias");
  if (alias == data.end() || !alias->is_array()) return false;
  return std::any_of(alias->begin(), alias->end(),
                     [&](const ojson& a) { return a.is_string() && a.get<std::string>() == host; });
}

// Appends the file's competitor brands, in its order, until its structure stops fitting.
void collect_brands(const QString& path, const std::string& host, std::vector<ojson>& names) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = f.readAll();
  // A byte-order mark is no JSON text.
  if (bytes.startsWith("\xEF\xBB\xBF")) return;
  const ojson data = ojson::parse(bytes.constData(), bytes.constData() + bytes.size());
  // The throws here and below end only this file, as the caller catches them for each one. Brands
  // already appended stay in `names`: if the third competitor is not a map, the first two still
  // count.
  if (!data.is_object()) throw std::runtime_error("not a map");
  if (!is_host_file(data, host)) return;
  const auto industries = data.find("industries");
  // A missing, null or empty value means there is nothing to add, while a filled value of the
  // wrong type is an error.
  if (industries == data.end() || !json_truthy(*industries)) return;
  if (!industries->is_object()) throw std::runtime_error("industries are not a map");
  for (const ojson& entry : *industries) {
    if (!entry.is_object()) throw std::runtime_error("industry entry is not a map");
    const auto comps = entry.find("competitors");
    if (comps == entry.end() || !json_truthy(*comps)) continue;
    if (!comps->is_array()) throw std::runtime_error("competitors are not a list");
    for (const ojson& c : *comps) {
      if (!c.is_object()) throw std::runtime_error("competitor is not a map");
      const auto brand = c.find("brand");
      // A competitor without a brand still takes a place in the list as empty text, and so can use
      // up one of the two that are read.
      names.push_back(brand == c.end() ? ojson("") : *brand);
    }
  }
}

}  // namespace

QStringList _get_competitor_queries() {
  const QString hc = host_company();
  if (hc.isEmpty()) return {};
  const QDir dir(COMPANY_DICTS_DIR);
  if (!dir.exists()) return {};
  QStringList files;
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
    if (fi.fileName().endsWith(QLatin1String(".json"))) files << fi.fileName();
  // Plain QString comparison goes by UTF-16 units, which puts characters above U+FFFF before those
  // from U+E000 on; comparing UCS-4 gives true code-point order.
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
  const std::string host = to_utf8(hc);
  std::vector<ojson> names;
  for (const QString& name : files) {
    try {
      collect_brands(dir.filePath(name), host, names);
    } catch (const std::exception&) {
      // An unreadable or ill-shaped file adds what it gave before the fault.
    }
  }
  QStringList first_two;
  // Only the first two entries are checked, so a later one that is not text does no harm. The
  // throw lies outside the loop's try and reaches the caller.
  for (std::size_t i = 0; i < names.size() && i < 2; ++i) {
    if (!names[i].is_string()) throw std::runtime_error("competitor name is not text: " + names[i].dump());
    first_two << from_utf8(names[i].get<std::string>());
  }
  // Brands "A" and "B" give "A B" before the fixed words; a single empty brand gives no queries.
  const QString comp = first_two.join(u' ');
  if (comp.isEmpty()) return {};
  return {comp + QStringLiteral(" 现场 买家 采购"), comp + QStringLiteral(" 展商名单 新品")};
}

}  // namespace vm
