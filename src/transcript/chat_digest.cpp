#include "transcript/chat_digest.h"

#include "core/error_text.h"
#include "transcript/chat_tables.h"
#include "core/log.h"
#include "core/text.h"

#include <exception>

namespace vm {

namespace {

QString _clip(const QString& text, qsizetype n = 40) {
  const QString t = py_strip(text);
  if (cp_len(t) <= n) return t;
  return cp_left(t, n) + QChar(0x2026);
}

template <typename Words>
bool contains_any(const QString& s, const Words& words) {
  for (const QString& w : words)
    if (s.contains(w)) return true;
  return false;
}

QString compress_impl(const QString& chat_text, const QString& product_hint) {
  static const QRegularExpression sentence_breaks = uregex(QStringLiteral("[\\n。！？!?]+"));
  static const QStringList situation_words = {QStringLiteral("目前"), QStringLiteral("现在"),
                                              QStringLiteral("已经有"), QStringLiteral("我们那边"),
                                              QStringLiteral("已经做")};
  const QString text = py_strip(chat_text);
  if (text.isEmpty()) return {};

  QStringList sentences;
  for (const QString& piece : text.split(sentence_breaks)) {
    const QString s = py_strip(piece);
    if (!s.isEmpty()) sentences.append(s);
  }

  QString attitude;
  for (const QString& s : sentences) {
    if (contains_any(s, CHAT_ATTITUDE_WORDS)) {
      attitude = _clip(s);
      break;
    }
  }

  QStringList labels;
  for (const QString& s : sentences) {
    for (const auto& [word, label] : CHAT_OBJECTION_WORDS)
      if (!labels.contains(label) && s.contains(word)) labels.append(label);
    if (labels.size() >= 4) break;  // only the first four are shown
  }
  const QString objections = labels.mid(0, 4).join(QStringLiteral("、"));

  QString situation;
  for (const QString& s : sentences) {
    if (contains_any(s, situation_words)) {
      situation = _clip(s);
      break;
    }
  }

  QString next;
  if (objections.contains(QStringLiteral("不参展")) || objections.contains(QStringLiteral("拖延")) ||
      objections.contains(QStringLiteral("再考虑")))
    next = QStringLiteral("换由头跟进（非展合作/买家对接），不硬推展位");
  else if (attitude.contains(QStringLiteral("合作")) || attitude.contains(QStringLiteral("有兴趣")))
    next = QStringLiteral("顺势推进：确认需求与决策人，约下一步");
  else if (objections.contains(QStringLiteral("价格")))
    next = QStringLiteral("先给方案与价格区间，再约电话");
  else
    next = QStringLiteral("待补充下一步动作");

  QStringList fields;
  if (!attitude.isEmpty()) fields.append(QStringLiteral("表态：") + attitude);
  if (!objections.isEmpty()) fields.append(QStringLiteral("抗拒点：") + objections);
  if (!product_hint.isEmpty()) fields.append(QStringLiteral("需求：") + _clip(product_hint, 24));
  if (!situation.isEmpty()) fields.append(QStringLiteral("现状：") + situation);
  fields.append(QStringLiteral("下一步：") + next);
  return fields.join(QStringLiteral("；"));
}

}  // namespace

QString compress_chat_text(const QString& chat_text, const QString& product_hint) {
  try {
    return compress_impl(chat_text, product_hint);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[聊天压缩失败] ") + error_text(e));
    return {};
  }
}

}  // namespace vm
