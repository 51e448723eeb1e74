#pragma once
// The one way to tell the user about a fatal condition before any window exists:
// the message always goes to standard error, and a message box shows it when a
// display can be had. Tests replace the box with a recorder.
#include <QString>
#include <functional>

namespace vm {

// A fatal condition that library code returns; only main turns it into an exit.
struct FatalError {
  QString title;
  QString text;
  int exit_status = 1;
};

// Writes "title: text" to standard error, then shows an error box with one OK
// button ("确定") when a display is available. Returns when the box is closed.
void show_fatal_message(const QString& title, const QString& text);

// Tests: replaces the message box (standard error is still written); nullptr restores it.
using FatalMessageHandler = std::function<void(const QString& title, const QString& text)>;
void set_fatal_message_handler(FatalMessageHandler handler);

}  // namespace vm
