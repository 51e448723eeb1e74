// Header detection of old-customer worksheets: the exact pass, the containment pass, the
// first qualifying row among the leading 8, and the fallback map.
#include <gtest/gtest.h>

#include "core/text.h"
#include "imports/excel_header.h"

namespace vm {
namespace {

using Rows = std::vector<std::vector<XlsxValue>>;

// A null pointer makes a cell without a value, which differs from a cell holding empty text.
std::vector<XlsxValue> cells(std::initializer_list<const char*> texts) {
  std::vector<XlsxValue> out;
  for (const char* t : texts) out.emplace_back(t ? XlsxValue(from_utf8(std::string(t))) : XlsxValue());
  return out;
}

// Fields are written in the order the map returns them, not by column, so the expected strings
// below also check which field was found first.
QString describe(const ExcelColumnMap& map) {
  QStringList parts;
  for (const auto& [f, c] : map.entries()) parts << f + QLatin1Char('=') + QString::number(c);
  return parts.join(QLatin1Char(' '));
}

// Each word may belong to one field only, or a header cell could match two fields exactly. The
// joined list pins the order as well, because order decides when a cell contains words of two
// fields: 联系人电话 becomes contact, not phone.
TEST(ExcelHeader, TheTableHoldsFourteenFieldsAndNoSharedWord) {
  QStringList fields, words;
  for (const ExcelHeaderField& f : EXCEL_HEADER_MAP()) {
    fields << f.field;
    for (const QString& w : f.words) {
      EXPECT_FALSE(words.contains(w)) << w.toStdString();
      EXPECT_GE(cp_len(w), 2);
      words << w;
    }
  }
  EXPECT_EQ(fields.join(QLatin1Char(',')),
            "company,contact,role,phone,wechat,registration,product_line_hint,product,source,grade,stage,last_contact,"
            "next_plan,history");
}

TEST(ExcelHeader, DetectionOverTheLeadingRows) {
  // An index of -1 means that no row qualified, and the map is then the fallback company=0
  // product=1 contact=2. A row needs two fields to qualify. Exact matches are entered before
  // contained ones, so 公司地址 beside an exact 联系人 reads "contact=2 company=1". Two fields may share
  // a column: 所属产品线 in column 5 serves product_line_hint and, by containment, product.
  const struct {
    const char* what;
    Rows rows;
    int index;
    const char* map;
  } cases[] = {
      {"title and blank row above", {cells({"2025年老客户名单"}), {}, cells({"公司名称", "联系人", "电话"})}, 2,
       "company=0 contact=1 phone=2"},
      {"the worked example",
       {cells({"老客户"}), {}, cells({"序号", "公司名称", "联系人", "联系电话", "意向等级(ABCD)", "所属产品线", "备注"})},
       2,
       "company=1 contact=2 phone=3 product_line_hint=5 grade=4 product=5"},
      {"one field is not a header", {cells({"公司名称"}), cells({"某某公司", "张三"})}, -1, "company=0 product=1 contact=2"},
      {"one field, then a header", {cells({"公司名称"}), cells({"公司名称", "手机"})}, 1, "company=0 phone=1"},
      {"company by containment after an exact contact", {cells({"序号", "公司地址", "联系人"})}, 0,
       "contact=2 company=1"},
      {"a second company column stays unmapped", {cells({"公司名称", "企业名称", "联系人"})}, 0, "company=0 contact=2"},
      {"exact beats containment further left", {cells({"客户公司名", "手机", "公司"})}, 0, "phone=1 company=2"},
      {"product inside the product-line header", {cells({"公司名称", "所属产品线", "主要产品"})}, 0,
       "company=0 product_line_hint=1 product=1"},
      {"contact before phone in table order", {cells({"公司名称", "联系人电话"})}, 0, "company=0 contact=1"},
      {"company before registration", {cells({"公司地址", "电话"})}, 0, "phone=1 company=0"},
      {"trimmed; WeChat only in lower case",
       {cells({" 公司名称\u3000", "WeChat", "WECHAT", "wechat"})}, 0, "company=0 wechat=3"},
      {"wechat inside a longer text", {cells({"公司名称", "客户wechat号"})}, 0, "company=0 wechat=1"},
      {"微信号码 by containment", {cells({"公司名称", "微信号码"})}, 0, "company=0 wechat=1"},
      {"no header at all (English)", {cells({"Company", "Product", "Contact"})}, -1, "company=0 product=1 contact=2"},
      {"an empty sheet", {}, -1, "company=0 product=1 contact=2"},
  };
  for (const auto& c : cases) {
    const auto [index, map] = _excel_detect_header(c.rows);
    EXPECT_EQ(index, c.index) << c.what;
    EXPECT_EQ(describe(map), QString::fromUtf8(c.map)) << c.what;
  }
}

TEST(ExcelHeader, OnlyTheFirstEightRowsAreSearched) {
  // Eight empty rows put the header at index 8, one past the search.
  Rows rows(8);
  rows.push_back(cells({"公司名称", "联系人"}));
  EXPECT_EQ(_excel_detect_header(rows).first, -1);
  rows.erase(rows.begin());  // now the header is the eighth row
  EXPECT_EQ(_excel_detect_header(rows).first, 7);
  // The second argument is the number of rows searched: 7 covers indexes 0 to 6 and misses the
  // header at 7.
  EXPECT_EQ(_excel_detect_header(rows, 7).first, -1);
  // The first qualifying row wins over a later one with more fields.
  Rows two = {cells({"公司名称", "电话"}), cells({"公司名称", "联系人", "电话", "微信"})};
  EXPECT_EQ(_excel_detect_header(two).first, 0);
}

TEST(ExcelHeader, ZeroAndFalseHeaderCellsCountAsEmpty) {
  // The zero and false cells give no text but still hold their place, so 公司 stays column 2 and 姓名
  // column 4. The integer 7 does give text, so it is the value that matters, not the type.
  const std::vector<XlsxValue> row = {XlsxValue(std::int64_t(0)), XlsxValue(false), XlsxValue(QStringLiteral("公司")),
                                      XlsxValue(0.0), XlsxValue(QStringLiteral("姓名"))};
  EXPECT_EQ(excel_header_cell_text(row[0]), "");
  EXPECT_EQ(excel_header_cell_text(row[1]), "");
  EXPECT_EQ(excel_header_cell_text(XlsxValue(std::int64_t(7))), "7");
  const auto [index, map] = _excel_detect_header({row});
  EXPECT_EQ(index, 0);
  EXPECT_EQ(describe(map), "company=2 contact=4");
}

TEST(ExcelHeader, FallbackMapsAreIndependent) {
  auto [i1, a] = _excel_detect_header({});
  // The text "x" matches no field, so this call ends in the fallback as the empty sheet does.
  // Inserting into one result must not show in the other or in the next call, which a shared map
  // would let happen.
  auto [i2, b] = _excel_detect_header({cells({"x"})});
  a.insert(QStringLiteral("phone"), 9);
  EXPECT_FALSE(b.contains(QStringLiteral("phone")));
  EXPECT_EQ(_excel_detect_header({}).second, excel_fallback_map());
  // The containment pass completes the map it is given.
  ExcelColumnMap hit{{QStringLiteral("company"), 0}};
  // The map is changed in place and returned by reference. Company keeps column 0 from the earlier
  // pass, and only the missing contact is added, because 联系人姓名 contains 联系人.
  ExcelColumnMap& same = _excel_hit_contains({QStringLiteral("公司"), QStringLiteral("联系人姓名")}, hit);
  EXPECT_EQ(&same, &hit);
  EXPECT_EQ(describe(hit), "company=0 contact=1");
}

}  // namespace
}  // namespace vm
