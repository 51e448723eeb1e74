/*
 * Runs the directory window: the search text and filters become a query, a small thread pool reads
 * the page, and the result is drawn on the GUI thread. Each reload raises a sequence number and
 * asks the read before it to stop; a result whose number is no longer the latest is dropped, so a
 * late answer cannot overwrite a newer one. The list's current row drives the detail side, so code
 * that clears the list or the choice blocks its signals. An ordinary close hides the window, and
 * refresh compares the database file's time and size to decide whether to read again.
 */
#include "public_hub/hub_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/stat.h>

#include <cmath>

#include "public_hub/hub_page.h"
#include "public_hub/hub_tables.h"

namespace vm::hub {
namespace {

// Integer division rounds toward zero, this rounds down: -101 gives -51, not -50. The argument is
// negative when the window is larger than its parent.
int floor_half(int v) { return static_cast<int>(std::floor(v / 2.0)); }

// A QSet has no fixed order; sorting makes the same choice of filters give the same query.
QStringList sorted_list(const QSet<QString>& s) {
  QStringList l(s.begin(), s.end());
  l.sort();
  return l;
}

// The company list. A list that gains the focus without a current row makes its first
// row current; here that would open a company nobody chose (and shows no selection), so
// the list stays without one until the user picks a row.
class CompanyList : public QListWidget {
 protected:
  void focusInEvent(QFocusEvent* e) override {
    if (currentRow() >= 0) return QListWidget::focusInEvent(e);
    // The blocker covers the base class's choice of the first row and its undoing below, so
    // currentRowChanged does not reach _show_detail.
    const QSignalBlocker block(this);
    QListWidget::focusInEvent(e);
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
};

}  // namespace

ThemeMap theme_map(const QList<std::pair<QString, QString>>& entries) {
  ThemeMap m;
  for (const auto& [k, v] : entries) m.append({k, v});
  return m;
}

// ---- the page title

void ClickTitle::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Q_EMIT clicked();
  QLabel::mouseReleaseEvent(e);
}

void ClickTitle::enterEvent(QEnterEvent* e) {
  // The cursor shape doubles as the "can go back" state that _set_back_hint sets, so the title is
  // underlined just when a click leads back to the overview.
  if (cursor().shape() == Qt::PointingHandCursor) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
  }
  QLabel::enterEvent(e);
}

void ClickTitle::leaveEvent(QEvent* e) {
  // The underline goes without a look at the cursor, which may have changed back to the arrow
  // while the pointer was over the title.
  QFont f = font();
  f.setUnderline(false);
  setFont(f);
  QLabel::leaveEvent(e);
}

// ---- the shell

PublicHubWindow::PublicHubWindow(QWidget* parent_ref, const ThemeMap& theme, const QString& logo_file)
    : QDialog(nullptr), _parent_ref(parent_ref), pool_(new QThreadPool) {
  // At most two reads run at once; a further one waits in the pool's queue.
  pool_->setMaxThreadCount(2);
  // The wait captures the pool pointer itself, so it does not go through the window.
  stoppable_ = std::make_unique<StoppableHold>(
      QStringLiteral("PublicHubReads"), [this] { _reload_stop.request_stop(); },
      [pool = pool_](QDeadlineTimer d) { return pool->waitForDone(remaining_ms(d)); });
  for (const char* key : {"provinces", "cities", "industries", "idents", "exports", "shows"})
    _flt.insert(QLatin1String(key), {});
  // The defaults go in first, because the style code below looks its colours up in t.
  for (const auto& [k, v] : DEFAULT_THEME()) t.insert(k, v);
  // The inputs do not exist yet, so this styles the window alone; _build applies the theme again
  // once they do.
  apply_theme(theme, false);
  setWindowTitle(QStringLiteral("📚 公共资源库"));
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  if (parent_ref) {
    if (!logo_file.isEmpty()) setWindowIcon(QIcon(logo_file));
    const int pw = parent_ref->width();
    const int ph = parent_ref->height();
    // 85 percent of the parent, but at least 900 by 600: a parent of 1000 by 600 gives 900 by 600,
    // since 850 and 510 are both too small.
    const int w = std::max(900, static_cast<int>(pw * 0.85));
    const int h = std::max(600, static_cast<int>(ph * 0.85));
    resize(w, h);
    const QRect fg = parent_ref->frameGeometry();
    // Centres the window on its parent. With a parent 800 wide and a window 900 wide, it starts 50
    // to the left of the parent.
    move(fg.x() + floor_half(pw - w), fg.y() + floor_half(ph - h));
  } else {
    resize(1100, 700);
  }
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));
  // _reload reads the search field and writes the count label, so the widgets must be built first.
  _build();
  _reload();
}

