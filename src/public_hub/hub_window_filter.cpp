// The directory window's filter panel: province (or the chosen province's breadcrumb and
// its cities), industry family, identity kind, sales market and show region. It keeps no
// state of its own: every change starts the list's read and rebuilds the panel whole from
// the filter state and the filter options last read. The options are read again off the
// GUI thread when the file has changed since they were read, and the panel is built once
// more when they come back changed. The rebuild runs inside a click of one of its
// buttons, so the old widgets leave at once and are deleted by the event loop.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text.h"
#include "public_hub/flow_layout.h"
#include "public_hub/hub_tables.h"
#include "public_hub/hub_window.h"

namespace vm::hub {
namespace {

constexpr int SHOW = 20;  // a folded row shows this many values

// These are the keys of _flt that _clear_filters empties and _has_filter looks at. A new dimension
// has to be added here, or it would survive a full clear and not count as a filter. The decision
// maker switch is a separate flag that both handle by themselves.
const QStringList DIMENSIONS = {QStringLiteral("provinces"), QStringLiteral("cities"), QStringLiteral("industries"),
                                QStringLiteral("idents"),    QStringLiteral("exports"), QStringLiteral("shows")};

// The fixed width makes the values of the different rows start at the same position.
QLabel* row_title(const QString& title) {
  auto* l = new QLabel();
  l->setTextFormat(Qt::PlainText);
  l->setText(title);
  l->setObjectName(QStringLiteral("fLabel"));
  l->setFixedWidth(96);
  l->setAlignment(Qt::AlignRight | Qt::AlignTop);
  return l;
}

// The chosen state is carried by the object name alone, for the style sheet to pick up. It is set
// once and not updated on a click, because a click rebuilds the panel with new buttons.
QPushButton* value_button(const QString& text, bool on, const QString& tip = {}) {
  auto* b = new QPushButton(text);
  b->setObjectName(on ? QStringLiteral("fvalOn") : QStringLiteral("fval"));
  b->setCursor(Qt::PointingHandCursor);
  if (!tip.isEmpty()) b->setToolTip(tip);
  return b;
}

}  // namespace

void PublicHubWindow::_drop_layout(QLayout* lay) {
  while (QLayoutItem* item = lay->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      _take_out(w);
      w->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      _drop_layout(inner);
      // A nested layout is its own layout item, so `inner` and `item` are the same object.
      // Deleting it here and then going on to the delete below would free it twice, hence the
      // `continue`. It is emptied first so that its widgets are released too.
      delete inner;
      continue;
    }
    delete item;
  }
}

void PublicHubWindow::_build_filter() {
  _drop_layout(_filter_lay);
  // The panel does not wait for this read. It is built at once from the options last known, and
  // built again if the read brings something different.
  if (_opt_sig != _db_stamp()) _read_options();
  const hub_db::FilterOptions& opt = _opt;
  const QSet<QString>& chosen_provs = _flt[QStringLiteral("provinces")];
  QStringList sel;
  // Walking the fixed province list instead of the set gives the breadcrumb a stable order, since
  // a QSet has none.
  for (const QString& p : PROVINCES())
    if (chosen_provs.contains(p)) sel.append(p);

  struct Group {
    QString key, title;
    hub_db::Counts pairs;
    std::optional<int> split_at;
  };
  std::vector<Group> groups;
  if (!sel.isEmpty()) {
    _filter_lay->addLayout(_crumb_row(sel));
  } else {
    hub_db::Counts provs;
    // The zero only fills the pair: _filter_row uses the name and ignores the count.
    for (const QString& p : PROVINCES()) provs.push_back({p, 0});
    groups.push_back({QStringLiteral("provinces"), QStringLiteral("省份地区"), provs, 4});
  }
  if (!chosen_provs.isEmpty()) {
    QStringList cities;
    // Gathers the cities of every chosen province, each name once. A province without an entry in
    // the map adds nothing, and if no city is found the row is left out. With a single province
    // its name serves as the row's title.
    for (const QString& p : chosen_provs) {
      for (const QString& c : CITY_MAP().value(p))
        if (!cities.contains(c)) cities.append(c);
    }
    if (!cities.isEmpty())
      _filter_lay->addLayout(_city_row(sel.size() == 1 ? sel.first() : QStringLiteral("城市"), cities));
  }
  // The fixed industries come first, in their own order and whether or not the file has them.
  // Values found only in the file follow after them.
  hub_db::Counts ind_pairs;
  for (const QString& f : IND_ENUM()) ind_pairs.push_back({f, 0});
  for (const auto& pair : opt.industries)
    if (!IND_ENUM().contains(pair.first)) ind_pairs.push_back(pair);
  groups.push_back({QStringLiteral("industries"), QStringLiteral("行业分类"), ind_pairs, std::nullopt});
  groups.push_back({QStringLiteral("idents"), QStringLiteral("企业性质"), opt.idents, std::nullopt});
  groups.push_back({QStringLiteral("exports"), QStringLiteral("销售市场"), opt.exports, std::nullopt});
  groups.push_back({QStringLiteral("shows"), QStringLiteral("参展区域"), opt.shows, std::nullopt});
  for (const Group& g : groups)
    if (!g.pairs.empty()) _filter_lay->addLayout(_filter_row(g.key, g.title, g.pairs, g.split_at));

  if (_has_filter()) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* clear = new QPushButton(QStringLiteral("清空全部条件"));
    clear->setObjectName(QStringLiteral("fmore"));
    clear->setCursor(Qt::PointingHandCursor);
    connect(clear, &QPushButton::clicked, this, [this] { _clear_filters(); });
    row->addWidget(clear);
    _filter_lay->addLayout(row);
  }
}

