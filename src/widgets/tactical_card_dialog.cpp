/*
 * Lays out a frameless, fixed-size card: a translucent dialog holds one rounded frame, and the
 * frame stacks a header, two coloured boxes, a read-only script and a button row. The close and
 * delay buttons reject at once. The copy button runs `do_copy`, which fills the clipboard, turns
 * the button into a confirmation and accepts after a short wait.
 */
#include "widgets/tactical_card_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/html_escape.h"
#include "core/themes.h"
#include "widgets/elided_label.h"
#include "widgets/guarded_text_edit.h"

namespace vm {

namespace {

// Outside text inside our own markup.

QString copy_button_style(const QString& bg) {
  // Returns a complete rule with its braces closed, so another rule can follow it: the constructor
  // appends a hover rule, while `do_copy` uses the string alone.
  return QStringLiteral("QPushButton { background: ") + bg +
         QStringLiteral("; color: white; border: none; border-radius: 8px; font-size: 14px; font-weight: bold; }");
}

}  // namespace

TacticalCardDialog::TacticalCardDialog(QWidget* parent, const QString& customer_name, const QString& reason,
                                       const QString& tactic, const QString& saying)
    : QDialog(parent), _saying(saying) {
  const Theme& t = T();
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  // The dialog is larger than the frame inside it. Without a translucent background, the margin
  // and the area outside the rounded corners would be painted as an opaque rectangle.
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(540, 460);
  if (parent) {
    const QRect pg = parent->geometry();
    // C++ division truncates toward zero, whereas this rounds down, which matters when the card is
    // larger than the parent. For a parent 501 wide the difference is 501 - 540 = -39, giving
    // -((39 + 1) / 2) = -20 where plain division gives -19. For a parent 800 wide it is 260 / 2 =
    // 130 either way.
    auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    move(pg.x() + floor_div(pg.width() - width(), 2), pg.y() + floor_div(pg.height() - height(), 2));
  }

  card = new QFrame(this);
  // Leaves 10 pixels free on each side (540 - 20 = 520, 460 - 20 = 440). The shadow is drawn in
  // that margin, so the two sizes have to change together.
  card->setGeometry(10, 10, 520, 440);
  // QLabel derives from QFrame, so the first rule would also give every label in the card a border
  // and a background. The second rule takes them away again and must come after the first, because
  // the two selectors weigh the same and the later one wins.
  card->setStyleSheet(QStringLiteral("QFrame { background-color: ") + t["bg_main"] +
                      QStringLiteral("; border: 1px solid ") + t["border"] +
                      QStringLiteral("; border-radius: 16px; }\nQLabel { background: transparent; border: none; }"));
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(25);
  shadow->setColor(QColor(0, 0, 0, 80));
  shadow->setOffset(0, 8);
  card->setGraphicsEffect(shadow);

  auto* lay = new QVBoxLayout(card);
  lay->setContentsMargins(24, 24, 24, 24);
  lay->setSpacing(16);

  auto* header = new QHBoxLayout();
  title = new ElidedLabel(QStringLiteral("🎯 作战目标：") + customer_name);
  // A customer name with markup characters in it is shown literally. The two boxes below are rich
  // text and have to escape their values instead.
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("color: ") + t["text_main"] + QStringLiteral("; font-size: 18px; font-weight: bold;"));
  header->addWidget(title);
  header->addStretch();
  btn_close = new QPushButton(QStringLiteral("×"));
  btn_close->setFixedSize(24, 24);
  btn_close->setCursor(Qt::PointingHandCursor);
  btn_close->setStyleSheet(QStringLiteral("QPushButton { color: ") + t["text_gray"] +
                           QStringLiteral("; background: transparent; border: none; font-size: 22px; }"
                                          " QPushButton:hover { color: ") +
                           t["danger_border"] + QStringLiteral("; }"));
  connect(btn_close, &QPushButton::clicked, this, &QDialog::reject);
  header->addWidget(btn_close);
  lay->addLayout(header);

