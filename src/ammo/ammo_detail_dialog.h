#pragma once
// One fact block of the material library: its dimension (correctable), its text and its
// quote, and an AI rewrite of the fact into a sales line for the open customer, with copy
// buttons; copying the line asks whether it went out and records the send.
#include <QDialog>
#include <QString>
#include <atomic>
#include <memory>

#include "ammo/ammo_window_ops.h"
#include "core/config_store.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QThreadPool;

namespace vm {

class AmmoDetailDialog : public QDialog {
  Q_OBJECT
 public:
  // `block` and `customer_info` are copies; a correction is written to the library's own
  // block of that id under the working show of this moment (under the name it has when the
  // correction is made), and changes nothing once the library no longer holds that block.
  // A confirmed send names the block that holds the fact when it is confirmed.
  AmmoDetailDialog(const ojson& block, const ojson& customer_info, QWidget* parent = nullptr, AmmoWindowOps ops = {});
  // Cancels a rewrite that is still running; its result is dropped.
  ~AmmoDetailDialog() override;

  ojson block;
  ojson customer_info;
  AmmoWindowOps ops;
  QString _original_saying;
  bool _is_alive = false;  // false once the dialog has ended (closed, accepted or rejected)
  // The text of a failed rewrite call, set just before its payload is delivered.
  QString _rewrite_failure;

  QComboBox* cmb_dim = nullptr;
  QPlainTextEdit* txt_content = nullptr;
  QLabel* lbl_quote = nullptr;  // only when there is a quote or a figure to check
  QPushButton* btn_copy_raw = nullptr;
  QPlainTextEdit* txt_saying = nullptr;
  QLabel* lbl_saying_failure = nullptr;  // why the last rewrite failed, hidden after a good one
  QLabel* lbl_alternatives = nullptr;  // the answer's alternatives to the line, hidden without any
  QPushButton* btn_toggle_think = nullptr;
  QPlainTextEdit* think_box = nullptr;
  QPushButton* btn_gen = nullptr;
  QPushButton* btn_copy_saying = nullptr;
  QPushButton* btn_close = nullptr;

  void _build_ui();
  void _on_dim_changed(const QString& new_dim);
  void _copy_raw();
  void _copy_saying();
  void _gen_saying();

 public Q_SLOTS:
  void _on_saying_generated(const QString& result);

 Q_SIGNALS:
  // The rewrite: answer + "|||" + reasoning ("|||" alone when the call failed).
  void saying_generated(const QString& result);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int r) override;

 private:
  void end_rewrite();
  struct Rewrite;
  std::shared_ptr<Rewrite> rewrite_;  // the running rewrite's cancel flag
  QString exhibition_;                // the working show when the dialog was opened
  // The title of the material the block was cut from, when the dialog was opened: a cut
  // of that material stored behind the dialog (a redo, a re-upload) gives the fact a new
  // block, which the send then names.
  QString material_title_;
};

// The rewrite requests' own threads. They are kept between requests, so pressing the
// button does not start a thread on the window's thread; the close waits for them.
QThreadPool& ammo_rewrite_pool();

// The fact as the dialog shows it: "<br>" and "<br/>" as line breaks, "</div>" removed.
QString ammo_content_text(const QString& content);

}  // namespace vm
