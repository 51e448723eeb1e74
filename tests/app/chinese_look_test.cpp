// Qt's standard texts in Chinese, the button-text cleaner and the tooltip style.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

#include "app/chinese_look.h"
#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Tests the caption cleaner first as a plain function, then as an event filter on the application,
// and after that the whole Chinese look. apply_chinese_look changes the shared qApp: translators,
// the filter, the font and the style sheet. Each test that calls it therefore holds a LookGuard,
// made before the call, which puts the application back when the scope ends. The scroll bar test
// also switches the global theme and restores it in the same way.
TEST(CleanButtonCaption, RemovesMnemonicHints) {
  const std::pair<const char*, const char*> cases[] = {
      {"确定(&O)", "确定"},         {"取消（C）", "取消"},     {"Save ( &S )", "Save"}, {"A(&B)C", "AC"},
      {"(&O)", "(&O)"},             {"(OK)", "(OK)"},          {"关闭(1)", "关闭(1)"},  {"是（&y)", "是"},
      {"(&a)保存(B)", "保存"},      {"  应用  ", "应用"},       {"完成", "完成"},
  };
  // A hint is a single letter in ASCII or full-width brackets, even mixed as in 是（&y), with or
  // without the ampersand, and it is cut wherever it stands. Digits and longer words stay, so
  // 关闭(1) and (OK) are unchanged. If nothing would be left, as for (&O), the caption is kept.
  for (const auto& [in, out] : cases)
    EXPECT_EQ(clean_button_caption(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(BtnTextCleaner, CleansButtonsOfBoxesWhenShownAndNothingElse) {
  _BtnTextCleaner cleaner;
  // A filter on the application object sees the events of every widget in the main thread, so the
  // cleaner itself has to tell box buttons from others such as loose.
  qApp->installEventFilter(&cleaner);
  QMessageBox box;
  QPushButton* ok = box.addButton(QStringLiteral("确定(&O)"), QMessageBox::AcceptRole);
  QPushButton* only = box.addButton(QStringLiteral("(&N)"), QMessageBox::RejectRole);
  QDialogButtonBox bb;
  QPushButton* save = bb.addButton(QStringLiteral("保存（S）"), QDialogButtonBox::AcceptRole);
  QPushButton loose(QStringLiteral("确定(&O)"));
  box.show();
  bb.show();
  loose.show();
  EXPECT_EQ(ok->text(), QStringLiteral("确定"));
  EXPECT_EQ(only->text(), QStringLiteral("(&N)"));
  EXPECT_EQ(save->text(), QStringLiteral("保存"));
  EXPECT_EQ(loose.text(), QStringLiteral("确定(&O)"));  // not a box's button
  ok->setText(QStringLiteral("好(&G)"));              // cleaned at the next show only
  EXPECT_EQ(ok->text(), QStringLiteral("好(&G)"));
  // A box already on screen gets no new show event, so it has to be hidden first for the cleaner
  // to run again.
  box.hide();
  box.show();
  EXPECT_EQ(ok->text(), QStringLiteral("好"));
  qApp->removeEventFilter(&cleaner);
}

// Undoes what apply_chinese_look did to the shared application object.
struct LookGuard {
  ~LookGuard() {
    // findChildren returns a list of its own, so deleting children inside the loop does not
    // disturb the iteration.
    for (QTranslator* t : qApp->findChildren<QTranslator*>(QStringLiteral("_qt_zh_translator"))) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
    // Destroying a cleaner also ends its work as an event filter on the application.
    for (_BtnTextCleaner* c : qApp->findChildren<_BtnTextCleaner*>()) delete c;
    qApp->setStyleSheet(QString());
    QApplication::setFont(font);
    QLocale::setDefault(locale);
  }
  // Read when the guard is built, like the default locale below, so a guard made after
  // apply_chinese_look would save the changed values and restore those.
  QFont font = QApplication::font();
  QLocale locale;
};

TEST(ChineseLook, LoadsQtZhCnFirstThenQtbaseElseNothing) {
  const QString qt_dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  ASSERT_TRUE(QFile::exists(qt_dir + "/qtbase_zh_CN.qm"));
  {
    LookGuard g;
    test::LogCapture log;
    EXPECT_TRUE(apply_chinese_look(*qApp));
    EXPECT_EQ(log.count(QStringLiteral("[中文化] 弹窗标准按钮已切换为中文")), 1);
    EXPECT_EQ(qApp->findChildren<_BtnTextCleaner*>().size(), 1);
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Microsoft YaHei"));
    EXPECT_EQ(QApplication::font().pointSize(), 10);
    EXPECT_EQ(qApp->styleSheet(), tooltip_style_sheet());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  }
  {
    // With only the qtbase file in the folder the call still succeeds and logs the same line.
    QTemporaryDir only_qtbase;
    ASSERT_TRUE(QFile::copy(qt_dir + "/qtbase_zh_CN.qm", only_qtbase.path() + "/qtbase_zh_CN.qm"));
    LookGuard g;
    test::LogCapture log;
    EXPECT_TRUE(apply_chinese_look(*qApp, only_qtbase.path()));
    EXPECT_EQ(log.count(QStringLiteral("[中文化] 弹窗标准按钮已切换为中文")), 1);
  }
  {
    QTemporaryDir empty;
    LookGuard g;
    test::LogCapture log;
    // Without a translation file the call reports false, logs nothing and installs no cleaner.
    EXPECT_FALSE(apply_chinese_look(*qApp, empty.path()));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(qApp->findChildren<_BtnTextCleaner*>().isEmpty());
    EXPECT_EQ(qApp->styleSheet(), tooltip_style_sheet());  // the tooltip style and font still apply
  }
}

TEST(ChineseLook, QtsOwnButtonsAndFileDialogSpeakChinese) {
  LookGuard g;
  ASSERT_TRUE(apply_chinese_look(*qApp));
  // Built after the look is applied, so the standard buttons take their texts from the installed
  // translator.
  QDialogButtonBox bb(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
  EXPECT_EQ(bb.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
  EXPECT_EQ(bb.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

  // The type column of a file dialog: a folder, a PDF and a Word document.
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("报价")));
  for (const char* name : {"a.pdf", "b.docx"}) {
    QFile f(dir.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QFileDialog dlg(nullptr, QStringLiteral("选择文件"), dir.path());
  // A native dialog would not have the QFileSystemModel child that the test reads below.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.show();
  auto* model = dlg.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QModelIndex root = model->index(dir.path());
  // The model reads the folder in a background thread, so the rows arrive only while events are
  // processed. Three are expected: one folder and two files.
  ASSERT_TRUE(test::wait_until([&] { return model->rowCount(root) == 3; }));
  QStringList types;
  // Column 2 of QFileSystemModel is the type; name and size come before it.
  for (int r = 0; r < 3; ++r) types << model->index(r, 2, root).data().toString();
  // Sorting frees the check from the row order and puts the Latin texts before 文件夹.
  types.sort();
  EXPECT_EQ(types, (QStringList{QStringLiteral("PDF 文档"), QStringLiteral("Word 2007 文档"), QStringLiteral("文件夹")}));
}

// A scroll bar that no sheet names: dark in the dark theme, Qt's own in the light ones.
TEST(ChineseLook, TheDarkThemesScrollBarsAreDarkTheLightThemesKeepQtsOwn) {
  // The theme is global, so it is put back even when an assertion leaves the test early.
  struct Restore {
    ~Restore() { pick_theme(QStringLiteral("classic_blue")); }
  } restore;
  for (const QString theme : {"dark", "classic_blue"}) {
    pick_theme(theme);
    // One guard per round clears the style sheet, so the dark rules cannot reach the light round.
    LookGuard g;
    apply_chinese_look(*qApp);
    EXPECT_EQ(qApp->styleSheet().contains(QStringLiteral("QScrollBar")), theme == "dark");
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    bar.resize(12, 200);
    bar.show();
    const QImage img = bar.grab().toImage();
    const QColor handle = img.pixelColor(img.width() / 2, 8);  // the handle stands at the top
    if (theme == "dark") {
      EXPECT_EQ(handle, QColor(T()["border"])) << handle.name().toStdString();
    } else {
      // Qt's own style picks this colour, so the test asks for a light tone and not for an exact
      // value.
      EXPECT_GT(handle.lightness(), 150) << handle.name().toStdString();
    }
  }
}

TEST(ChineseLook, TooltipStyleUsesTheThemeColours) {
  // The test picks no theme itself; these colours belong to the theme that is current when it
  // runs.
  EXPECT_EQ(tooltip_style_sheet(),
            QStringLiteral("QToolTip { background:#F5F7FA; color:#1A1D2E; border:1px solid #E8EAF0; "
                           "padding:6px 10px; font-size:12px; }"));
}

}  // namespace
}  // namespace vm
