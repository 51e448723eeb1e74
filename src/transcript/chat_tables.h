#pragma once
// Word tables of the chat text rules, the registered company-name rules, the
// "found nothing" values and the product-item cleaning. Fixed at load.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace vm {

// Speaker words that mean the customer.
extern const QStringList CHAT_CUST_TAGS;
// Interface captions of the company-data website pasted along with a company page.
extern const QStringList TUNGEE_UI_NOISE;
// Endings of a complete registered company name.
extern const QStringList FULLNAME_SUFFIXES;
// Endings a name must have before a customer is stored under it (wider than the above).
extern const QStringList ARCHIVABLE_SUFFIXES;
// Words by which a customer states an attitude.
extern const QStringList CHAT_ATTITUDE_WORDS;
// Objection word -> objection label, in table order.
extern const std::vector<std::pair<QString, QString>> CHAT_OBJECTION_WORDS;
// Whole values by which the model says it found nothing.
extern const QStringList NOISE_EXACT;
// Fragments that mark a value as empty of content wherever they stand.
extern const QStringList NOISE_SUB;
// Two-character words that are never a person's name.
extern const QStringList NAME_STOP;
// Items that name a service or activity rather than a product.
extern const QStringList NON_PRODUCT_ITEMS;
// Brand names and model numbers inside a product item.
extern const QString ITEM_NOISE_RE;
// Business words at the end of a product item, one or more in a row.
extern const QString ITEM_SUFFIX_RE;

// Openings of the customer's words that a salesperson reports, tried in order.
extern const QStringList QUOTE_PATTERNS;

}  // namespace vm