void PublicHubWindow::_toggle(const QString& key, const QString& val) {
  QSet<QString>& s = _flt[key];
  if (s.contains(val)) {
    s.remove(val);
  } else {
    s.insert(val);
  }
  // A change of province drops the chosen cities, which might belong to a province no longer
  // chosen. `s` must not be used after this line, because the lookup may insert a key and move the
  // entries of _flt.
  if (key == QStringLiteral("provinces")) _flt[QStringLiteral("cities")].clear();
  _after_filter_change();
}

void PublicHubWindow::_clear_key(const QString& key) {
  _flt[key].clear();
  if (key == QStringLiteral("provinces")) _flt[QStringLiteral("cities")].clear();
  _after_filter_change();
}

// A choice made by the user wins over the default, which is unfolded for provinces and industries
// and folded for the rest.
bool PublicHubWindow::_is_open(const QString& key) const {
  const auto it = _open.constFind(key);
  if (it != _open.constEnd()) return *it;
  return key == QStringLiteral("provinces") || key == QStringLiteral("industries");
}

void PublicHubWindow::_toggle_open(const QString& key) {
  // Stores the opposite of the state in effect, so the first click on a row that is unfolded by
  // default records false. Folding does not change what the list matches, so the panel is rebuilt
  // without a new read.
  _open[key] = !_is_open(key);
  _build_filter();
}

void PublicHubWindow::_toggle_dm() {
  _flt_dm = !_flt_dm;
  _after_filter_change();
}

void PublicHubWindow::_clear_dm() {
  if (!_flt_dm) return;
  _flt_dm = false;
  _after_filter_change();
}

void PublicHubWindow::_clear_filters() {
  // The sets are emptied directly instead of through _clear_key, which would start a new read and
  // a rebuild for each dimension.
  for (const QString& k : DIMENSIONS) _flt[k].clear();
  _flt_dm = false;
  _after_filter_change();
}

bool PublicHubWindow::_has_filter() const {
  for (const QString& k : DIMENSIONS)
    if (!_flt.value(k).isEmpty()) return true;
  return _flt_dm;
}

void PublicHubWindow::_after_filter_change() {
  // The read starts first and runs while the panel is built; the list is drawn after both.
  _reload();
  _build_filter();
}

void PublicHubWindow::_set_filter_visible(bool on) {
  if (filter_box) filter_box->setVisible(on);
}

QHBoxLayout* PublicHubWindow::_filter_row(const QString& key, const QString& title, const hub_db::Counts& pairs,
                                          std::optional<int> split_at) {
  auto* row = new QHBoxLayout();
  row->setSpacing(4);
  row->addWidget(row_title(title));
  auto* box = new QWidget();
  FlowLayout* flow = nullptr;
  FlowLayout* flow_rest = nullptr;
  const bool split = split_at && *split_at > 0;
  if (split) {
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // These two layouts are made without a parent, because adding them to `v` gives them one. In
    // the unsplit case both names point to the same layout, so the loop below needs no special
    // case for filling it.
    flow = new FlowLayout(nullptr, 10, 0);
    flow_rest = new FlowLayout(nullptr, 10, 0);
    v->addLayout(flow);
    v->addLayout(flow_rest);
  } else {
    flow = flow_rest = new FlowLayout(box, 10, 0);
  }

  if (key == QStringLiteral("dm")) {
    QPushButton* all = value_button(QStringLiteral("全部"), !_flt_dm);
    connect(all, &QPushButton::clicked, this, [this] { _clear_dm(); });
    row->addWidget(all, 0, Qt::AlignTop);
    QPushButton* has = value_button(QStringLiteral("有决策人"), _flt_dm);
    connect(has, &QPushButton::clicked, this, [this] { _toggle_dm(); });
    flow->addWidget(has);
    row->addWidget(box, 1);
    return row;
  }

  const QSet<QString> chosen = _flt.value(key);
  QPushButton* all = value_button(QStringLiteral("全部"), chosen.isEmpty());
  connect(all, &QPushButton::clicked, this, [this, key] { _clear_key(key); });
  row->addWidget(all, 0, Qt::AlignTop);

  const bool unfolded = _is_open(key);
  QStringList shown;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // A folded row still shows chosen values beyond the limit, so they can be seen and switched
    // off. With 30 values and the 25th chosen, 21 buttons appear.
    if (unfolded || int(i) < SHOW || chosen.contains(pairs[i].first)) shown.append(pairs[i].first);
  }
  for (int i = 0; i < shown.size(); ++i) {
    // Key and value are copied into the handler, as the click comes long after this call has
    // returned. With a split at 4, buttons 0 to 3 go on the first line and the others below.
    const QString val = shown[i];
    QPushButton* b = value_button(val, chosen.contains(val));
    connect(b, &QPushButton::clicked, this, [this, key, val] { _toggle(key, val); });
    (split && i >= *split_at ? flow_rest : flow)->addWidget(b);
  }
  row->addWidget(box, 1);
  // The fold button appears from 21 values on; with 20 or fewer, folding would hide nothing.
  if (pairs.size() > size_t(SHOW)) {
    auto* more = new QPushButton(unfolded ? QStringLiteral("收起 ∧") : QStringLiteral("展开 ∨"));
    more->setObjectName(QStringLiteral("fmore"));
    more->setCursor(Qt::PointingHandCursor);
    connect(more, &QPushButton::clicked, this, [this, key] { _toggle_open(key); });
    row->addWidget(more, 0, Qt::AlignTop);
  }
  return row;
}

