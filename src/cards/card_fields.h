#pragma once
// The card fields of a new card: the recognised records of one run merged into one set
// of fields, and the contact name cleaned until it can title a card (a leading date, a
// trailing job title and the company taken out, length and shape bounded). Pure text
// rules: no database, no settings, no log lines.
#include <QString>
#include <optional>

#include "cards/recognition_record.h"

namespace vm {

struct CardFields {
  QString img_path;   // the first screenshot
  QString name;       // cleaned contact name
  QString company;    // short company name, leading number pair removed
  QString full_name;  // registered company name, or empty
  QString remark;     // always empty
  QString chat;       // the merged transcript
  bool operator==(const CardFields&) const = default;
};

// The cleaned fields; none with `failure` set to the text for the user when there is no
// record or nothing usable is left. Throws for a record that is neither an object nor null.
std::optional<CardFields> _extract_and_clean_fields(const Recognized& recognized, QString* failure = nullptr);

// The merge of every record: (name, company, full name, description, chat).
struct MergedCard {
  QString name, company, full_name, description, chat;
};
MergedCard _merge_recognized_data(const Recognized& recognized);

// Each step of the name cleaning, in the order the extraction applies them.
std::pair<QString, QString> _clean_basic_prefix(const QString& name, const QString& company);
QString _purify_name(const QString& name);
QString _extract_full_name_regex(const QString& description);
QString _remove_company_from_name(const QString& name, const QString& company, const QString& full_name);
QString _format_final_name(const QString& name);

}  // namespace vm
