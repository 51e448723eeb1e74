#pragma once
// Storing a card made from a pasted company page: the record handed to the customers'
// single write path, the write itself with its timeline entry, and the company's lead
// file. Headless.
#include <QString>
#include <optional>

#include "core/config_store.h"

namespace vm {

// What the hand-off stores, in the order of the window's `_save_tungee_db`.
struct TungeeSave {
  QString new_full_name;
  QString new_phone;
  QString new_address;
  QString final_pl;
  QString final_subline;
  QString final_role;
  QString current_ex;
  QString save_industry;
  QString legal_person;
  QString key_person;
  QString note_extra;
};

// The contact: the key person, else the legal person, else empty.
QString tungee_contact(const TungeeSave& s);
// The role as stored: empty when it is the contact's own name or holds no job word
// (that case is logged).
QString tungee_checked_role(const QString& final_role, const QString& contact);
// Whether the pasted text carries a chat line (客户： / 对方: followed by a word).
bool tungee_text_has_chat(const QString& raw_text);

// The 13 keys the write path receives. `digest` is the chat digest of the pasted text.
ojson tungee_customer_record(const TungeeSave& s, bool has_chat, const QString& digest);

// One transaction under the write lock on the calling thread's pooled connection: the
// card through the write path, a "建档" (created) or "建档更新" (merged) timeline entry,
// the commit. The customer id (0 when the write path skipped the card), or none when the
// write failed and was rolled back. Never throws.
std::optional<qint64> save_tungee_card(const TungeeSave& s, const QString& raw_text, bool has_chat);

// Leaves a lead file {company, alias: [], industries: {}} for a full name of 4 or more
// characters when none exists; the test and the write hold the file's lock, so a
// snapshot written beside it is never replaced. Never throws.
void _save_to_local_dict(const QString& full_name);

}  // namespace vm
