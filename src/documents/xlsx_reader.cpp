/*
 * Opens an XLSX package, finds its workbook part through the package relationships, and turns
 * stored cells into typed values. The constructor settles what every cell depends on: the date
 * system, the sheet list, which cell formats are dates, and the opened string tables. read_rows
 * then streams one sheet, and for each cell goes from its attributes to its column and on to
 * cell_value, which may pull more shared strings into the table held in Data. That table and its
 * read position are shared by all sheets of the workbook, so reading rows changes state. The
 * functions at the end work on finished values and format codes alone, without a workbook.
 */
#include "documents/xlsx_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_map>

#include "core/text.h"
#include "documents/xml_parts.h"
#include "documents/zip_member_reader.h"

namespace vm {

namespace {

constexpr int MAX_COLUMNS = 16384;       // XFD
constexpr std::int64_t MAX_ROW = 1048576;
// 9999-12-31 as a serial of the 1900 date system.
constexpr double MAX_SERIAL = 2958465.0;

// One entry of a .rels part. The target is already resolved against the part that owns the
// relationship, so it can be looked up in the zip as it is.
struct Relationship {
  std::string type;
  std::string target;
};

// Relationship types are compared by their tail because the transitional and strict forms of the
// format use different namespace prefixes before the same last segment.
bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The text of an element's character data, whatever pieces the parser made of it: most
// often one piece, which is handed back as it is; several are joined in `scratch`.
std::string_view element_text(const XmlNode& node, std::string& scratch) {
  const XmlNode first = node.first_child();
  if (!first) return {};
  // The view points into the parsed tree here, and into `scratch` in the joined case, so it holds
  // only until the tree goes or `scratch` is used again.
  if (!first.element() && !first.next_sibling()) return first.text();
  scratch.clear();
  node.append_text(scratch);
  return scratch;
}

// A shared or inline string: its plain text, or its rich runs joined; phonetic runs are
// not part of the text.
QString string_item_text(const XmlNode& item) {
  std::string text;
  for (XmlNode c = item.first_child(); c; c = c.next_sibling()) {
    if (!c.element()) continue;
    const std::string_view name = c.local();
    if (name == "t") {
      c.append_text(text);
    } else if (name == "r") {
      // Only the run's text child is taken, so its formatting properties add nothing to the
      // string.
      if (const XmlNode t = c.child("t")) t.append_text(text);
    }
  }
  return from_utf8(text.data(), qsizetype(text.size()));
}

std::optional<QDateTime> serial_date(double serial, bool date1904) {
  // Written as a negated comparison so that NaN is refused along with negative serials.
  if (!(serial >= 0) || serial > MAX_SERIAL) return std::nullopt;
  // The 1900 system counts a 29 February 1900 that never was: serials before it are a day off.
  const QDate epoch = date1904 ? QDate(1904, 1, 1) : (serial < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
  double days = std::floor(serial);
  std::int64_t seconds = std::llround((serial - days) * 86400.0);
  // Rounding can reach a full day: 1.999999 leaves 86399.91 seconds, which rounds to 86400.
  // Without the carry, addSecs would wrap to midnight of the same day instead of the next one.
  if (seconds >= 86400) {
    days += 1;
    seconds -= 86400;
  }
  const QDate date = epoch.addDays(std::int64_t(days));
  if (!date.isValid()) return std::nullopt;
  // UTC has no clock changes, so every stored clock reading exists and comes back unchanged.
  return QDateTime(date, QTime(0, 0).addSecs(int(seconds)), Qt::UTC);
}

// Column (0-based) and row of a reference such as "B7"; false for a broken one.
bool parse_reference(std::string_view ref, int& column, std::int64_t& row) {
  int col = 0;
  int letters = 0;
  const char* p = ref.data();
  const char* const end = p + ref.size();
  for (; p < end && *p >= 'A' && *p <= 'Z'; ++p) {
    // Three letters reach past the last column already; stopping there also keeps `col` from
    // overflowing on a long run of letters.
    if (++letters > 3) return false;
    col = col * 26 + (*p - 'A' + 1);
  }
  if (letters == 0 || col > MAX_COLUMNS) return false;
  column = col - 1;
  row = 0;
  if (p == end) return true;  // a reference without its row: the row's own
  const auto [q, ec] = std::from_chars(p, end, row);
  return ec == std::errc() && q == end && row >= 1 && row <= MAX_ROW;
}

// A cell's reference, type and style, in one pass over its attributes (the first of each
// local name counts).
struct CellAttrs {
  bool has_r = false;
  bool has_t = false;
  bool has_s = false;
  std::string_view r;
  std::string_view t;
  std::string_view s;
};

// The views point into the cell's own attribute storage and are valid only while its tree is.
CellAttrs cell_attrs(const XmlNode& cell) {
  CellAttrs out;
  for (std::size_t i = 0, n = cell.attr_count(); i < n; ++i) {
    const std::string_view local = cell.attr_local(i);
    if (local.size() != 1) continue;
    if (local[0] == 'r' && !out.has_r) out.r = cell.attr_value(i), out.has_r = true;
    if (local[0] == 't' && !out.has_t) out.t = cell.attr_value(i), out.has_t = true;
    if (local[0] == 's' && !out.has_s) out.s = cell.attr_value(i), out.has_s = true;
  }
  return out;
}

}  // namespace

struct XlsxWorkbook::Data {
  Data(const QString& path, const DocumentCaps& caps) : caps(caps), zip(path, caps) {}
  DocumentCaps caps;
  ZipMemberReader zip;
  bool date1904 = false;
  // The shared strings are read only as far as the highest index asked for: a caller
  // that reads the first rows of a long list parses only their strings.
  std::vector<QString> strings;
  std::vector<ZipMemberStream> string_members;  // the string tables, opened in order
  std::size_t string_member = 0;                // the one being read
  // Pulls through a pointer into string_members; being declared after that vector, it is destroyed
  // before it.
  std::unique_ptr<XmlChildStream> string_items;
  // Part names for error messages, at the same indices as string_members.
  std::vector<std::string> string_parts;
  // The first failure while reading strings, kept so that later look-ups rethrow it instead of
  // resuming a stream that broke midway.
  std::exception_ptr strings_failed;
  std::vector<char> date_styles;  // by cell format index: 1 when its number format is a date
  std::string scratch;            // a cell's value text in pieces, joined

