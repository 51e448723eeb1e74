/*
 * Turns one answer of the assistant into a labelled JSON block and files it in the sales-material
 * library. Labels come from keyword rules or from a model's reply; a reply is parsed first and
 * then validated, because parsing lets through names that are not on the lists. The finished
 * labels go into the block, and filing links that block to a source of the exhibition. Nothing
 * here reads or writes storage: the library is changed in place, and the caller has to store it.
 */
#include "intel_assistant/intel_material.h"

#include "core/text.h"
#include "core/uuid.h"

namespace vm {

namespace {

// The closed set that validation checks against. The prompt in intel_tag_messages spells the same
// six names out by hand, so a change here has to be made there too.
const QStringList& dimensions() {
  static const QStringList d{QStringLiteral("买家"), QStringLiteral("政策"), QStringLiteral("市场"),
                             QStringLiteral("同行"), QStringLiteral("现场"), QStringLiteral("展位")};
  return d;
}

}  // namespace

// The tests run in order and the first hit decides: a text with both "买家" and "政策" is filed under
// "买家". "竞品" counts as "同行", and a text with none of the words falls to "市场".
IntelLabels intel_keyword_labels(const QString& text) {
  IntelLabels l;
  if (text.contains(QStringLiteral("买家")))
    l.dimension = QStringLiteral("买家");
  else if (text.contains(QStringLiteral("政策")))
    l.dimension = QStringLiteral("政策");
  else if (text.contains(QStringLiteral("同行")) || text.contains(QStringLiteral("竞品")))
    l.dimension = QStringLiteral("同行");
  else
    l.dimension = QStringLiteral("市场");
  l.product_line = QStringLiteral("待判断");
  // The order of this list decides, not the order in the text: "刀具和磨床" gives "磨床", which is listed
  // before "刀具".
  for (const QString& pl : {QStringLiteral("加工中心"), QStringLiteral("磨床"), QStringLiteral("刀具"),
                            QStringLiteral("机床附件"), QStringLiteral("自动化配件")}) {
    if (text.contains(pl)) {
      l.product_line = pl;
      break;
    }
  }
  return l;
}

// "待判断" is always offered after the given lines, so the model has an answer when none of them
// fits.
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
  // The marks are looked for before the split, so "错误|买家" is refused as a whole instead of giving
  // a product line "错误".
  for (const QString& mark : {QStringLiteral("【"), QStringLiteral("异常"), QStringLiteral("失败"), QStringLiteral("错误")})
    if (answer.contains(mark)) return std::nullopt;
  if (!answer.contains(QLatin1Char('|'))) return IntelLabels{QStringLiteral("待判断"), QStringLiteral("市场")};
  // Just the first two parts count: "加工中心|同行|其他" gives "加工中心" and "同行". An empty first part passes
  // here and becomes "未分类" in validation.
  const QStringList parts = answer.split(QLatin1Char('|'));
  return IntelLabels{py_strip(parts[0]), py_strip(parts[1])};
}

namespace {

// A name as compared: letters, digits and ideographs only, in lower case.
QString name_key(const QString& s) {
  QString out;
  for (const QChar c : s)
    if (c.isLetterOrNumber()) out += c.toLower();
  return out;
}

// Goes from strict to loose: the exact name, then the same name by its key, then a sub-word. "待判断"
// gets no exception, so it ends as "未分类" unless it is one of the lines or sub-words.
QString known_product_line(const QString& named, const QStringList& product_lines, const ojson& categories) {
  if (named == QStringLiteral("通用") || product_lines.contains(named)) return named;
  const QString key = name_key(named);
  // A name of punctuation alone has an empty key, which would otherwise equal the key of another
  // such name.
  if (key.isEmpty()) return QStringLiteral("未分类");
  for (const QString& line : product_lines)
    if (name_key(line) == key) return line;
  if (categories.is_object()) {
    for (auto it = categories.begin(); it != categories.end(); ++it) {
      const QString line = from_utf8(it.key());
      // A sub-word counts only for a line that is on offer. With "刀具" offered and "铣刀" among its
      // sub-words, the answer "铣刀" is filed under "刀具".
      if (!product_lines.contains(line) || !it.value().is_array()) continue;
      for (const ojson& w : it.value())
        if (w.is_string() && name_key(from_utf8(w.get<std::string>())) == key) return line;
    }
  }
  return QStringLiteral("未分类");
}

}  // namespace

