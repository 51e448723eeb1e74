/*
 * Takes a message id to a translated script: the text is read from the database, the user picks a
 * language, and a pool job asks the gateway and posts the cleaned answer, or a failure text, to
 * the receiver. Jobs share only a guard with the `Translation` object, holding the receiver, the
 * cancel flag and the mutex that orders delivery against shutdown. The dialog class shows a
 * finished text and copies it.
 */
#include "chat/translation.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/ai_gateway.h"
#include "chat/action_dispatcher.h"
#include "chat/action_ops.h"
#include "chat/answer_ops.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "widgets/guarded_text_edit.h"

namespace vm {

namespace {

const QString COPY_TEXT = QStringLiteral("📋 一键复制");
const QString FAILED_TEXT = QStringLiteral("翻译失败，请检查网络或 API 余额。");

QString strip_run(QString s, QChar c) {
  // Only the ends are touched, so a `c` inside the text stays. A string made of `c` alone comes
  // out empty: `from` reaches `to`, and the second loop has nothing left to do.
  qsizetype from = 0, to = s.size();
  while (from < to && s[from] == c) ++from;
  while (to > from && s[to - 1] == c) --to;
  return s.mid(from, to - from);
}

}  // namespace

const QStringList& TRANSLATION_LANGUAGES() {
  // Built on the first call and kept, so the returned reference stays valid. A chosen entry goes
  // whole into the prompt and the dialog's title, native name included.
  static const QStringList list = {
      QStringLiteral("英语 (English)"),          QStringLiteral("越南语 (Tiếng Việt)"),
      QStringLiteral("印尼语 (Bahasa Indonesia)"), QStringLiteral("阿拉伯语 (العربية)"),
      QStringLiteral("西班牙语 (Español)"),       QStringLiteral("俄语 (Русский)"),
  };
  return list;
}

QString translation_prompt(const QString& target_lang, const QString& text) {
  // The pieces are joined with `+` and not filled in with `arg`, so a "%1" in the sales text
  // reaches the model unchanged.
  return QStringLiteral("你是顶级的跨国商务谈判专家。请将以下中文销售话术，翻译成【") + target_lang +
         QStringLiteral("】。\n【绝对死律】：\n"
                        "1. 绝对不要生硬的机翻！必须保留原本的逼单语气、江湖气和专业度。\n"
                        "2. 符合当地商务沟通习惯，确保老外客户看了觉得自然、有压迫感但不失礼貌。\n"
                        "3. 只输出翻译后的纯文本结果，不要有任何解释，不要带引号。\n\n"
                        "【中文原话】：\n") +
         text;
}

QString clean_translation(const QString& answer) {
  // The order matters: "'Hi'" loses its double quotes, then its apostrophes, and gives Hi, while
  // '"Hi"' loses only the apostrophes, because the first pass finds no double quote at the ends.
  return strip_run(strip_run(py_strip(answer), QLatin1Char('"')), QLatin1Char('\''));
}

QString _do_translate(const QString& target_lang, const QString& text, const std::atomic<bool>* cancel) {
  const ojson messages = ojson::array({{{"role", "user"}, {"content", to_utf8(translation_prompt(target_lang, text))}}});
  DsCallOptions opt;
  opt.max_tokens = 800;
  opt.temperature = 0.3;
  opt.timeout = 30;
  opt.task_tier = QStringLiteral("simple");
  // The token is read while the request runs, so the pointer must outlive this call; the pool job
  // ensures that by holding the guard.
  opt.cancel = cancel;
  // A failed call is a failed translation, never a translated failure text.
  return clean_translation(_ds_call(messages, opt).answer_or_throw());
}

// ---- the result dialog ----

TranslationResultDialog::TranslationResultDialog(const QString& target_lang, const QString& translated_text,
                                                 QWidget* parent, std::function<void(const QString&)> toast)
    : QDialog(parent), translated_text_(translated_text), toast_(std::move(toast)) {
  const Theme& t = T();
  setWindowTitle(QStringLiteral("🌐 母语级翻译 - ") + target_lang);
  setFixedSize(500, 350);
  // Its edge drawn: over the chat of the same colour the box would run into the page and
  // the page's floating buttons beside it.
  setStyleSheet(QStringLiteral("QDialog { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(t["bg_main"], t["border"]));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  auto* heading = new QLabel(QStringLiteral("已为您转化为 ") + target_lang + QStringLiteral(" 商务话术："));
  heading->setTextFormat(Qt::PlainText);
  heading->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: %1;").arg(t["text_main"]));
  layout->addWidget(heading);
  text_box = new GuardedTextEdit();
  text_box->setAcceptRichText(false);
  text_box->setPlainText(translated_text);
  text_box->setStyleSheet(QStringLiteral("QTextEdit { background-color: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 8px; padding: 12px; font-size: 14px; line-height: 1.6; }")
                              .arg(t["bg_left"], t["text_main"], t["border"]));
  layout->addWidget(text_box);
  auto* row = new QHBoxLayout();
  row->addStretch();
  btn_copy = new QPushButton(COPY_TEXT);
  btn_copy->setFixedSize(100, 36);
  btn_copy->setCursor(Qt::PointingHandCursor);
  btn_copy->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; font-weight: bold; "
                                         "border: none; border-radius: 6px; } "
                                         "QPushButton:hover { background-color: %2; }")
                              .arg(t["primary"], t["primary_dark"]));
  connect(btn_copy, &QPushButton::clicked, this, &TranslationResultDialog::do_copy);
  row->addWidget(btn_copy);
  layout->addLayout(row);
}

void TranslationResultDialog::do_copy() {
  // The clipboard gets the string handed to the constructor, not the current contents of
  // `text_box`.
  QApplication::clipboard()->setText(translated_text_);
  btn_copy->setText(QStringLiteral("✓ 已复制"));
  // Bound to the button: dropped with it when the dialog goes first.
  QPointer<QPushButton> button = btn_copy;
  QTimer::singleShot(1500, btn_copy, [button] {
    if (button) button->setText(COPY_TEXT);
  });
  // The callback may be empty, and calling an empty `std::function` would throw.
  if (toast_) toast_(QStringLiteral("话术已复制，快去发给老外吧！"));
}

// ---- the action ----

Translation::Translation(ChatWindowOps& ops, ChatActionOps& actions, QObject* receiver, QObject* parent)
    : QObject(parent), ops_(ops), act_(actions), guard_(std::make_shared<Guard>()) {
  guard_->receiver = receiver;
  // At most four requests run at once; further ones queue in the pool.
  jobs_.setMaxThreadCount(4);
}

// Cancels without waiting here, but `jobs_` is destroyed next, and a `QThreadPool` blocks in its
// destructor until its jobs are done. Call `shut_down` earlier for a bounded wait.
Translation::~Translation() { shut_down(0); }

void Translation::_action_translate(const QString& payload) {
  const auto id = read_int_payload(payload);
  if (!id) return;
  std::optional<DbRow> row;
  {
    ReadLease lease;
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT content FROM messages WHERE id = ?"), {*id});
    row = c.fetchone();
  }
  if (!row) return;
  const QString text = act_._extract_saying((*row)[0].isNull() ? QString() : (*row)[0].toString());
  if (text.isEmpty()) return;
  const QStringList& langs = TRANSLATION_LANGUAGES();
  const std::optional<QString> entry =
      act_.choose_entry(QStringLiteral("翻译话术"), QStringLiteral("请选择要翻译的目标语言："), langs, langs.first());
  if (!entry) return;
  const QString target_lang = *entry;
  ops_.show_toast(QStringLiteral("🌐 AI 正在将话术翻译为母语级 ") + target_lang + QStringLiteral("..."));
  // The job captures the guard and not `this`, so it touches no member of the object, and the
  // cancel flag lives as long as the job.
  std::shared_ptr<Guard> guard = guard_;
  jobs_.start([guard, target_lang, text] {
    // A failure is told as a failure, never shown as a translation to copy.
    QString failed = FAILED_TEXT;
    // Every exception is caught inside the job, since one leaving a pool thread would end the
    // program. Each handler falls through to the failure delivery; only success returns early.
    try {
      deliver(guard, "_show_translation_result", target_lang, _do_translate(target_lang, text, &guard->cancel));
      return;
    } catch (const GatewayFailure& e) {
      log_line(QStringLiteral("[翻译失败] ") + error_text(e));
      // An answer the vendor cut is no fault of the network or the balance: its text
      // names the cap or the filter.
      if (e.kind == DsFailure::Cut) failed = QStringLiteral("翻译失败：") + error_text(e);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[翻译失败] ") + error_text(e));
    } catch (...) {
      log_line(QStringLiteral("[翻译失败] unknown error"));
    }
    deliver(guard, "_show_translation_failed", target_lang, failed);
  });
}

void Translation::deliver(const std::shared_ptr<Guard>& guard, const char* slot, const QString& target_lang,
                          const QString& text) {
  // The check and the posting share one lock with `shut_down`, so the receiver cannot be cleared
  // between them.
  std::lock_guard<std::mutex> lock(guard->mutex);
  if (guard->cancel.load() || !guard->receiver) return;
  // Queued, so the slot runs in the receiver's thread and the strings are copied into the event.
  // The slot is found by name at run time: renaming it or changing its two `QString` parameters
  // still compiles but breaks delivery.
  QMetaObject::invokeMethod(guard->receiver.data(), slot, Qt::QueuedConnection, Q_ARG(QString, target_lang),
                            Q_ARG(QString, text));
}

bool Translation::shut_down(int wait_ms) {
  {
    std::lock_guard<std::mutex> lock(guard_->mutex);
    // Set before the wait, so that running requests can stop early. The lock is released first,
    // because a job needs it in `deliver` to finish. Calling this twice does no harm.
    guard_->cancel.store(true);
    guard_->receiver.clear();
  }
  // False when jobs are still running after `wait_ms`.
  return jobs_.waitForDone(wait_ms);
}

}  // namespace vm
