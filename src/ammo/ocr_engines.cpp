/*
 * Turns picture files into text by sending them, base64-encoded, to a vision model over HTTP. The
 * helpers in the unnamed namespace build the body, the request and the post for both kinds of
 * reading, and both refuse an answer that was cut short. Plain recognition asks one engine with
 * limited retries, and a wrapper around it weighs two engines' texts by length. Map reading
 * shrinks a large picture first, asks once and rewrites the matching lines of the answer as
 * directory entries. Failures travel as exceptions, which a later stage either absorbs by falling
 * back or passes on with its own prefix.
 */
#include "ammo/ocr_engines.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "ai/vision_model.h"
#include "ai/vision_race.h"
#include "ammo/image_tiles.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"

namespace vm {

namespace {

const char* ZHIPU_PATH = "/api/paas/v4/chat/completions";
const char* DS_PATH = "/chat/completions";

// The whole file, at most the cap.
QByteArray read_image(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(to_utf8(f.errorString()));
  // Tested before reading, so an oversized file never enters memory. The cap is 20 << 20 =
  // 20971520 bytes; a file of exactly that size still passes, and the shift back by 20 prints 20
  // in the message.
  if (f.size() > OCR_MAX_IMAGE_BYTES)
    throw std::runtime_error("图片超过 " + std::to_string(OCR_MAX_IMAGE_BYTES >> 20) + " MiB，未发送");
  return f.readAll();
}

ojson vision_body(const QString& model, const QString& prompt, const QString& media_type, const QByteArray& bytes) {
  // Base64 makes 4 characters of every 3 bytes, so a picture at the cap of 20 MiB becomes a string
  // of about 27 MiB.
  const std::string url = "data:" + to_utf8(media_type) + ";base64," + bytes.toBase64().toStdString();
  return {{"model", to_utf8(model)},
          {"messages", ojson::array({{{"role", "user"},
                                      {"content", ojson::array({{{"type", "text"}, {"text", to_utf8(prompt)}},
                                                                {{"type", "image_url"}, {"image_url", {{"url", url}}}}})}}})}};
}

HttpRequest vision_request(bool zhipu, const ojson& body, std::chrono::milliseconds timeout, const CancelToken* cancel) {
  HttpRequest req;
  // The flag picks address, path and key together, so it has to agree with the model name the
  // caller put into the body.
  req.url = zhipu ? zhipu_api_base() + QLatin1String(ZHIPU_PATH) : deepseek_api_base() + QLatin1String(DS_PATH);
  req.headers = bearer_json_headers(CONFIG.get_string(zhipu ? "zhipu_api_key" : "deepseek_api_key"));
  // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
  // default handler would throw here.
  req.body = body.dump(-1, ' ', false, ojson::error_handler_t::replace);
  req.connect_timeout = req.read_timeout = timeout;
  req.cancel = cancel;
  return req;
}

// A cut answer is no text: the error that says why.
void refuse_cut(const ojson& answer, const QString& who) {
  if (const auto cut = _resp_cut(answer))
    throw std::runtime_error(to_utf8(who + QStringLiteral(" 回答没写完：") + early_end_reason(*cut)));
}

HttpResponse post(const HttpRequest& req) {
  HttpResponse r = http_send(req);
  // Only what ok() rejects is thrown. The status stays with the caller: _ocr_vision_call tests it
  // for 429, 5xx and anything but 200 after this returns.
  if (!r.ok()) throw std::runtime_error(std::string(r.error_kind_name()) + ": " + r.error_text);
  return r;
}

// The one record of the line pattern a booth takes, each part on the line it stands on.
const QRegularExpression& booth_line() {
  // Horizontal white space only: a hall never reaches back into the line before, and an
  // empty company never takes the line after.
  static const QString hs = QStringLiteral("\\t \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{202f}\\x{205f}\\x{3000}");
  static const QString h = QLatin1Char('[') + hs + QLatin1Char(']');
  // The hall group also takes blanks, so for "HALL 2 | 2A01 | X" it captures "HALL 2 " with the
  // trailing blank, and the caller has to strip it. A company of blanks alone still matches,
  // because the last group takes back one blank; the caller drops it after stripping.
  static const QRegularExpression re(QStringLiteral("([A-Za-z0-9%1]+)%2*\\|%2*([A-Za-z0-9\\-]+)%2*\\|%2*([^\\n]+)").arg(hs, h),
                                     QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

}  // namespace

QString _ocr_vision_call(const QString& image_path, const QString& engine, double timeout, const CancelToken* cancel) {
  QByteArray bytes;
  try {
    bytes = read_image(image_path);
  } catch (const std::exception& e) {
    throw std::runtime_error("读取图片失败：" + std::string(e.what()));
  }
  const bool ds = engine == QLatin1String("deepseek");
  const QString ext = QFileInfo(image_path).suffix().toLower();
  // The suffix was lower-cased, so "A.JPG" counts as JPEG too; any other suffix is announced as
  // PNG.
  const QString media = ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") ? QStringLiteral("image/jpeg")
                                                                                      : QStringLiteral("image/png");
  const ojson body = vision_body(ds ? QStringLiteral("deepseek-flash") : QStringLiteral("glm-4v-flash"), OCR_PROMPT, media, bytes);
  const HttpRequest req = vision_request(!ds, body, seconds_to_ms(timeout), cancel);
  HttpResponse resp;
  try {
    resp = post(req);
    // A busy answer is asked once more inside the try. If that repeat throws, the handler below
    // posts a third time, so one call makes at most three posts: for example 429, then a broken
    // connection, then the last try.
    if (resp.status == 429 || resp.status >= 500) {
      pause_unless_cancelled(timings().material_ocr_busy_pause, cancel);
      resp = post(req);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[") + engine + QStringLiteral("OCR] 请求异常，退避重试一次：") + error_text(e));
    pause_unless_cancelled(timings().material_ocr_error_pause, cancel);
    // Outside the try, so a second failure goes straight to the caller. A busy status here is not
    // repeated again; it ends at the test for 200.
    resp = post(req);
  }
  if (resp.status != 200)
    throw std::runtime_error(to_utf8(engine) + " HTTP " + std::to_string(resp.status) + ": " +
                             to_utf8(cp_left(from_utf8(resp.body), 120)));
  const ojson answer = ojson::parse(resp.body);
  if (!answer.is_object()) throw std::runtime_error("'" + std::string(answer.type_name()) + "' object has no attribute 'get'");
  const QString text = _resp_text(answer);
  // Emptiness is tested before the cut, so a cut answer with no text is reported as empty, and one
  // with part of a text is refused by the next step.
  if (text.isEmpty()) throw std::runtime_error(to_utf8(engine) + " 返回空文本");
  refuse_cut(answer, engine);
  return text;
}

QString _recognize_image_text(const QString& image_path, const CancelToken* cancel) {
  QString zhipu;
  try {
    // The timing is kept in milliseconds and the call wants seconds; dividing by 1000.0 keeps
    // fractions, so 1500 becomes 1.5.
    zhipu = _ocr_vision_call(image_path, QStringLiteral("zhipu"), timings().material_ocr_zhipu_timeout.count() / 1000.0, cancel);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[弹药库OCR] 智谱失败，直接上 DeepSeek：") + error_text(e));
  }
  // An empty string here can only mean that the first engine threw, since _ocr_vision_call returns
  // no empty text.
  if (!zhipu.isEmpty() && !ocr_text_is_weak(zhipu)) return zhipu;
  try {
    const QString ds = _ocr_vision_call(image_path, QStringLiteral("deepseek"), timings().material_ocr_ds_timeout.count() / 1000.0, cancel);
    // Only a strictly shorter re-check loses: 9 against 12 code points keeps the first text, 12
    // against 12 takes the re-check. After a failed first engine the length to beat is 0, so the
    // re-check wins.
    if (cp_len(ds) < cp_len(zhipu)) return zhipu;
    log_line(QStringLiteral("[弹药库OCR] DeepSeek 复核：%1 → %2 字").arg(cp_len(zhipu)).arg(cp_len(ds)));
    return ds;
  } catch (const std::exception& e) {
    // A thin first text is still better than none, so the re-check's error is thrown only when
    // there is nothing to fall back on. The first engine's error is then found in the log alone.
    if (zhipu.isEmpty()) throw std::runtime_error("两家都失败：" + std::string(e.what()));
    log_line(QStringLiteral("[弹药库OCR] DeepSeek 复核失败，沿用智谱结果：") + error_text(e));
    return zhipu;
  }
}

QString _parse_exhibition_map(const QString& image_path, const AmmoJobFolder& folder, const CancelToken* cancel) {
  QString send = image_path, scaled_path;
  try {
    QImageReader reader(image_path);
    const QSize size = reader.size();
    if (!size.isValid()) throw std::runtime_error(to_utf8(reader.errorString()));
    const int longer = std::max(size.width(), size.height());
    if (longer > MAP_MAX_SIDE) {
      // One factor serves both sides, which is why the scaling may ignore the aspect ratio: 8192 x
      // 5000 gives 0.5 and so 4096 x 2500.
      const double factor = double(MAP_MAX_SIDE) / longer;
      const int w = int(size.width() * factor), h = int(size.height() * factor);
      // Set before the picture is decoded and saved, so that clean_up also finds a file left
      // half-written by a failed save.
      scaled_path = folder.file_for(image_path, QStringLiteral(".") + QFileInfo(image_path).suffix() + QStringLiteral("_resized.jpg"));
      const QImage image = reader.read();
      if (image.isNull()) throw std::runtime_error(to_utf8(reader.errorString()));
      if (!image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(scaled_path, "JPEG", 95))
        throw std::runtime_error("cannot write " + to_utf8(scaled_path));
      send = scaled_path;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[展位图缩放失败] ") + error_text(e));
    // A failed scaling does not end the job: the original is sent, and read_image still applies
    // its size cap to it.
    send = image_path;
  }
  // Called on the success path and in the handler. It never throws for a file it cannot delete, so
  // a finished reading is not lost over a leftover picture.
  auto clean_up = [&scaled_path] {
    if (scaled_path.isEmpty() || !QFile::exists(scaled_path)) return;
    QFile f(scaled_path);
    if (f.remove())
      log_line(QStringLiteral("[物理清理] 已删除临时展位图：") + scaled_path);
    else
      log_line(QStringLiteral("[物理清理失败] ") + f.errorString());
  };
  try {
    const QString model = pick_vision_model(CONFIG.get_string("model_vision"));
    // The model's name decides the vendor: one containing "glm" in any case goes to the first
    // address, any other to the second.
    const bool zhipu = model.contains(QLatin1String("glm"), Qt::CaseInsensitive);
    static const QString prompt = QStringLiteral(
        "你是一个顶级的展会地图解析专家。这是一张展位平面图（可能是扇形、圆形或矩形）。\n"
        "【核心任务】：请提取图中出现的所有【展馆名/分区名】（如 HALL 1, HALL 2）以及其对应的【展位号】和【企业名称】。\n"
        "【识别死律】：\n"
        "1. 图中的文字可能有倾斜，请尽力识别，绝不准瞎编。\n"
        "2. 必须结合空间位置，比如在 HALL 2 区域内的企业，展厅必须填 HALL 2。\n"
        "3. 如果某个展位没有印企业名，请直接跳过。\n"
        "【输出格式】：必须严格输出如下格式的纯文本，一行一条，绝不准废话：\n"
        "HALL 1 | 1C13 | 某企业\n"
        "HALL 2 | 2A01 | 某企业\n");
    const ojson body = vision_body(model, prompt, QStringLiteral("image/jpeg"), read_image(send));
    const HttpResponse resp = post(vision_request(zhipu, body, timings().material_map_timeout, cancel));
    const ojson answer = ojson::parse(resp.body);
    if (!answer.is_object() || !answer.contains("choices"))
      throw std::runtime_error(to_utf8(model) + " 返回异常：" + answer.dump(-1, ' ', false, ojson::error_handler_t::replace));
    // The test for "choices" above has to come first, because operator[] on a const object
    // requires the key to exist. The at() calls throw on an empty list or a missing field, which
    // the handler turns into the map error.
    const ojson& content = answer["choices"].at(0).at("message").at("content");
    if (!content.is_string()) throw std::runtime_error("expected string or bytes-like object, got '" + std::string(content.type_name()) + "'");
    // Checked before the lines are parsed, since a cut directory would otherwise look like a
    // complete one.
    refuse_cut(answer, model);
    const QString text = from_utf8(content.get<std::string>());
    QStringList lines;
    for (auto it = booth_line().globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      const QString company = py_strip(m.captured(3));
      if (company.isEmpty()) continue;
      lines << QStringLiteral("位于 ") + py_strip(m.captured(1)) + QStringLiteral(" 展馆 | 展位号：") + py_strip(m.captured(2)) +
                   QStringLiteral(" | 展商：") + company;
    }
    clean_up();
    if (lines.isEmpty()) return text;
    log_line(QStringLiteral("[展位图解析] 成功提取 %1 家展商坐标！").arg(lines.size()));
    return QStringLiteral("【展商地图名录（同行坐标）】请老舵手在推演同行截胡时，直接引用以下坐标：\n\n") + lines.join(QLatin1Char('\n'));
  } catch (const std::exception& e) {
    clean_up();
    throw std::runtime_error("展位图视觉解析失败：" + std::string(e.what()));
  }
}

}  // namespace vm
