#pragma once
// The customer search box above the tree: the tree is filtered once typing has paused
// (`search_debounce`), or at once on Enter; the hint under the box says a search is
// pending. The window owns one and forwards its slots here. GUI thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QTimer;

namespace vm {

class CustomerSearch : public QObject {
  Q_OBJECT
 public:
  CustomerSearch(QLineEdit* search_box, QLabel* search_hint, QObject* parent = nullptr);

  // The window's one rebuild of the tree of the current edition.
  std::function<void(const QString& filter_text)> _refresh_tree_by_mode;

  void _on_search_text_changed(const QString& text);
  void _on_search_return_pressed();
  void _do_actual_search(const QString& text);

  // The debounce timer, made on the first change of the text.
  QTimer* debounce_timer() const { return _search_debounce_timer; }

 private:
  QPointer<QLineEdit> search_box_;
  QPointer<QLabel> search_hint_;
  QPointer<QTimer> _search_debounce_timer;
};

}  // namespace vm
