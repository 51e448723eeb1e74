#include "core/config_tables.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {
namespace {

QString reversed_code_points(const QString& s) {
  const auto ucs4 = s.toUcs4();
  QList<uint> rev(ucs4.rbegin(), ucs4.rend());
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(rev.constData()), rev.size());
}

// Reads a file as strict UTF-8 without a byte-order mark.
QString read_utf8_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
  const QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) throw std::runtime_error("file begins with a byte-order mark");
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = dec(bytes);
  if (dec.hasError()) throw std::runtime_error("file is not valid UTF-8");
  return text;
}

bool is_base64_char(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
         c == u'/';
}

// The Base64 characters of a text with its padding completed where the text completes it:
// other characters are skipped, a "=" before the second character of a quantum is ignored,
// and what follows complete padding is ignored. A last quantum without its padding throws.
QByteArray base64_alphabet_only(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  int quad = 0, pads = 0;
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c == u'=') {
      if (quad >= 2 && quad + ++pads >= 4) {
        out.append(4 - quad, '=');
        return out;
      }
      continue;
    }
    if (!is_base64_char(c)) continue;
    pads = 0;
    out.append(char(c));
    quad = (quad + 1) % 4;
  }
  if (quad != 0) throw std::runtime_error("twin has incorrect Base64 padding");
  return out;
}

ojson parse_json_text(const QString& text) { return ojson::parse(text.toStdString()); }

// Last component of a path, whichever separator it uses.
QString last_component(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

struct TableCache {
  std::mutex mutex;
  std::optional<ojson> table;
};

ojson cached_table(TableCache& cache, const QString& path, const QString& fail_tag) {
  try {
    std::lock_guard<std::mutex> g(cache.mutex);
    if (cache.table) return *cache.table;
    ojson t = _read_cfg_json(path);
    if (!json_truthy(t)) t = ojson::object();
    cache.table = t;
    return t;
  } catch (const std::exception& e) {
    log_line(fail_tag + error_text(e));
    return ojson::object();
  }
}

}  // namespace

QString encode_cfg_twin(const QString& json_text) {
  return QString::fromLatin1(reversed_code_points(json_text).toUtf8().toBase64());
}

QString decode_cfg_twin(const QString& twin_text, TwinBase64 reading) {
  const QByteArray base64 =
      reading == TwinBase64::Strict ? twin_text.toLatin1() : base64_alphabet_only(twin_text);
  const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::runtime_error("twin is not valid Base64");
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = dec(*decoded);
  if (dec.hasError()) throw std::runtime_error("twin is not valid UTF-8");
  return reversed_code_points(text);
}

ojson _read_cfg_json(const QString& path) {
  try {
    const QString twin = path + QStringLiteral(".bin");
    if (QFileInfo::exists(twin)) return parse_json_text(decode_cfg_twin(py_strip(read_utf8_file(twin))));
    if (QFileInfo::exists(path)) return parse_json_text(read_utf8_file(path));
    return ojson::object();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[配置表读取失败] ") + last_component(path) + QStringLiteral(": ") + error_text(e));
    return ojson::object();
  }
}

ojson load_playbook() {
  static TableCache cache;
  return cached_table(cache, QStringLiteral("config/playbook.json"), QStringLiteral("[玩法包读取失败] "));
}

ojson load_show_prices() {
  static TableCache cache;
  return cached_table(cache, QStringLiteral("config/show_prices.json"), QStringLiteral("[价格矩阵读取失败] "));
}

}  // namespace vm