PublicHubWindow::~PublicHubWindow() {
  stoppable_.reset();
  _reload_stop.request_stop();
  // The pool is deleted only when idle, because its destructor would block until the running reads
  // end. Otherwise it stays allocated; the reads hold copies of their query and stop token and do
  // not touch the window.
  if (pool_->waitForDone(0)) delete pool_;
}

void PublicHubWindow::_build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);

  auto* search_row = new QHBoxLayout();
  ed_search = new QLineEdit();
  ed_search->setPlaceholderText(QStringLiteral("搜索已清洗的企业…"));
  btn_search = new QPushButton(QStringLiteral("搜索"));
  search_row->addWidget(ed_search, 1);
  search_row->addWidget(btn_search);
  root->addLayout(search_row);

  lbl_count = new QLabel(QString());
  root->addWidget(lbl_count);

  auto* split = new QSplitter(Qt::Horizontal);
  lst = new CompanyList();
  split->addWidget(lst);
  auto* right = new QWidget();
  auto* right_lay = new QVBoxLayout(right);
  right_lay->setContentsMargins(0, 0, 0, 0);
  right_lay->setSpacing(8);
  auto* title_bar = new QHBoxLayout();
  title_bar->setContentsMargins(22, 0, 0, 0);
  lbl_title = new ClickTitle(QStringLiteral("📦 公共资产详情"));
  lbl_title->setObjectName(QStringLiteral("pageTitle"));
  title_bar->addWidget(lbl_title);
  title_bar->addStretch(1);
  right_lay->addLayout(title_bar);
  filter_box = new QWidget();
  filter_box->setObjectName(QStringLiteral("filterPanel"));
  _filter_lay = new QVBoxLayout(filter_box);
  _filter_lay->setContentsMargins(12, 6, 12, 6);
  _filter_lay->setSpacing(6);
  right_lay->addWidget(filter_box);
  scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setStyleSheet(QStringLiteral("background:transparent;"));
  detail = new QWidget();
  detail_lay = new QVBoxLayout(detail);
  detail_lay->setContentsMargins(0, 0, 8, 0);
  detail_lay->setSpacing(12);
  scroll->setWidget(detail);
  right_lay->addWidget(scroll, 1);
  split->addWidget(right);
  split->setSizes({320, 860});
  root->addWidget(split, 1);

  connect(ed_search, &QLineEdit::returnPressed, this, [this] { _reload(); });
  connect(btn_search, &QPushButton::clicked, this, [this] { _reload(); });
  // This fires for changes made by code as well, not just for the user's clicks.
  connect(lst, &QListWidget::currentRowChanged, this, [this](int row) { _show_detail(row); });
  connect(lbl_title, &ClickTitle::clicked, this, [this] { _go_home(); });

  // The empty map changes no colour; the call is there to style the inputs just created.
  apply_theme({}, false);
  _build_filter();
}

bool PublicHubWindow::refresh(bool force) {
  const DbStamp now = _db_stamp();
  // A missing file gives an empty stamp, and two empty stamps are equal, so a file that stays
  // missing causes no reload.
  if (!force && now == _db_sig) return false;
  _db_sig = now;
  _reload();
  return true;
}

