#pragma once
// Reading a screenshot with both vendors' vision models: the second vendor's fast model
// is asked at once, on the calling thread, and the first vendor's joins on a thread of
// its own when no usable answer came within the head start. The first non-empty answer
// that its vendor ended with "stop" wins; a losing first vendor finishes on its own in
// the background, a losing second vendor is stopped within a few tens of milliseconds.
#include <QString>
#include <chrono>
#include <optional>

#include "core/config_store.h"

namespace vm {

// The winning engine's whole answer, or nothing when no engine answered whole in time.
// `mode` "transcribe" asks the second vendor alone. `key_refused` tells whether every
// engine that was asked refused its key (401). The race ends as soon as every engine it
// started has given up, and at once when the calling thread's cancel flag is set.
std::optional<ojson> _ocr_engines(const ojson& content_list, const QString& mode, bool* key_refused = nullptr);

// Engines still running (losers are stopped when the race is decided and end in the
// background). The program calls this at exit, before the settings go away: every
// engine still running is stopped and waited for with the bound; true when none is left.
bool wait_for_vision_engines(std::chrono::milliseconds bound);
// Tests: engines may run again after wait_for_vision_engines.
void _reset_vision_exit();

// The trimmed answer text of a chat-completion answer; empty for anything unusable.
QString _resp_text(const ojson& answer);
// The finish reason of an answer the vendor ended before it was finished (empty when it
// names none); nothing when its first choice ended with "stop", the one whole answer.
std::optional<QString> _resp_cut(const ojson& answer);

}  // namespace vm
