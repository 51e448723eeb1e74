#include "chat/chat_page.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"

namespace vm {
namespace {

const QString BRIDGE_PREFIX = QStringLiteral("__VM__");

const QSet<QString>& known_actions() {
  static const QSet<QString> names = {
      "pick_opponent", "trigger_pill", "show_replay",  "chip_search",    "ignore_intel", "gen_intel",
      "complete_intel", "todo_click",  "copy",         "copy_module",    "save_intel",   "view_image",
      "view_img",       "regenerate",  "translate",    "edit_user",      "delete_user",  "confirm_pick",
      "confirm_manual", "confirm_skip", "respecify",   "deepdig",        "respecify_name"};
  return names;
}

}  // namespace

std::optional<BridgeMessage> parse_bridge_message(const QString& text) {
  if (!text.startsWith(BRIDGE_PREFIX)) return std::nullopt;
  // Split at the first three "__": "", "VM", the action, the payload (which may hold "__").
  const QString rest = text.mid(BRIDGE_PREFIX.size());
  const qsizetype sep = rest.indexOf(QStringLiteral("__"));
  if (sep < 0) return std::nullopt;
  return BridgeMessage{rest.left(sep), rest.mid(sep + 2)};
}

bool is_known_chat_action(const QString& action) { return known_actions().contains(action); }

bool is_inside_working_folder(const QString& local_path) {
  if (local_path.isEmpty()) return false;
  const QString root = QDir::current().canonicalPath();
  const QString target = QFileInfo(local_path).canonicalFilePath();
  if (root.isEmpty() || target.isEmpty()) return false;
  return target.startsWith(root + QLatin1Char('/'));
}

ChatPage::ChatPage(QObject* parent) : QWebEnginePage(parent) {}

bool ChatPage::is_own_document(const QUrl& url) const {
  const QString scheme = url.scheme();
  // setHtml hands its document in as a data URL with the base "about:blank".
  if (scheme == QLatin1String("data")) return true;
  if (url.toString() == QLatin1String("about:blank")) return true;
  return !own_file_.isEmpty() && url == own_file_;
}

bool ChatPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (type == NavigationTypeLinkClicked) {
    if (gesture_check_ && !gesture_check_()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
      open_external_url(url);
    } else if (url.isLocalFile() && is_inside_working_folder(url.toLocalFile())) {
      open_external_url(url);
    }
    return false;
  }
  // No document loads into a frame of the page: it would share the page's console.
  return isMainFrame && is_own_document(url);
}

void ChatPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel /*level*/, const QString& message,
                                        int /*lineNumber*/, const QString& sourceID) {
  if (!message.startsWith(BRIDGE_PREFIX)) return;
  // Only the main frame's document (or a script the program runs in it) reaches the
  // bridge; a srcdoc frame reports "about:srcdoc", another document its own address.
  if (!sourceID.isEmpty() && sourceID != url().toString()) return;
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  if (message == _last_js_msg && now - _last_js_time < 0.5) return;
  _last_js_msg = message;
  _last_js_time = now;
  try {
    const std::optional<BridgeMessage> msg = parse_bridge_message(message);
    if (!msg || !is_known_chat_action(msg->action)) return;
    Q_EMIT action(msg->action, msg->payload);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[JS动作解析失败] ") + error_text(e));
  }
}

}  // namespace vm
