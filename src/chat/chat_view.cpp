#include "chat/chat_view.h"

#include <QChildEvent>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <QWebEngineSettings>

#include "chat/chat_page.h"
#include "core/log.h"
#include "core/themes.h"
#include "platform/app_paths.h"

namespace vm {

ChatView::ChatView(QWidget* parent) : QWebEngineView(parent) {
  page_ = new ChatPage(this);
  connect(page_, &ChatPage::action, this, &ChatView::action);
  setPage(page_);
  page_->setBackgroundColor(QColor(T()["bg_chat"]));
  setContextMenuPolicy(Qt::NoContextMenu);
  QWebEngineSettings* s = settings();
  s->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, true);
  // Pages of our own only: what they show is escaped, and links leave through the page's policy.
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  // A large page is shown from a file of the working folder: it may read no other file.
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  _scroll_on_load = true;
  connect(this, &QWebEngineView::loadFinished, this, &ChatView::_on_loaded);
  // The page's input goes to a child widget made with the first page: watch it for the user's clicks.
  installEventFilter(this);
  page_->set_user_gesture_check([this] { return user_gesture_recent(); });
}

bool ChatView::user_gesture_recent() const {
  return last_gesture_ms_ && QDateTime::currentMSecsSinceEpoch() - last_gesture_ms_ < 1000;
}

bool ChatView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      if (watched == this) {
        if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
          child->installEventFilter(this);
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
      last_gesture_ms_ = QDateTime::currentMSecsSinceEpoch();
      break;
    default:
      break;
  }
  return QWebEngineView::eventFilter(watched, event);
}

void ChatView::set_html(const QString& html, bool scroll_to_bottom) {
  _pending_html = html;
  _pending_scroll = scroll_to_bottom;
  _pending_rev = _dom_rev;
  if (!_html_render_timer) {
    _html_render_timer = new QTimer(this);
    _html_render_timer->setSingleShot(true);
    connect(_html_render_timer, &QTimer::timeout, this, &ChatView::_do_actual_set_html);
  }
  _html_render_timer->start(50);
}

void ChatView::mark_dom_dirty() { ++_dom_rev; }

void ChatView::run_js(const QString& script) { page_->runJavaScript(script); }

void ChatView::_do_actual_set_html() {
  if (_pending_html.isEmpty()) return;
  if (_dom_rev != _pending_rev) {
    log_line(QStringLiteral("[渲染] 丢弃过期整页快照（期间有增量追加）"));
    _pending_html.clear();
    return;
  }
  _scroll_on_load = _pending_scroll;
  // The page says which one it is, so that its arrival can be told from the one before.
  const QString html = _pending_html + QStringLiteral("<script>window.__vmPage=%1;</script>").arg(++page_number_);
  _pending_html.clear();
  const QByteArray bytes = html.toUtf8();
  if (encoded_page_size(bytes) <= kInlinePageLimit) {
    loading_ = true;
    setHtml(html, QUrl(QStringLiteral("about:blank")));
    return;
  }
  // setHtml refuses a data URL over 2 MB: a large page goes through a file of the working folder.
  make_private_dirs(QStringLiteral("data/tmp"));
  const QString path = QDir::current().absoluteFilePath(QStringLiteral("data/tmp/chat_page.html"));
  QSaveFile f(path);
  // The page holds a customer's conversation: the file is the user's alone.
  if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      f.write(bytes) != bytes.size() || !f.commit()) {
    log_line(QStringLiteral("[渲染] 大页面写入失败：") + path);
    return;
  }
  const QUrl url = QUrl::fromLocalFile(path);
  page_->set_own_file(url);
  own_file_path_ = path;
  loading_ = true;
  load(url);
}

qsizetype ChatView::encoded_page_size(const QByteArray& utf8) {
  // Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") becomes "%XX".
  qsizetype n = 0;
  for (const char c : utf8) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    n += plain ? 1 : 3;
  }
  return n;
}

ChatView::~ChatView() {
  *alive_ = false;
  remove_page_file();
}

void ChatView::remove_page_file() {
  if (own_file_path_.isEmpty()) return;
  QFile::remove(own_file_path_);
  own_file_path_.clear();
}

void ChatView::_on_loaded(bool ok) {
  load_ok_ = ok;
  checking_.start();
  check_page_in_place();
}

void ChatView::check_page_in_place() {
  page_->runJavaScript(QStringLiteral("window.__vmPage||0"), [this, alive = alive_](const QVariant& v) {
    if (!*alive || !loading_) return;
    if (v.toInt() == page_number_) return page_in_place(true);
    // A page that never comes is taken as loaded after a while, as the engine said.
    if (checking_.hasExpired(10000)) {
      log_line(QStringLiteral("[渲染] 整页 10 秒未就位，按引擎的加载结果处理"));
      return page_in_place(load_ok_);
    }
    if (!check_timer_) {
      check_timer_ = new QTimer(this);
      check_timer_->setSingleShot(true);
      check_timer_->setInterval(20);
      connect(check_timer_, &QTimer::timeout, this, &ChatView::check_page_in_place);
    }
    if (!check_timer_->isActive()) check_timer_->start();
  });
}

void ChatView::page_in_place(bool ok) {
  if (!loading_) return;
  loading_ = false;
  // The engine holds the page now: the clear-text file of the conversation goes at once.
  remove_page_file();
  if (ok && _scroll_on_load)
    page_->runJavaScript(
        QStringLiteral("window.scrollTo({top: document.documentElement.scrollHeight, behavior: 'auto'});"));
  Q_EMIT page_loaded(ok);
}

}  // namespace vm
