#pragma once
// Profile fields read from a recognised profile card and from free text.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/config_store.h"

namespace vm {

// A (key, value) pair for the customer's facts ledger.
using Fact = std::pair<QString, QString>;

// Note fragments and facts from the extended fields of a recognised record.
// Anything that is not a mapping counts as an empty one.
std::pair<QStringList, std::vector<Fact>> profile_extras(const ojson& info);

// A report without its script modules (📱, 📞, ⚓, 预判剧本, 📸): what the profile rules
// read. The scripts talk of other people and other deals ("接到一个代理商就回本了").
QString report_without_scripts(const QString& report);

// "代理商", "经销商", "贸易商", "制造商" or empty.
QString infer_customer_type(const QString& text);
// Areas then halls, e.g. "36平、54平｜2号馆", or empty.
QString infer_booth_need(const QString& text);
// "5-8万", "5万", "≤10万" or empty.
QString infer_budget(const QString& text);
// Up to six target countries joined with "、", in table order.
QString extract_target_countries(const QString& text);
// The overseas-trade gaps the text names, joined with "、".
QString extract_overseas_gaps(const QString& text);

}  // namespace vm
