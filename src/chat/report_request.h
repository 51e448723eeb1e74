#pragma once
// The report request of a finished card or research run: the customer's prompt list with
// the fact constraints, the chat digest, our own identity and the situation card put
// behind the system prompt, the deep-dig activation mark, and every system message
// folded into one front message. Headless; runs on a pooled thread of the prompt jobs,
// reading on that thread's own connection.
#include <QString>

#include "cards/prompt_context.h"
#include "core/config_store.h"

namespace vm {

// The fact-constraint message and its pieces (each piece empty on its own failure).
QString _pipeline_build_facts(qint64 customer_id, bool _is_deep_dig, const QString& mode_to_use);
QString _pipeline_fact_one_sided(qint64 customer_id);
QString _pipeline_fact_ledger(qint64 customer_id);
QString _pipeline_fact_playbook(const QString& mode_to_use);
QString _pipeline_fact_show_line();

// Each inserts its system message at position 1 (or nothing) and never throws.
void _pipeline_inject_chat_digest(ojson& ai_messages, qint64 customer_id);
void _pipeline_inject_identity(ojson& ai_messages, const QString& organizer_name);
void _pipeline_inject_situation_card(ojson& ai_messages, qint64 customer_id, PromptContext& context);

// Sets is_activated for a deep-dug customer; logs its own failure.
void _pipeline_mark_activated(qint64 customer_id, bool _is_deep_dig);
// All system messages folded into one front message; the list itself on a failure.
ojson _merge_system_messages(const ojson& ai_messages);

// What the hand-off hands to the pooled job.
struct ReportRequestInput {
  PromptRequest prompt;      // customer, evidence (after the empty-search guard), prompt mode
  bool is_deep_dig = false;
  QString organizer_name;    // the window's organizer, read when the run ended
};
// Steps 8 to 12 of the hand-off: the list, the four system messages, the activation
// mark and the merge. Errors of the list builder reach the caller.
ojson build_report_request(const ReportRequestInput& in, const CancelFlag& cancel = {});

}  // namespace vm
