// The program's file dialogs write their list's sizes and dates in the program's locale,
// not in the system's, and answer as Qt's own file dialogs do.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

#include "support/modal_helpers.h"
#include "widgets/file_dialogs.h"

namespace vm {
namespace {

// Drives the program's file dialogs from a script and checks what their list shows and what path
// they return. The calls under test block in the dialog's own loop, so each script step is queued
// first and runs while the call waits. The steps read the dialog into local variables that are
// compared after the call returns. The first test runs under this guard, which switches Qt's
// default locale and puts the earlier one back at scope end.
struct LocaleGuard {
  LocaleGuard() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
  ~LocaleGuard() { QLocale::setDefault(old); }
  // Filled before the constructor's body runs, so it holds the default locale from before the
  // switch.
  QLocale old;
};

TEST(FileDialogs, TheListWritesSizesAndDatesInTheProgramsLocale) {
  LocaleGuard zh;
  QTemporaryDir dir;
  QFile f(dir.path() + QStringLiteral("/报价单.pdf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(3000, 'x'));
  // Without the flush, close() would write the buffered bytes after the time is set, and the
  // modification time would become the current one.
  f.flush();
  const QDateTime when(QDate(2026, 3, 5), QTime(14, 30));
  ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  f.close();
  // Where both locales write the date alike, the last check could not tell which one the list
  // used, so the test stops here.
  ASSERT_NE(QLocale::system().toString(when, QLocale::ShortFormat), QLocale().toString(when, QLocale::ShortFormat))
      << "the system's locale must differ from the program's for this test";

  QStringList row;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    if (!dlg) return false;
    auto* view = dlg->findChild<QTreeView*>();
    const QAbstractItemModel* m = view->model();
    // Qt's file model reads the folder in the background, so the row may arrive after the dialog
    // opens.
    test::wait_until([&] { return m->rowCount(view->rootIndex()) == 1; });
    for (int c = 0; c < 4; ++c) row << m->index(0, c, view->rootIndex()).data().toString();
    dlg->findChild<QLineEdit*>()->setText(QStringLiteral("报价单.pdf"));
    // QFileDialog::accept() is protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dlg, "accept");
    return true;
  });
  EXPECT_EQ(open_file_name(nullptr, QStringLiteral("选择文件"), dir.path(), QStringLiteral("PDF (*.pdf)")),
            dir.path() + QStringLiteral("/报价单.pdf"));
  // If the script never reached the list, `row` is empty and the indexing below would be out of
  // range.
  ASSERT_EQ(row.size(), 4);
  EXPECT_EQ(row[0], QStringLiteral("报价单.pdf"));
  EXPECT_EQ(row[1], QLocale().formattedDataSize(3000));
  EXPECT_EQ(row[2], QStringLiteral("PDF 文档"));
  EXPECT_EQ(row[3], QLocale().toString(when, QLocale::ShortFormat));
}

TEST(FileDialogs, CancelledAnswersNothingAndSaveProposesTheName) {
  QTemporaryDir dir;
  QString proposed;
  test::ModalScript script;
  // The steps are used in the order of the calls below: the first cancels the open dialog, the
  // second accepts the save dialog unchanged.
  script
      .then([](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg) return false;
        dlg->reject();
        return true;
      })
      .then([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg) return false;
        proposed = dlg->findChild<QLineEdit*>()->text();
        QMetaObject::invokeMethod(dlg, "accept");
        return true;
      });
  EXPECT_TRUE(open_file_names(nullptr, QStringLiteral("选择文件"), dir.path(), QString()).isEmpty());
  // The folder is fresh and holds no such file, so no overwrite question interrupts the accept.
  EXPECT_EQ(save_file_name(nullptr, QStringLiteral("另存为"), dir.path() + QStringLiteral("/展位图.png")),
            dir.path() + QStringLiteral("/展位图.png"));
  EXPECT_EQ(proposed, QStringLiteral("展位图.png"));
}

}  // namespace
}  // namespace vm
