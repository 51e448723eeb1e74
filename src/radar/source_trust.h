#pragma once
// Trusted source sites of the radar: an item from one earns 15 points on its score.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "radar/intel_blocks.h"

namespace vm {

// Group ("gov", "media", "industry") -> domains, lower case, in order.
const QList<QPair<QString, QStringList>>& TRUSTED_DOMAINS();

// The host of a web address, lower-cased, without user, port or trailing dot; empty when
// the text is no address.
QString _source_host(const QString& url);

// True when the address's host is a listed domain or lies under one; then the item's
// score is raised by 15, once. `source_url` is the lower-cased address.
bool _check_intel_privileges(const QString& source_url, IntelItem& item);

}  // namespace vm
