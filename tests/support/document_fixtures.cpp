#include "support/document_fixtures.h"

#include <xlsxwriter.h>
#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vm::test {

namespace {

void fail(const std::string& what) { throw std::runtime_error("fixture: " + what); }

std::string xml_text(const QString& s) {
  QString out = s.toHtmlEscaped();
  return out.toStdString();
}

// Raw deflate of `data`, ending with a full flush (or the stream's end).
std::string deflate_raw(z_stream& zs, const std::string& data, int flush) {
  std::string out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  char buf[65536];
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    deflate(&zs, flush);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (zs.avail_out == 0);
  return out;
}

std::string deflate_all(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out = deflate_raw(zs, data, Z_FINISH);
  deflateEnd(&zs);
  return out;
}

void put16(std::string& s, unsigned v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A zip written member by member, its packed data given raw.
class RawZip {
 public:
  explicit RawZip(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write " + path.toStdString());
  }
  void begin(const std::string& name, std::uint32_t crc, std::uint32_t packed, std::uint32_t unpacked) {
    std::string h;
    put32(h, 0x04034b50);
    put16(h, 20);
    put16(h, 0);
    put16(h, 8);
    put16(h, 0);
    put16(h, 0x21);
    put32(h, crc);
    put32(h, packed);
    put32(h, unpacked);
    put16(h, unsigned(name.size()));
    put16(h, 0);
    h += name;
    std::string c;
    put32(c, 0x02014b50);
    put16(c, 20);
    put16(c, 20);
    put16(c, 0);
    put16(c, 8);
    put16(c, 0);
    put16(c, 0x21);
    put32(c, crc);
    put32(c, packed);
    put32(c, unpacked);
    put16(c, unsigned(name.size()));
    put16(c, 0);
    put16(c, 0);
    put16(c, 0);
    put16(c, 0);
    put32(c, 0);
    put32(c, std::uint32_t(file_.pos()));
    c += name;
    central_ += c;
    ++count_;
    write(h);
  }
  void write(const std::string& bytes) { file_.write(bytes.data(), qint64(bytes.size())); }
  void add(const std::string& name, const std::string& content) {
    const std::string packed = deflate_all(content);
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
    begin(name, crc, std::uint32_t(packed.size()), std::uint32_t(content.size()));
    write(packed);
  }
  void finish() {
    const auto at = std::uint32_t(file_.pos());
    write(central_);
    std::string e;
    put32(e, 0x06054b50);
    put16(e, 0);
    put16(e, 0);
    put16(e, count_);
    put16(e, count_);
    put32(e, std::uint32_t(central_.size()));
    put32(e, at);
    put16(e, 0);
    write(e);
    file_.close();
  }

 private:
  QFile file_;
  std::string central_;
  unsigned count_ = 0;
};

}  // namespace

void write_zip(const QString& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) fail("zip_open");
  for (const auto& [name, content] : members) {
    if (!name.empty() && name.back() == '/') {
      if (zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) fail("zip_dir_add " + name);
      continue;
    }
    // libzip frees the copy when it is done with the source (an empty member needs none).
    void* copy = nullptr;
    if (!content.empty()) {
      copy = std::malloc(content.size());
      std::memcpy(copy, content.data(), content.size());
    }
    zip_source_t* src = zip_source_buffer(z, copy, content.size(), copy ? 1 : 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) fail("zip_file_add " + name);
  }
  if (zip_close(z) != 0) fail("zip_close");
}

