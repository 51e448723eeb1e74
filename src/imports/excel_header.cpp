/*
 * Recognises the header row of a worksheet from the text of its cells. Each of the leading rows is
 * turned into trimmed strings and matched twice against the word table: whole-text hits first,
 * then containment for the fields still open. The first row that yields enough fields wins, and
 * its index goes back with its column map. When no row does, the index is -1 and a fixed column
 * layout takes its place.
 */
#include "imports/excel_header.h"

#include "core/text.h"
#include "documents/company_header_words.h"

namespace vm {

namespace {

const QString COMPANY = QStringLiteral("company");

}  // namespace

const std::vector<ExcelHeaderField>& EXCEL_HEADER_MAP() {
  static const std::vector<ExcelHeaderField> map = {
      {QStringLiteral("company"), COMPANY_HEADER_WORDS()},
      {QStringLiteral("contact"), {"联系人", "姓名", "对接人", "负责人", "客户姓名", "老板"}},
      {QStringLiteral("role"), {"职位", "职务", "岗位", "角色"}},
      {QStringLiteral("phone"), {"电话", "手机", "手机号", "联系方式", "联系电话", "手机号码"}},
      {QStringLiteral("wechat"), {"微信", "微信号", "wechat"}},
      {QStringLiteral("registration"), {"地区", "地址", "注册地", "所在地区", "省市", "区域"}},
      {QStringLiteral("product_line_hint"), {"涉及产品线", "所属产品线", "产品线类别", "产品大类"}},
      {QStringLiteral("product"), {"产品类型", "主营产品", "核心业务", "主营业务", "产品", "展品范围", "展品"}},
      {QStringLiteral("source"), {"客户来源", "来源", "渠道"}},
      {QStringLiteral("grade"), {"意向等级", "客户等级", "评级", "级别", "等级"}},
      {QStringLiteral("stage"), {"当前阶段", "阶段", "状态", "跟进状态", "跟进阶段"}},
      {QStringLiteral("last_contact"), {"上次联系", "上次联系日期", "最后联系", "最近联系"}},
      {QStringLiteral("next_plan"), {"下次联系", "下次联系计划", "跟进计划", "下次跟进", "下次联系时间"}},
      {QStringLiteral("history"), {"历史记录", "沟通记录", "跟进记录", "备注记录"}},
  };
  return map;
}

int ExcelColumnMap::column(const QString& field) const {
  for (const auto& [f, c] : entries_)
    if (f == field) return c;
  return -1;
}

void ExcelColumnMap::insert(const QString& field, int column) {
  // A field already mapped keeps its place in the order and only changes its column, so a field
  // never appears twice and size() counts distinct fields.
  for (auto& [f, c] : entries_) {
    if (f == field) {
      c = column;
      return;
    }
  }
  entries_.emplace_back(field, column);
}

ExcelColumnMap excel_fallback_map() {
  return {{COMPANY, 0}, {QStringLiteral("product"), 1}, {QStringLiteral("contact"), 2}};
}

QString excel_header_cell_text(const XlsxValue& value) {
  if (xlsx_cell_blank(value)) return QString();
  return py_strip(xlsx_cell_text(value));
}

ExcelColumnMap _excel_hit_exact(const QStringList& cells) {
  ExcelColumnMap hit;
  for (int j = 0; j < cells.size(); ++j) {
    const QString& text = cells[j];
    if (text.isEmpty()) continue;
    for (const ExcelHeaderField& f : EXCEL_HEADER_MAP()) {
      // Skipping mapped fields gives each field its leftmost column: with "姓名" in column 0 and
      // "联系人" in column 1, contact stays 0.
      if (hit.contains(f.field)) continue;
      if (f.words.contains(text)) {
        hit.insert(f.field, j);
        break;
      }
    }
  }
  return hit;
}

ExcelColumnMap& _excel_hit_contains(const QStringList& cells, ExcelColumnMap& hit) {
  for (int j = 0; j < cells.size(); ++j) {
    const QString& text = cells[j];
    if (text.isEmpty()) continue;
    // Table order decides between fields: "涉及产品线(必填)" also contains "产品", but product_line_hint is
    // tried before product and takes the cell while it is still open.
    for (const ExcelHeaderField& f : EXCEL_HEADER_MAP()) {
      if (hit.contains(f.field)) continue;
      bool found = false;
      for (const QString& w : f.words) {
        if (cp_len(w) >= 2 && text.contains(w)) {
          found = true;
          break;
        }
      }
      if (found) {
        hit.insert(f.field, j);
        break;
      }
    }
  }
  return hit;
}

std::pair<int, ExcelColumnMap> _excel_detect_header(const std::vector<std::vector<XlsxValue>>& all_rows,
                                                    int max_scan) {
  const int n = std::min<int>(int(all_rows.size()), std::max(0, max_scan));
  for (int i = 0; i < n; ++i) {
    QStringList cells;
    cells.reserve(qsizetype(all_rows[i].size()));
    for (const XlsxValue& v : all_rows[i]) cells << excel_header_cell_text(v);
    ExcelColumnMap hit = _excel_hit_exact(cells);
    // Must follow the exact pass: it leaves mapped fields alone, so a whole-text hit outranks a
    // containment hit further left.
    _excel_hit_contains(cells, hit);
    if (hit.contains(COMPANY) && hit.size() >= 2) return {i, hit};
  }
  return {-1, excel_fallback_map()};
}

}  // namespace vm
