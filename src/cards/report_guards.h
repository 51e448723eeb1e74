#pragma once
// The last gate of a full AI report before it is parsed and stored: format repair, empty
// promises reworded, and amounts and company names the evidence does not hold marked
// "【待核实】". The guards repair, reword and annotate; they delete no word.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace vm {

// The three guards in order. Any error drops all their changes: the answer comes back
// exactly as received. `customer_id` does not change the result.
QString apply_report_guards(const QString& answer, const QString& evidence,
                            std::optional<qint64> customer_id = std::nullopt);

// A line that only lists field names gets "：未获取"; unclosed brackets are closed at the
// end of their line. Lines are split at every line boundary and joined with LF; trailing
// white space of each line goes.
QString fix_output_format(const QString& text);
// Promises no fact supports, reworded; the count is the number of table rows that fired.
std::pair<QString, int> fix_promises(const QString& text);

// The marked text and every unsupported claim (amounts first, then company names, in text
// order). At most 6 claims are marked; evidence under 40 characters after normalising
// checks nothing.
std::pair<QString, QStringList> verify_claims(const QString& answer, const QString& evidence);
// True when a claim key is supported by normalised evidence: an amount ("739亿") by the
// same integer part and unit with any decimals, anything else by containment.
bool _claim_in_corpus(const QString& key, const QString& ev);
// The text without white space, brackets, "·", "-", commas, "。", colons, semicolons, "、"
// and "/", for containment tests.
QString _norm4match(const QString& t);

// The gate with its claim step given, so a failing step can be exercised.
using ClaimStep = std::function<std::pair<QString, QStringList>(const QString&, const QString&)>;
QString _apply_report_guards_with(const QString& answer, const QString& evidence, const ClaimStep& claims);

}  // namespace vm
