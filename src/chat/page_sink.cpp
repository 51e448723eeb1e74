/*
 * Passes the page operations on to the view it was given, which must outlive the sink; only
 * to_html reaches past it to the web engine page.
 */
#include "chat/page_sink.h"

#include <QWebEnginePage>

#include "chat/chat_view.h"

namespace vm {

void ChatViewSink::run_js(const QString& script) { view_->run_js(script); }
void ChatViewSink::set_html(const QString& html) { view_->set_html(html); }
void ChatViewSink::mark_dom_dirty() { view_->mark_dom_dirty(); }
bool ChatViewSink::page_loading() const { return view_->page_loading(); }
bool ChatViewSink::page_coming() const { return view_->page_coming(); }
void ChatViewSink::to_html(std::function<void(const QString&)> callback) {
  // The HTML arrives after this returns, so the lambda owns the callback.
  view_->page()->toHtml([cb = std::move(callback)](const QString& html) { cb(html); });
}

}  // namespace vm