  // Maps relationship ids to their targets for one part; the empty name stands for the package
  // itself. "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels", and the empty name to
  // "_rels/.rels". A part with no such member has no relationships, which is no error.
  std::unordered_map<std::string, Relationship> relationships(const std::string& part) {
    std::unordered_map<std::string, Relationship> out;
    const std::size_t slash = part.rfind('/');
    const std::string rels = (slash == std::string::npos ? std::string() : part.substr(0, slash + 1)) + "_rels/" +
                             part.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
    if (!zip.has(rels)) return out;
    // The document is parsed in place and points into `bytes`, so the buffer is declared first and
    // must stay untouched while `doc` is in use.
    std::string bytes = zip.read(rels);
    pugi::xml_document doc;
    xml_load_part(doc, bytes, rels, caps.xml_max_depth);
    for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
      if (r.type() != pugi::node_element || xml_local_name(r.name()) != "Relationship") continue;
      // An external target is not a member of the zip and must not be resolved as one.
      if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0) continue;
      out[r.attribute("Id").value()] = {r.attribute("Type").value(), zip_resolve(part, r.attribute("Target").value())};
    }
    return out;
  }

  // Custom format codes are collected first, because each cell format names its number format only
  // by id. The position of an xf within cellXfs is the index that a cell's `s` attribute carries,
  // so date_styles must get one entry for each xf, in order.
  void read_styles(const std::string& part) {
    std::string bytes = zip.read(part);
    pugi::xml_document doc;
    xml_load_part(doc, bytes, part, caps.xml_max_depth);
    const pugi::xml_node sheet = doc.document_element();
    std::unordered_map<int, QString> codes;
    if (const pugi::xml_node formats = xml_child(sheet, "numFmts")) {
      for (pugi::xml_node f = formats.first_child(); f; f = f.next_sibling()) {
        if (f.type() == pugi::node_element && xml_local_name(f.name()) == "numFmt") {
          codes[xml_attr(f, "numFmtId").as_int(-1)] = QString::fromUtf8(xml_attr(f, "formatCode").value());
        }
      }
    }
    if (const pugi::xml_node xfs = xml_child(sheet, "cellXfs")) {
      for (pugi::xml_node xf = xfs.first_child(); xf; xf = xf.next_sibling()) {
        if (xf.type() != pugi::node_element || xml_local_name(xf.name()) != "xf") continue;
        const int id = xml_attr(xf, "numFmtId").as_int(0);
        const auto code = codes.find(id);
        // An id without a code of its own is judged by the built-in id ranges alone.
        date_styles.push_back(xlsx_is_date_format(id, code == codes.end() ? QString() : code->second) ? 1 : 0);
      }
    }
  }

