/*
 * Turns edits in the search box into calls of `_refresh_tree_by_mode`. Each change restarts one
 * single-shot timer, and its timeout or Enter ends in `_do_actual_search`. Both paths strip the
 * text first.
 */
#include "customers/customer_search.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "core/text.h"
#include "core/timings.h"

namespace vm {

CustomerSearch::CustomerSearch(QLineEdit* search_box, QLabel* search_hint, QObject* parent)
    : QObject(parent), search_box_(search_box), search_hint_(search_hint) {}

void CustomerSearch::_on_search_text_changed(const QString& text) {
  const QString query = py_strip(text);
  if (search_hint_) {
    search_hint_->setText(QStringLiteral("⏳ 正在极速检索..."));
    search_hint_->show();
  }
  if (!_search_debounce_timer) {
    _search_debounce_timer = new QTimer(this);
    _search_debounce_timer->setSingleShot(true);
  }
  // At most one search waits: the one for the latest text.
  QObject::disconnect(_search_debounce_timer, &QTimer::timeout, nullptr, nullptr);
  // The query is captured by value, so the timeout searches the text of the last change without
  // reading the box again.
  connect(_search_debounce_timer, &QTimer::timeout, this, [this, query] { _do_actual_search(query); });
  _search_debounce_timer->start(timings().search_debounce);
}

void CustomerSearch::_on_search_return_pressed() {
  // Without the stop, the waiting timeout would rebuild the tree a second time after Enter.
  if (_search_debounce_timer && _search_debounce_timer->isActive()) _search_debounce_timer->stop();
  _do_actual_search(search_box_ ? py_strip(search_box_->text()) : QString());
}

void CustomerSearch::_do_actual_search(const QString& text) {
  if (search_hint_) search_hint_->hide();
  // With no callback set, a search only hides the hint.
  if (_refresh_tree_by_mode) _refresh_tree_by_mode(text);
}

}  // namespace vm
