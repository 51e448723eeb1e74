#pragma once
// The main block: single-instance guard, load sequence, crash handler, Chinese look,
// consent, edition guide, splash and the deferred main window, then the event loop.
// Planned stops come back as exit codes; main only returns what this returns.
#include <QApplication>

#include "app/startup_hooks.h"

namespace vm {

// The whole program. Exit codes: 0 for a second instance, a refused consent or a
// dismissed guide; 1 for a lost database identity or an uncaught error; else the
// event loop's value.
int run_app(int argc, char** argv, const StartupHooks& hooks);

// Tells of a second start in the program's own message box, in the theme that the
// settings file names (only read: a second start changes no file), else the first theme.
// Needs an application object; returns when the box is closed.
void show_second_instance_box(const QString& settings_file);

// Sets the web view's environment: quiet logging; Chromium's sandbox is switched off
// only when the process runs as root, where it cannot work.
void set_web_view_environment();

// The steps with an application object: look, clock, consent, guide, splash, window
// and the event loop. Throws AppStop for the planned stops.
int run_main_block(QApplication& app, const StartupHooks& hooks);

// Gives up the single-instance lock (an end that gave up on work, just before it ends).
void release_single_instance();

// The consent gate: nothing when consent was given; AppStop{0} when refused.
void ensure_consent();
// The edition choice on a first start: nothing when an edition is set; AppStop{0} when
// the guide is dismissed.
void ensure_edition(const StartupHooks& hooks);

}  // namespace vm