  // Opens a string table; its items are read when a cell needs them.
  void add_strings(const std::string& part) {
    string_members.push_back(zip.open(part));
    string_parts.push_back(part);
  }

  // Reads string items until the table holds `index`, or is read whole. A table that
  // breaks keeps the items before the break, and fails every look-up past it the same way.
  void read_strings_to(std::uint64_t index) {
    if (!strings_failed) {
      try {
        // Each round reads one batch of items, so the table usually grows beyond `index` and later
        // look-ups need no reading. Indices run on from one table to the next.
        while (strings.size() <= index && string_member < string_members.size()) {
          if (!string_items) {
            // The stream keeps this pointer across calls, so string_members must not grow once
            // reading has begun; add_strings is called only from the workbook's constructor.
            ZipMemberStream* member = &string_members[string_member];
            string_items = std::make_unique<XmlChildStream>(
                [member](std::string& out, std::size_t want) { return member->pull(out, want); }, "sst", "si", 2,
                string_parts[string_member], caps.xml_max_depth);
          }
          const bool more = string_items->next([&](const XmlNode& item) {
            strings.push_back(string_item_text(item));
            return true;
          });
          // A false return can still have delivered the last batch, so the items are already in
          // `strings`; it only means this table is finished.
          if (!more) {
            string_items.reset();
            ++string_member;
          }
        }
      } catch (...) {
        strings_failed = std::current_exception();
      }
    }
    // A look-up of a string read before the break still succeeds.
    if (strings_failed && strings.size() <= index) std::rethrow_exception(strings_failed);
  }

  // A cell without a style, or with an index past the list, counts as no date.
  bool is_date_style(const CellAttrs& attrs) const {
    if (!attrs.has_s) return false;
    const std::int64_t index = xml_integer(attrs.s, 0, UINT32_MAX);
    return std::uint64_t(index) < date_styles.size() && date_styles[std::size_t(index)];
  }

  // Whole numbers are tried first so that they stay exact 64-bit integers. "1E3" stops the integer
  // parse at the E and becomes the real 1000; an integer too large for 64 bits also falls through
  // to the real parse. With a date style, 45292 becomes 2024-01-01 and 45292.75 the same day at
  // 18:00. A number that serial_date refuses, such as a negative one, stays a plain number.
  XlsxValue number(std::string_view text, bool date) const {
    const char* v = text.data();
    const char* end = v + text.size();
    std::int64_t whole = 0;
    if (const auto [p, ec] = std::from_chars(v, end, whole); ec == std::errc() && p == end && p != v) {
      if (date) {
        if (std::optional<QDateTime> dt = serial_date(double(whole), date1904)) return *dt;
      }
      return whole;
    }
    double real = 0;
    if (const auto [p, ec] = std::from_chars(v, end, real); ec == std::errc() && p == end && p != v && std::isfinite(real)) {
      if (date) {
        if (std::optional<QDateTime> dt = serial_date(real, date1904)) return *dt;
      }
      return real;
    }
    // Not a number after all (NaN, a stray text): the stored text.
    return from_utf8(v, qsizetype(end - v));
  }

