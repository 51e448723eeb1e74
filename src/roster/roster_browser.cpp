/*
 * Lists one show's roster in a modal dialog and passes company names from it to the process's
 * lookup queue. The constructor reads the rows, builds the widgets and fills the tree; from then
 * on the tree's text is the only copy of the rows, and the filter, the selection and the detail
 * view work from it. A batch disables its button and starts a timer, whose ticks show the queue's
 * length until it is empty and then reload the tree. Nearly every query asks show_name() anew, so
 * a rename during the browser's life is followed. A deletion closes the browser and asks the
 * settings dialog to show the roster again.
 */
#include "roster/roster_browser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/ui_safe.h"
#include "core/working_context.h"
#include "customers/exhibition_rename.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "roster/exhibitor_profile.h"
#include "roster/peer_queue.h"
#include "roster/roster_import.h"
#include "settings/settings_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/msg_box.h"
#include "widgets/wrapped_label.h"

namespace vm {

namespace {

// Shared by the constructor and _tick(), which puts it back after a batch. Its 20 is the number
// the batch button passes to _start_batch(), so the two change together.
const QString BATCH_TEXT = QStringLiteral("批量查询 20 家");

QString c(const char* key) { return T()[QLatin1String(key)]; }

// Reads on the GUI thread's pooled connection, closed afterwards.
std::vector<QVariantList> read(const QString& sql, const DbParams& params) {
  ReadLease lease;
  std::vector<QVariantList> out;
  // Copied into plain values, so the result can be used after the lease has ended, also across the
  // modal questions that follow some reads.
  for (const auto& row : lease->execute(sql, params).fetchall()) out.push_back(row.values());
  return out;
}

bool ask(QWidget* parent, const QString& title, const QString& text) {
  // No is the default button: a stray Enter neither starts lookups nor deletes a company.
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

QLabel* plain(const QString& text, const QString& style) {
  auto* l = new QLabel(text);
  // Without this a QLabel guesses the format, and text that looks like markup would be rendered
  // instead of shown.
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(style);
  return l;
}

}  // namespace

RosterBrowser::RosterBrowser(SettingsDialog& settings) : QDialog(&settings), settings_(&settings) {
  // Set before read_rows(), which gets the show's name from it through show_name().
  _ex = current_show();
  // Read before the first widget is built, so a failing read leaves the constructor at once and no
  // half-built window is shown.
  const std::vector<RosterRow7> rows = read_rows();

  setWindowTitle(QStringLiteral("展商名单 · ") + (_ex.isEmpty() ? QStringLiteral("未选展会") : _ex));
  resize(820, 600);
  setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c("bg_main")));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(16, 16, 16, 16);
  lay->setSpacing(10);

