#pragma once
// The header words that name a spreadsheet's company column, in the order they are tried:
// one list for every reader of company spreadsheets (the customer import's header
// detection, the exhibitor roster's header rows).
#include <QStringList>

namespace vm {

const QStringList& COMPANY_HEADER_WORDS();

}  // namespace vm
