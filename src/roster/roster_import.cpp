#include "roster/roster_import.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <exception>

#include "ammo/roster_detection.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/stop_registry.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "customers/exhibition_rename.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "documents/company_header_words.h"
#include "documents/xlsx_reader.h"
#include "roster/exhibitor_profile.h"
#include "settings/settings_dialog.h"
#include "widgets/file_dialogs.h"

namespace vm {

namespace {

QString read_error_text(const std::exception& e) {
  if (const auto* d = dynamic_cast<const DocumentError*>(&e)) return d->message();
  return vm::error_text(e);
}

struct RosterNames {
  QStringList names;              // sheet order, repeats included
  QHash<QString, QString> years;  // the last non-empty year of each exact name
};

RosterNames read_names(XlsxWorkbook& book, int company_col, int year_col) {
  RosterNames out;
  if (book.active_sheet() < 0) return out;
  const auto cell = [](const XlsxRow& row, int col) -> const XlsxValue* {
    if (col < 0 || std::size_t(col) >= row.cells.size() || xlsx_cell_blank(row.cells[std::size_t(col)])) return nullptr;
    return &row.cells[std::size_t(col)];
  };
  book.read_rows(
      book.active_sheet(),
      [&](const XlsxRow& row) {
        const XlsxValue* company = cell(row, company_col);
        if (!company) return true;
        const QString name = py_strip(xlsx_cell_text(*company));
        if (cp_len(name) < 4 || roster_header_word(name)) return true;
        out.names << name;
        if (const XlsxValue* y = cell(row, year_col)) {
          const QString year = py_strip(xlsx_cell_text(*y));
          if (!year.isEmpty()) out.years[name] = year;
        }
        return true;
      },
      std::max(company_col, year_col) + 1);
  return out;
}

// A 0-based column index as the sheet names it: A, B, …, Z, AA, AB, …
QString column_letters(int col) {
  QString out;
  for (int n = col + 1; n > 0; n = (n - 1) / 26) out.prepend(QChar(u'A' + (n - 1) % 26));
  return out;
}

// One name per normalised key, the first in sheet order.
QStringList dedupe(const QStringList& names) {
  QStringList out;
  QSet<QString> exact, keys;
  for (const QString& n : names) {
    if (exact.contains(n)) continue;
    exact.insert(n);
    const QString key = roster_norm_name(n);
    if (keys.contains(key)) continue;
    keys.insert(key);
    out << n;
  }
  return out;
}

// Every company name that has a profile already.
QSet<QString> profiled_names(PooledConnection& conn) {
  QSet<QString> out;
  conn.cursor().execute_each(QStringLiteral("SELECT company_name FROM exhibitor_profile"), {},
                             [&out](const DbRowView& r) { out.insert(r.text(0)); });
  return out;
}

}  // namespace

const QStringList& ROSTER_HEADER_WORDS() {
  static const QStringList t = {"企业名称", "公司名称", "企业名", "序号"};
  return t;
}

const QStringList& ROSTER_COLUMN_TITLES() {
  static const QStringList t = {"参展企业",   "参展单位",     "参展公司", "参展厂商", "参展商名称",
                                "参展单位名称", "参展商全称", "展商全称", "企业全称", "单位全称",
                                "厂商名称",   "展商名单",     "参展商名单"};
  return t;
}

bool roster_header_word(const QString& text) {
  return COMPANY_HEADER_WORDS().contains(text) || ROSTER_COLUMN_TITLES().contains(text) ||
         std::any_of(ROSTER_HEADER_WORDS().begin(), ROSTER_HEADER_WORDS().end(),
                     [&](const QString& w) { return text.contains(w); });
}

RosterImportResult run_roster_import(const QString& file_path) {
  RosterNames read;
  int company_col = -1;
  try {
    XlsxWorkbook book(file_path);
    const RosterVerdict v = detect_roster_sheet(book);
    if (!v.is_roster) {
      return {QStringLiteral("error"), QStringLiteral("未找到企业名称列：") + v.reason +
                                           QStringLiteral("。请确保表格里有一列企业全称（如「XX有限公司」），本展会原有名单未改动。")};
    }
    company_col = v.company_col;
    read = read_names(book, v.company_col, v.year_col);
  } catch (const std::exception& e) {
    return {QStringLiteral("error"), QStringLiteral("读取 Excel 时出错：") + read_error_text(e)};
  }
  if (read.names.isEmpty()) {
    return {QStringLiteral("empty"), QStringLiteral("未在表格中提取到有效的企业名称：识别到的企业名列是") +
                                         column_letters(company_col) +
                                         QStringLiteral("列，但这一列没有4个字及以上的企业名称。本展会原有名单未改动。")};
  }
  const QStringList names = dedupe(read.names);
  const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  std::vector<DbParams> roster, profiles;
  roster.reserve(std::size_t(names.size()));
  try {
    // The connection is opened (and keyed) before the lock, and the companies that
    // already have a profile are read here too: the lock is held for the writes alone.
    auto conn = get_connection();
    const QSet<QString> profiled = profiled_names(*conn);
    for (const QString& n : names) {
      roster.push_back({n, QString(), now, read.years.value(n)});
      if (!profiled.contains(n)) profiles.push_back({n, roster_norm_name(n), now});
    }
    WriteTransaction tx([&] { return conn; });
    // The show is read under the lock, which a rename holds until its end is noted: the
    // roster is filed under the name the show has when it is written, and the one it
    // replaces is every row of the show, also while a rename has moved some of them.
    const QString exhibition = current_show(QStringLiteral("未指定展会"));
    for (DbParams& row : roster) row[1] = exhibition;
    DbCursor cur = conn->cursor();
    for (const QString& filed : filed_names_of_show(cur, exhibition))
      conn->execute(QStringLiteral("DELETE FROM exhibitor_roster WHERE exhibition_name = ?"), {filed});
    conn->executemany(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name, created_at, "
                                     "session_year) VALUES (?, ?, ?, ?)"),
                      roster);
    // OR IGNORE: a profile written meanwhile by a lookup stays as it is.
    if (!profiles.empty())
      conn->executemany(QStringLiteral("INSERT OR IGNORE INTO exhibitor_profile (company_name, norm_name, relation, "
                                       "source, updated_at) VALUES (?, ?, '未判', '名单导入', ?)"),
                        profiles);
    tx.commit();
  } catch (const std::exception& e) {
    return {QStringLiteral("error"), QStringLiteral("写入数据库失败：") + read_error_text(e)};
  }
  const QString n = QString::number(names.size());
  return {QStringLiteral("success"),
          QStringLiteral("处理完毕！\n\n✅ 成功提取有效企业：") + n + QStringLiteral(" 家\n新增入库：") + n +
              QStringLiteral(" 家\n（旧的同展会名单已自动清空覆盖）"),
          int(names.size())};
}