  head = new ElidedLabel();  // the show's name is the user's own
  head->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c("text_gray")));
  lay->addWidget(head);
  QLabel* ctx = plain(QStringLiteral("这里看的是参展商自己的资料（跟客户树无关）：主营、规模、往届参展、出海。同行关系在出话术时按当前客户单独判定。"),
                      QStringLiteral("color: %1; font-size: 11px;").arg(c("text_light")));
  ctx->setWordWrap(true);
  lay->addWidget(ctx);

  search = new QLineEdit;
  search->setPlaceholderText(QStringLiteral("搜索公司名或主营…"));
  search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
                                       "padding: 6px 10px; font-size: 13px; }")
                            .arg(c("bg_main"), c("text_main"), c("border")));
  lay->addWidget(search);

  tree = new QTreeWidget;
  tree->setColumnCount(3);
  tree->setHeaderLabels({QStringLiteral("公司名称"), QStringLiteral("届数"), QStringLiteral("主营产品（联网查证）")});
  tree->setColumnWidth(0, 360);
  tree->setColumnWidth(1, 70);
  tree->setColumnWidth(2, 340);
  tree->setRootIsDecorated(false);
  tree->setAlternatingRowColors(true);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The values are matched by number, not by their place in the text: %3 (the border) and %6 (the
  // header and alternate rows) are each used twice but passed once. A new colour goes at the end
  // as %8, otherwise the later ones shift.
  tree->setStyleSheet(
      QStringLiteral("QTreeWidget { background: %1; alternate-background-color: %6; color: %2; border: 1px solid %3; "
                     "border-radius: 8px; font-size: 13px; }"
                     "QTreeWidget::item { padding: 5px 4px; }"
                     "QTreeWidget::item:selected { background: %4; color: %5; }"
                     "QHeaderView::section { background: %6; color: %7; border: none; border-bottom: 1px solid %3; "
                     "padding: 6px 4px; font-size: 12px; }")
          .arg(c("bg_main"), c("text_main"), c("border"), c("primary_light"), c("primary_dark"), c("bg_left"),
               c("text_gray")));
  lay->addWidget(tree, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  btn_batch = new QPushButton(BATCH_TEXT);
  btn_batch->setFixedHeight(30);
  btn_batch->setCursor(Qt::PointingHandCursor);
  btn_batch->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 13px; "
                                          "font-size: 12px; padding: 0 12px; } QPushButton:hover { background: %4; }")
                               .arg(c("bg_left"), c("primary_dark"), c("primary"), c("primary_light")));
  btn_sel = new QPushButton(QStringLiteral("查询选中"));
  btn_sel->setFixedHeight(30);
  btn_sel->setCursor(Qt::PointingHandCursor);
  btn_sel->setStyleSheet(btn_batch->styleSheet());
  buttons->addWidget(btn_batch);
  buttons->addWidget(btn_sel);
  buttons->addStretch();
  lay->addLayout(buttons);

  // Decided once, from the rows read at opening; with a filled roster the label is never made and
  // empty stays null.
  if (rows.empty()) {
    empty = plain(QStringLiteral("本展会还没有导入名单。导入后，建档时会用它匹配同行。"),
                  QStringLiteral("color: %1; font-size: 12px;").arg(c("text_light")));
    empty->setAlignment(Qt::AlignCenter);
    lay->addWidget(empty);
  }
  auto* btn = new QPushButton(QStringLiteral("关闭"));
  btn->setFixedHeight(34);
  btn->setCursor(Qt::PointingHandCursor);
  btn->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                                    "font-size: 13px; } QPushButton:hover { background: %2; }")
                         .arg(c("primary"), c("primary_dark")));
  lay->addWidget(btn);

  _fill(rows);
  set_head(rows);
  connect(search, &QLineEdit::textChanged, this, &RosterBrowser::_filter);
  // The company is handed on by name, copied out of the item. A tick may clear the tree while the
  // detail window is open, so the item itself must not be kept.
  connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { _show_detail(item->text(0)); });
  // The lambda drops the checked flag that clicked carries. Connected directly, its false would
  // convert to n = 0 and the query would find no company.
  connect(btn_batch, &QPushButton::clicked, this, [this] { _start_batch(20); });
  connect(btn_sel, &QPushButton::clicked, this, &RosterBrowser::_query_selected);
  connect(btn, &QPushButton::clicked, this, &QDialog::accept);
}

QString RosterBrowser::show_name() const { return show_after_renames(_ex); }

// The LEFT JOIN keeps companies that have no profile, and COALESCE turns their nulls into empty
// text, so each row has seven fields. _fill() and set_head() pick them by position (0 name, 1 main
// business, 6 edition), so a change to the SELECT's order must be made there too. Sorting by id
// keeps the order of insertion, which for an import is the sheet's.
std::vector<RosterRow7> RosterBrowser::read_rows() const {
  std::vector<RosterRow7> out;
  for (const QVariantList& r :
       read(QStringLiteral("SELECT r.company_name, COALESCE(p.main_business,''), COALESCE(p.relation,'未判'), "
                           "COALESCE(p.scale,''), COALESCE(p.past_exhibitions,''), COALESCE(p.overseas,''), "
                           "COALESCE(r.session_year,'') FROM exhibitor_roster r LEFT JOIN exhibitor_profile p "
                           "ON p.company_name = r.company_name WHERE r.exhibition_name = ? ORDER BY r.id ASC"),
            {show_name()})) {
    RosterRow7 row;
    for (const QVariant& v : r) row << v.toString();
    out.push_back(row);
  }
  return out;
}

void RosterBrowser::set_head(const std::vector<RosterRow7>& rows) {
  int profiled = 0;
  // Adds 1 for each row with a main business. A profile that lacks one, such as an import creates,
  // still counts as to be looked up: 50 rows with 18 businesses give 50, 18 and 32.
  for (const RosterRow7& r : rows) profiled += r.size() > 1 && !py_strip(r[1]).isEmpty();
  const QString sep = QStringLiteral(" 家\u3000·\u3000");
  head->setText(QStringLiteral("共 %1").arg(rows.size()) + sep + QStringLiteral("已建档 %1").arg(profiled) + sep +
                QStringLiteral("待查 %1").arg(int(rows.size()) - profiled) + sep +
                (show_name().isEmpty() ? QStringLiteral("—") : show_name()));
}

