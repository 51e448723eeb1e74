#pragma once
// The directory's texts come from an import outside the program, so one fact comes in
// several spellings. These pure functions bring them into one form so that the listing,
// the filter options and the counts group and compare them alike. Trimming removes
// Unicode white space (the ideographic and no-break spaces included).
#include <QString>
#include <QStringList>

namespace vm::hub_db {

// The industry's first segment, cut at the first of "（(；;>/｜|"; "未分类" when empty.
QString norm_industry(const QString& raw);
// "代理商", "贸易商", "厂家" or "其他".
QString ident_kind(const QString& v);
// The province without its administrative suffix ("江苏省" → "江苏").
QString norm_province(const QString& v);
// The city without "自治州", "地区" or "市"; "温州" keeps its "州".
QString norm_city(const QString& v);
// The regions tagged in an exhibition record: "海外" and/or "国内", in that order.
QStringList show_scope(const QString& v);
// A stored list back into its entries: at "|" when it holds one, else at "、", then at
// line breaks; entries trimmed, empty ones dropped, duplicates kept.
QStringList _split(const QString& v);
// The text cut at every "|" alone, pieces trimmed, empty pieces dropped.
QStringList _families(const QString& v);

}  // namespace vm::hub_db
