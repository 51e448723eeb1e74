#include "documents/zip_member_reader.h"

#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <algorithm>
#include <memory>
#include <vector>

namespace vm {

namespace {

constexpr std::size_t RAW_CHUNK = 64 * 1024;
constexpr std::size_t OUT_CHUNK = 256 * 1024;

QString mib(std::int64_t bytes) { return QString::number(double(bytes) / double(1 << 20), 'g', 6) + " MiB"; }

// The start of an OLE compound file: a legacy .xls or .doc, or an Office file with a
// password, which is a compound file around the encrypted package.
bool is_compound_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.read(8) == QByteArray::fromHex("d0cf11e0a1b11ae1");
}

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipMemberReader::ZipMemberReader(const QString& path, const DocumentCaps& caps) : caps_(caps) {
  int code = 0;
  archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  if (!archive_) {
    if (is_compound_file(path)) {
      throw DocumentError(QStringLiteral("不是 zip 格式的 Office 文件：旧版 .xls/.doc 格式，或文件设了密码"));
    }
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    throw DocumentError(QStringLiteral("无法作为 zip 压缩包打开（") + reason + QStringLiteral("）"));
  }
  const zip_int64_t members = zip_get_num_entries(archive_, 0);
  if (members > caps_.zip_max_members) {
    zip_discard(archive_);
    archive_ = nullptr;
    throw DocumentCapError(QStringLiteral("压缩包成员超过 %1 个上限").arg(caps_.zip_max_members));
  }
}

ZipMemberReader::~ZipMemberReader() {
  if (archive_) zip_discard(archive_);
}

std::int64_t ZipMemberReader::locate(const std::string& name) const {
  if (name.empty() || name.back() == '/') return -1;
  return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
}

bool ZipMemberReader::has(const std::string& name) const { return locate(name) >= 0; }

std::string ZipMemberReader::read(const std::string& name) {
  const QString shown = QString::fromStdString(name);
  const zip_int64_t index = locate(name);
  if (index < 0) throw DocumentError(QStringLiteral("缺少 ") + shown);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, zip_uint64_t(index), 0, &st) != 0) {
    throw DocumentError(QStringLiteral("读不了 ") + shown + QStringLiteral("：") +
                        QString::fromUtf8(zip_strerror(archive_)));
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    throw DocumentError(shown + QStringLiteral(" 已加密"));
  }
  const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
  const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
  if (!deflated && !stored) throw DocumentError(shown + QStringLiteral(" 的压缩方式不支持"));

  // The packed bytes themselves: libzip hands them over as they are, and zlib inflates
  // them here, so both sides of the ratio are counted, not read from the headers.
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, zip_uint64_t(index), ZIP_FL_COMPRESSED));
  if (!file) {
    throw DocumentError(QStringLiteral("读不了 ") + shown + QStringLiteral("：") +
                        QString::fromUtf8(zip_strerror(archive_)));
  }

  std::string out;
  // The header's size only saves regrowing the buffer; the caps count what inflates.
  if (st.valid & ZIP_STAT_SIZE) {
    out.reserve(std::size_t(std::min<std::uint64_t>(st.size, std::uint64_t(caps_.zip_max_member_bytes)) + 1));
  }
  std::int64_t packed = 0;  // packed bytes taken by inflate so far
  auto check = [&](std::int64_t unpacked, std::int64_t packed) {
    if (unpacked > caps_.zip_max_member_bytes) {
      throw DocumentCapError(shown + QStringLiteral(" 解压后超过 ") + mib(caps_.zip_max_member_bytes) +
                             QStringLiteral(" 上限"));
    }
    if (total_ + unpacked > caps_.zip_max_total_bytes) {
      throw DocumentCapError(QStringLiteral("压缩包解压后合计超过 ") + mib(caps_.zip_max_total_bytes) +
                             QStringLiteral(" 上限"));
    }
    if (unpacked > caps_.zip_ratio_grace_bytes && unpacked > caps_.zip_max_ratio * packed) {
      throw DocumentCapError(shown + QStringLiteral(" 解压后超过压缩大小的 %1 倍上限").arg(caps_.zip_max_ratio));
    }
  };

  std::vector<unsigned char> raw(RAW_CHUNK);
  z_stream zs{};
  if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw DocumentError(QStringLiteral("zlib 初始化失败"));
  struct InflateEnd {
    z_stream* zs;
    bool on;
    ~InflateEnd() {
      if (on) inflateEnd(zs);
    }
  } inflate_end{&zs, deflated};

  bool ended = false;
  while (!ended) {
    const zip_int64_t n = zip_fread(file.get(), raw.data(), raw.size());
    if (n < 0) {
      throw DocumentError(QStringLiteral("读不了 ") + shown + QStringLiteral("：") +
                          QString::fromUtf8(zip_file_strerror(file.get())));
    }
    if (n == 0) break;
    if (stored) {
      packed += n;
      check(std::int64_t(out.size()) + n, packed);
      out.append(reinterpret_cast<const char*>(raw.data()), std::size_t(n));
      continue;
    }
    zs.next_in = raw.data();
    zs.avail_in = uInt(n);
    while (zs.avail_in > 0 && !ended) {
      const std::size_t had = out.size();
      if (out.capacity() - had < 4096) out.reserve(had * 2 + 65536);
      const std::size_t room = std::min(out.capacity() - had, OUT_CHUNK);
      out.resize(had + room);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + had);
      zs.avail_out = uInt(room);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      out.resize(had + (room - zs.avail_out));
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw DocumentError(shown + QStringLiteral(" 的压缩数据已损坏（") +
                            QString::fromUtf8(zs.msg ? zs.msg : "inflate") + QStringLiteral("）"));
      }
      check(std::int64_t(out.size()), packed + (n - zs.avail_in));
      if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;
    }
    packed += n - zs.avail_in;
  }
  if (deflated && !ended) throw DocumentError(shown + QStringLiteral(" 的压缩数据不完整"));
  total_ += std::int64_t(out.size());
  return out;
}

std::string zip_resolve(const std::string& base, const std::string& target) {
  std::vector<std::string> parts;
  auto push = [&](const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      const std::string part = path.substr(start, slash - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = slash + 1;
    }
  };
  if (target.empty() || target.front() != '/') {
    const std::size_t slash = base.rfind('/');
    if (slash != std::string::npos) push(base.substr(0, slash));
  }
  push(target);
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

}  // namespace vm
