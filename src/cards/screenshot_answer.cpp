/*
 * Turns the vision model's reply into a recognition record in up to two steps. _ocr_extract_text
 * takes the text out of the reply and either finishes the record itself or returns none, which
 * asks for _ocr_second_stage on the same text. That stage has a text model produce JSON and passes
 * it through the result guards. Both steps turn standard exceptions into log lines and fallback
 * values.
 */
#include "cards/screenshot_answer.h"

#include <stdexcept>

#include "ai/ai_gateway.h"
#include "ai/card_fields.h"
#include "cards/recognition_record.h"
#include "cards/screenshot_guards.h"
#include "cards/screenshot_prompts.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {
namespace {

// A log line carries at most this much of a long answer.
constexpr qsizetype LOG_ANSWER_CHARS = 2000;

QString for_log(const QString& text) {
  if (cp_len(text) <= LOG_ANSWER_CHARS) return text;
  return cp_left(text, LOG_ANSWER_CHARS) + QStringLiteral("…（共 %1 字）").arg(cp_len(text));
}

// The replace handler writes U+FFFD for invalid UTF-8 where the default would throw. That matters
// in _ocr_extract_text, which logs outside its try block.
QString dump_for_log(const ojson& v) {
  // The first characters are enough for a log line; no need to write out megabytes.
  std::string s = v.dump(-1, ' ', false, ojson::error_handler_t::replace);
  return for_log(QString::fromStdString(s));
}

QString answer_content(const ojson& resp_json) {
  // at() throws when a level is missing, and the caller handles that like any unreadable answer,
  // with an empty text.
  const ojson& content = resp_json.at("choices").at(0).at("message").at("content");
  if (!content.is_string()) throw std::runtime_error("answer content is not text");
  return QString::fromStdString(content.get<std::string>());
}

}  // namespace

QString strip_code_fences(QString text) {
  // The longer fence goes first; otherwise the word "json" would stay in the text.
  text.replace(QStringLiteral("```json"), QString());
  text.replace(QStringLiteral("```"), QString());
  return py_strip(text);
}

QString _lenient_json_fixes(const QString& s) {
  // For example {"a": [1, 2, ], } becomes {"a": [1, 2]}.
  static const QRegularExpression trailing = uregex(QStringLiteral(",\\s*([}\\]])"));
  QString out = s;
  return out.replace(trailing, QStringLiteral("\\1"));
}

QString _lenient_json_fixes(const ojson& s) { return _lenient_json_fixes(card_value_text(s)); }

std::pair<std::optional<ojson>, QString> _ocr_extract_text(const ojson& resp_json, const QString& mode) {
  QString ocr_text;
  QString failure;  // why the answer gave no JSON
  try {
    ocr_text = strip_code_fences(answer_content(resp_json));
    if (mode == QLatin1String("transcribe") && !py_lstrip(ocr_text).startsWith(QLatin1Char('{')))
      return {_ocr_transcribe_text(ocr_text), ocr_text};
    // The greedy span from the first "{" to the last "}".
    const qsizetype open = ocr_text.indexOf(QLatin1Char('{'));
    const qsizetype close = ocr_text.lastIndexOf(QLatin1Char('}'));
    // The second test catches text such as "} {", where the last closing brace stands before the
    // first opening one.
    if (open < 0 || close < open) {
      // A plain-text answer is common: told without an exception, which costs.
      failure = QStringLiteral("未找到合法的 JSON 结构");
    } else {
      QString span = ocr_text.mid(open, close - open + 1);
      remove_control_chars(span);
      span = _lenient_json_fixes(span);
      ojson parsed;
      try {
        parsed = parse_json_lenient(span.toStdString());
      } catch (const ojson::exception&) {
        // A raw line break inside a string is not valid JSON, so the second try writes each one as
        // the two characters \n. If that parse throws too, the outer handler notes the reason and
        // the text rescue follows.
        QString flat = span;
        flat.remove(QLatin1Char('\r'));
        flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        parsed = parse_json_lenient(flat.toStdString());
      }
      const QString company = parsed.is_object() ? field_text(parsed, "company") : QString();
      log_line(QStringLiteral("[OCR解析] JSON 解析成功（宽松模式），公司='") + company + QLatin1Char('\''));
      // The parsed value serves only as proof of readable JSON and for the log line; the second
      // stage works from the text.
      return {std::nullopt, ocr_text};
    }
  } catch (const std::exception& e) {
    failure = error_text(e);
  }
  log_line(QStringLiteral("[OCR解析或JSON提取失败] ") + failure + QStringLiteral("，原始返回: ") + dump_for_log(resp_json));
  if (auto rescued = _ocr_text_rescue(ocr_text)) return {std::move(rescued), ocr_text};
  return {std::nullopt, ocr_text};
}

ojson _ocr_second_stage(const QString& ocr_text, bool is_new_customer) {
  const QString prompt = _ocr_second_stage_prompt(ocr_text, is_new_customer);
  QString answer;
  try {
    DsCallOptions opt;
    opt.max_tokens = 1000;
    opt.temperature = 0.1;
    opt.timeout = 30;
    opt.task_tier = QStringLiteral("simple");
    const ojson messages = ojson::array({ojson{{"role", "user"}, {"content", prompt.toStdString()}}});
    answer = strip_code_fences(_ds_call(messages, opt).answer_or_throw());
    // An answer cut short by the token limit may lack closing braces: {"a":{"b":1} counts two
    // against one and gets one more.
    const qsizetype missing = answer.count(QLatin1Char('{')) - answer.count(QLatin1Char('}'));
    if (missing > 0) answer += QString(missing, QLatin1Char('}'));
    ojson data = ojson::parse(answer.toStdString());  // strict: nothing around the value
    // The order matters: filling the defaults rejects anything but an object, which the later
    // guards rely on, and the full name is checked against the name as the model gave it, before
    // the name guard may replace it.
    _ocr_fill_defaults(data);
    _ocr_sanitize_result(data);
    _ocr_guard_person_name(data, ocr_text);
    _ocr_clean_chat(data);
    return data;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[识图JSON解析失败] ") + error_text(e) + QStringLiteral(" -> 原文: ") +
             for_log(answer));
    ojson failed = empty_second_stage_result();
    failed["error"] = to_utf8(FIELDS_FAILED);
    return failed;
  }
}

}  // namespace vm