  // Picks the value by the cell's type attribute; a cell without one, or with a type not tested
  // here, is read as a number. An inline string is settled before the check for `v`, since its
  // text lies in `is`.
  XlsxValue cell_value(const XmlNode& cell, const CellAttrs& attrs) {
    const std::string_view type = attrs.t;
    XmlNode v;
    XmlNode is;
    for (XmlNode c = cell.first_child(); c && !(v && is); c = c.next_sibling()) {
      if (!c.element()) continue;
      const std::string_view name = c.local();
      if (name == "v" && !v) v = c;
      if (name == "is" && !is) is = c;
    }
    if (type == "inlineStr") return is ? XlsxValue(string_item_text(is)) : XlsxValue();
    if (!v) return {};  // a formula without its cached result, or an empty cell
    // May point into the shared `scratch`, so each branch below makes its own value from it before
    // another cell is read.
    const std::string_view text = element_text(v, scratch);
    if (type == "s") {
      std::uint64_t index = 0;
      const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
      const bool number = ec == std::errc() && p == text.data() + text.size();
      if (number) read_strings_to(index);
      // Since read_strings_to stops short of a valid index only when every table is used up, the
      // count in the message is then the full one.
      if (!number || index >= strings.size()) {
        throw DocumentError(QStringLiteral("共享字符串编号 %1 超出字符串表（共 %2 条）")
                                .arg(QString::fromUtf8(text.data(), qsizetype(text.size())))
                                .arg(strings.size()));
      }
      return strings[std::size_t(index)];
    }
    if (type == "str") return from_utf8(text.data(), qsizetype(text.size()));
    if (type == "b") return text == "1" || text == "true";
    if (type == "e") return XlsxErrorValue{from_utf8(text.data(), qsizetype(text.size()))};
    if (type == "d") {
      const QString iso = QString::fromUtf8(text.data(), qsizetype(text.size()));
      QDateTime dt = QDateTime::fromString(iso, Qt::ISODate);
      // A value that does not parse as a date-time is tried as a bare date at midnight; failing
      // that too, the stored text is returned.
      if (!dt.isValid()) dt = QDateTime(QDate::fromString(iso, Qt::ISODate), QTime(0, 0), Qt::UTC);
      if (!dt.isValid()) return iso;
      // Relabels the clock reading as UTC without shifting it, so the value prints as stored and
      // matches those made by serial_date.
      dt.setTimeSpec(Qt::UTC);
      return dt;
    }
    if (text.empty()) return {};
    return number(text, is_date_style(attrs));
  }
};

XlsxWorkbook::XlsxWorkbook(const QString& path, const DocumentCaps& caps) : d_(std::make_unique<Data>(path, caps)) {
  std::string workbook = "xl/workbook.xml";
  // The root relationships name the workbook part; the usual path is only the fallback when they
  // name none.
  for (const auto& [id, rel] : d_->relationships(std::string())) {
    if (ends_with(rel.type, "/officeDocument")) workbook = rel.target;
  }
  if (!d_->zip.has(workbook)) {
    throw DocumentError(QStringLiteral("不是 xlsx 工作簿：缺少 ") + QString::fromStdString(workbook));
  }
  const auto rels = d_->relationships(workbook);
  std::string bytes = d_->zip.read(workbook);
  pugi::xml_document doc;
  xml_load_part(doc, bytes, workbook, caps.xml_max_depth);
  const pugi::xml_node root = doc.document_element();
  if (xml_local_name(root.name()) != "workbook") {
    throw DocumentError(QStringLiteral("不是 xlsx 工作簿：") + QString::fromStdString(workbook) +
                        QStringLiteral(" 不是工作簿"));
  }
  // number() consults this for each date cell, so it has to be set before any rows are read.
  if (const pugi::xml_node pr = xml_child(root, "workbookPr")) d_->date1904 = xml_attr(pr, "date1904").as_bool();

  int active_tab = 0;
  if (const pugi::xml_node views = xml_child(root, "bookViews")) {
    if (const pugi::xml_node view = xml_child(views, "workbookView")) active_tab = xml_attr(view, "activeTab").as_int(0);
  }
  int tab = 0;
  if (const pugi::xml_node list = xml_child(root, "sheets")) {
    for (pugi::xml_node s = list.first_child(); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element || xml_local_name(s.name()) != "sheet") continue;
      // The attribute is matched by local name, which finds the prefixed relationship id; sheetId
      // has a different local name and is not mistaken for it.
      const auto rel = rels.find(xml_attr(s, "id").value());
      if (rel == rels.end()) {
        throw DocumentError(QStringLiteral("工作表“") + QString::fromUtf8(xml_attr(s, "name").value()) +
                            QStringLiteral("”在工作簿里没有对应的部件"));
      }
      if (ends_with(rel->second.type, "/worksheet")) {
        // activeTab counts every sheet entry, while sheets_ holds worksheets only. With a chart
        // sheet, A and B in that order and activeTab 2, B is the second worksheet and active_
        // becomes 1. The size before the push is the index this sheet is about to get.
        if (tab == active_tab) active_ = int(sheets_.size());
        const char* state = xml_attr(s, "state").value();
        const bool hidden = std::strcmp(state, "hidden") == 0 || std::strcmp(state, "veryHidden") == 0;
        sheets_.push_back({from_utf8(std::string(xml_attr(s, "name").value())), hidden, rel->second.target});
      }
      // Left-out sheets advance the tab count too, to stay in step with activeTab.
      ++tab;
    }
  }
  if (active_ < 0 && !sheets_.empty()) active_ = 0;

  // Styles are read whole now because any cell may refer to any format; the string tables below
  // are only opened.
  for (const auto& [id, rel] : rels) {
    if (ends_with(rel.type, "/styles") && d_->zip.has(rel.target)) d_->read_styles(rel.target);
  }
  for (const auto& [id, rel] : rels) {
    if (ends_with(rel.type, "/sharedStrings")) d_->add_strings(rel.target);
  }
}

