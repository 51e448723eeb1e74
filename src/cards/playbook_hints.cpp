/*
 * Reads the playbook and price tables tolerantly and turns them into the rule text of a prompt.
 * The underscored functions hold the logic and work on tables handed in; the four public functions
 * at the end load the installed tables and pass them on, so this code keeps no table between
 * calls. The hint builder first resolves the playbook key and the seller level, then writes its
 * lines from those two entries and the price sentence. The two key functions throw on a table of
 * the wrong shape, while the price and hint functions catch, log and give the empty text.
 */
#include "cards/playbook_hints.h"

#include <QStringList>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "core/config_tables.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"

namespace vm {
namespace {

// A member that may be missing or empty (then an empty object) but otherwise is an object.
ojson object_or_empty(const ojson& v, const char* what) {
  // Whatever `json_truthy` rejects counts as missing; only a filled value of the wrong kind
  // throws. The result is a copy, so a caller must keep it in a local before taking references
  // into it.
  if (!json_truthy(v)) return ojson::object();
  if (!v.is_object()) throw std::runtime_error(std::string(what) + " is not an object");
  return v;
}

// A member that may be missing or empty (then an empty list) but otherwise is a list.
ojson list_or_empty(const ojson& v, const char* what) {
  if (!json_truthy(v)) return ojson::array();
  if (!v.is_array()) throw std::runtime_error(std::string(what) + " is not a list");
  return v;
}

const ojson& member(const ojson& obj, const char* key) {
  // The returned reference points either into `obj` or at this shared null. A caller has to keep
  // `obj` alive as long as it uses the result; a temporary would leave the reference dangling.
  static const ojson missing;
  const auto it = obj.find(key);
  return it == obj.end() ? missing : *it;
}

// The member's text, or `fallback` when it is missing. A null member gives the empty text.
QString member_text(const ojson& obj, const char* key, const QString& fallback = QString()) {
  const auto it = obj.find(key);
  return it == obj.end() ? fallback : json_text(*it);
}

QString setting_text(const char* key) {
  const ojson v = CONFIG.get(key);
  return json_truthy(v) ? json_text(v) : QString();
}

// The match is loose: the entry equals the industry, its part before the full-width bracket occurs
// in the industry, or the industry occurs in the entry. For "机床（数控）" that part is "机床", so the
// industry "机床工具" matches. An empty industry matches nothing.
bool entry_names_industry(const ojson& entry, const QString& ind) {
  if (!json_truthy(entry) || ind.isEmpty()) return false;
  if (!entry.is_string()) throw std::runtime_error("industry entry is not text");
  const QString ent = QString::fromStdString(entry.get<std::string>());
  if (ent == ind) return true;
  const qsizetype bracket = ent.indexOf(QStringLiteral("（"));
  const QString before = bracket < 0 ? ent : ent.left(bracket);
  return ind.contains(before) || ent.contains(ind);
}

}  // namespace

QString _playbook_key_in(const ojson& table) {
  if (!table.is_object()) throw std::runtime_error("playbook table is not an object");
  const QString ind = current_industry();
  const ojson playbooks = object_or_empty(member(table, "playbooks"), "playbooks");
  for (const auto& [key, pb] : playbooks.items()) {
    try {
      if (!pb.is_object()) continue;
      for (const ojson& entry : list_or_empty(member(pb, "industries"), "industries"))
        if (entry_names_industry(entry, ind)) return QString::fromStdString(key);
    } catch (const std::exception&) {
      // A malformed playbook only drops out of the match.
    }
  }
  // Reached when no playbook names the industry or no industry is set. A view mode other than
  // these two gives the empty key, for which the hint builder finds no entry unless the table has
  // one under an empty name.
  const QString mode = view_mode();
  if (mode == QLatin1String("industry")) return QStringLiteral("comprehensive");
  if (mode == QLatin1String("project")) return QStringLiteral("professional");
  return {};
}

QString _seller_level_in(const ojson& table) {
  if (!table.is_object()) throw std::runtime_error("playbook table is not an object");
  QString lvl = setting_text("seller_level");
  if (lvl.isEmpty()) lvl = member_text(object_or_empty(member(table, "defaults"), "defaults"), "seller_level",
                                       QStringLiteral("junior"));
  const ojson levels = object_or_empty(member(table, "seller_levels"), "seller_levels");
  // An unlisted level falls straight to "junior", not back to the table's default: with the
  // setting "expert", the default "senior" and only "junior" and "senior" listed, the result is
  // "junior".
  return levels.contains(lvl.toStdString()) ? lvl : QStringLiteral("junior");
}

QString _price_line_in(const ojson& prices) {
  try {
    if (!prices.is_object()) throw std::runtime_error("price table is not an object");
    const ojson orgs = object_or_empty(member(prices, "organizers"), "organizers");
    // Show and industry are joined so that a city named in either is found by the one substring
    // test below.
    const QString ex = current_show() + current_industry();
    const ojson qingke = object_or_empty(member(orgs, "qingke"), "qingke");
    const ojson cities = object_or_empty(member(qingke, "cities"), "cities");
    for (const auto& [name, p] : cities.items()) {
      const QString city = QString::fromStdString(name);
      if (city.isEmpty() || !ex.contains(city)) continue;
      if (!p.is_object()) throw std::runtime_error("prices of " + name + " are not an object");
      // The indoor figure, and further down the single-booth figure, is read only when the general
      // one is missing or empty.
      ojson raw = member(p, "raw_space_cny_per_m2");
      if (!json_truthy(raw)) raw = member(p, "raw_space_cny_per_m2_indoor");
      ojson booth = member(p, "booth_cny");
      if (!json_truthy(booth)) booth = member(p, "booth_single_cny");
      QStringList parts;
      if (json_truthy(raw)) parts << QStringLiteral("光地 ") + json_text(raw) + QStringLiteral(" 元/㎡");
      if (json_truthy(booth)) parts << QStringLiteral("9㎡标摊 ") + json_text(booth) + QStringLiteral(" 元");
      // A matching city with neither price does not end the search: a later city may match too,
      // and after the last one the overseas tiers are used.
      if (parts.isEmpty()) continue;
      return QStringLiteral("当前城市报价（官方价）：") + parts.join(QStringLiteral("｜"));
    }
    const ojson lantour = object_or_empty(member(orgs, "lantour"), "lantour");
    const ojson tiers = object_or_empty(member(lantour, "tiers_cny"), "tiers_cny");
    if (tiers.empty()) return {};
    QStringList parts;
    for (const auto& [tier, price] : tiers.items())
      parts << QString::fromStdString(tier) + QLatin1Char(' ') + json_text(price) + QStringLiteral(" 元");
    return QStringLiteral("当前为海外自办展，9 平两档：") + parts.join(QStringLiteral(" / ")) +
           QStringLiteral("（未导入该场价格表时只准说档位）");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[报价口径生成失败] ") + error_text(e));
    return {};
  }
}

QString _playbook_hint_in(const QString& prompt_mode, const ojson& table, const ojson& prices) {
  const QString mode = prompt_mode.toLower();
  const bool archive = mode == QLatin1String("screenshot") || mode == QLatin1String("tungee");
  try {
    const QString pb_key = _playbook_key_in(table);
    const ojson playbooks = object_or_empty(member(table, "playbooks"), "playbooks");
    // `pb` here and `lvl` below refer into the local copies `playbooks` and `levels`, which
    // therefore have to outlive them.
    const ojson& pb = member(playbooks, pb_key.toStdString().c_str());
    const QString lvl_key = _seller_level_in(table);
    const ojson levels = object_or_empty(member(table, "seller_levels"), "seller_levels");
    const ojson& lvl = member(levels, lvl_key.toStdString().c_str());
    if (!json_truthy(pb)) return {};
    if (!pb.is_object()) throw std::runtime_error("playbook " + pb_key.toStdString() + " is not an object");
    if (json_truthy(lvl) && !lvl.is_object())
      throw std::runtime_error("seller level " + lvl_key.toStdString() + " is not an object");
    const ojson rep = object_or_empty(member(pb, "report"), "report");

    QStringList lines;
    lines << QStringLiteral("【玩法包：") + member_text(pb, "name", pb_key) + QStringLiteral("】");
    // For the archive modes rule 0 takes the place of rules 1 and 2, because module count and
    // length would compete with the system prompt's own format. The rules from 3 on are shared by
    // both kinds.
    if (archive) {
      lines << QStringLiteral("0. 报告模块与末尾 JSON 一律以系统提示词为准，本节不得改动格式。");
    } else {
      lines << QStringLiteral("1. 本次是**首次建档**：只写 ") + member_text(rep, "modules", QStringLiteral("10")) +
                   QStringLiteral(" 个模块，总字数不超过 ") + member_text(rep, "max_chars", QStringLiteral("2600")) +
                   QStringLiteral(" 字；其中「微信文案 / 电话脚本 / 密令 / 预判剧本 / 视觉战术」是话术五块，必须同属一个局面，禁止混用。");
      const ojson must = list_or_empty(member(rep, "must_include"), "must_include");
      if (!must.empty()) {
        QStringList names;
        for (const ojson& m : must) {
          if (!m.is_string()) throw std::runtime_error("must_include entry is not text");
          names << QString::fromStdString(m.get<std::string>());
        }
        lines << QStringLiteral("2. 必须包含这些模块：") + names.join(QStringLiteral("、")) + QStringLiteral("。");
      }
    }
    const ojson& extra = member(rep, "extra_block");
    if (json_truthy(extra)) lines << QStringLiteral("3. 额外要求：") + json_text(extra) + QStringLiteral("。");

    // Only a missing `selling` counts as empty. Unlike the blocks read through `object_or_empty`,
    // a null one throws and costs the whole hint.
    const auto selling_it = pb.find("selling");
    const ojson selling = selling_it == pb.end() ? ojson::object() : *selling_it;
    if (!selling.is_object()) throw std::runtime_error("selling is not an object");
    lines << QStringLiteral("4. 卖点口径：") + member_text(selling, "core") + QStringLiteral("；节奏：") +
                 member_text(selling, "rhythm") + QStringLiteral("。");
    QString price_line;
    try {
      price_line = _price_line_in(prices);
    } catch (const std::exception&) {
      price_line.clear();
    }
    lines << QStringLiteral("5. 报价口径：") + member_text(selling, "price_talk") +
                 QStringLiteral("；未导入价格表时只准说档位（如“约 4 万/9 平”），不许报精确数字。") +
                 (price_line.isEmpty() ? QString() : QStringLiteral(" ") + price_line);
    for (const ojson& gate : list_or_empty(member(pb, "gates"), "gates"))
      lines << QStringLiteral("6. 闸门：") + json_text(gate);
    if (json_truthy(lvl)) {
      lines << QStringLiteral("【销售档位：") + member_text(lvl, "name", lvl_key) + QStringLiteral("（") +
                   member_text(lvl, "style") + QStringLiteral("）】");
      for (const ojson& rule : list_or_empty(member(lvl, "rules"), "rules")) lines << QStringLiteral("· ") + json_text(rule);
    }
    // The lines are joined only here, so a failure at any earlier rule gives the empty text and
    // never half a rule block.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[玩法包提示构建失败] ") + error_text(e));
    return {};
  }
}

QString current_playbook_key() { return _playbook_key_in(load_playbook()); }
QString current_seller_level() { return _seller_level_in(load_playbook()); }
QString price_line_for_prompt() { return _price_line_in(load_show_prices()); }
QString playbook_prompt_hint(const QString& prompt_mode) {
  return _playbook_hint_in(prompt_mode, load_playbook(), load_show_prices());
}

}  // namespace vm
