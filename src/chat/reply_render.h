#pragma once
// The stored AI answer as one row of the chat page, with its search and thinking panels,
// and the other pieces the chat page shows around AI answers: the company confirmation
// card, the evidence bar and the streaming bubble. Pure functions of their arguments and
// the theme T: no database, no page, no state.
#include <QString>
#include <QStringList>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace vm {

// One message record as the renderer reads it; a null QString counts as empty.
struct AiMessage {
  qint64 msg_id = 0;
  QString content;
  QString thinking;
  QString search_text;
  QString search_source;
  QString created;
  QVariant thinking_time;  // seconds as a number or numeric text; invalid when absent
};

// The row `msg-<id>`: always exactly one root element.
QString _render_ai_msg(const AiMessage& m);

// The collapsible search record, or "" when no search ran.
QString _build_search_panel(const QString& search_text, const QString& search_source);
// The collapsible reasoning, a one-line time note, or "".
QString _build_thinking_panel(const QString& thinking, const QVariant& thinking_time);
// Headings, key-value, action and bullet lines of a body as styled HTML lines.
QString _style_kv_lines(const QString& text);
// A secret-orders, prediction or visual text without wrappers, persona prefix and tags.
QString _clean_module_text(const QString& text);

// A pending confirmation of a customer's company.
struct ConfirmState {
  QString status;  // "AMBIGUOUS" or the not-found status
  QString full_name;
  QStringList candidates;
  QString search_log;
};
// The confirmation card for the state and the customer's contact name and short company
// name (empty when unknown).
QString confirm_card_html(qint64 cid, const ConfirmState& state, const QString& name_hint,
                          const QString& company_hint);
// The evidence bar, or "" without a full name or a confidence.
QString evidence_bar_html(qint64 cid, const QString& full_name, const QString& confidence);

// The answer of a customer as it streams in.
struct StreamRecord {
  QString content;
  QString thinking;
  bool thinking_done = false;
  qsizetype rendered_len = 0;
  double start_ts = 0.0;    // when its writer was asked for, seconds since the epoch
  QString mode{};           // "quick": a one-line answer; else a full report
  QPointer<QObject> writer{};  // the worker that writes it; null while the request is prepared
  quint64 start_job = 0;    // the preparation job that will start its writer (0: none)
  // The intel assistant's answer: the conversation it is written for (0: its question
  // has no stored thread); drawn only while the page is that conversation's.
  std::optional<qint64> intel_thread{};
};
// The streaming state in a full redraw: thinking box and bubble, or "".
QString streaming_html(qint64 cid, const StreamRecord& rec);
// The bubble content that an incremental update writes for the answer so far.
QString stream_bubble_html(const QString& full_content);

// The key signals of a research text (at most three) and their card.
QStringList early_fact_points(const QString& search_text);
QString early_facts_card_html(const QStringList& points);

}  // namespace vm