// Defined here because Data is complete only in this file, and the unique_ptr needs the full type
// to delete it.
XlsxWorkbook::~XlsxWorkbook() = default;

// Each call opens the sheet member afresh, so a sheet can be read again, while strings already
// read are kept. A sheet index out of range throws std::out_of_range from at().
void XlsxWorkbook::read_rows(int sheet, const std::function<bool(const XlsxRow&)>& row, int max_columns) {
  const std::string& part = sheets_.at(std::size_t(sheet)).part;
  // A far cell makes every row as wide as it: the limit bounds the work of each row.
  if (max_columns < 0) max_columns = d_->caps.excel_max_columns;
  max_columns = std::min(max_columns, MAX_COLUMNS);
  // The sheet arrives a piece at a time: a caller that stops early inflates little of it.
  ZipMemberStream member = d_->zip.open(part);
  // Rows lie at level 3: the root, sheetData, row. `member` is captured by reference and so is
  // declared before the stream that pulls from it.
  XmlChildStream rows([&](std::string& out, std::size_t want) { return member.pull(out, want); }, "sheetData", "row", 3,
                      part, d_->caps.xml_max_depth);
  // One row object is reused for the whole sheet; a callback that wants to keep cells must copy
  // them.
  XlsxRow r;
  std::int64_t previous = 0;
  rows.each([&](const XmlNode& node) {
    r.cells.clear();
    r.cut = false;
    std::string_view number;
    // A row without a number follows the one before it, and the first such row is 1.
    r.number = node.attr("r", number) ? xml_integer(number, INT64_MIN, INT64_MAX) : previous + 1;
    if (r.number < 1 || r.number > MAX_ROW) {
      throw DocumentError(QStringLiteral("行号无效：") + QString::fromUtf8(number.data(), qsizetype(number.size())));
    }
    previous = r.number;
    // The column for a cell that gives no reference: one right of the previous cell. Cells "A1",
    // one without reference, and "E1" land in columns 0, 1 and 4.
    int next = 0;
    for (XmlNode c = node.first_child(); c; c = c.next_sibling()) {
      if (!c.element() || c.local() != "c") continue;
      int column = next;
      const CellAttrs attrs = cell_attrs(c);
      if (attrs.has_r) {
        std::int64_t ref_row = 0;
        if (!parse_reference(attrs.r, column, ref_row)) {
          throw DocumentError(QStringLiteral("单元格位置无效：") +
                              QString::fromUtf8(attrs.r.data(), qsizetype(attrs.r.size())));
        }
      }
      // Needed for cells without a reference: one that follows column XFD would get 16384, which
      // parse_reference never sees.
      if (column >= MAX_COLUMNS) throw DocumentError(QStringLiteral("单元格超出最后一列"));
      next = column + 1;
      // The cell is skipped before its value is built, so cut cells pull in no shared strings. The
      // loop goes on because a later cell may still lie within the limit.
      if (column >= max_columns) {
        r.cut = true;
        continue;
      }
      XlsxValue value = d_->cell_value(c, attrs);
      // Grows only for a cell further right than any before it, so cells out of order keep their
      // places. In the example above, "E1" makes five cells, with columns 2 and 3 left without a
      // value.
      if (std::size_t(column) >= r.cells.size()) r.cells.resize(std::size_t(column) + 1);
      r.cells[std::size_t(column)] = std::move(value);
    }
    return row(r);
  });
}

