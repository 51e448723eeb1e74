#pragma once
// Text out of pictures of sales material: one recognition with one vendor's vision model,
// the two-stage recognition (the free engine first, the paid re-check only for a failed or
// thin result), and booth maps read into a directory of halls, booths and companies.
// Blocking; any thread but the GUI thread. They share nothing writable.
#include <QString>

#include "ai/ai_http.h"
#include "ammo/ammo_job_folder.h"

namespace vm {

// Picture files larger than this are not sent.
inline constexpr qint64 OCR_MAX_IMAGE_BYTES = qint64(20) << 20;
// Booth maps longer than this on a side are sent scaled down.
inline constexpr int MAP_MAX_SIDE = 4096;

inline const QString OCR_PROMPT = QStringLiteral(
    "把这张图里的所有文字，按从上到下、从左到右的顺序原样转成纯文本。\n"
    "要求：1) 数字、单位、公司名、人名、电话必须逐字保留，不准改写；2) 不要解释、不要总结、不要补全；3) 表格按行输出，单元格之间用 | 分隔。");

// The start of the reason a picture, or a document of pictures, gave no text at all.
inline const QString OCR_FAILED = QStringLiteral("识别失败：");

// One recognition: `engine` "deepseek", else the free engine; `timeout` in seconds. The
// trimmed text, never empty; throws std::runtime_error on any failure, an answer the
// vendor did not end with "stop" included.
QString _ocr_vision_call(const QString& image_path, const QString& engine = QStringLiteral("zhipu"), double timeout = 60,
                         const CancelToken* cancel = nullptr);
// The free engine's text when it is not thin, else the longer of the two; throws
// "两家都失败：" with the re-check's error when neither gives a text.
QString _recognize_image_text(const QString& image_path, const CancelToken* cancel = nullptr);

// The booth directory of a map (the answer itself when it names no booth); a large map is
// scaled into the job's folder first. Throws "展位图视觉解析失败：…", for a cut answer too.
QString _parse_exhibition_map(const QString& image_path, const AmmoJobFolder& folder, const CancelToken* cancel = nullptr);

}  // namespace vm