void write_workbook(const QString& path, const std::vector<FixtureSheet>& sheets) {
  const QByteArray file = QFile::encodeName(path);
  lxw_workbook* wb = workbook_new(file.constData());
  if (!wb) fail("workbook_new");
  QString first;
  for (const FixtureSheet& s : sheets) {
    const QByteArray name = s.name.toUtf8();
    if (s.chart) {
      lxw_chartsheet* cs = workbook_add_chartsheet(wb, name.constData());
      lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
      const QByteArray values = (QStringLiteral("='") + first + QStringLiteral("'!$A$1:$A$2")).toUtf8();
      chart_add_series(chart, nullptr, values.constData());
      chartsheet_set_chart(cs, chart);
      continue;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.isEmpty() ? nullptr : name.constData());
    if (first.isEmpty()) first = s.name;
    if (s.hidden) worksheet_hide(ws);
    if (s.active) worksheet_activate(ws);
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
      for (std::size_t c = 0; c < s.rows[r].size(); ++c) {
        const auto row = lxw_row_t(r);
        const auto col = lxw_col_t(c);
        const FixtureCell& cell = s.rows[r][c];
        if (const QString* t = std::get_if<QString>(&cell)) {
          worksheet_write_string(ws, row, col, t->toUtf8().constData(), nullptr);
        } else if (const double* d = std::get_if<double>(&cell)) {
          worksheet_write_number(ws, row, col, *d, nullptr);
        } else if (const bool* b = std::get_if<bool>(&cell)) {
          worksheet_write_boolean(ws, row, col, *b, nullptr);
        } else if (const FixtureDate* dt = std::get_if<FixtureDate>(&cell)) {
          lxw_format* f = workbook_add_format(wb);
          format_set_num_format(f, dt->format);
          lxw_datetime when = {dt->year, dt->month, dt->day, dt->hour, dt->minute, double(dt->second)};
          worksheet_write_datetime(ws, row, col, &when, f);
        } else if (const FixtureFormula* f = std::get_if<FixtureFormula>(&cell)) {
          worksheet_write_formula_num(ws, row, col, f->formula.c_str(), nullptr, f->value);
        }
      }
    }
  }
  if (workbook_close(wb) != LXW_NO_ERROR) fail("workbook_close");
}

void set_zip_member_byte(const QString& path, const std::string& member, std::size_t offset, char value) {
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite)) fail("cannot open " + path.toStdString());
  QByteArray bytes = f.readAll();
  auto u16 = [&bytes](qsizetype at) { return unsigned(quint8(bytes[at])) | unsigned(quint8(bytes[at + 1])) << 8; };
  const QByteArray name = QByteArray::fromStdString(member);
  for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
    const unsigned name_len = u16(at + 26);
    if (bytes.mid(at + 30, name_len) != name) continue;
    const qsizetype data = at + 30 + name_len + u16(at + 28);
    bytes[data + qsizetype(offset)] = value;
    f.seek(0);
    f.write(bytes);
    return;
  }
  fail("no member " + member);
}

std::vector<std::pair<std::string, std::string>> RawWorkbook::members() const {
  const std::string ns =
      R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::vector<std::pair<std::string, std::string>> m;
  m.emplace_back("[Content_Types].xml",
                 R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)");
  m.emplace_back("_rels/.rels",
                 R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="rId1" Type=")" + rel + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  std::string wb = R"(<?xml version="1.0" encoding="UTF-8"?><workbook)" + ns + ">";
  if (date1904) wb += R"(<workbookPr date1904="1"/>)";
  wb += R"(<bookViews><workbookView activeTab=")" + std::to_string(active_tab) + R"("/></bookViews><sheets>)";
  std::string rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const RawSheet& s = sheets[i];
    const std::string id = "rId" + std::to_string(i + 1);
    wb += R"(<sheet name=")" + s.name + R"(" sheetId=")" + std::to_string(i + 1) + "\"";
    if (!s.state.empty()) wb += R"( state=")" + s.state + "\"";
    wb += R"( r:id=")" + id + R"("/>)";
    if (s.chart) {
      rels += R"(<Relationship Id=")" + id + R"(" Type=")" + rel + R"(chartsheet" Target="chartsheets/sheet)" +
              std::to_string(i + 1) + R"(.xml"/>)";
      m.emplace_back("xl/chartsheets/sheet" + std::to_string(i + 1) + ".xml", "<chartsheet" + ns + "/>");
    } else {
      rels += R"(<Relationship Id=")" + id + R"(" Type=")" + rel + R"(worksheet" Target="worksheets/sheet)" +
              std::to_string(i + 1) + R"(.xml"/>)";
      m.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?><worksheet)" + ns + "><sheetData>" + s.sheet_data +
                         "</sheetData></worksheet>");
    }
  }
  wb += "</sheets></workbook>";
  rels += R"(<Relationship Id="rIdS" Type=")" + rel + R"(styles" Target="styles.xml"/>)";
  std::string styles = R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet)" + ns + ">";
  if (!num_fmts.empty()) styles += "<numFmts>" + num_fmts + "</numFmts>";
  styles += "<cellXfs>";
  for (int id : cell_xfs) styles += R"(<xf numFmtId=")" + std::to_string(id) + R"("/>)";
  styles += "</cellXfs></styleSheet>";
  m.emplace_back("xl/styles.xml", styles);
  if (shared_strings) {
    rels += R"(<Relationship Id="rIdT" Type=")" + rel + R"(sharedStrings" Target="sharedStrings.xml"/>)";
    std::string sst = R"(<?xml version="1.0" encoding="UTF-8"?><sst)" + ns + ">";
    for (const std::string& si : *shared_strings) sst += "<si>" + si + "</si>";
    m.emplace_back("xl/sharedStrings.xml", sst + "</sst>");
  }
  rels += "</Relationships>";
  m.emplace_back("xl/workbook.xml", wb);
  m.emplace_back("xl/_rels/workbook.xml.rels", rels);
  for (const auto& e : extra) {
    bool replaced = false;
    for (auto& have : m) {
      if (have.first == e.first) {
        have.second = e.second;
        replaced = true;
      }
    }
    if (!replaced) m.push_back(e);
  }
  return m;
}