void RosterBrowser::_fill(const std::vector<RosterRow7>& rows) {
  tree->clear();
  for (const RosterRow7& r : rows) {
    // value() gives an empty string for a missing field, so a row shorter than seven is shown with
    // dashes instead of failing.
    const QString name = r.value(0);
    const QString business = r.value(1);
    const QString edition = r.size() >= 7 ? py_strip(r[6]) : QString();
    auto* item = new QTreeWidgetItem({name, edition.isEmpty() ? QStringLiteral("—") : edition,
                                      business.isEmpty() ? QStringLiteral("—") : business});
    if (business.isEmpty()) item->setForeground(2, QBrush(QColor(c("text_light"))));
    tree->addTopLevelItem(item);
  }
}

void RosterBrowser::_reload() {
  try {
    // Both reads and conversions are finished before the tree is touched: if they throw, the old
    // rows and counts stay on screen and the failure goes to the log alone, without a message box
    // from a timer tick.
    const std::vector<RosterRow7> rows = read_rows();
    _fill(rows);
    set_head(rows);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[名单刷新失败] ") + error_text(e));
  }
}

void RosterBrowser::_filter(const QString& txt) {
  const QString key = py_strip(txt);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    // The company name and the main business, as the search box says.
    const QString text = item->text(0) + item->text(2);
    // An empty key hides nothing, so clearing the box brings all rows back. The match is
    // case-sensitive, and rows are only hidden, not removed.
    item->setHidden(!key.isEmpty() && !text.contains(key));
  }
}

void RosterBrowser::_tick() {
  // The length of the whole process's queue, not of this batch: with 5 selected names already
  // waiting, a batch of 20 can start the count at 25.
  const int left = peer_queue_size();
  if (left > 0) {
    btn_batch->setText(QStringLiteral("排队查询中（剩 %1 家）").arg(left));
    return;
  }
  // _timer is made by _start_batch(), so this must not run before a batch has been started.
  // Stopping it here ends the polling; the next batch starts the same timer again.
  _timer->stop();
  btn_batch->setText(BATCH_TEXT);
  btn_batch->setEnabled(true);
  _reload();
}

void RosterBrowser::_start_batch(int n) {
  QStringList names;
  try {
    // COALESCE matters for companies without a profile: their source is NULL, NULL NOT LIKE gives
    // NULL, and WHERE would drop exactly the ones that were never looked up. With it they compare
    // as empty text. The LIMIT makes n an upper bound, so a show with 7 left gives 7.
    for (const QVariantList& r : read(QStringLiteral("SELECT r.company_name FROM exhibitor_roster r LEFT JOIN exhibitor_profile p "
                                                     "ON p.company_name = r.company_name WHERE r.exhibition_name = ? "
                                                     "AND COALESCE(p.source,'') NOT LIKE ? LIMIT ?"),
                                      {show_name(), ONLINE_PROFILE_LIKE, n}))
      names << r.value(0).toString();
  } catch (const std::exception& e) {
    MsgBox::warning(this, QStringLiteral("读取失败"), error_text(e));
    return;
  }
  if (names.isEmpty()) {
    MsgBox::info(this, QStringLiteral("无需查询"), QStringLiteral("本展会名单已经全部查过了。"));
    return;
  }
  if (!ask(this, QStringLiteral("确认批量查询"),
           QStringLiteral("将查询 %1 家展商的主营（每家 1 次简短的联网搜索）。\n\n查到的结果会存进档案，以后重新导入名单不会丢。\n\n现在开始吗？")
               .arg(names.size())))
    return;
  // 0 covers a stopped queue, names that are blank after trimming and a failure that
  // peer_enqueue() has already logged. The button and timer are then left as they were.
  if (peer_enqueue(names) == 0) {
    MsgBox::info(this, QStringLiteral("无需查询"), QStringLiteral("没有可入队的展商。"));
    return;
  }
  // Stays disabled until _tick() finds the queue empty. The queue drops repeats only within one
  // call, so a second batch now could pick companies that are still waiting and queue them twice.
  btn_batch->setEnabled(false);
  // Made on the first batch and kept for later ones, so the timeout is connected once and each
  // interval gives one tick. As a child of the browser it goes with it.
  if (!_timer) {
    _timer = new QTimer(this);
    _timer->setInterval(900);
    // The QPointer becomes null when the browser is destroyed, which a captured raw this would not
    // show.
    connect(_timer, &QTimer::timeout, this, ui_safe([self = QPointer<RosterBrowser>(this)] { alive(self)->_tick(); }));
  }
  _timer->start();
}