  // Adds a box to the layout as it makes it, so the order of the calls is the order on the card.
  // `html` is rendered as rich text, so outside text must be escaped before it is passed in, as
  // both calls do.
  auto box = [&](const QString& html, const QString& fg, const QString& bg) {
    auto* l = new QLabel(html);
    l->setTextFormat(Qt::RichText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: ") + fg + QStringLiteral("; font-size: 14px; background: ") + bg +
                     QStringLiteral("; padding: 12px; border-radius: 8px;"));
    lay->addWidget(l);
    return l;
  };
  lbl_reason = box(QStringLiteral("🔥 <b>触发理由：</b>") + escape_html_no_br(reason), t["danger_border"], t["danger_bg"]);
  lbl_tactic = box(QStringLiteral("💡 <b>老舵手战术：</b>") + escape_html_no_br(tactic), t["warn_border"], t["warn_bg"]);

  lbl_saying_title = new QLabel(QStringLiteral("💬 现成话术（已为您生成）："));
  lbl_saying_title->setStyleSheet(QStringLiteral("color: ") + t["text_gray"] +
                                  QStringLiteral("; font-size: 13px; font-weight: bold; margin-top: 4px;"));
  lay->addWidget(lbl_saying_title);

  txt_saying = new GuardedTextEdit();
  txt_saying->setPlainText(saying);
  txt_saying->setReadOnly(true);
  txt_saying->setStyleSheet(QStringLiteral("QTextEdit { background: ") + t["bg_left"] + QStringLiteral("; color: ") +
                            t["text_main"] + QStringLiteral("; border: 1px solid ") + t["border"] +
                            QStringLiteral("; border-radius: 8px; padding: 12px; font-size: 14px; }"));
  lay->addWidget(txt_saying);

  auto* btn_row = new QHBoxLayout();
  btn_row->setSpacing(12);
  btn_delay = new QPushButton(QStringLiteral("⏭ 暂不处理"));
  btn_delay->setFixedHeight(42);
  btn_delay->setCursor(Qt::PointingHandCursor);
  btn_delay->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + t["text_gray"] +
                           QStringLiteral("; border: 1px solid ") + t["border"] +
                           QStringLiteral("; border-radius: 8px; font-size: 14px; font-weight: bold; }"
                                          " QPushButton:hover { background: ") +
                           t["hover"] + QStringLiteral("; color: ") + t["text_main"] + QStringLiteral("; }"));
  connect(btn_delay, &QPushButton::clicked, this, &QDialog::reject);
  // The stretch factors 1 and 2 share the row so that the copy button gets about twice the width
  // of this one.
  btn_row->addWidget(btn_delay, 1);
  btn_copy = new QPushButton(QStringLiteral("📋 复制话术并执行"));
  btn_copy->setFixedHeight(42);
  btn_copy->setCursor(Qt::PointingHandCursor);
  btn_copy->setStyleSheet(copy_button_style(t["primary"]) + QStringLiteral(" QPushButton:hover { background: ") +
                          t["primary_dark"] + QStringLiteral("; }"));
  connect(btn_copy, &QPushButton::clicked, this, &TacticalCardDialog::do_copy);
  btn_row->addWidget(btn_copy, 2);
  lay->addLayout(btn_row);
}

void TacticalCardDialog::do_copy() {
  // Copies the string kept by the constructor rather than the text edit's content, so the
  // clipboard gets exactly what the caller passed.
  QApplication::clipboard()->setText(_saying);
  btn_copy->setText(QStringLiteral("✓ 已复制"));
  // Replaces the whole sheet, hover rule included, so the button keeps its success colour while
  // the pointer still rests on it.
  btn_copy->setStyleSheet(copy_button_style(T()["success_border"]));
  // A second click within the wait copies again; the card still closes once.
  if (_accept_armed) return;
  _accept_armed = true;
  // The 600 ms leave time to see the changed button before the card closes. With `this` as the
  // context, the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(600, this, &QDialog::accept);
}

}  // namespace vm