DbStamp PublicHubWindow::_db_stamp() {
  struct stat st {};
  if (::stat(QFile::encodeName(hub_db::DB_PATH()).constData(), &st) != 0) return std::nullopt;
  // The time is in nanoseconds, so two writes within one second can differ: 5 s and 7 ns give
  // 5000000007.
  return std::make_pair(qint64(st.st_mtim.tv_sec) * 1000000000LL + qint64(st.st_mtim.tv_nsec), qint64(st.st_size));
}

void PublicHubWindow::closeEvent(QCloseEvent* event) {
  try {
    // An unset property reads as false, so a normal close takes the path below: the window hides
    // and keeps its list and filters.
    if (property("_force_close").toBool()) {
      // The reads end on their own; the main window's close waits for them.
      _reload_stop.request_stop();
      event->accept();
      return;
    }
    hide();
    event->ignore();
  } catch (const std::exception&) {
    event->accept();
  }
}

void PublicHubWindow::keyPressEvent(QKeyEvent* event) {
  // With a company chosen, Escape goes back to the overview; without one it falls through to
  // QDialog, which closes the dialog.
  if (event->key() == Qt::Key_Escape && lst && lst->currentRow() >= 0) {
    _go_home();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- the theme

void PublicHubWindow::apply_theme(const ThemeMap& theme, bool rebuild) {
  bool changed = false;
  for (const auto& [key, value] : theme) {
    // Values that are not strings are skipped and leave the present colour in place.
    if (value.typeId() != QMetaType::QString) continue;
    const QString v = value.toString();
    const auto it = t.constFind(key);
    if (it != t.constEnd() && *it == v) continue;
    t.insert(key, v);
    changed = true;
  }
  setStyleSheet(_window_style());
  if (ed_search) {
    // The three-argument arg fills all places in one pass, so a percent sign inside a value is not
    // taken for a place.
    ed_search->setStyleSheet(
        QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:6px;padding:8px 12px;"
                       "font-size:13px;}")
            .arg(t[QStringLiteral("bubble_ai")], t[QStringLiteral("text_main")], t[QStringLiteral("border")]));
  }
  if (btn_search) {
    btn_search->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:#fff;border:none;border-radius:6px;padding:8px 18px;"
                       "font-size:13px;}")
            .arg(t[QStringLiteral("primary")]));
  }
  if (lbl_count) lbl_count->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(t[QStringLiteral("text_gray")]));
  // Rebuilding the detail is left out when no colour really changed.
  if (rebuild && changed && lst) _show_detail(lst->currentRow());
}

QString PublicHubWindow::_window_style() const {
  // Each entry with its colour keys, filled left to right.
  static const QList<std::pair<const char*, QStringList>> entries = {
      {"QDialog{background:%s;}", {"bg_main"}},
      {"QLabel#pageTitle{font-size:20px;font-weight:700;color:%s;}", {"primary"}},
      {"QLabel#sectionTitle{font-size:15px;font-weight:700;color:%s;border-bottom:2px solid %s;padding-bottom:8px;}",
       {"primary", "primary_light"}},
      {"QLabel#fieldLabel{font-size:12px;color:%s;}", {"text_gray"}},
      {"QLabel#fieldValue{font-size:14px;font-weight:500;color:%s;}", {"text_main"}},
      {"QLabel#muted{font-size:12px;color:%s;}", {"text_gray"}},
      {"QFrame#card{background:%s;border:1px solid %s;border-radius:12px;}", {"bubble_ai", "border"}},
      {"QScrollArea{border:none;background:transparent;}", {}},
      {"QScrollBar:vertical{width:10px;background:transparent;}", {}},
      {"QScrollBar::handle:vertical{background:#D5DAE6;border-radius:5px;min-height:30px;}", {}},
      {"QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}", {}},
      {"QListWidget{background:%s;border:1px solid %s;border-radius:8px;padding:4px;outline:0;}", {"bubble_ai", "border"}},
      {"QListWidget::item{padding:10px 12px;border:none;border-radius:6px;color:%s;}", {"text_main"}},
      {"QListWidget::item:selected{background:%s;color:%s;border:none;border-left:4px solid %s;outline:0;}",
       {"primary_light", "primary", "primary"}},
      {"QWidget#filterPanel{background:transparent;border:none;}QLabel#fLabel{color:%s;font-size:14px;}", {"text_gray"}},
      {"QPushButton#fval{background:transparent;border:none;color:%s;padding:5px 12px;font-size:14px;text-align:left;}",
       {"text_main"}},
      {"QPushButton#fval:hover{background:%s;border-radius:4px;}", {"primary_light"}},
      {"QPushButton#fvalOn{background:%s;border:none;color:%s;border-radius:4px;padding:5px 12px;font-size:14px;"
       "text-align:left;}",
       {"primary_light", "primary"}},
      {"QPushButton#fmore{background:transparent;border:none;color:%s;padding:5px 8px;font-size:14px;}", {"text_gray"}},
  };
  QStringList out;
  for (const auto& [pattern, keys] : entries) {
    QString s = QString::fromUtf8(pattern);
    for (const QString& k : keys) {
      // Each key takes the first "%s" still left, so a pattern needs exactly as many keys as
      // places, in the same order. QFrame#card gets bubble_ai as its background and then border as
      // its line colour.
      const qsizetype at = s.indexOf(QLatin1String("%s"));
      s.replace(at, 2, t.value(k));
    }
    out.append(s);
  }
  return out.join(QLatin1Char('\n'));
}

