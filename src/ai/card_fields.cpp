/*
 * Turns recognised screenshot text into a card record by asking a text model for JSON and cutting
 * the object out of its reply. _ocr_text_rescue is the outer step: it calls
 * _extract_fields_via_text, which builds the prompt, sends it through _call_text_model, then
 * cleans and parses the reply. Standard exceptions on the way are logged and turned into an empty
 * string or nullopt, so callers test the value instead of catching.
 */
#include "ai/card_fields.h"

#include <QStringList>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "core/error_text.h"
#include "core/text.h"
#include "core/timings.h"

namespace vm {

QString _call_text_model(const QString& prompt, int max_tokens) {
  const QString key = CONFIG.get_string("deepseek_api_key");
  if (key.isEmpty()) return QString();
  try {
    ojson body = ojson::object();
    body["model"] = "deepseek-chat";
    body["messages"] = ojson::array({ojson{{"role", "user"}, {"content", prompt.toStdString()}}});
    body["temperature"] = 0;
    body["max_tokens"] = max_tokens;
    HttpRequest req;
    req.url = deepseek_api_base() + QStringLiteral("/chat/completions");
    req.headers = bearer_json_headers(key);
    req.body = body.dump();
    req.connect_timeout = req.read_timeout = timings().text_model_timeout;
    const HttpResponse resp = http_send(req);
    // Transport failures, malformed JSON and missing fields all meet in the catch below, which
    // logs them and returns the empty text.
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    if (resp.status != 200) {
      ai_log(QStringLiteral("[文本模型] HTTP %1").arg(resp.status));
      return QString();
    }
    const ojson data = ojson::parse(resp.body);
    const ojson& choice = data.at("choices").at(0);
    const ojson& message = choice.at("message");
    if (!message.is_object()) throw std::runtime_error("message is not an object");
    const ojson& content = message.at("content");
    const QString text = json_truthy(content) ? json_text(content) : QString();
    // A JSON answer the vendor did not finish is read as none.
    if (_ds_cut_reply(choice, text)) return QString();
    return text;
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[文本模型调用失败] ") + error_text(e));
    return QString();
  }
}

QString card_fields_prompt(const QString& trimmed_text) {
  static const QStringList lines = {
      QStringLiteral("下面是一张微信截图识别出的原始文字。你只做字段抽取，不推断、不补全。"),
      QStringLiteral("规则："),
      QStringLiteral("1. 聊天界面顶部标题通常是“日期 + 姓名 + 公司/品牌”，姓名与 company 优先取自这里；"),
      QStringLiteral("2. 右侧绿色气泡是我方销售，左侧白色气泡是客户；名片/海报/小程序卡片按气泡归属判断；"),
      QStringLiteral("3. chat 只放客户说的话，没有就空字符串；"),
      QStringLiteral("4. 没有的字段一律留空，禁止编造。"),
      QStringLiteral("只返回合法 JSON，格式严格为："),
  };
  static const QString templ = QStringLiteral(
      R"({"name":"","company":"","full_name":"","phone":"","wechat":"","tags":"","brand":"","entities":[],"chat":""})");
  QString prompt;
  for (const QString& l : lines) prompt += l + QLatin1Char('\n');
  return prompt + templ + QStringLiteral("\n\n原文：\n") + cp_left(trimmed_text, 6000);
}

void remove_control_chars(QString& text) {
  text.removeIf([](QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r';
  });
}

ojson parse_json_lenient(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false, escaped = false;
  static const char* hex = "0123456789abcdef";
  for (const char ch : text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // pass the test for control bytes.
    const auto c = static_cast<unsigned char>(ch);
    if (in_string) {
      if (escaped) {
        // The byte after a backslash is copied without being looked at, so an escaped quote does
        // not end the string and the second of two backslashes does not start a new escape.
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      } else if (c < 0x20) {
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
        continue;
      }
    } else if (c == '"') {
      in_string = true;
    }
    out.push_back(ch);
  }
  return ojson::parse(out);
}

std::optional<ojson> _extract_fields_via_text(const QString& ocr_text) {
  try {
    const QString text = py_strip(ocr_text);
    // Text under 30 characters after trimming costs no request.
    if (cp_len(text) < 30) return std::nullopt;
    QString answer = _call_text_model(card_fields_prompt(text));
    if (answer.isEmpty()) return std::nullopt;
    answer.replace(QStringLiteral("```json"), QString());
    answer.replace(QStringLiteral("```"), QString());
    answer = py_strip(answer);
    const qsizetype open = answer.indexOf(QLatin1Char('{'));
    const qsizetype close = answer.lastIndexOf(QLatin1Char('}'));
    // A missing closing brace gives -1, which is below any valid open and so is caught by the
    // second test.
    if (open < 0 || close < open) return std::nullopt;
    // Any talk around the object falls away here: with the braces at 3 and 14, mid(3, 12) keeps
    // both of them.
    QString span = answer.mid(open, close - open + 1);
    remove_control_chars(span);
    ojson obj = parse_json_lenient(span.toStdString());
    if (!obj.is_object()) return std::nullopt;
    // One filled field among these three is enough, and the whole object is then returned with
    // whatever other keys it has. A reply that merely echoes the blank template counts as no card.
    // The contains test comes first because operator[] would insert a missing key.
    for (const char* key : {"company", "name", "chat"}) {
      if (obj.contains(key) && json_truthy(obj[key])) {
        const QString company = obj.contains("company") ? json_text(obj["company"]) : QString();
        ai_log(QStringLiteral("[两段式抽取] 成功，公司='") + company + QLatin1Char('\''));
        return obj;
      }
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[两段式抽取失败] ") + error_text(e));
    return std::nullopt;
  }
}

std::optional<ojson> _ocr_text_rescue(const QString& ocr_text) {
  try {
    if (auto rec = _extract_fields_via_text(ocr_text)) {
      if (!rec->contains("chat")) (*rec)["chat"] = "";
      return rec;
    }
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[两段式兜底异常] ") + error_text(e));
  }
  // Blank text also arrives here, because it is too short for the extraction above. Text that has
  // content but gave no card returns nullopt instead of the manual-entry record.
  if (!py_strip(ocr_text).isEmpty()) return std::nullopt;
  ai_log(QStringLiteral("[OCR提取结果为空，尝试本地正则抢救微信顶部文本]"));
  ojson rec = ojson::object();
  rec["name"] = "";
  rec["company"] = "";
  rec["chat"] = "";
  rec["error"] = "OCR_FAILED_NEED_MANUAL";
  return rec;
}

}  // namespace vm
