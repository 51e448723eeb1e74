#pragma once
// The 820 px centre column: the follow-up banner, the chat page and the input band with
// the attachment strip, the composer and the tool row. It builds and lays out its
// widgets and keeps the two toggles' looks in step with their checked state; the window
// wires the rest.
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QPushButton;

namespace vm {

class ChatView;
class MultiLineInput;

class CentreColumn : public QWidget {
  Q_OBJECT
 public:
  // `next_bar` goes into the first row.
  explicit CentreColumn(QFrame* next_bar, QWidget* parent = nullptr);

  // The waiting look of the tactic button.
  static QString tactic_waiting_sheet();

  ChatView* chat_area = nullptr;
  QFrame* input_box = nullptr;
  QFrame* pending_frame = nullptr;
  QHBoxLayout* pending_layout = nullptr;
  MultiLineInput* input_area = nullptr;
  QHBoxLayout* toolbar = nullptr;
  QPushButton* btn_think = nullptr;
  QPushButton* btn_search = nullptr;
  QPushButton* btn_roleplay = nullptr;
  QPushButton* btn_roleplay_tactic = nullptr;
  QPushButton* btn_upload = nullptr;
  QPushButton* btn_stop = nullptr;
  QPushButton* btn_send = nullptr;
};

}  // namespace vm
