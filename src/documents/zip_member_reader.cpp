/*
 * Opens a zip archive read-only and unpacks members under size and ratio caps. Opening a member
 * looks up its name, refuses encryption and unknown packing, and takes a handle on the packed
 * bytes; pulling then copies or inflates them into the caller's string, and a whole read is a loop
 * of pulls. The streams of one archive add to a single total in their reader, so the total cap
 * holds across members. A separate helper turns relationship targets into member names.
 */
#include "documents/zip_member_reader.h"

#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <algorithm>
#include <cstdint>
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
    // The text belongs to `error`, so it is copied before zip_error_fini frees it.
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    throw DocumentError(QStringLiteral("无法作为 zip 压缩包打开（") + reason + QStringLiteral("）"));
  }
  const zip_int64_t members = zip_get_num_entries(archive_, 0);
  // Folder entries count too, and exactly the cap's number passes. The archive is discarded by
  // hand because a constructor that throws doesn't get its destructor run.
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
  // The lookup would find a folder entry by its full name, so names ending in a slash are turned
  // away first.
  if (name.empty() || name.back() == '/') return -1;
  return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
}

bool ZipMemberReader::has(const std::string& name) const { return locate(name) >= 0; }

// Lives on the heap at a fixed address, because zlib's state refers back to `zs`, and `zs.next_in`
// points into `raw` between pulls. Moving a ZipMemberStream moves just the pointer.
struct ZipMemberStream::State {
  ZipMemberReader* reader = nullptr;
  QString shown;
  std::unique_ptr<zip_file_t, FileCloser> file;
  bool deflated = false;
  z_stream zs{};
  bool inflating = false;  // zs holds zlib's state
  bool ended = false;
  bool input_ended = false;  // every packed byte was read
  std::vector<unsigned char> raw;
  std::int64_t packed = 0;    // packed bytes taken by inflate so far
  std::int64_t unpacked = 0;  // bytes handed out so far
  std::int64_t claimed = -1;

  ~State() {
    if (inflating) inflateEnd(&zs);
  }

  // Takes the counts as they would be after the current step, while `unpacked` still holds the old
  // one. With 1000 bytes handed out, 1300 now and a total of 5000, the total tested is 5300. The
  // ratio matters past the grace size: at a cap of 100, 2000 packed bytes may give 200000 bytes
  // but not 200001.
  void check(std::int64_t unpacked_now, std::int64_t packed_now) const {
    const DocumentCaps& caps = reader->caps_;
    if (unpacked_now > caps.zip_max_member_bytes) {
      throw DocumentCapError(shown + QStringLiteral(" 解压后超过 ") + mib(caps.zip_max_member_bytes) +
                             QStringLiteral(" 上限"));
    }
    if (reader->total_ + (unpacked_now - unpacked) > caps.zip_max_total_bytes) {
      throw DocumentCapError(QStringLiteral("压缩包解压后合计超过 ") + mib(caps.zip_max_total_bytes) +
                             QStringLiteral(" 上限"));
    }
    if (unpacked_now > caps.zip_ratio_grace_bytes && unpacked_now > caps.zip_max_ratio * packed_now) {
      throw DocumentCapError(shown + QStringLiteral(" 解压后超过压缩大小的 %1 倍上限").arg(caps.zip_max_ratio));
    }
  }

  [[noreturn]] void read_failed() const {
    throw DocumentError(QStringLiteral("读不了 ") + shown + QStringLiteral("：") +
                        QString::fromUtf8(zip_file_strerror(file.get())));
  }

  // Called after check() has passed, so bytes that cross a cap are not added to the counts.
  void handed_out(std::int64_t n) {
    unpacked += n;
    reader->total_ += n;
  }

  bool pull(std::string& out, std::size_t want) {
    if (ended) return false;
    if (!deflated) {
      // A stored member: its bytes as they are.
      const std::size_t had = out.size();
      out.resize(had + want);
      const zip_int64_t n = zip_fread(file.get(), out.data() + had, want);
      if (n < 0) {
        out.resize(had);
        read_failed();
      }
      out.resize(had + std::size_t(n));
      if (n == 0) {
        ended = true;
        return false;
      }
      packed += n;
      check(unpacked + n, packed);
      handed_out(n);
      return true;
    }
    const std::size_t had = out.size();
    out.resize(had + want);
    // zlib writes straight into the string, so `out` must not be resized while inflate still uses
    // this pointer.
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    zs.avail_out = uInt(want);
    while (zs.avail_out > 0) {
      if (zs.avail_in == 0 && !input_ended) {
        const zip_int64_t n = zip_fread(file.get(), raw.data(), raw.size());
        if (n < 0) {
          out.resize(had);
          read_failed();
        }
        // Once the packed bytes are all taken, inflate still runs once: the stream's end
        // may wait in the bits it holds.
        if (n == 0) input_ended = true;
        zs.next_in = raw.data();
        zs.avail_in = uInt(n);
      }
      const uInt in_before = zs.avail_in;
      const uInt out_before = zs.avail_out;
      const int rc = inflate(&zs, Z_NO_FLUSH);
      // Counts what inflate took, not what was read: with 65536 bytes buffered and 60000 left
      // after the call, 5536 are added. Waiting input doesn't loosen the ratio check.
      packed += in_before - zs.avail_in;
      const std::int64_t now = unpacked + std::int64_t(want - zs.avail_out);
      // The end may arrive with the last bytes, giving true now and false on the next pull. It may
      // also arrive with none, as when the previous pull was filled exactly, and then this pull
      // gives false.
      if (rc == Z_STREAM_END) {
        out.resize(had + (want - zs.avail_out));
        check(now, packed);
        ended = true;
        handed_out(std::int64_t(want - zs.avail_out));
        return out.size() > had;
      }
      // Z_BUF_ERROR means that no progress was possible, not that data is damaged; it leaves the
      // loop below and is judged by whether bytes came out.
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        out.resize(had);
        throw DocumentError(shown + QStringLiteral(" 的压缩数据已损坏（") +
                            QString::fromUtf8(zs.msg ? zs.msg : "inflate") + QStringLiteral("）"));
      }
      check(now, packed);
      if (rc == Z_BUF_ERROR || (input_ended && zs.avail_out == out_before)) break;
    }
    out.resize(had + (want - zs.avail_out));
    if (out.size() == had) {
      // The packed bytes ran out before the deflate stream ended.
      throw DocumentError(shown + QStringLiteral(" 的压缩数据不完整"));
    }
    handed_out(std::int64_t(out.size() - had));
    return true;
  }
};

