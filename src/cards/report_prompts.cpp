/*
 * Chooses the prompt file of a mode and reads it, trying the encoded twin before the plain text.
 * The helpers report trouble by throwing; load_system_prompt turns that into a log line and goes
 * on to the next source. A damaged twin therefore costs a log entry, not the prompt, as long as
 * the plain file is readable.
 */
#include "cards/report_prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>

#include "core/config_store.h"
#include "core/config_tables.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "transcript/chat_normalize.h"

namespace vm {
namespace {

// Only the last case consults the settings; the three named modes have fixed paths.
QString prompt_path_for(const QString& mode) {
  if (mode == QLatin1String("tungee")) return QStringLiteral("config/prompt_tungee.txt");
  if (mode == QLatin1String("screenshot")) return QStringLiteral("config/prompt_screenshot.txt");
  if (mode == QLatin1String("helm")) return QStringLiteral("config/prompt_helm_advisor.txt");
  return CONFIG.get_string("prompt_path", QStringLiteral("config/system_prompt.txt"));
}

// A text file as strict UTF-8; a leading byte-order mark is dropped.
QString read_text_file(const QString& path) {
  // QFileInfo::exists is true for a directory too, so the caller's check does not keep one out.
  if (QFileInfo(path).isDir()) throw std::runtime_error("is a directory");
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
  QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) throw std::runtime_error(f.errorString().toStdString());
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = dec(bytes);
  // The decoder converts while its result is assigned to the QString, so the error state means
  // something only after that. Being stateless, it does not hold back a sequence cut off at the
  // end for a later call.
  if (dec.hasError()) throw std::runtime_error("file is not valid UTF-8");
  return text;
}

QString first_nonblank_line(const QString& text) {
  for (const QString& line : chat_split_lines(py_strip(text))) {
    const QString t = py_strip(line);
    if (!t.isEmpty()) return t;
  }
  return {};
}

}  // namespace

QString load_system_prompt(const QString& mode) {
  const QString path = prompt_path_for(mode);
  const QString twin = path + QStringLiteral(".bin");
  if (QFileInfo::exists(twin)) {
    try {
      const QString text = decode_cfg_twin(read_text_file(twin), TwinBase64::SkipForeign);
      log_line(QStringLiteral("[Prompt加载] mode=") + mode + QStringLiteral(" 来源=bin 字数=") +
               QString::number(cp_len(text)) + QStringLiteral(" 首行=") + cp_left(first_nonblank_line(text), 30));
      return text;
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[Prompt解密失败] ") + error_text(e));
    }
  }
  // Reached without a twin or after one failed. A missing plain file gives the empty text without
  // a log line, an unreadable one is logged.
  if (!QFileInfo::exists(path)) return {};
  try {
    return read_text_file(path);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Prompt加载失败] ") + path + QStringLiteral(": ") + error_text(e));
    return {};
  }
}

}  // namespace vm
