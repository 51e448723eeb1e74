#pragma once
// The script of an AI answer translated into one of six languages: the language chosen,
// one gateway request as a pooled job (touching no widget, stopped through the gateway's
// cancel token at exit), and the result handed back by a queued invocation by name of
// `_show_translation_result(QString,QString)` on the result receiver (the main window),
// which shows it in a small dialog with a copy button; a failed request reaches
// `_show_translation_failed(QString,QString)` instead, with the failure text, and nothing
// is offered to copy. Nothing is stored.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QPushButton;
class QTextEdit;

namespace vm {

class ChatActionOps;
class ChatWindowOps;

// The six target languages, in their order; the first is preselected.
const QStringList& TRANSLATION_LANGUAGES();

// The request's prompt for a text and a language entry.
QString translation_prompt(const QString& target_lang, const QString& text);
// The answer without white space at both ends, then without the runs of ASCII double
// quotes at both ends, then without those of ASCII apostrophes.
QString clean_translation(const QString& answer);
// The request and its cleaning (blocking; a pooled thread). Throws `GatewayFailure` for a
// failed call, and what the gateway throws.
QString _do_translate(const QString& target_lang, const QString& text, const std::atomic<bool>* cancel);

// The result dialog: title, heading, the text as plain text, the copy button.
class TranslationResultDialog : public QDialog {
  Q_OBJECT
 public:
  TranslationResultDialog(const QString& target_lang, const QString& translated_text, QWidget* parent,
                          std::function<void(const QString&)> toast);
  void do_copy();
  QTextEdit* text_box = nullptr;
  QPushButton* btn_copy = nullptr;

 private:
  QString translated_text_;
  std::function<void(const QString&)> toast_;
};

class Translation : public QObject {
  Q_OBJECT
 public:
  // `receiver` has the slots `_show_translation_result(QString,QString)` and
  // `_show_translation_failed(QString,QString)`.
  Translation(ChatWindowOps& ops, ChatActionOps& actions, QObject* receiver, QObject* parent = nullptr);
  ~Translation() override;

  void _action_translate(const QString& payload);

  // At close: the requests are cancelled and waited for, at most `wait_ms`; no result is
  // delivered afterwards.
  bool shut_down(int wait_ms);

 private:
  // Shared with the jobs: the receiver, cleared under the mutex before it may go.
  struct Guard {
    std::mutex mutex;
    QPointer<QObject> receiver;
    std::atomic<bool> cancel{false};
  };
  static void deliver(const std::shared_ptr<Guard>& guard, const char* slot, const QString& target_lang,
                      const QString& text);

  ChatWindowOps& ops_;
  ChatActionOps& act_;
  std::shared_ptr<Guard> guard_;
  QThreadPool jobs_;
};

}  // namespace vm