QHBoxLayout* PublicHubWindow::_crumb_row(const QStringList& provs) {
  auto* row = new QHBoxLayout();
  row->setSpacing(4);
  row->addWidget(row_title(QStringLiteral("省份地区")));
  const auto separator = [] {
    auto* s = new QLabel(QStringLiteral("›"));
    s->setObjectName(QStringLiteral("muted"));
    return s;
  };
  for (int i = 0; i < provs.size(); ++i) {
    if (i > 0) row->addWidget(separator(), 0, Qt::AlignTop);
    const QString p = provs[i];
    QPushButton* b = value_button(p, true, QStringLiteral("点一下回到省份列表"));
    // The province is already chosen, so toggling it removes it and leaves the others. Once the
    // last one is gone, _build_filter shows the full province row again in place of the
    // breadcrumb.
    connect(b, &QPushButton::clicked, this, [this, p] { _toggle(QStringLiteral("provinces"), p); });
    row->addWidget(b, 0, Qt::AlignTop);
  }
  row->addWidget(separator(), 0, Qt::AlignTop);
  QPushButton* all = value_button(QStringLiteral("全部"), false, QStringLiteral("清掉省份，回到完整省份列表"));
  connect(all, &QPushButton::clicked, this, [this] { _clear_key(QStringLiteral("provinces")); });
  row->addWidget(all, 0, Qt::AlignTop);
  row->addStretch(1);
  return row;
}

QHBoxLayout* PublicHubWindow::_city_row(const QString& title, const QStringList& cities) {
  auto* row = new QHBoxLayout();
  row->setSpacing(4);
  row->addWidget(row_title(title));
  const QSet<QString> chosen = _flt.value(QStringLiteral("cities"));
  QPushButton* all = value_button(QStringLiteral("全部"), chosen.isEmpty());
  connect(all, &QPushButton::clicked, this, [this] { _clear_key(QStringLiteral("cities")); });
  row->addWidget(all, 0, Qt::AlignTop);

  auto* box = new QWidget();
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // Groups the cities by the length of the name shown, with four and more taken together. A
  // two-character city that gets 市 added counts as three.
  QHash<int, QList<std::pair<QString, QString>>> groups;
  for (const QString& c : cities) {
    const QString shown = _disp_city(c);
    groups[int(std::min<qsizetype>(cp_len(shown), 4))].append({shown, c});
  }
  // Each group gets a line of its own, three-character names first, then two, then the longer
  // ones. Within a group the order of `cities` is kept.
  for (int key : {3, 2, 4}) {
    const auto it = groups.constFind(key);
    if (it == groups.constEnd() || it->isEmpty()) continue;
    auto* flow = new FlowLayout(nullptr, 10, 0);
    for (const auto& [shown, c] : *it) {
      QPushButton* b = value_button(shown, chosen.contains(c));
      const QString city = c;
      // The button shows the name with its suffix, but the filter stores the city as it stands in
      // the map.
      connect(b, &QPushButton::clicked, this, [this, city] { _toggle(QStringLiteral("cities"), city); });
      flow->addWidget(b);
    }
    v->addLayout(flow);
  }
  row->addWidget(box, 1);
  return row;
}

QString PublicHubWindow::_disp_city(const QString& c) {
  // This name already carries its ending, so nothing is added. Other names get the suffix listed
  // for them, or 市 when none is listed.
  if (c == QStringLiteral("海南州")) return c;
  const QString suffix = CITY_SUFFIX().value(c);
  return c + (suffix.isEmpty() ? QStringLiteral("市") : suffix);
}

}  // namespace vm::hub
