#pragma once
// The exhibitor roster import: the company names of the column the roster check finds
// them in (with the edition year when the sheet has a year column) replace the current
// exhibition's roster in one transaction, and every new company gets an empty profile.
// A sheet without a company column changes nothing.
#include <QString>
#include <QStringList>

namespace vm {

class SettingsDialog;

struct RosterImportResult {
  QString status;  // "success", "empty" or "error"
  QString msg;
  int companies = 0;
};

// Texts of the company column that name a column, not a company.
const QStringList& ROSTER_HEADER_WORDS();
// Whole cells that title an exhibitor list's company column ("参展企业"); a company whose
// name holds one of them is still a company.
const QStringList& ROSTER_COLUMN_TITLES();
// True when the cell text contains one of the header words, or is one of the column titles
// or of the company header words of every company spreadsheet.
bool roster_header_word(const QString& text);

// Reads, filters and dedupes the names without any lock, then writes under the write
// lock. "empty" and "error" leave the exhibition's earlier roster as it was. Never throws.
RosterImportResult run_roster_import(const QString& file_path);

// The import of the settings dialog's roster row: the file choice, the in-progress label
// and the import on a pooled thread, whose result reaches the dialog while it exists.
void import_exhibitor_roster(SettingsDialog& dialog);
// The same from the chosen file on.
void start_roster_import(SettingsDialog& dialog, const QString& file_path);

}  // namespace vm
