#pragma once
// The re-filing's windows: the manual preview with its apply button, and the summary of
// the automatic run with "去未分类看看".
#include <QDialog>
#include <QString>
#include <QVariantMap>
#include <vector>

#include "reclass/mode_reclass.h"

class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace vm {

// The preview text of an analysis: the summary line, the classifiable section, the
// unclassifiable section.
QString reclass_preview_text(const ReclassAnalysis& analysis);
// The items that have a proposal, in the analysis's order.
std::vector<ReclassItem> reclass_classifiable(const ReclassAnalysis& analysis);

class ReclassPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  ReclassPreviewDialog(QWidget* parent, const ReclassAnalysis& analysis);
  QPlainTextEdit* text_box = nullptr;
  QPushButton* btn_cancel = nullptr;
  QPushButton* btn_apply = nullptr;
};

// The summary box of the automatic run (`total`, `applied`, `bad`, `left_alone`, `mode`); its first
// button is "去未分类看看".
struct ReclassSummaryBox {
  QMessageBox* box = nullptr;
  QPushButton* go_unclassified = nullptr;
};
ReclassSummaryBox make_reclass_summary_box(QWidget* parent, const QVariantMap& summary);

}  // namespace vm
