#pragma once
// What a new card stores of the record its screenshots gave, whichever road files it: the
// card run itself, or the user's answer on the card's confirmation card. The write path's
// payload, the profile fields written onto the row it inserted (phone, status, the note
// of position and contacts, the product line) and the facts recorded once that is
// committed: one builder, so a card filed by hand keeps what the card read.
#include <QString>
#include <vector>

#include "core/config_store.h"
#include "db/db.h"
#include "records/profile_infer.h"

namespace vm {

struct NewCardInput {
  QString name, company, full_name, img_path, chat;
  ojson first_record;  // the record of the card's first picture
  QString current_ex, industry;
  bool voice_signal = false;  // the chat shows a voice, picture or video of the customer's
};

struct NewCardProfile {
  ojson payload;          // upsert_customer's input
  QString company_value;  // the company as stored: the card's own when it reads as one, else its full name
  QString digest;
  QString phone, status, note, product_line, product_subline;
  std::vector<Fact> extra_facts;
};

// The digest a card's conversation gives (the voice rule only where `voice_signal` is set).
QString card_digest(const QString& chat, const QString& product_hint, bool voice_signal);

// Built before the write lock is taken: the product classification may ask the AI service.
NewCardProfile new_card_profile(const NewCardInput& card);
// The profile fields onto the customer just inserted, in the caller's transaction; a phone
// that the chat shows as the salesperson's own is dropped (`p.phone` keeps what was stored).
// A failure is logged and leaves the row as the write path made it.
void store_new_card_profile(DbCursor& cur, qint64 cid, NewCardProfile& p, const QString& chat);
// After the commit: the phone, the products and the card's other facts, and the
// cooperation event of a customer tagged as one. Failures are logged.
void record_new_card_facts(qint64 cid, const NewCardProfile& p);

}  // namespace vm
