// The signals other code connects to across threads or by name.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "widgets/attachment_thumb.h"
#include "widgets/history_item_widget.h"
#include "widgets/multi_line_input.h"
#include "widgets/save_image_worker.h"
#include "widgets/schedule_card_widget.h"

namespace vm {
namespace {

// Looks up signals by their text signature in each class's meta-object, so that a renamed signal
// or a changed argument fails here and not at a string-based connect, which Qt only checks at run
// time.
TEST(WidgetsMeta, SignalsAreDeclaredWithTheirArguments) {
  const std::pair<const QMetaObject*, const char*> signals_[] = {
      {&_SaveImageWorker::staticMetaObject, "done(QString,bool)"},
      {&MultiLineInput::staticMetaObject, "image_pasted(QImage)"},
      {&MultiLineInput::staticMetaObject, "send_requested()"},
      {&AttachmentThumb::staticMetaObject, "remove_requested()"},
      {&HistoryItemWidget::staticMetaObject, "clicked(int)"},
      {&HistoryItemWidget::staticMetaObject, "menu_requested(int,QPoint)"},
      {&ScheduleCardWidget::staticMetaObject, "status_changed(QString,bool)"},
      {&ScheduleCardWidget::staticMetaObject, "data_edited(QString,QString,QString)"},
      {&ScheduleCardWidget::staticMetaObject, "deleted(QString)"},
  };
  // indexOfSignal() gives -1 unless the signature matches exactly. It must be in normalized form:
  // no spaces, and a `const QString&` written as QString.
  for (const auto& [meta, sig] : signals_) EXPECT_GE(meta->indexOfSignal(sig), 0) << sig;
}

}  // namespace
}  // namespace vm
