/*
 * Builds short labels for exhibition names, mostly a place plus a category word, and reads a
 * show's year and month. The label comes from a fixed table, else from category and place, else
 * from the name without its brand; the display map applies this to a list and puts full names back
 * where labels collide. The year and month come from the dates stored in CONFIG before the name
 * itself is tried.
 */
#include "exhibitions/short_names.h"

#include <QRegularExpression>

#include "core/edition.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/exh_tables.h"

namespace vm {
namespace {

// The project organizer's auto-parts show family: every spelling has one short name.
const QHash<QString, QString>& short_name_overrides() {
  static const QHash<QString, QString> t = {
      {"青车展·上海国际汽车零部件及售后服务展览会", "上海汽配展"},
      {"上海国际汽配展 / 青车展汽车后市场博览会", "上海汽配展"},
      {"上海国际汽车零部件及售后服务展览会（青车展）", "上海汽配展"},
      {"青车·汽配上海站", "上海汽配展"},
  };
  return t;
}

QString edition_key() { return view_mode(PROJECT_MODE); }

}  // namespace

// The first hit wins, so narrow words stand before wide ones: 青食 before 食, and 汽配 before 车. An
// empty result means no known category.
QString _exh_cat_word(const QString& name) {
  if (name.contains(QStringLiteral("汽配"))) return QStringLiteral("汽配展");
  if (name.contains(QStringLiteral("机床"))) return QStringLiteral("机床展");
  if (name.contains(QStringLiteral("青食"))) return QStringLiteral("青食展");
  if (name.contains(QStringLiteral("食"))) return QStringLiteral("食品展");
  if (name.contains(QStringLiteral("居博")) || name.contains(QStringLiteral("家居")) || name.contains(QStringLiteral("建材")))
    return QStringLiteral("居博会");
  if (name.contains(QStringLiteral("车"))) return QStringLiteral("车展");
  return {};
}

// Drops bracketed parts, then all up to the last em dash, then leading Latin letters, digits and
// marks: "ABC 2027 越南工业展（春季）" becomes "越南工业展". The result can be empty, which the caller must
// handle.
QString _exh_strip_brand(const QString& name) {
  static const QRegularExpression bracket_re = uregex(QStringLiteral("[（(][^）)]*[）)]"));
  static const QRegularExpression brand_re =
      uregex(QStringLiteral("^[A-Za-z0-9") + WS_SET + QStringLiteral(".\\-\\x{00B7}:\\x{FF1A}]+"));
  QString s = name;
  s.remove(bracket_re);
  s = py_strip(s);
  const qsizetype dash = s.lastIndexOf(QChar(0x2014));
  if (dash >= 0) s = py_strip(s.mid(dash + 1));
  s.remove(brand_re);
  return py_strip(s);
}

QString short_exhibition_name(const QString& full, const QString& city) {
  const QString s = py_strip(full);
  if (s.isEmpty()) return {};
  auto o = short_name_overrides().constFind(s);
  if (o != short_name_overrides().constEnd()) return *o;
  QString cat = _exh_cat_word(s);
  if (cat == QStringLiteral("青食展") && edition_key() != QLatin1String("project")) cat = QStringLiteral("食品展");
  // Without a category the trimmed name is returned whole, and no place is looked for.
  if (cat.isEmpty()) return s;
  QString place;
  const QString c = py_strip(city);
  // A given city beats the name and is cut to the table word it starts with, or used whole.
  // Without one, the first table word found in the name wins, by table order and not by position.
  if (!c.isEmpty()) {
    place = c;
    for (const QString& w : _EXH_CITY_WORDS()) {
      if (c.startsWith(w)) {
        place = w;
        break;
      }
    }
  } else {
    for (const QString& w : _EXH_CITY_WORDS()) {
      if (s.contains(w)) {
        place = w;
        break;
      }
    }
  }
  if (!place.isEmpty()) return place + cat;
  const QString stripped = _exh_strip_brand(s);
  return stripped.isEmpty() ? s : stripped;
}

QHash<QString, QString> exhibition_display_map(const QStringList& names, const ojson& meta) {
  QHash<QString, QString> out;
  QHash<QString, QStringList> by_display;
  for (const QString& n : names) {
    // A repeated name is skipped, so it can't collide with itself below.
    if (out.contains(n)) continue;
    QString city;
    if (meta.is_object()) {
      auto e = meta.find(n.toStdString());
      if (e != meta.end() && e->is_object()) {
        auto c = e->find("city");
        if (c != e->end() && c->is_string()) city = from_utf8(c->get<std::string>());
      }
    }
    const QString disp = short_exhibition_name(n, city);
    out.insert(n, disp);
    by_display[disp] << n;
  }
  for (auto it = by_display.cbegin(); it != by_display.cend(); ++it) {
    // Different shows with the same label all go back to their full names, so the labels stay
    // distinguishable.
    if (it->size() < 2) continue;
    for (const QString& n : *it) out[n] = n;
  }
  return out;
}

QString _ex_year_month(const QString& ex) {
  static const QRegularExpression ym_re = uregex(QStringLiteral("(\\d{4})[.\\-年](\\d{1,2})"));
  QString sched;
  const ojson all = CONFIG.get("exhibition_schedules");
  if (all.is_object()) {
    auto e = all.find(ex.toStdString());
    if (e != all.end() && e->is_string()) sched = from_utf8(e->get<std::string>());
  }
  // "2027.03.01-04" gives "2027年3月": going through a number drops the leading zero.
  for (const QString& text : {sched, ex}) {
    const auto m = ym_re.match(text);
    if (m.hasMatch())
      return m.captured(1).isEmpty() ? QString()
                                     : QString::number(decimal_number(m.capturedView(1))) + QStringLiteral("年") +
                                           QString::number(decimal_number(m.capturedView(2))) + QStringLiteral("月");
  }
  return {};
}

}  // namespace vm
