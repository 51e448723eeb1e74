/*
 * Turns an assistant's free-text answer into a labelled JSON block and files it in a library
 * object held in memory. The labels come by one of two paths: keyword matching, which gives a
 * result for any text, or a model's one-line reply, which is parsed and can then be checked
 * against the permitted names. The chosen labels go into the block, and the block is stored under
 * its exhibition by its own id. Requests to the model and saving the library are left to the
 * caller.
 */
#include "radar/intel_material.h"

#include "core/text.h"
#include "core/uuid.h"

namespace vm {

namespace {

// These names have to match the dimensions offered in the prompt of intel_tag_messages: one
// offered there but absent here would be turned into "市场" by validate_intel_tags.
const QStringList& dimensions() {
  static const QStringList d{QStringLiteral("买家"), QStringLiteral("政策"), QStringLiteral("市场"),
                             QStringLiteral("同行"), QStringLiteral("现场"), QStringLiteral("展位")};
  return d;
}

}  // namespace

IntelLabels intel_keyword_labels(const QString& text) {
  IntelLabels l;
  // The order of the tests decides: a text with both "买家" and "竞品" is labelled "买家".
  if (text.contains(QStringLiteral("买家")))
    l.dimension = QStringLiteral("买家");
  else if (text.contains(QStringLiteral("政策")))
    l.dimension = QStringLiteral("政策");
  else if (text.contains(QStringLiteral("同行")) || text.contains(QStringLiteral("竞品")))
    l.dimension = QStringLiteral("同行");
  else
    l.dimension = QStringLiteral("市场");
  l.product_line = QStringLiteral("待判断");
  // List order wins, not the position in the text: "刀具和磨床" gives "磨床".
  for (const QString& pl : {QStringLiteral("加工中心"), QStringLiteral("磨床"), QStringLiteral("刀具"),
                            QStringLiteral("机床附件"), QStringLiteral("自动化配件")}) {
    if (text.contains(pl)) {
      l.product_line = pl;
      break;
    }
  }
  return l;
}

ojson intel_tag_messages(const QString& answer, const QStringList& product_lines) {
  const QString list = product_lines.isEmpty() ? QStringLiteral("未分类") : product_lines.join(QStringLiteral("、"));
  const QString prompt = QStringList{QStringLiteral("请为以下展会情报分配【产品线】和【维度】。"),
                                     QStringLiteral("可选产品线：") + list + QStringLiteral("、待判断。"),
                                     QStringLiteral("可选维度：买家、政策、市场、同行、现场、展位。"),
                                     QStringLiteral("情报内容：") + answer,
                                     QStringLiteral("格式严格按：产品线|维度 输出（例如：加工中心|同行），不要任何多余的解释。")}
                             .join(QLatin1Char('\n'));
  return ojson::array({{{"role", "user"}, {"content", prompt.toStdString()}}});
}

std::optional<IntelLabels> parse_intel_label_answer(const QString& raw) {
  const QString answer = py_strip(raw);
  if (answer.isEmpty()) return std::nullopt;
  // A mark anywhere refuses the whole reply, even a well-formed one: "【加工中心】|同行" gives no labels.
  for (const QString& mark : {QStringLiteral("【"), QStringLiteral("异常"), QStringLiteral("失败"), QStringLiteral("错误")})
    if (answer.contains(mark)) return std::nullopt;
  if (!answer.contains(QLatin1Char('|'))) return IntelLabels{QStringLiteral("待判断"), QStringLiteral("市场")};
  // At least two parts exist here, since the split keeps empty ones. "刀具|" gives an empty
  // dimension, which validation turns into "市场"; a third part is ignored.
  const QStringList parts = answer.split(QLatin1Char('|'));
  return IntelLabels{py_strip(parts[0]), py_strip(parts[1])};
}

IntelLabels validate_intel_tags(const IntelLabels& tags, const QStringList& product_lines) {
  IntelLabels out = tags;
  if (!product_lines.contains(out.product_line) && out.product_line != QStringLiteral("通用"))
    out.product_line = QStringLiteral("未分类");
  if (!dimensions().contains(out.dimension)) out.dimension = QStringLiteral("市场");
  return out;
}

QString intel_block_content(const QString& answer) {
  QString c = answer;
  c.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
  c.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
  c.remove(QStringLiteral("</div>"));
  return c;
}

ojson intel_block(const QString& block_id, const QString& answer, const IntelLabels& labels, const QString& exhibition,
                  const std::optional<QString>& industry, const QString& now) {
  ojson b = ojson::object();
  b["id"] = block_id.toStdString();
  b["source_id"] = "manual_intel";
  b["content"] = intel_block_content(answer).toStdString();
  b["dimension"] = labels.dimension.toStdString();
  b["exhibition"] = exhibition.toStdString();
  // Without an industry the key is left out, not set to null, so readers have to test for it.
  if (industry) b["industry"] = industry->toStdString();
  b["product_line"] = labels.product_line.toStdString();
  b["used_by"] = ojson::array();
  b["reactions"] = ojson::array();
  b["created_at"] = now.toStdString();
  return b;
}

void file_intel_block(ojson& library, const QString& exhibition, const ojson& block) {
  if (!library.contains("exhibitions") || !library["exhibitions"].is_object()) library["exhibitions"] = ojson::object();
  ojson& exs = library["exhibitions"];
  const std::string name = exhibition.toStdString();
  // An entry of the wrong type is replaced whole, while an existing object keeps its other keys
  // and at most gains "blocks".
  if (!exs.contains(name) || !exs[name].is_object())
    exs[name] = ojson{{"sources", ojson::object()}, {"blocks", ojson::object()}};
  ojson& entry = exs[name];
  if (!entry.contains("blocks") || !entry["blocks"].is_object()) entry["blocks"] = ojson::object();
  // The block must carry a string id; a block already filed under that id is overwritten.
  entry["blocks"][block["id"].get<std::string>()] = block;
}

QString new_intel_block_id() {
  QString hex = new_uuid4();
  hex.remove(QLatin1Char('-'));
  return QStringLiteral("blk-") + hex.left(8).toLower();
}

}  // namespace vm
