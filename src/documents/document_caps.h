#pragma once
// Limits on what a file from outside may make the readers do: members and unpacked sizes
// of archives, XML nesting, and how much text, how many rows, columns and pages a reader
// gives back. Every reader takes the table as an argument; tests pass shrunken ones.
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace vm {

struct DocumentCaps {
  // Archives (XLSX, DOCX). Sizes are counted while inflating, never taken from headers.
  int zip_max_members = 10000;
  std::int64_t zip_max_member_bytes = std::int64_t(100) << 20;
  std::int64_t zip_max_total_bytes = std::int64_t(256) << 20;
  // A member past this many unpacked bytes may not inflate past zip_max_ratio times its
  // packed bytes.
  std::int64_t zip_ratio_grace_bytes = std::int64_t(1) << 20;
  std::int64_t zip_max_ratio = 100;
  // XML parts nested deeper than this are broken files.
  int xml_max_depth = 256;
  // Text readers: what was read before a cap stands, with one log line.
  std::int64_t text_max_chars = 2000000;  // code points
  int excel_max_columns = 1024;
  std::int64_t excel_max_rows = 200000;
  int pdf_max_pages = 500;
};

// A file the readers cannot read: damaged, of another format, or against the XML rules.
class DocumentError : public std::runtime_error {
 public:
  explicit DocumentError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// An archive that crosses one of the caps above: its reading stops as a whole.
class DocumentCapError : public DocumentError {
 public:
  using DocumentError::DocumentError;
};

}  // namespace vm
