#pragma once
// The chat page and its bridge: buttons in the page write console messages
// "__VM__<action>__<payload>", which become the `action` signal. Only action names
// the window knows are passed on, and only from the main frame's own document. The page
// shows only its own documents: web and working-folder file links open outside, every
// other navigation (and any load into a frame of the page) is refused.
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <optional>

#include "widgets/external_url.h"

namespace vm {

struct BridgeMessage {
  QString action;
  QString payload;
};

// Splits a console text; nullopt unless it is a bridge message with an action name.
std::optional<BridgeMessage> parse_bridge_message(const QString& text);
// The action names of the window's page-bridge dispatcher.
bool is_known_chat_action(const QString& action);

class ChatPage : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit ChatPage(QObject* parent = nullptr);

  // The file through which a page too large for setHtml is shown; accepted as our own.
  void set_own_file(const QUrl& url) { own_file_ = url; }
  // Tells whether the user has just clicked or typed in the view. A page script can
  // navigate like a link click; only a user's click leaves for the system browser.
  void set_user_gesture_check(std::function<bool()> check) { gesture_check_ = std::move(check); }

 Q_SIGNALS:
  void action(const QString& name, const QString& payload);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override;

 private:
  bool is_own_document(const QUrl& url) const;

  QString _last_js_msg;
  double _last_js_time = 0.0;
  QUrl own_file_;
  std::function<bool()> gesture_check_;
};

// Whether a local file lies inside the working folder (the current folder).
bool is_inside_working_folder(const QString& local_path);

}  // namespace vm
