#pragma once
// One material's text cut into quotable fact blocks by one chat-completion request, and
// the material attributed to an exhibition: the model's pick when it is a candidate, else
// the fixed rules, else a new show the model named when it reads like one.
//
// Runs on the reader's thread; reads the settings and dictionaries afresh on every call
// and writes nothing shared. The attribution travels with the result, so it belongs to
// this one job and never to the next material.
#include <QString>
#include <QStringList>
#include <optional>

#include "ai/ai_http.h"
#include "ammo/ammo_resolve.h"
#include "core/config_store.h"

namespace vm {

inline constexpr qsizetype DECOMPOSE_PROMPT_CHARS = 25000;

struct Decomposition {
  // Fact blocks in the answer's order: {content, dimension, product_line, industry,
  // quote, need_check}. Empty: the decomposition failed or found nothing.
  ojson blocks = ojson::array();
  QString exhibition;
  // How the exhibition was found ({name, confidence, evidence}); set for every answer that
  // parsed as an object, none otherwise.
  std::optional<Resolution> resolution;
  // Why there are no blocks when the call or the reading of its answer failed: the
  // gateway's failure text, or what the answer lacked. Empty otherwise.
  QString failure;
};

// The non-empty entries of a list setting, as text; a missing or empty value gives none,
// another value that is no list fails.
QStringList ammo_setting_list(const char* key);

// The request's one user message for a material.
QString _decompose_prompt(const QString& text);
// The model's answer read into blocks and an exhibition; `text` is the whole material,
// which the rules of attribution read. Never throws.
Decomposition _read_decomposition(const QString& answer, const QString& text);
// Prompt, request (4000 tokens, temperature 0.3, 60 s, `cancel`) and answer. An error
// before the answer arrives (settings of an unexpected kind) reaches the caller.
Decomposition _decompose_to_blocks(const QString& text, const CancelToken* cancel = nullptr);

}  // namespace vm