void start_roster_import(SettingsDialog& dialog, const QString& file_path) {
  dialog.lbl_exhibitor_count->setText(QStringLiteral("正在后台解析..."));
  dialog.lbl_exhibitor_count->setStyleSheet(QStringLiteral("color: ") + T()[QStringLiteral("primary")] +
                                            QStringLiteral("; font-size: 12px; margin-right: 10px;"));
  QApplication::processEvents();
  // Read only on the GUI thread: the dialog may be gone when the result comes.
  QPointer<SettingsDialog> target(&dialog);
  // It writes the roster table: the window's close waits for it with the rest.
  QThreadPool::globalInstance()->start(registered_job(QStringLiteral("RosterImport"), [target, file_path] {
    const RosterImportResult r = run_roster_import(file_path);
    QMetaObject::invokeMethod(
        qApp,
        [target, r] {
          if (target) target->_on_import_finished(r.status, r.msg);
        },
        Qt::QueuedConnection);
  }));
}

void import_exhibitor_roster(SettingsDialog& dialog) {
  const QString path = open_file_name(&dialog, QStringLiteral("选择展商名单 Excel"), QString(),
                                      QStringLiteral("Excel 文件 (*.xlsx *.xls)"));
  if (path.isEmpty()) return;
  start_roster_import(dialog, path);
}

}  // namespace vm
