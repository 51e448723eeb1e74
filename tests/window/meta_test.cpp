// The signals and slots other code reaches across threads or by name.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "imports/paste_import.h"
#include "window/main_window.h"

namespace vm {
namespace {

TEST(WindowMeta, SignalsAndNamedSlotsAreDeclaredWithTheirArguments) {
  const QMetaObject& w = MainWindow::staticMetaObject;
  EXPECT_GE(DbSetupThread::staticMetaObject.indexOfSignal("schema_done(bool,QString)"), 0);
  EXPECT_GE(DbSetupThread::staticMetaObject.indexOfSignal("setup_done(bool)"), 0);
  for (const char* sig : {"save_intel_success(QString,QString)", "manual_parse_success(int)",
                          "manual_parse_ready(QString)", "db_schema_finished(bool,QString)", "db_setup_finished(bool)"})
    EXPECT_GE(w.indexOfSignal(sig), 0) << sig;
  for (const char* slot : {"show_toast(QString)", "_on_worker_progress(qlonglong,QString)", "_refresh_tree_by_mode()",
                           "_refresh_tree_by_mode(QString)", "sync_exhibition_view(QString)",
                           "_on_silent_schedule_update(bool,QString)", "_show_manual_intel_preview(QString)",
                           "_on_manual_parse_done(int)"})
    EXPECT_GE(w.indexOfSlot(slot), 0) << slot;
  // The translation job reaches the window by name, with exactly two strings.
  EXPECT_GE(w.indexOfSlot("_show_translation_result(QString,QString)"), 0);
  EXPECT_GE(w.indexOfSlot("_show_translation_failed(QString,QString)"), 0);
  // A document's reading reaches it by name with five strings, its size as display text.
  EXPECT_GE(w.indexOfSlot("_on_file_parsed(QString,QString,QString,QString,QString)"), 0);
  // The automatic re-filing's summary reaches it by name with one map.
  EXPECT_GE(w.indexOfSlot("_on_auto_migrate_done(QVariantMap)"), 0);
  // The practice match's opening line, and each reply with exactly three strings.
  EXPECT_GE(w.indexOfSlot("_update_roleplay_opening_ui(QString)"), 0);
  EXPECT_GE(w.indexOfSlot("_update_roleplay_chat_ui(QString,QString,QString)"), 0);
  // The parse of a pasted company page hands its record over by name with one map.
  EXPECT_GE(w.indexOfSlot("_apply_tungee_data(QVariantMap)"), 0);
  EXPECT_GE(PasteImport::staticMetaObject.indexOfSlot("_apply_tungee_data(QVariantMap)"), 0);
  // The tactic card of a reply, and the end of a review request with the match id.
  EXPECT_GE(w.indexOfSlot("_activate_roleplay_tactic(QString)"), 0);
  EXPECT_GE(w.indexOfSlot("_on_replay_ready(int)"), 0);
}

}  // namespace
}  // namespace vm
