#pragma once
// Members of a zip archive from outside (XLSX, DOCX), read whole and within the caps:
// the member count, each member's and all members' unpacked bytes, and the packing ratio,
// all counted while inflating. One reader per archive and thread.
#include <QString>
#include <cstdint>
#include <string>

#include "documents/document_caps.h"

struct zip;

namespace vm {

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

  // Unpacked bytes of every member read so far.
  std::int64_t total_bytes() const { return total_; }

 private:
  std::int64_t locate(const std::string& name) const;

  zip* archive_ = nullptr;
  DocumentCaps caps_;
  std::int64_t total_ = 0;
};

// "a/b/../c.xml" relative to the folder of `base` ("xl/workbook.xml"), the way package
// relationships name their targets; a target that starts with "/" is from the root.
std::string zip_resolve(const std::string& base, const std::string& target);

}  // namespace vm
