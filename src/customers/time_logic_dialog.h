#pragma once
// "战术推演分析": the follow-up timing's reasoning, its basis and its date, with a button
// that asks for a message written at that timing.
#include <QDialog>

class QPushButton;
class QTextBrowser;

namespace vm {

class TimeLogicDialog : public QDialog {
  Q_OBJECT
 public:
  // `page_html` is the browser's rich text (time_logic_page_html).
  TimeLogicDialog(QWidget* parent, const QString& page_html);

  // Whether the dialog was closed by "按这个时机写一句".
  bool write_now() const { return write_now_; }

  QTextBrowser* browser = nullptr;
  QPushButton* btn_write = nullptr;
  QPushButton* btn_ok = nullptr;

 private:
  bool write_now_ = false;
};

}  // namespace vm
