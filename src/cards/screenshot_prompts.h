#pragma once
// What the models are told about a screenshot: the vision content list of a mode, the
// reading of a plain transcript answer, the second-stage prompt of the text model, and
// the normalisation of a configured vision model name.
#include <QByteArray>
#include <QString>

#include "ai/vision_model.h"
#include "core/config_store.h"

namespace vm {

// The vision prompts: "transcribe" for later slices of a long image, "fields" otherwise.
QString ocr_fields_prompt();
QString ocr_transcribe_prompt();

// [text part with the mode's prompt, image part with the file's bytes as a JPEG data URL].
// Throws std::runtime_error when the file cannot be read.
ojson _ocr_build_content_list(const QString& single_path, const QString& mode);
// The same list for bytes already read.
ojson ocr_content_list(const QByteArray& image_bytes, const QString& mode);

// A plain transcript answer as a record holding only `chat` (tags as the model wrote them).
ojson _ocr_transcribe_text(const QString& ocr_text);

// The text model's prompt (new-customer or existing-customer version) followed by the text.
QString _ocr_second_stage_prompt(const QString& ocr_text, bool is_new_customer);

}  // namespace vm