void RawWorkbook::write(const QString& path) const { write_zip(path, members()); }

void write_docx(const QString& path, const std::string& body) {
  write_zip(path, {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
       R"(</Relationships>)"},
      {"word/document.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
           body + R"(<w:sectPr/></w:body></w:document>)"},
  });
}

std::string docx_paragraph(const QStringList& runs) {
  std::string p = "<w:p>";
  for (const QString& r : runs) p += R"(<w:r><w:t xml:space="preserve">)" + xml_text(r) + "</w:t></w:r>";
  return p + "</w:p>";
}

void write_pdf(const QString& path, const QStringList& pages, QSizeF page_inches) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(page_inches, QPageSize::Inch));
  writer.setResolution(72);
  QPainter painter(&writer);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPointSize(12);
  painter.setFont(font);
  for (qsizetype i = 0; i < pages.size(); ++i) {
    if (i > 0) writer.newPage();
    int y = 72;
    for (const QString& line : pages[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      painter.drawText(72, y, line);
      y += 20;
    }
  }
  painter.end();
}

void write_lying_pdf(const QString& path, const QStringList& pages, long long claimed) {
  write_pdf(path, pages);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the PDF just written");
  QByteArray bytes = f.readAll();
  f.close();
  const QByteArray count = "/Count " + QByteArray::number(pages.size());
  if (bytes.count(count) != 1) throw std::runtime_error("the PDF's page tree is not as expected");
  bytes.replace(count, "/Count " + QByteArray::number(claimed));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write the PDF");
}

void write_locked_pdf(const QString& path) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  auto obj = [&](const std::string& body) {
    at.push_back(pdf.size());
    pdf += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const std::string bytes32(64, 'a');
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  obj("<< /Filter /Standard /V 1 /R 2 /O <" + bytes32 + "> /U <" + std::string(64, 'b') + "> /P -4 >>");
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(at.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : at) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(at.size() + 1) + " /Root 1 0 R /Encrypt 4 0 R /ID [<" +
         std::string(32, 'c') + "> <" + std::string(32, 'c') + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write pdf");
  f.write(pdf.data(), qint64(pdf.size()));
}

void write_deflate_bomb(const QString& path, const std::string& bomb, std::int64_t unpacked,
                        const std::vector<std::pair<std::string, std::string>>& others, char fill,
                        const std::string& prefix) {
  RawZip zip(path);
  for (const auto& [name, content] : others) zip.add(name, content);
  // After a full flush the compressor starts afresh, so every further MiB of the same
  // bytes packs to the same block: the block is written as often as needed.
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::string head = prefix.empty() ? std::string() : deflate_raw(zs, prefix, Z_FULL_FLUSH);
  const std::string chunk(std::size_t(1) << 20, fill);
  const std::string first = deflate_raw(zs, chunk, Z_FULL_FLUSH);
  const std::string block = deflate_raw(zs, chunk, Z_FULL_FLUSH);
  const std::string tail = deflate_raw(zs, std::string(), Z_FINISH);
  deflateEnd(&zs);
  const std::int64_t chunks = (unpacked + chunk.size() - 1) / std::int64_t(chunk.size());
  const std::uint64_t packed = head.size() + first.size() + std::uint64_t(chunks - 1) * block.size() + tail.size();
  if (packed > 0xffffffffu) fail("bomb too large");
  zip.begin(bomb, 0, std::uint32_t(packed), 1000);
  zip.write(head);
  zip.write(first);
  for (std::int64_t i = 1; i < chunks; ++i) zip.write(block);
  zip.write(tail);
  zip.finish();
}

}  // namespace vm::test
