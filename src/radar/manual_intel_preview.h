#pragma once
// The check between the AI's cut of a pasted article and the database: one card with a
// ticked box per item; "入库并分发" hands the ticked items on, "全部丢弃" (or the close
// button) keeps nothing.
#include <QDialog>
#include <QList>
#include <QPair>

#include "core/config_store.h"

class QCheckBox;

namespace vm {

class ManualIntelPreview : public QDialog {
  Q_OBJECT
 public:
  // `items`: an array of item objects, shown in order.
  ManualIntelPreview(const ojson& items, QWidget* parent);

  // The ticked items in card order, as they came in.
  ojson selection() const;
  // The save button: a warning while nothing is ticked, else the dialog is accepted.
  void do_save();

  QList<QPair<QCheckBox*, ojson>> checkboxes;
};

}  // namespace vm