void RosterBrowser::_query_selected() {
  QStringList names;
  for (QTreeWidgetItem* item : tree->selectedItems()) {
    const QString n = item->text(0);
    // A company can stand in several rows of the roster; the question below should count it once.
    if (!n.isEmpty() && !names.contains(n)) names << n;
  }
  if (names.isEmpty()) {
    MsgBox::info(this, QStringLiteral("未选中"), QStringLiteral("请先在列表里选中公司（按住 Ctrl 可多选）。"));
    return;
  }
  if (!ask(this, QStringLiteral("确认查询"),
           QStringLiteral("将查询选中的 %1 家展商主营（每家 1 次简短的联网搜索）。\n\n它们会进入后台串行队列，一家一家跑，不会卡界面。现在开始吗？")
               .arg(names.size())))
    return;
  // The number shown is what the queue accepted, not what was selected. Neither the timer nor the
  // batch button is touched here, so the message sends the user elsewhere for the progress.
  const int queued = peer_enqueue(names);
  MsgBox::info(this, QStringLiteral("已入队"),
               QStringLiteral("已把 %1 家展商排进后台队列，进度可在「档案中心」查看。").arg(queued));
}

void RosterBrowser::_show_detail(const QString& name) {
  // Seven empty strings, in the order of the SELECT below (0 main business to 6 edition). A failed
  // read or a company no longer in the roster leaves them empty, and the window still opens, with
  // dashes for values.
  QStringList v(7);
  try {
    const auto rows = read(QStringLiteral("SELECT COALESCE(p.main_business,''), COALESCE(p.scale,''), "
                                          "COALESCE(p.past_exhibitions,''), COALESCE(p.overseas,''), COALESCE(p.source,''), "
                                          "COALESCE(p.updated_at,''), COALESCE(r.session_year,'') FROM exhibitor_roster r "
                                          "LEFT JOIN exhibitor_profile p ON p.company_name = r.company_name "
                                          "WHERE r.exhibition_name = ? AND r.company_name = ? LIMIT 1"),
                           {show_name(), name});
    if (!rows.empty())
      for (int i = 0; i < 7 && i < rows.front().size(); ++i) v[i] = rows.front()[i].toString();
  } catch (const std::exception&) {
    // an empty view
  }
  // On the stack, which works because exec() below returns only when the window is closed; the
  // button lambdas that hold &detail are tied to it and cannot run later.
  QDialog detail(this);
  detail.setWindowTitle(name);
  detail.resize(540, 380);
  detail.setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c("bg_main")));
  auto* lay = new QVBoxLayout(&detail);
  lay->setContentsMargins(18, 16, 18, 14);
  lay->setSpacing(8);
  auto* title = new WrappedLabel(name);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: bold;").arg(c("text_main")));
  lay->addWidget(title);
  // The display order differs from the query's: the edition comes first but is v[6]. Only an empty
  // main business gets its own wording; the other empty values become a dash in the loop.
  const std::pair<QString, QString> lines[] = {
      {QStringLiteral("届数"), v[6]},
      {QStringLiteral("主营产品"), v[0].isEmpty() ? QStringLiteral("未查询") : v[0]},
      {QStringLiteral("规模"), v[1]},
      {QStringLiteral("往届参展（其他主办方）"), v[2]},
      {QStringLiteral("出海"), v[3]},
      {QStringLiteral("资料来源"), v[4]},
      {QStringLiteral("更新时间"), v[5]},
  };
  for (const auto& [label, value] : lines) {
    auto* row = new QHBoxLayout;
    QLabel* l = plain(label, QStringLiteral("color: %1; font-size: 12px;").arg(c("text_gray")));
    l->setFixedWidth(120);
    l->setWordWrap(true);
    auto* val = new WrappedLabel(value.isEmpty() ? QStringLiteral("—") : value);
    val->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c("text_main")));
    row->addWidget(l);
    row->addWidget(val, 1);
    lay->addLayout(row);
  }
  lay->addStretch();
  auto* bottom = new QHBoxLayout;
  const auto button = [](const QString& text, const QString& style) {
    auto* b = new QPushButton(text);
    b->setFixedHeight(30);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
  };
  QPushButton* lookup = button(
      QStringLiteral("联网查询"),
      QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; font-size: 12px; "
                     "padding: 0 12px; } QPushButton:hover { border-color: %4; }")
          .arg(c("bg_main"), c("primary_dark"), c("border"), c("primary")));
  QPushButton* remove = button(
      QStringLiteral("删除企业"),
      QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; font-size: 12px; "
                     "padding: 0 12px; } QPushButton:hover { border-color: %2; }")
          .arg(c("bg_main"), c("danger_border"), c("border")));
  QPushButton* close = button(QStringLiteral("关闭"),
                              QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 4px; "
                                             "font-size: 12px; padding: 0 16px; }")
                                  .arg(c("primary")));
  bottom->addWidget(lookup);
  bottom->addWidget(remove);
  bottom->addStretch();
  bottom->addWidget(close);
  lay->addLayout(bottom);
  connect(lookup, &QPushButton::clicked, &detail, [&detail, name] {
    peer_enqueue({name});
    MsgBox::info(&detail, QStringLiteral("已入队"), QStringLiteral("已排进后台队列，可在「档案中心」看进度。"));
  });
  connect(remove, &QPushButton::clicked, &detail, [this, &detail, name] { delete_company(name, &detail); });
  connect(close, &QPushButton::clicked, &detail, &QDialog::accept);
  detail.exec();
}

