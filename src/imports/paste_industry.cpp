/*
 * Weighs the industry the AI read from a pasted page against the one in use, and reports whether
 * they conflict. The early exits come first: a classified product line in industry mode, then an
 * AI answer that names no industry. What is left goes to a gene-word test when the stored mode is
 * the project one, and otherwise to a substring test. On a conflict the gene-word branch returns
 * the AI's industry, while the substring branch keeps the current one and only raises the flag.
 */
#include "imports/paste_industry.h"

#include <QRegularExpression>
#include <QStringList>
#include <utility>
#include <vector>

#include "ai/ai_gateway.h"
#include "core/config_store.h"
#include "core/text.h"
#include "core/working_context.h"

namespace vm {
namespace {

// The project edition's show families and their gene words, in the order they are tried.
const std::vector<std::pair<QString, QStringList>>& industry_genes() {
  static const std::vector<std::pair<QString, QStringList>> table = {
      {QStringLiteral("青机展"), {QStringLiteral("机械"), QStringLiteral("机床"), QStringLiteral("工业"), QStringLiteral("设备"),
                                  QStringLiteral("五金"), QStringLiteral("模具")}},
      {QStringLiteral("居博会"), {QStringLiteral("家具"), QStringLiteral("建材"), QStringLiteral("家居"), QStringLiteral("软装"),
                                  QStringLiteral("卫浴"), QStringLiteral("门窗")}},
      {QStringLiteral("青食展"), {QStringLiteral("食品"), QStringLiteral("餐饮"), QStringLiteral("食材"), QStringLiteral("饮料"),
                                  QStringLiteral("零食"), QStringLiteral("农副")}},
      {QStringLiteral("青车展"), {QStringLiteral("汽车"), QStringLiteral("汽配"), QStringLiteral("车"), QStringLiteral("零部件"),
                                  QStringLiteral("轮胎")}},
  };
  return table;
}

const QStringList DEFAULT_GENES = {QStringLiteral("机械"), QStringLiteral("机床"), QStringLiteral("工业"),
                                   QStringLiteral("设备")};

bool any_in(const QStringList& words, const QString& text) {
  for (const QString& w : words)
    if (text.contains(w)) return true;
  return false;
}

QString without_brackets(const QString& s) {
  // The lazy match takes out each bracket pair by itself: "机械(数控)设备(五金)" becomes "机械设备". A greedy
  // one would swallow "设备" too.
  static const QRegularExpression brackets = uregex(QStringLiteral("[\\(（].*?[\\)）]"));
  QString out = s;
  out.remove(brackets);
  return py_strip(out);
}

}  // namespace

std::pair<QString, bool> _resolve_tungee_industry(const QString& ai_industry, const QString& current_ind,
                                                  const QString& final_pl) {
  const QString stored_mode = view_mode_setting();
  const QString mode = py_strip(stored_mode.isEmpty() ? PROJECT_MODE : stored_mode).toLower();
  const QString pl = py_strip(final_pl);
  if (mode == QLatin1String("industry") && !pl.isEmpty() && pl != QStringLiteral("未分类") && pl != QStringLiteral("其他"))
    return {current_ind, false};

  if (ai_industry.isEmpty() || ai_industry == QStringLiteral("其他") || ai_industry == QStringLiteral("未知"))
    return {current_ind, false};

  if (stored_mode == PROJECT_MODE) {
    QStringList genes = DEFAULT_GENES;
    for (const auto& [family, words] : industry_genes()) {
      // The first matching row wins, so the table order matters: "汽车设备" contains "设备" and takes
      // the machinery row before the car row is tried. Without a match the default genes stay.
      if (current_ind.contains(family) || any_in(words, current_ind)) {
        genes = words;
        break;
      }
    }
    if (any_in(genes, ai_industry)) return {current_ind, false};
    return {ai_industry, true};
  }

  // An empty current industry counts as contained in the AI's, so it gives no conflict here.
  if (current_ind.contains(ai_industry) || ai_industry.contains(current_ind)) return {current_ind, false};
  const QString ai_clean = without_brackets(ai_industry);
  const QString cur_clean = without_brackets(current_ind);
  if (cur_clean.contains(ai_clean) || ai_clean.contains(cur_clean)) return {current_ind, false};
  return {current_ind, true};
}

}  // namespace vm
