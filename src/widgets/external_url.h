#pragma once
// Where links leave the program: the desktop's default handler (the system browser).
// Tests record the addresses instead.
#include <QUrl>
#include <functional>

namespace vm {

using ExternalUrlOpener = std::function<void(const QUrl&)>;
void set_external_url_opener(ExternalUrlOpener opener);  // nullptr: the desktop
void open_external_url(const QUrl& url);

// Opens an http or https address outside; any other address is refused (false).
bool open_web_url(const QUrl& url);

}  // namespace vm