// ---- the list

void PublicHubWindow::_reload() {
  // The query is a snapshot that is copied into the read, so filters changed later do not affect a
  // read under way.
  hub_db::ListQuery q;
  q.keyword = ed_search->text();
  q.family = _family;
  q.limit = 300;
  q.industry = sorted_list(_flt.value(QStringLiteral("industries")));
  q.provinces = sorted_list(_flt.value(QStringLiteral("provinces")));
  q.cities = sorted_list(_flt.value(QStringLiteral("cities")));
  q.idents = sorted_list(_flt.value(QStringLiteral("idents")));
  q.exports = sorted_list(_flt.value(QStringLiteral("exports")));
  q.shows = sorted_list(_flt.value(QStringLiteral("shows")));
  q.dm_only = _flt_dm;

  const quint64 seq = ++_reload_seq;
  _reload_stop.request_stop();
  // A requested stop cannot be taken back, so the new read needs a new source.
  _reload_stop = std::stop_source();
  const std::stop_token stop = _reload_stop.get_token();
  lbl_count->setText(QStringLiteral("正在读取…"));
  _run<hub_db::HubPage>([q, stop] { return hub_db::load_page(q, stop); }, [this, seq, q, stop](hub_db::HubPage page) {
    if (seq != _reload_seq) return;  // a newer read is on its way
    _rows = std::move(page.rows);
    _row_ok = std::move(page.ok);
    // Zero also stands for "not known yet" here, so the tests below look at page.total as well.
    _total = page.total.value_or(0);
    {
      const QSignalBlocker block(lst);  // clearing the list is no change of the company shown
      lst->clear();
    }
    for (size_t i = 0; i < _rows.size(); ++i) {
      const QString name = hub_db::_display_name(_rows[i]);
      auto* item = new QListWidgetItem(_row_ok[i] ? name : QStringLiteral("⛔ ") + name);
      item->setSizeHint(QSize(0, 42));
      lst->addItem(item);
    }
    if (!page.ready) {
      lbl_count->setText(QStringLiteral("尚未收录"));
      _show_empty();
    } else if (page.total && _total == 0) {
      lbl_count->setText(QStringLiteral("共 0 家"));
      _show_welcome();
    } else {
      if (page.total) {
        _show_count();
      } else {
        // The page is shown without waiting for the number. The count shares the page's stop
        // token, so the next reload stops it too.
        _run<std::optional<qint64>>([q, stop] { return hub_db::load_count(q, stop); },
                                    [this, seq](std::optional<qint64> n) {
                                      // Without a number, or after a newer reload, the label is
                                      // left as it is.
                                      if (seq != _reload_seq || !n) return;
                                      _total = *n;
                                      _show_count();
                                    });
      }
      lst->clearSelection();
      lst->setCurrentRow(-1);
      _show_welcome();
    }
    // Marks the file's present state as shown, so that the next refresh without force reads again
    // only after a change.
    _db_sig = _db_stamp();
    Q_EMIT page_drawn();
  });
}