void RosterBrowser::delete_company(const QString& name, QDialog* detail) {
  // For the wording of the question only. The deletion asks show_name() again, since a rename may
  // end while the question is open.
  const QString ex = show_name();
  const QString text = QStringLiteral("从【") + (ex.isEmpty() ? QStringLiteral("本展会") : ex) +
                       QStringLiteral("】名单里删除：\n") + name +
                       QStringLiteral("\n\n只删名单，不删已查到的档案（档案继续保留，重新导入名单时会自动关联）。\n确定删除吗？");
  if (!ask(detail, QStringLiteral("确认删除"), text)) return;
  try {
    {
      WriteTransaction tx;
      DbCursor cur = tx.cursor();
      // Every row of the show, under the name it has when the lock is held, also while a
      // rename has moved some of them.
      for (const QString& filed : filed_names_of_show(cur, show_name()))
        cur.execute(QStringLiteral("DELETE FROM exhibitor_roster WHERE exhibition_name = ? AND company_name = ?"),
                    {filed, name});
      tx.commit();
    }
    // The row is not taken out of this tree. The detail window and the browser are both accepted,
    // then the settings dialog is asked for the view again. That call runs inside this browser's
    // own exec(), which returns only after it; settings_ is tested because it becomes null if the
    // dialog is gone.
    detail->accept();
    accept();
    if (settings_) settings_->_view_exhibitor_roster();
  } catch (const std::exception& e) {
    MsgBox::warning(detail, QStringLiteral("删除失败"), error_text(e));
  }
}

void view_exhibitor_roster(SettingsDialog& settings) {
  // Owned here although the settings dialog is its Qt parent: the browser is deleted when its
  // modal run ends, instead of staying as a hidden child for each time the roster was viewed. Only
  // the construction is guarded, as that is where the first read can throw.
  std::unique_ptr<RosterBrowser> browser;
  try {
    browser = std::make_unique<RosterBrowser>(settings);
  } catch (const std::exception& e) {
    MsgBox::warning(&settings, QStringLiteral("读取失败"), QStringLiteral("读取名单失败：") + error_text(e));
    return;
  }
  browser->exec();
}

// Both hooks capture nothing and take the dialog when called, so they are not tied to one dialog's
// life. The first returns when the browser is closed; the second returns once a file is chosen and
// its import handed to the thread pool, or at once if none is chosen.
void add_roster_services(SettingsDialogServices& services) {
  services.view_roster = [](SettingsDialog& d) { view_exhibitor_roster(d); };
  services.import_roster = [](SettingsDialog& d) { import_exhibitor_roster(d); };
}

}  // namespace vm
