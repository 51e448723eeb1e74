#pragma once
// The directory window over a copy of the shipped sample directory, with link opening
// recorded and helpers that wait for the list read and find the panel's buttons.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <memory>

#include "hub_fixture.h"
#include "public_hub/flow_layout.h"
#include "public_hub/hub_window.h"
#include "support/modal_helpers.h"
#include "widgets/external_url.h"

namespace vm::test {

inline QString sample_hub_path() {
  return qEnvironmentVariable("VM_SOURCE_DIR") + QStringLiteral("/resources/public_data_hub/master_data.db");
}

class HubWindowTest : public HubTest {
 public:
  HubWindowTest() {
    copied_ = QFile::copy(sample_hub_path(), path);
    set_external_url_opener([this](const QUrl& u) { opened << u.toString(); });
  }
  ~HubWindowTest() override {
    win.reset();
    set_external_url_opener(nullptr);
  }

  // A new window (no opener unless given), its first list drawn.
  hub::PublicHubWindow& open(QWidget* opener = nullptr, const hub::ThemeMap& theme = {}) {
    EXPECT_TRUE(copied_) << "VM_SOURCE_DIR names the source folder";
    win = std::make_unique<hub::PublicHubWindow>(opener, theme);
    settle();
    return *win;
  }
  // Waits until no list read runs any more.
  void settle() { ASSERT_TRUE(wait_until([this] { return !win->reload_pending(); }, 20000)); }

  QStringList rows() const {
    QStringList out;
    for (int i = 0; i < win->lst->count(); ++i) out << win->lst->item(i)->text();
    return out;
  }
  // The panel's rows, each as its title then the texts of its buttons and labels, in order.
  QList<QStringList> panel() const { return layout_rows(win->_filter_lay); }
  static QList<QStringList> layout_rows(QLayout* lay) {
    QList<QStringList> out;
    for (int i = 0; i < lay->count(); ++i) {
      QStringList texts;
      collect(lay->itemAt(i), texts);
      out << texts;
    }
    return out;
  }
  static void collect(QLayoutItem* item, QStringList& texts) {
    if (QWidget* w = item->widget()) {
      if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
      if (auto* b = qobject_cast<QPushButton*>(w)) texts << b->text();
      if (w->layout()) collect(w->layout(), texts);
      return;
    }
    if (QLayout* l = item->layout()) {
      for (int i = 0; i < l->count(); ++i) collect(l->itemAt(i), texts);
    }
  }
  // Disposes of a row made by a row builder and never placed.
  static void delete_row(QLayout* row) {
    hub::PublicHubWindow::_drop_layout(row);
    delete row;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The panel's button with this text (the first one found), or null.
  QPushButton* button(const QString& text) const {
    for (QPushButton* b : win->filter_box->findChildren<QPushButton*>())
      if (b->text() == text && b->parent()) return b;
    return nullptr;
  }
  // Clicks a panel button and waits for the list read it starts.
  void click(const QString& text) {
    QPushButton* b = button(text);
    ASSERT_NE(b, nullptr) << text.toStdString();
    b->click();
    settle();
  }
  // The texts of the labels of the detail card, in order.
  QStringList page_texts() const {
    QStringList out;
    for (QLabel* l : win->detail->findChildren<QLabel*>()) out << l->text();
    return out;
  }
  QLabel* page_label(const QString& starts) const {
    for (QLabel* l : win->detail->findChildren<QLabel*>())
      if (l->text().startsWith(starts)) return l;
    return nullptr;
  }

  std::unique_ptr<hub::PublicHubWindow> win;
  QStringList opened;

 private:
  bool copied_ = false;
};

}  // namespace vm::test