IntelLabels validate_intel_tags(const IntelLabels& tags, const QStringList& product_lines, const ojson& categories) {
  IntelLabels out = tags;
  out.product_line = known_product_line(out.product_line, product_lines, categories);
  // The comparison is exact, without the loosening that product lines get: "买家。" with its full
  // stop becomes "市场".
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
  // A placeholder: file_intel_block replaces it with the id of the real source. The bare value is
  // also how that function recognises blocks that no source lists yet.
  b["source_id"] = "manual_intel";
  b["content"] = intel_block_content(answer).toStdString();
  b["dimension"] = labels.dimension.toStdString();
  b["exhibition"] = exhibition.toStdString();
  // Without an industry the key is left out, not stored empty.
  if (industry) b["industry"] = industry->toStdString();
  b["product_line"] = labels.product_line.toStdString();
  b["used_by"] = ojson::array();
  b["reactions"] = ojson::array();
  b["created_at"] = now.toStdString();
  return b;
}

void file_intel_block(ojson& library, const QString& exhibition, ojson block, const QString& mode) {
  if (!library.contains("exhibitions") || !library["exhibitions"].is_object()) library["exhibitions"] = ojson::object();
  ojson& exs = library["exhibitions"];
  const std::string name = exhibition.toStdString();
  if (!exs.contains(name) || !exs[name].is_object())
    exs[name] = ojson{{"sources", ojson::object()}, {"blocks", ojson::object()}};
  ojson& entry = exs[name];
  // Both maps exist before a reference into either is taken, so no key is added to `entry` while
  // `sources` points into it.
  if (!entry.contains("blocks") || !entry["blocks"].is_object()) entry["blocks"] = ojson::object();
  if (!entry.contains("sources") || !entry["sources"].is_object()) entry["sources"] = ojson::object();
  ojson& sources = entry["sources"];

  // The exhibition's own source of saved answers; a source id is unique in the library.
  std::string sid;
  for (auto it = sources.begin(); it != sources.end() && sid.empty(); ++it)
    if (from_utf8(it.key()).startsWith(INTEL_SOURCE_ID) && it->is_object()) sid = it.key();
  if (sid.empty()) {
    QString hex = new_uuid4();
    hex.remove(QLatin1Char('-'));
    // Gives an id such as "manual_intel-1a2b3c4d". The prefix is what the loop above finds on the
    // next save, so one source is reused.
    sid = (INTEL_SOURCE_ID + QLatin1Char('-') + hex.left(8).toLower()).toStdString();
    sources[sid] = ojson{{"id", sid},
                         {"title", INTEL_SOURCE_TITLE.toStdString()},
                         {"path", ""},
                         {"uploaded_at", block.value("created_at", ojson(""))},
                         {"blocks", ojson::array()},
                         {"exhibition", name},
                         {"industry", block.value("industry", ojson(""))},
                         {"mode", mode.toStdString()}};
  }
  ojson& src = sources[sid];
  if (!src.contains("blocks") || !src["blocks"].is_array()) src["blocks"] = ojson::array();
  ojson& listed = src["blocks"];
  // Saved answers of earlier versions named a source that was never there.
  for (auto it = entry["blocks"].begin(); it != entry["blocks"].end(); ++it) {
    // The match is on the bare prefix, and a matched block gets the full id at once, so a later
    // save does not list it a second time. The new block carries the bare prefix as well and is
    // therefore added after this loop.
    if (!it->is_object() || it->value("source_id", std::string()) != INTEL_SOURCE_ID.toStdString()) continue;
    (*it)["source_id"] = sid;
    listed.push_back(it.key());
  }
  // The id is copied out before the block is moved from; it must be text, or the read throws.
  const std::string bid = block["id"].get<std::string>();
  block["source_id"] = sid;
  entry["blocks"][bid] = std::move(block);
  listed.push_back(bid);
}

QString new_intel_block_id() {
  QString hex = new_uuid4();
  hex.remove(QLatin1Char('-'));
  return QStringLiteral("blk-") + hex.left(8).toLower();
}

}  // namespace vm
