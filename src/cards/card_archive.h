#pragma once
// The archiving stages of a card run, in the run's worker thread: the screenshot check
// against the open customer, and for a new card the field cleaning, the known-person
// append, the full-name assurance and the one-transaction store of the new customer.
// The worker's stage methods forward here; everything is reported through the worker's
// signals and written into its fields.
#include <QString>
#include <optional>
#include <utility>

#include "cards/card_fields.h"
#include "cards/recognition_record.h"
#include "records/customer_dedupe.h"

namespace vm {

class PipelineWorker;

// How the insert transaction ended with an id.
enum class CardStore { Created, Updated, AlreadyStored };

// The negative id of a held card: stable for equal inputs, never 0, fits int.
int pending_build_id_for(const QString& img_path, const QString& company, const QString& name);
// A JSON array of texts, ", " between items, non-ASCII written as itself.
QString candidates_json(const QStringList& names);
// "^\s*\d{1,2}[月./]\d{1,2}日?\s*" off the contact name; the name unchanged when nothing is left.
QString strip_leading_date(const QString& name);

class CardArchive {
 public:
  explicit CardArchive(PipelineWorker& worker) : w_(worker) {}

  // --- the new card
  std::optional<qint64> _handle_new_customer_pipeline(const Recognized& recognized);
  std::optional<qint64> _save_new_customer(const QString& name, const QString& company, const QString& full_name,
                                           const QString& img_path, const QString& chat, const Recognized& recognized,
                                           bool include_extra_chats);
  // The full name to store, or none when the card is held for the user.
  std::optional<QString> _ensure_full_name(const QString& company, const QString& name, const QString& img_path,
                                           const QString& chat, const Recognized& recognized,
                                           const QString& full_name, bool force_confirm = false);
  // The customer's id, or none when the append failed or the run was stopped (reported).
  std::optional<qint64> _handle_existing_person(const SamePerson& same_person, const QString& img_path, const QString& chat,
                                 const Recognized& recognized, const QString& name, const QString& company,
                                 const QString& full_name);

  // --- screenshots on an open customer's page: (customer id, stop the run)
  std::pair<std::optional<qint64>, bool> _check_image_customer_conflict(std::optional<qint64> customer_id,
                                                                        const Recognized& recognized);
  bool _has_name_or_company_diff(const QString& new_name, const QString& new_company) const;
  void _merge_existing_person_data(qint64 customer_id, const SamePerson& same_person, const QString& new_full_name,
                                   const ojson& info_0, const Recognized& recognized);
  void _update_full_name(qint64 customer_id, const QString& new_full_name, const SamePerson& same_person);
  // Asks the window about a person not on file and waits for the answer: "reuse" (a new
  // customer), "append" (to the open customer), "keep" (unanswered: the window took back
  // what was sent) or "cancel".
  QString _ask_user_for_conflict_choice(const QString& new_name, const QString& company_full);

  // What the store of a new card works on, fixed before the transaction.
  struct NewCard {
    QString name, company, full_name, img_path, chat;
    Recognized recognized;
    bool include_extra_chats = true;
    QString now, current_ex, save_industry;
    bool voice_signal = false;
  };
  // The insert transaction: the id with how it ended, or none after a failure (reported).
  std::optional<std::pair<qint64, CardStore>> _insert_to_db(const NewCard& card);

 private:
  void _trigger_manual_confirm(const QString& company, const QString& name, const QString& img_path,
                               const QString& chat, const Recognized& recognized, const QString& full_name,
                               bool force_confirm, const QString& status, const QString& auto_full_name,
                               const QStringList& candidates, const QString& confirm_log);
  PipelineWorker& w_;
  QString merged_new_chat_;  // the lines a card of a stored customer added to it
};

}  // namespace vm
