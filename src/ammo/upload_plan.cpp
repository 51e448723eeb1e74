/*
 * Predicts what an upload will do with each file and changes nothing on disk. The checks first
 * divide the paths into refused rosters and passing files; the passing ones are then planned
 * against the existing materials, by title first and by content fingerprint after that. The text
 * of a workbook's first rows serves both the guess of the kind and the buyer test. A cancel token
 * is handed down as far as the chunk loop of the fingerprint.
 */
#include "ammo/upload_plan.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdio>

#include "core/text.h"
#include "documents/xlsx_reader.h"

namespace vm {

namespace {

// Both the read size of the fingerprint and the limit between KB and MB in the size text; changing
// it changes both.
constexpr qint64 CHUNK = qint64(1) << 20;

bool contains_any(const QString& text, const QStringList& words) {
  for (const QString& w : words)
    if (text.contains(w)) return true;
  return false;
}

// Expects a bare file name, as a dot in a folder name would count too. "A.B.XLSX" gives ".xlsx", a
// name without a dot gives "".
QString lower_extension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool is_spreadsheet_path(const QString& path) {
  const QString low = path.toLower();
  return low.endsWith(QLatin1String(".xlsx")) || low.endsWith(QLatin1String(".xls"));
}

}  // namespace

const QStringList& _INTERNAL_WORDS() {
  static const QStringList words = {QStringLiteral("内部"), QStringLiteral("底价"), QStringLiteral("成本价"),
                                    QStringLiteral("成本表"), QStringLiteral("返点"), QStringLiteral("提成"),
                                    QStringLiteral("保密"), QStringLiteral("合同")};
  return words;
}

QString upload_base_name(const QString& path) {
  // Without any separator both searches give -1, and mid(0) returns the whole text.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// Only the last component counts: a folder named 合同 does not mark the files in it.
bool upload_name_is_internal(const QString& path) { return contains_any(upload_base_name(path), _INTERNAL_WORDS()); }

// Whole KB are cut, not rounded: 500 bytes read "1 KB", 1048575 bytes "1023 KB" and 1572864 bytes
// "1.5 MB".
QString upload_size_text(qint64 size) {
  if (size < 0) return QStringLiteral("未知");
  if (size >= CHUNK) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f MB", double(size) / 1024 / 1024);
    return QString::fromLatin1(buf);
  }
  return QString::number(std::max<qint64>(1, size / 1024)) + QStringLiteral(" KB");
}

QString _file_fingerprint(const QString& path, const CancelToken* cancel) {
  // Holds the path, so an unreadable file matches only itself, and its "path|" can't be mistaken
  // for hexadecimal digits.
  const QString fallback = QStringLiteral("path|") + path;
  QFile f(path);
  const qint64 size = QFileInfo(path).size();
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return fallback;
  QCryptographicHash md5(QCryptographicHash::Md5);
  QByteArray chunk;
  // The whole file counts: two large files of one size and one head may differ further on.
  for (;;) {
    // A stopped job gets the path form as well: its plan still has a row for each path, but equal
    // contents under different paths are no longer noticed.
    if (is_cancelled_here(cancel)) return fallback;
    chunk = f.read(CHUNK);
    // Tested before the empty chunk, because a failed read returns no data either and would pass
    // for the end of the file.
    if (f.error() != QFileDevice::NoError) return fallback;
    if (chunk.isEmpty()) break;
    md5.addData(chunk);
  }
  md5.addData(QByteArray::number(size));
  return QString::fromLatin1(md5.result().toHex());
}

QString _excel_preview_text(const QString& path) {
  try {
    XlsxWorkbook book(path);
    if (book.sheets().empty()) return {};
    QStringList rows;
    book.read_rows(0, [&rows](const XlsxRow& row) {
      if (row.number > 6) return false;
      QStringList cells;
      for (const XlsxValue& v : row.cells)
        if (!std::holds_alternative<std::monostate>(v)) cells << xlsx_cell_text(v);
      // Rows the file leaves out are empty rows: they add an empty text each.
      while (rows.size() < row.number - 1) rows << QString();
      rows << cells.join(QLatin1Char(' '));
      return true;
    });
    return rows.join(QLatin1Char(' '));
  } catch (...) {
    // Whatever goes wrong, the callers go on with the file name alone.
    return {};
  }
}

QString _preview_file_kind(const QString& path) {
  const QString name = upload_base_name(path);
  const QString ext = lower_extension(name);
  // Comes before the extension tests, so a PDF or picture with such a name is a booth plan too.
  if (name.contains(QStringLiteral("展位图")) || name.contains(QStringLiteral("平面图"))) return QStringLiteral("展位图");
  if (ext == QLatin1String(".xlsx") || ext == QLatin1String(".xlsm") || ext == QLatin1String(".xls")) {
    const QString text = (name + QLatin1Char(' ') + _excel_preview_text(path)).toLower();
    // The first matching line wins, so the order is part of the rule: a sheet with both 买家 and 公司
    // is a buyer list, one with both 展位号 and 价格 a booth and price table.
    static const QList<std::pair<QStringList, QString>> table = {
        {{"展位号", "展馆", "摊位", "展位"}, QStringLiteral("展位/价格表")},
        {{"买家", "采购", "观众", "联系人", "电话", "邮箱", "国家"}, QStringLiteral("买家/观众名单")},
        {{"补贴", "政策", "截止", "申报", "金额"}, QStringLiteral("补贴政策")},
        {{"价格", "单价", "规格", "元/", "㎡", "平方米"}, QStringLiteral("价格表")},
        {{"公司", "企业", "主营", "展商"}, QStringLiteral("公司名单")},
    };
    for (const auto& [words, kind] : table)
      if (contains_any(text, words)) return kind;
    return QStringLiteral("表格");
  }
  if (ext == QLatin1String(".pdf")) {
    // PDFs are judged by their name and not opened.
    if (contains_any(name, {QStringLiteral("价格"), QStringLiteral("报价")})) return QStringLiteral("价格表/PDF");
    if (contains_any(name, {QStringLiteral("补贴"), QStringLiteral("政策")})) return QStringLiteral("补贴政策/PDF");
    if (contains_any(name, {QStringLiteral("买家"), QStringLiteral("采购"), QStringLiteral("观众")}))
      return QStringLiteral("买家名单/PDF");
    return QStringLiteral("PDF文档");
  }
  static const QStringList pictures = {".png", ".jpg", ".jpeg", ".webp", ".bmp"};
  if (pictures.contains(ext)) return QStringLiteral("图片/截图");
  if (ext == QLatin1String(".docx")) return QStringLiteral("Word文档");
  if (ext == QLatin1String(".txt") || ext == QLatin1String(".md")) return QStringLiteral("文本");
  return QStringLiteral("文件");
}

bool _looks_like_buyer_file(const QString& path) {
  const QString name = upload_base_name(path);
  // A hit in the name settles it without opening the file, and the exhibitor words below are then
  // not consulted.
  if (contains_any(name, {QStringLiteral("买家"), QStringLiteral("采购"), QStringLiteral("观众"), QStringLiteral("采购商"),
                          QStringLiteral("采购团")}))
    return true;
  const QString text = name + QLatin1Char(' ') + _excel_preview_text(path);
  // By content it takes a buyer word and no exhibitor word: a sheet with both 采购 and 展商 is not
  // taken for a buyer list.
  return contains_any(text, {QStringLiteral("买家"), QStringLiteral("采购"), QStringLiteral("观众"),
                             QStringLiteral("采购商"), QStringLiteral("意向")}) &&
         !contains_any(text, {QStringLiteral("展商"), QStringLiteral("参展商"), QStringLiteral("展位号"),
                              QStringLiteral("参展")});
}

UploadPlan build_upload_plan(const QStringList& paths, const QList<SourceEntry>& materials, const CancelToken* cancel) {
  QSet<QString> titles, existing;
  for (const SourceEntry& e : materials) {
    titles.insert(e.title);
    // A material whose file is gone has no fingerprint and can be matched by its title only.
    if (!e.path.isEmpty() && QFileInfo::exists(e.path)) existing.insert(_file_fingerprint(e.path, cancel));
  }
  QSet<QString> this_upload;
  UploadPlan plan;
  for (const QString& path : paths) {
    const QFileInfo fi(path);
    // A missing file is passed on as -1, which reads "未知".
    UploadPlanRow row{path, upload_base_name(path), _preview_file_kind(path), upload_size_text(fi.exists() ? fi.size() : -1), {}};
    if (!fi.exists()) {
      row.action = QStringLiteral("文件不存在，跳过");
    } else if (titles.contains(row.name)) {
      row.action = QStringLiteral("覆盖旧素材");
    } else {
      // Read only when the title is new. A file with the name and the content of a material is
      // therefore an overwrite, not a duplicate.
      const QString fp = _file_fingerprint(path, cancel);
      if (existing.contains(fp)) {
        row.action = QStringLiteral("重复，跳过");
      } else if (this_upload.contains(fp)) {
        row.action = QStringLiteral("本次重复，跳过");
      } else {
        row.action = QStringLiteral("拆弹药");
        // Only files to be decomposed are recorded: of two new files with equal content the first
        // is decomposed and the second skipped.
        this_upload.insert(fp);
      }
    }
    plan << row;
  }
  return plan;
}

UploadChecks run_upload_checks(const QStringList& paths, const QList<SourceEntry>& materials, const CancelToken* cancel) {
  UploadChecks out;
  for (const QString& path : paths) {
    // Stopping here leaves the lists filled up to this path and the plan empty.
    if (is_cancelled_here(cancel)) return out;
    // The order saves work: a file that is no spreadsheet is not opened, and a buyer list does not
    // reach the roster test.
    if (!is_spreadsheet_path(path) || _looks_like_buyer_file(path)) {
      out.passing << path;
      continue;
    }
    RosterVerdict v = detect_roster_file(path);
    if (v.is_roster)
      out.refused << RefusedRoster{upload_base_name(path), std::move(v)};
    else
      out.passing << path;
  }
  // With nothing passing, the materials' files are not read for fingerprints.
  if (!out.passing.isEmpty()) out.plan = build_upload_plan(out.passing, materials, cancel);
  return out;
}

}  // namespace vm
