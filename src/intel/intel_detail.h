#pragma once
// One intel item as HTML for the intel library and the material window: meta bar,
// the cleaned text in its headed sections, and a link to the source. Values from the
// item are escaped; the link goes only to http or https.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

namespace vm {

// The HTML of the item, or "" when it cannot be read or does not exist.
// `open_external_links` is called with true when a source link is built.
QString _intel_detail_html(const QVariant& intel_id, const std::function<void(bool)>& open_external_links = {});
QString _intel_meta_div(const QVariant& intel_date, const QVariant& pub_date, const QString& source_ex,
                        const QVariant& pushed, const QVariant& pooled, const QVariant& intel_id = QVariant());
// The daily_intel id of the item a radar-analysis conversation was about, else 0.
qint64 _intel_id_for_history(const QList<QVariantList>& rows, const QString& title = QString());
// The first 20 characters of `text` as a `LIKE ? ESCAPE '\\'` prefix pattern, its wildcards
// and escape character taken literally.
QString intel_like_prefix(const QString& text);

// The display text of content and detail with addresses, source labels and VN markers
// removed and every section heading on a line of its own.
QString _intel_display_text(const QString& content, const QString& detail);
// The link target of a source field, or "" for no link.
QString _intel_source_target(const QString& url);

}  // namespace vm