void PublicHubWindow::_show_count() {
  // With 1200 matches and the page limit of 300 this reads "共 1200 家 · 本页 300 家".
  lbl_count->setText(_total == 0 ? QStringLiteral("共 0 家")
                                 : QStringLiteral("共 %1 家 · 本页 %2 家").arg(_total).arg(_rows.size()));
}

void PublicHubWindow::_read_options() {
  const DbStamp stamp = _db_stamp();
  if (_options_reading == stamp) return;  // already on its way
  _options_reading = stamp;
  const quint64 seq = ++_options_seq;
  _run<hub_db::FilterOptions>([] { return hub_db::filter_options(); }, [this, seq, stamp](hub_db::FilterOptions opt) {
    if (seq != _options_seq) return;
    _options_reading.reset();
    // The stamp dates from before the read, so a file changed meanwhile no longer matches it.
    _opt_sig = stamp;
    // Equal options leave the filter panel's widgets untouched.
    if (opt == _opt) return;
    _opt = std::move(opt);
    _build_filter();
  });
}

// Runs read on a pool thread and hands its result to done on the GUI thread. read must therefore
// keep away from the widgets, while done may use them and the window's members without a lock. The
// watcher is a child of the window and the connection is bound to it, so done does not run once
// the window is gone.
template <class T, class Read, class Done>
void PublicHubWindow::_run(Read read, Done done) {
  ++_pending;
  auto* watcher = new QFutureWatcher<T>(this);
  connect(watcher, &QFutureWatcher<T>::finished, this, [this, watcher, done] {
    // The watcher is still sending its signal here, so its deletion waits for the event loop.
    watcher->deleteLater();
    --_pending;
    done(watcher->result());
  });
  // The future is set after connecting, so that even a read that ends at once is noticed.
  watcher->setFuture(QtConcurrent::run(pool_, read));
}

// Null without a chosen row. The pointer leads into _rows and holds until the next page replaces
// them.
const hub_db::Record* PublicHubWindow::_current() const {
  const int i = lst ? lst->currentRow() : -1;
  if (i < 0 || size_t(i) >= _rows.size()) return nullptr;
  return &_rows[size_t(i)];
}

void PublicHubWindow::_show_welcome() {
  _set_filter_visible(true);
  _clear_detail();
  _set_back_hint(false);
}

void PublicHubWindow::_show_empty() {
  _set_filter_visible(true);
  _clear_detail();
  _set_back_hint(false);
  auto [card, lay] = _card();
  lay->addWidget(_section(QStringLiteral("📚 公共资源库")));
  for (const QString& line : QString::fromUtf8(EMPTY_TIP).split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty()) continue;
    auto* l = new QLabel(line);
    l->setWordWrap(true);
    l->setObjectName(QStringLiteral("muted"));
    lay->addWidget(l);
  }
  detail_lay->addWidget(card);
  // The stretch takes up the free height and keeps the card at the top.
  detail_lay->addStretch(1);
}

void PublicHubWindow::_go_home() {
  // Clears the search text and the family; the choices in the filter panel stay and still narrow
  // the reload.
  if (!ed_search->text().isEmpty()) ed_search->clear();
  _family.clear();
  {
    // Blocked, because the reload below redraws the detail side itself.
    const QSignalBlocker block(lst);
    lst->clearSelection();
    lst->setCurrentRow(-1);
  }
  _reload();
}

void PublicHubWindow::_set_back_hint(bool on) {
  // enterEvent reads this cursor shape back, so the two must use the same one.
  lbl_title->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
  lbl_title->setToolTip(on ? QStringLiteral("回到总览") : QString());
}

}  // namespace vm::hub
