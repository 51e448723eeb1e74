/*
 * Builds the middle of the window as a three-row grid: banner, chat page and input band. The
 * constructor creates the widgets and leaves them in public pointers, which the wiring code reads
 * to connect and update them. The only signal handled here is the restyling of the two answer
 * toggles. Colours are read from the theme once, during construction.
 */
#include "window/centre_column.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "chat/chat_view.h"
#include "core/themes.h"
#include "roleplay/roleplay_html.h"
#include "widgets/multi_line_input.h"
#include "window/window_style.h"

namespace vm {

QString CentreColumn::tactic_waiting_sheet() { return rp_tactic_waiting_sheet(); }

CentreColumn::CentreColumn(QFrame* next_bar, QWidget* parent) : QWidget(parent) {
  const Theme& t = T();
  // A QWidget subclass does not paint its style sheet background by itself; this attribute makes
  // it do so.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("background-color: %1;").arg(t["bg_chat"]));
  auto* cl = new QGridLayout(this);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  cl->setColumnStretch(0, 1);
  // Without a banner row 0 stays empty, and the chat page keeps row 1 either way.
  if (next_bar) cl->addWidget(next_bar, 0, 0);

  chat_area = new ChatView();
  cl->addWidget(chat_area, 1, 0);
  // Row 1 is the only row with stretch, so the chat page takes the spare height while the input
  // band keeps its own.
  cl->setRowStretch(1, 1);

  auto* input_outer = new QFrame();
  input_outer->setStyleSheet(QStringLiteral("background-color: %1;").arg(t["bg_main"]));
  input_outer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* iol = new QHBoxLayout(input_outer);
  iol->setContentsMargins(0, 10, 0, 20);
  iol->setSpacing(0);
  input_box = new QFrame();
  // The id selector limits the rounded background to this frame; a plain QFrame rule would also
  // reach the frames nested in it.
  input_box->setObjectName(QStringLiteral("inputBox"));
  // Matches the column's fixed width, as the outer layout has no side margins. Less 24 px on each
  // side, the composer gets 772 px.
  input_box->setFixedWidth(820);
  input_box->setStyleSheet(
      QStringLiteral("QFrame#inputBox { background-color: %1; border: none; border-radius: 20px; }").arg(t["bg_left"]));
  iol->addWidget(input_box);
  auto* ibl = new QVBoxLayout(input_box);
  ibl->setContentsMargins(24, 16, 24, 16);
  ibl->setSpacing(10);

  pending_frame = new QFrame();
  pending_frame->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
  pending_layout = new QHBoxLayout(pending_frame);
  pending_layout->setContentsMargins(0, 0, 0, 4);
  pending_layout->setSpacing(8);
  // A hidden widget takes no room in the layout, so the composer moves up until the strip is
  // shown.
  pending_frame->hide();
  ibl->addWidget(pending_frame);

  input_area = new MultiLineInput();
  input_area->setStyleSheet(QStringLiteral(
                                "QTextEdit { background: transparent; border: none; font-size: 15px; color: %1; "
                                "padding: 4px 2px; }")
                                .arg(t["text_main"]));
  ibl->addWidget(input_area);

  toolbar = new QHBoxLayout();
  toolbar->setContentsMargins(0, 0, 0, 0);
  toolbar->setSpacing(8);
  // Makes a checkable button in its off look. The look does not follow the checked state by
  // itself; that takes the connection below.
  auto ghost = [](const QString& text) {
    auto* b = new QPushButton(text);
    b->setCheckable(true);
    b->setFixedHeight(28);
    _set_ghost_btn_style(b, false);
    return b;
  };
  btn_think = ghost(QStringLiteral("✦ 深度思考"));
  btn_search = ghost(QStringLiteral("🌐 联网搜索"));
  // btn_roleplay is not in this list, so checking it does not restyle it from here.
  for (QPushButton* b : {btn_think, btn_search})
    connect(b, &QPushButton::toggled, this, [b](bool on) { _set_ghost_btn_style(b, on); });
  btn_roleplay = ghost(QStringLiteral("🎭 模拟对抗"));
  btn_roleplay->hide();
  btn_roleplay_tactic = new QPushButton(QStringLiteral("🎒 等待时机..."));
  btn_roleplay_tactic->setFixedHeight(28);
  btn_roleplay_tactic->setCursor(Qt::PointingHandCursor);
  btn_roleplay_tactic->setStyleSheet(tactic_waiting_sheet());
  // Starts both disabled and hidden, so whoever brings it into use has to enable it as well as
  // show it.
  btn_roleplay_tactic->setEnabled(false);
  btn_roleplay_tactic->hide();
  btn_upload = new QPushButton(QStringLiteral("📎"));
  btn_upload->setFixedSize(28, 28);
  _set_icon_only_style(btn_upload);
  btn_stop = new QPushButton(QStringLiteral("■"));
  // A radius of 15 on a 30 px square gives a circle; change the two together.
  btn_stop->setFixedSize(30, 30);
  btn_stop->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #EF4444; color: white; border: none; border-radius: 15px; font-size: 14px; "
      "font-weight: bold; }\n"
      "QPushButton:hover { background-color: #DC2626; }"));
  // An explicit hide() holds when the parent is shown later, so the stop button stays away until
  // something shows it.
  btn_stop->hide();
  btn_send = new QPushButton(QStringLiteral("↑"));
  btn_send->setFixedSize(30, 30);
  set_send_btn_style(btn_send);
  toolbar->addWidget(btn_think);
  toolbar->addWidget(btn_search);
  toolbar->addWidget(btn_roleplay);
  toolbar->addWidget(btn_roleplay_tactic);
  // The stretch takes the free width and pushes upload, stop and send to the right edge.
  toolbar->addStretch();
  toolbar->addWidget(btn_upload);
  toolbar->addWidget(btn_stop);
  toolbar->addWidget(btn_send);
  // The tool buttons were made without a parent; adding their layout here hands them to input_box,
  // which then owns them.
  ibl->addLayout(toolbar);

  cl->addWidget(input_outer, 2, 0);
  setFixedWidth(820);
}

}  // namespace vm
