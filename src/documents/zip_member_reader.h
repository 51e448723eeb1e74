#pragma once
// Members of a zip archive from outside (XLSX, DOCX), read whole and within the caps:
// the member count, each member's and all members' unpacked bytes, and the packing ratio,
// all counted while inflating. One reader per archive and thread.
#include <QString>
#include <cstdint>
#include <string>

#include "documents/document_caps.h"

#include <memory>

struct zip;

namespace vm {

class ZipMemberReader;

// One member read a piece at a time, within the same caps as ZipMemberReader::read: a
// reader that needs only the start of a member inflates no more than that. Its archive's
// reader must outlive it.
class ZipMemberStream {
 public:
  ZipMemberStream(ZipMemberStream&&) noexcept;
  ZipMemberStream& operator=(ZipMemberStream&&) noexcept;
  ~ZipMemberStream();

  // Appends up to about `want` more unpacked bytes to `out`; false once the member has
  // ended and nothing was added. Throws as ZipMemberReader::read does.
  bool pull(std::string& out, std::size_t want);
  // The size the member's header claims, -1 when it names none: a hint for buffers only.
  std::int64_t claimed_size() const;

 private:
  friend class ZipMemberReader;
  struct State;
  explicit ZipMemberStream(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

class ZipMemberReader {
 public:
  // Throws DocumentError when the file is no zip archive, DocumentCapError past the
  // member count.
  ZipMemberReader(const QString& path, const DocumentCaps& caps);
  ~ZipMemberReader();
  ZipMemberReader(const ZipMemberReader&) = delete;
  ZipMemberReader& operator=(const ZipMemberReader&) = delete;

  // Whether a member of that name exists (names compared without letter case, as the
  // package formats want). A folder entry is no member.
  bool has(const std::string& name) const;
  // The member's unpacked bytes. Throws DocumentError for a missing, encrypted or broken
  // member and DocumentCapError once a cap is crossed; nothing more is read then.
  std::string read(const std::string& name);
  // The member as a stream of its unpacked bytes; the same errors, the missing member
  // and its packing at once, the rest while pulling.
  ZipMemberStream open(const std::string& name);

  // Unpacked bytes handed out so far, of every member read or pulled.
  std::int64_t total_bytes() const { return total_; }

 private:
  friend class ZipMemberStream;
  std::int64_t locate(const std::string& name) const;

  zip* archive_ = nullptr;
  DocumentCaps caps_;
  std::int64_t total_ = 0;
};

// "a/b/../c.xml" relative to the folder of `base` ("xl/workbook.xml"), the way package
// relationships name their targets; a target that starts with "/" is from the root.
std::string zip_resolve(const std::string& base, const std::string& target);

}  // namespace vm
