#pragma once
// The message list of every AI request about one customer: the system prompt of its mode,
// the facts and rules message, the customer's context and the conversation history with
// its background summary. Two shapes: the short list of a typed line or a banner
// follow-up ("quick", "chat") and the report list (every other mode). The situation card
// that the card hand-off and the intel assistant inject is built here too.
//
// Headless: one PromptContext serves one request on one thread, reading on that thread's
// pooled connection. The window hands in what it holds at the moment of asking (its
// default system prompt and its current customer) and a cancel flag; background work
// (the summary, peer lookups) checks the flag before it asks a model or writes.
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "ammo/ammo_snapshot.h"
#include "cards/peer_profiles.h"
#include "core/config_store.h"
#include "db/db.h"

class QThreadPool;

namespace vm {

// What a caller asks for; the window's values are taken when it asks.
struct PromptRequest {
  QVariant customer_id;  // a whole number; anything else is a customer without a row
  QString search_text;
  QString prompt_mode = QStringLiteral("default");
  QString mode = QStringLiteral("report");
  QString system_prompt;           // the window's default system prompt
  QVariant current_customer_id;    // the customer open in the window; null when none
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The pool of the prompt jobs (lists and summaries); the window waits for it at exit.
QThreadPool& prompt_job_pool();
// Sets the process-wide stop flag that every prompt job checks.
void stop_prompt_jobs();
bool prompt_jobs_stopped();
// Clears the stop flag (tests).
void _reset_prompt_jobs_stop();

class PromptContext {
 public:
  explicit PromptContext(QString system_prompt = {}, QVariant current_customer_id = {}, CancelFlag cancel = {});

  // ---- entry ----
  ojson _build_ai_messages(const QVariant& customer_id, const QString& search_text = {},
                           const QString& prompt_mode = QStringLiteral("default"),
                           const QString& mode = QStringLiteral("report"));
  ojson _build_quick_or_chat_messages(qint64 customer_id, const QString& mode, const QString& search_text);
  ojson _build_report_messages(qint64 customer_id, const QString& mode, const QString& prompt_mode,
                               const QString& search_text);

  // ---- history ----
  void _compress_history_if_needed(qint64 customer_id);
  ojson& _build_history_messages(DbCursor& c, qint64 customer_id, ojson& messages,
                                 const QString& mode = QStringLiteral("report"));

  // ---- resistance, radar, last play ----
  QString _extract_resistance_tag(DbCursor& c, qint64 customer_id);
  QString _get_resistance_context(DbCursor& c, qint64 customer_id);
  QString _get_radar_context(DbCursor& c, qint64 customer_id);
  QString _fetch_unread_radar(DbCursor& c, qint64 customer_id, const QString& current_ex);
  QPair<QString, QString> _query_radar_and_resistance(DbCursor& c, qint64 customer_id);
  QString _build_last_play_context(DbCursor& c, const QVariant& customer_id);

  // ---- situation card ----
  struct SitRow {
    QString status, temperature, digest, last_interaction, exhibition_ids, last_sent;
  };
  struct SitExhibition {
    QString market;
    int days = 0;
    QString phase;
  };
  QString _build_situation_card(qint64 cid);
  std::optional<SitRow> _sit_read_row(qint64 cid);
  SitExhibition _sit_exhibition(const QString& ex_ids);
  static QString _sit_urgency(const QString& phase, int days);
  static QString _sit_objection(const QString& digest);
  static int _sit_silent(const QString& last_int);
  static void _sit_append_extra(QStringList& _lines, const QString& market, const QString& objection,
                                const QString& last_sent, const QString& last_int);
  static void _sit_append_tactic(QStringList& _lines, const QString& status, const QString& temperature,
                                 const QString& objection, int days, bool has_chat);

  // ---- sales material ----
  struct AmmoEntry {
    QString id, dimension, content;
    bool operator==(const AmmoEntry&) const = default;
  };
  struct AmmoBuckets {
    std::vector<AmmoEntry> related_unused, common_unused, common_used, other_unused, related_used;
  };
  QString _build_ammo_context(qint64 customer_id, const QString& product_line);
  QSet<QString> _fetch_used_ids(qint64 customer_id);
  static AmmoBuckets _categorize_ammo(const QSet<QString>& used_ids, const ojson& blocks, const QString& current_ind,
                                      const QString& product_line);
  static std::vector<AmmoEntry> _pick_best_ammo(const AmmoBuckets& buckets, const QHash<QString, int>& _dim_rank,
                                                int _take_n);
  static QString _format_context(const std::vector<AmmoEntry>& all_picked, const QSet<QString>& used_ids,
                                 const QString& _dims_label);
  QString _get_recent_ammo_usage(qint64 customer_id, int limit = 10);
  std::vector<QPair<QString, QString>> _fetch_recent_rows(qint64 customer_id, int limit);
  QString _format_rows(const std::vector<QPair<QString, QString>>& rows);

  // ---- exhibitors and peers ----
  QString _get_exhibitor_insight(DbCursor& c, const QString& company, qint64 customer_id, const QString& full_name);
  static QString _norm_company(const QString& s);
  PeerProfile _query_peer_profile(const QString& company_name, const QString& cust_line = {},
                                  const QString& cust_sub = {}, const QString& cust_main = {});

  // ---- customer context ----
  QString _build_country_archive_context(DbCursor& c, qint64 customer_id);
  QString _build_customer_context(DbCursor& c, qint64 customer_id, const QString& search_text, const QString& name,
                                  const QString& company, const QString& full_name, const QString& product_line,
                                  const QString& product_subline, const QString& status, const QString& note,
                                  const QString& created_at, const QString& last_int);
  QString _build_basic_profile(DbCursor& c, const QString& company, const QString& created_at, qint64 customer_id,
                               const QString& full_name, const QString& last_int, const QString& name,
                               const QString& note, const QString& product_line, const QString& product_subline,
                               const QString& status);
  QPair<QString, QString> _query_offline_note_and_exhibitor(DbCursor& c, qint64 customer_id, const QString& full_name,
                                                            const QString& company);
  QString _get_offline_note(DbCursor& c, qint64 customer_id);
  QString _build_business_and_ammo(qint64 customer_id, const QString& product_line, const QString& search_text);
  QString _build_dynamic_and_rules(DbCursor& c, qint64 customer_id);

  // ---- style and industry facts ----
  QString _get_style_prefix();
  std::vector<QPair<QString, QString>> _fetch_style_rules();
  static QString _assemble_style(const std::vector<QPair<QString, QString>>& rules);
  QString _get_industry_facts_context();
  QString _get_overseas_gate_context();

  const AmmoLibrary& library() const { return library_; }
  bool cancelled() const;

 private:
  QString system_prompt_;
  QVariant current_customer_id_;
  CancelFlag cancel_;
  AmmoLibrary library_;  // taken once per request
};

// The whole list of one request, synchronously on the calling thread (the job's body).
ojson build_prompt_messages(const PromptRequest& request, const CancelFlag& cancel = {});

}  // namespace vm
