#pragma once
// The chat area: one HTML page, rendered whole after a short debounce (set_html) or
// changed in place by scripts (run_js). A whole page handed in before an in-place
// append is dropped instead of being drawn over it (mark_dom_dirty).
#include <QElapsedTimer>
#include <QString>
#include <QWebEngineView>
#include <memory>

class QTimer;

namespace vm {

class ChatPage;

class ChatView : public QWebEngineView {
  Q_OBJECT
 public:
  explicit ChatView(QWidget* parent = nullptr);
  ~ChatView() override;

  void set_html(const QString& html, bool scroll_to_bottom = true);
  void mark_dom_dirty();
  void run_js(const QString& script);
  // A whole page has been handed to the engine and is not in place yet: a script run now
  // acts on the page that is going away.
  bool page_loading() const { return loading_; }
  // The same, or a whole page waits for its turn and no append has made it out of date.
  bool page_coming() const { return loading_ || (!_pending_html.isEmpty() && _dom_rev == _pending_rev); }

  ChatPage* chat_page() const { return page_; }
  // Whether the user pressed a mouse button or a key in the page within the last second.
  bool user_gesture_recent() const;
  // setHtml hands the page to the engine as a percent-encoded data URL, which may not
  // pass 2 MB. Pages whose encoded form is larger than this go through a file in the
  // working folder instead, deleted as soon as the page has loaded (and with the view).
  static constexpr qsizetype kInlinePageLimit = 1536 * 1024;
  // The size of a page's UTF-8 bytes once percent-encoded (what setHtml sends).
  static qsizetype encoded_page_size(const QByteArray& utf8);

 Q_SIGNALS:
  void action(const QString& name, const QString& payload);
  // The last page handed to the engine is the one in place: scripts from now on act on it.
  // The engine's own loadFinished is not enough: a page handed over just as the one before
  // it finishes arrives later with no signal of its own.
  void page_loaded(bool ok);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void _do_actual_set_html();
  void _on_loaded(bool ok);

 private:
  void remove_page_file();
  // Asks the page in place which of our pages it is, until it is the last one handed over.
  void check_page_in_place();
  void page_in_place(bool ok);

  ChatPage* page_ = nullptr;
  QString own_file_path_;  // the file of a large page until it has loaded
  QString _pending_html;
  bool _pending_scroll = true;
  int _pending_rev = 0;
  int _dom_rev = 0;
  QTimer* _html_render_timer = nullptr;
  bool _scroll_on_load = true;
  bool loading_ = false;
  int page_number_ = 0;  // of the last page handed to the engine, written into it
  bool load_ok_ = true;  // what the engine said of its last load
  QTimer* check_timer_ = nullptr;
  QElapsedTimer checking_;  // since the engine said the page had loaded
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the page's answers
  qint64 last_gesture_ms_ = 0;
};

}  // namespace vm
