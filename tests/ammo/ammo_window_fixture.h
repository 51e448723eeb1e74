/*
 * Builds small libraries, opens a material window on them and looks up what its tree shows. A test
 * fills a LibBuilder, passes the result to install and calls open after that, because the window
 * draws the library it finds when it is made. The window is kept in win, which dump, row_of and
 * node_of read, so they need an open window. SetUp fixes the time and installs an empty library;
 * TearDown destroys the window before it takes the library and the clock setting away.
 */
#pragma once
// The material window on a library installed as the process's one library, with today
// fixed by the clock, and a readable dump of its tree.
#include <QDateTime>
#include <QTreeWidget>
#include <memory>

#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "ammo/source_tree.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "support/work_folder.h"

namespace vm::test {

// A library built source by source: each block gets the id "<source>-<n>".
struct LibBuilder {
  ojson lib = {{"exhibitions", ojson::object()}};
  LibBuilder& add(const char* ex, const char* sid, const char* title, const std::vector<ojson>& blocks,
                  ojson fields = ojson::object()) {
    ojson& rec = lib["exhibitions"][ex];
    // A show that is already there keeps its content, so several calls with the same name add
    // sources to it.
    if (!rec.contains("sources")) rec["sources"] = ojson::object();
    if (!rec.contains("blocks")) rec["blocks"] = ojson::object();
    ojson src = {{"title", title}, {"path", std::string("/files/") + title}, {"blocks", ojson::array()}};
    int n = 0;
    for (const ojson& b : blocks) {
      const std::string id = std::string(sid) + "-" + std::to_string(++n);
      src["blocks"].push_back(id);
      rec["blocks"][id] = b;
    }
    // The extra fields come last, so they can replace the title, path or block list set above.
    for (const auto& [k, v] : fields.items()) src[k] = v;
    rec["sources"][sid] = src;
    return *this;
  }
};

inline ojson block(const char* industry, const char* content = "事实", const char* dimension = "买家") {
  return {{"industry", industry}, {"content", content}, {"dimension", dimension}};
}

class AmmoWindowTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 11, 20), QTime(10, 0), Qt::UTC));
    install(ojson::object());
  }
  void TearDown() override {
    win.reset();
    forget_ammo_library();
    _reset_time_offset();
  }
  static void install(const ojson& lib) { install_ammo_library(std::make_shared<const ojson>(lib)); }
  // An earlier window is destroyed only after the new one has been built, since the assignment
  // comes last; a test that must not have both at once resets win first.
  AmmoWindow& open(QWidget* parent = nullptr, AmmoWindowOps ops = {}) {
    win = std::make_unique<AmmoWindow>(parent, std::move(ops));
    return *win;
  }

  // One line per item, indented by depth: a node's text (with "(grey)" and "(folded)"),
  // a row as "- title status".
  QStringList dump() const {
    QStringList out;
    for (QTreeWidgetItem* it : iter_rows(win->list_src)) {
      int depth = 0;
      for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) ++depth;
      const QString pad(depth * 2, QLatin1Char(' '));
      // Only material rows carry an index into _src_paths and _src_status; for the nodes above
      // them this is empty.
      const std::optional<int> idx = row_index(_get(it, Qt::UserRole));
      if (idx) {
        out << pad + QStringLiteral("- ") + win->_src_paths.value(*idx).title + QLatin1Char(' ') +
                   win->_src_status.value(*idx);
      } else {
        QString line = pad + it->text(0);
        if (it->foreground(0).color() == QColor(T()["text_gray"])) line += QStringLiteral(" (grey)");
        if (it->childCount() > 0 && !it->isExpanded()) line += QStringLiteral(" (folded)");
        out << line;
      }
    }
    return out;
  }
  QTreeWidgetItem* row_of(const QString& title) const {
    for (QTreeWidgetItem* it : iter_rows(win->list_src))
      if (row_source_title(*win, it) == title) return it;
    return nullptr;
  }
  QTreeWidgetItem* node_of(const QString& key) const {
    for (QTreeWidgetItem* it : iter_rows(win->list_src))
      if (_get(it, _KEY_ROLE).toString() == key) return it;
    return nullptr;
  }

  std::unique_ptr<AmmoWindow> win;
};

}  // namespace vm::test