// The case numbers are the positions of the alternatives in XlsxValue, so reordering that variant
// means renumbering them here.
void xlsx_append_cell_text(QString& out, const XlsxValue& value) {
  // Large enough for the longest doubles in fixed notation, which run to over 300 characters near
  // either end of the range.
  char buf[400];
  auto latin1 = [&](int n) { out.append(QLatin1StringView(buf, n)); };
  switch (value.index()) {
    case 0:
      return;
    case 1:
      out += std::get<QString>(value);
      return;
    case 2:
      out += std::get<bool>(value) ? QLatin1StringView("True") : QLatin1StringView("False");
      return;
    case 3: {
      const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(value));
      return latin1(int(p - buf));
    }
    case 4: {
      // Gives the shortest digits that read back as the same double, without an exponent: 2.0
      // becomes "2" and 1e20 is written out in full.
      const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, std::get<double>(value), std::chars_format::fixed);
      if (ec != std::errc()) return void(out += QString::number(std::get<double>(value), 'g', 17));
      return latin1(int(p - buf));
    }
    case 5: {
      const QDateTime& dt = std::get<QDateTime>(value);
      const QDate date = dt.date();
      const QTime time = dt.time();
      char* p = buf;
      auto two = [&p](int n) {
        *p++ = char('0' + n / 10 % 10);
        *p++ = char('0' + n % 10);
      };
      auto clock = [&] {
        two(time.hour());
        *p++ = ':';
        two(time.minute());
        *p++ = ':';
        two(time.second());
      };
      // In the 1900 system, serials below 1 fall on 1899-12-31 and carry only a time: 0.75 prints
      // as "18:00:00".
      if (date < QDate(1900, 1, 1)) {
        clock();
        return latin1(int(p - buf));
      }
      int year = 0, month = 0, day = 0;
      date.getDate(&year, &month, &day);
      // Reachable in the 1904 system, where the highest serial accepted lands in the year 10004.
      // two() writes only the last two digits of its argument, so a five-digit year needs
      // snprintf.
      if (year > 9999) {
        p += std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
      } else {
        two(year / 100);
        two(year % 100);
        *p++ = '-';
        two(month);
        *p++ = '-';
        two(day);
      }
      // Midnight counts as no time: 45292 prints as "2024-01-01", 45292.75 as "2024-01-01
      // 18:00:00".
      if (time != QTime(0, 0)) {
        *p++ = ' ';
        clock();
      }
      return latin1(int(p - buf));
    }
    default:
      out += std::get<XlsxErrorValue>(value).text;
  }
}

QString xlsx_cell_text(const XlsxValue& value) {
  QString out;
  xlsx_append_cell_text(out, value);
  return out;
}

bool xlsx_cell_blank(const XlsxValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  if (const QString* s = std::get_if<QString>(&value)) return s->isEmpty();
  if (const bool* b = std::get_if<bool>(&value)) return !*b;
  if (const std::int64_t* n = std::get_if<std::int64_t>(&value)) return *n == 0;
  if (const double* d = std::get_if<double>(&value)) return *d == 0;
  // Dates and error values are never blank.
  return false;
}

bool xlsx_is_date_format(int id, const QString& code) {
  // Built-in date and time formats, the Chinese ones (27-36, 50-58) among them.
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58)) return true;
  if (code.isEmpty()) return false;
  // Looks for the first date letter that is not literal text. "General" holds none; in "[Red]0.00"
  // the d is skipped with its brackets; in "[h]:mm" the m after the brackets decides.
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar c = code.at(i);
    if (c == QLatin1Char('"')) {
      const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
      // Without a closing quote the rest is taken as literal text, in which no date letter counts.
      if (close < 0) return false;
      i = close;
    } else if (c == QLatin1Char('[')) {
      const qsizetype close = code.indexOf(QLatin1Char(']'), i + 1);
      if (close < 0) return false;
      i = close;
    } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
      ++i;  // the next character is shown as it is, or pads
    } else {
      switch (c.toLower().unicode()) {
        case 'd': case 'm': case 'y': case 'h': case 's': return true;
        default: break;
      }
    }
  }
  return false;
}

}  // namespace vm
