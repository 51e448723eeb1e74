#pragma once
// An intel item's stored texts made ready for the material window's detail view: the
// statement, detail and source field cleaned into one display text and a source link,
// and that text as HTML with the radar's section titles as headings and the link as a
// button. Headless.
#include <QString>
#include <functional>
#include <utility>

namespace vm {

// (display text, source link). A blank detail with a source field of prose gives the
// first web address in it as the link; otherwise the source field stays as it is.
std::pair<QString, QString> _clean_intel_data(const QString& content_text, const QString& detail_content,
                                              const QString& source_url);
// The HTML of the text. A source link without a scheme gets "http://"; only an http or
// https link gets the link block, and then `open_external_links` is called with true.
QString _format_intel_html(const QString& text, const QString& source_url,
                           const std::function<void(bool)>& open_external_links = {});

}  // namespace vm
