#pragma once
// The settings dialog's tests: a working folder with the customer database, the settings
// in CONFIG, a recorded link opener and a helper that answers the message boxes.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "core/config_store.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "db/db_test_fixture.h"
#include "db/schema.h"
#include "support/modal_helpers.h"
#include "widgets/external_url.h"
#include "widgets/msg_box.h"

namespace vm::test {

class SettingsTest : public DbTest {
 protected:
  SettingsTest() {
    QDir().mkpath(QStringLiteral("config"));
    init_db();
    set_external_url_opener([this](const QUrl& u) { opened << u.toString(); });
  }
  ~SettingsTest() override { set_external_url_opener(nullptr); }

  qint64 exec(const QString& sql, const DbParams& params = {}) {
    auto c = get_connection();
    DbCursor cur = c->execute(sql, params);
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  qint64 scalar(const QString& sql, const DbParams& params = {}) {
    auto c = get_connection();
    DbCursor cur = c->execute(sql, params);
    const auto row = cur.fetchone();
    return row ? (*row)[0].toLongLong() : 0;
  }
  qint64 add_rule(const QString& rule, const QString& dim, int state) {
    return exec(QStringLiteral("INSERT INTO style_preferences (rule, dimension, is_active) VALUES (?, ?, ?)"), {rule, dim, state});
  }

  // Answers the next message box (Yes/Ok, or No/cancel) and records "title|text".
  void answer_box(ModalScript& script, bool yes = true) {
    script.then([this, yes](QWidget* w) {
      if (auto* box = qobject_cast<MsgBox*>(w)) {
        boxes << box->windowTitle() + QLatin1Char('|') + box->text_lbl->text();
        if (yes) box->btn_ok->click();
        else if (box->btn_cancel) box->btn_cancel->click();
        else box->reject();
        return true;
      }
      if (auto* qbox = qobject_cast<QMessageBox*>(w)) {
        boxes << qbox->windowTitle() + QLatin1Char('|') + qbox->text();
        qbox->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        return true;
      }
      return false;
    });
  }

  QStringList opened;
  QStringList boxes;
};

}  // namespace vm::test