ZipMemberStream::ZipMemberStream(std::unique_ptr<State> state) : s_(std::move(state)) {}
ZipMemberStream::ZipMemberStream(ZipMemberStream&&) noexcept = default;
ZipMemberStream& ZipMemberStream::operator=(ZipMemberStream&&) noexcept = default;
ZipMemberStream::~ZipMemberStream() = default;

// A request for zero bytes would skip the inflate loop and look like a cut-off stream, so at least
// one is asked for.
bool ZipMemberStream::pull(std::string& out, std::size_t want) { return s_->pull(out, std::max<std::size_t>(want, 1)); }
std::int64_t ZipMemberStream::claimed_size() const { return s_->claimed; }

ZipMemberStream ZipMemberReader::open(const std::string& name) {
  auto s = std::make_unique<ZipMemberStream::State>();
  s->reader = this;
  s->shown = QString::fromStdString(name);
  const zip_int64_t index = locate(name);
  if (index < 0) throw DocumentError(QStringLiteral("缺少 ") + s->shown);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, zip_uint64_t(index), 0, &st) != 0) {
    throw DocumentError(QStringLiteral("读不了 ") + s->shown + QStringLiteral("：") +
                        QString::fromUtf8(zip_strerror(archive_)));
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    throw DocumentError(s->shown + QStringLiteral(" 已加密"));
  }
  s->deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
  const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
  if (!s->deflated && !stored) throw DocumentError(s->shown + QStringLiteral(" 的压缩方式不支持"));

  // The packed bytes themselves: libzip hands them over as they are, and zlib inflates
  // them here, so both sides of the ratio are counted, not read from the headers.
  s->file.reset(zip_fopen_index(archive_, zip_uint64_t(index), ZIP_FL_COMPRESSED));
  if (!s->file) {
    throw DocumentError(QStringLiteral("读不了 ") + s->shown + QStringLiteral("：") +
                        QString::fromUtf8(zip_strerror(archive_)));
  }
  if (s->deflated) {
    // Negative window bits select raw deflate, since zip members carry no zlib header or trailer.
    // `inflating` is set after success, so the destructor doesn't end a state that wasn't set up.
    if (inflateInit2(&s->zs, -MAX_WBITS) != Z_OK) throw DocumentError(QStringLiteral("zlib 初始化失败"));
    s->inflating = true;
    s->raw.resize(RAW_CHUNK);
  }
  // Clamped so that a huge claimed size can't turn negative in the cast and read as "none".
  if (st.valid & ZIP_STAT_SIZE) s->claimed = std::int64_t(std::min<std::uint64_t>(st.size, std::uint64_t(INT64_MAX)));
  return ZipMemberStream(std::move(s));
}

std::string ZipMemberReader::read(const std::string& name) {
  ZipMemberStream stream = open(name);
  std::string out;
  // The header's size only saves regrowing the buffer; the caps count what inflates. The
  // room past it takes the last pull, which finds the end, without a regrowth.
  if (stream.claimed_size() >= 0) {
    // A claim beyond the member cap reserves no more than the cap allows. A claim of 10000
    // reserves 14096: the first pull can take all 10000 bytes, and the second finds the end in the
    // room left.
    out.reserve(std::size_t(std::min(stream.claimed_size(), caps_.zip_max_member_bytes) + 4096));
  }
  for (;;) {
    const std::size_t had = out.size();
    if (out.capacity() - had < 4096) out.reserve(had * 2 + 65536);
    if (!stream.pull(out, std::min(out.capacity() - had, OUT_CHUNK))) break;
  }
  return out;
}

// Folds the base's folder and the target into a list of segments, then joins them without a
// leading slash. For base "xl/worksheets/sheet1.xml" and target "../media/a.png" the list is xl,
// worksheets; `..` drops worksheets, and the result is "xl/media/a.png".
std::string zip_resolve(const std::string& base, const std::string& target) {
  std::vector<std::string> parts;
  auto push = [&](const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      const std::string part = path.substr(start, slash - start);
      if (part == "..") {
        // At the root there is nothing to drop: "../../a.xml" from "xl/b.xml" gives "a.xml".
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
