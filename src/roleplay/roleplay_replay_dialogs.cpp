// The review history and a review's detail: the practice controller's modal dialogs.
#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <exception>

#include "chat/review_summary_html.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "roleplay/roleplay_controller.h"
#include "roleplay/roleplay_review.h"
#include "widgets/msg_box.h"

namespace vm {

namespace {

// The date and score line of a history row.
constexpr int REPLAY_INFO_ROLE = Qt::UserRole + 1;

// The star decides more than the row's label: storing a review trims old sessions, and only those
// with is_starred = 0 are candidates. An exception leaves the transaction uncommitted and reaches
// the caller, which logs it.
void set_starred(qint64 id, int value) {
  WriteTransaction tx;
  const PooledConnectionPtr& conn = tx.connection();
  conn->execute(QStringLiteral("UPDATE roleplay_sessions SET is_starred = ? WHERE id = ?"), {value, id});
  tx.commit();
}

// A session and its turns, in one transaction.
void delete_session(qint64 id) {
  WriteTransaction tx;
  const PooledConnectionPtr& conn = tx.connection();
  // The turns go before their session. Should the second statement throw, the commit isn't reached
  // and the turns are kept as well.
  conn->execute(QStringLiteral("DELETE FROM roleplay_messages WHERE session_id = ?"), {id});
  conn->execute(QStringLiteral("DELETE FROM roleplay_sessions WHERE id = ?"), {id});
  tx.commit();
}

// A history row drawn as its card (title over date and score, on a rounded panel): the
// list holds every review, and a frame with a layout and two labels per row costs several
// times the plain rows themselves.
class ReplayCardDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Used by both paint() and sizeHint(), as is info_font(); a size changed in only one of them
  // would clip the text or leave a gap.
  static QFont title_font() {
    QFont f;
    f.setPixelSize(13);
    f.setBold(true);
    return f;
  }
  static QFont info_font() {
    QFont f;
    f.setPixelSize(11);
    return f;
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only real reviews carry this role. The hint shown in an empty list has none and is drawn as
    // a plain row.
    if (!index.data(REPLAY_INFO_ROLE).isValid()) return QStyledItemDelegate::paint(p, option, index);
    const Theme& t = T();
    // The view hands the same painter to every row, so the pen, brush, font and antialiasing set
    // here are undone by restore() below.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The half pixel centres the 1 px border on whole pixels, which keeps it sharp under
    // antialiasing. CARD_GAP is taken off the bottom only and shows as the space between two
    // cards.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5 - CARD_GAP);
    p->setPen(QPen(QColor(t["border"]), 1));
    p->setBrush(QColor(t["bg_left"]));
    p->drawRoundedRect(card, 8, 8);
    // The 1 is the border's width. These insets have to add up to the height sizeHint() reports,
    // since both lines of text are placed inside this rectangle.
    const QRect inner = option.rect.adjusted(1 + PAD_X, 1 + PAD_Y, -1 - PAD_X, -1 - PAD_Y - CARD_GAP);
    const QFont tf = title_font(), inf = info_font();
    const QFontMetrics tm(tf), im(inf);
    p->setFont(tf);
    p->setPen(QColor(t["text_main"]));
    const QRect title_rect(inner.left(), inner.top(), inner.width(), tm.height());
    p->drawText(title_rect, Qt::AlignLeft | Qt::AlignVCenter,
                tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, inner.width()));
    p->setFont(inf);
    p->setPen(QColor(t["text_gray"]));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A title at top 11 and
    // 18 high ends at 28, so the info line starts at 28 + 1 + 4 = 33.
    const QRect info_rect(inner.left(), title_rect.bottom() + 1 + SPACING, inner.width(), im.height());
    p->drawText(info_rect, Qt::AlignLeft | Qt::AlignVCenter,
                im.elidedText(index.data(REPLAY_INFO_ROLE).toString(), Qt::ElideRight, inner.width()));
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!index.data(REPLAY_INFO_ROLE).isValid()) return QStyledItemDelegate::sizeHint(option, index);
    // Two borders, padding above and below, both text lines, the space between them and the gap
    // under the card. With text heights of 18 and 15 that is 2 + 20 + 18 + 4 + 15 + 4 = 63.
    const int h = 2 + 2 * PAD_Y + QFontMetrics(title_font()).height() + SPACING + QFontMetrics(info_font()).height() + CARD_GAP;
    // The width of 0 asks for nothing: the list stretches its rows to the viewport, and paint()
    // elides text that doesn't fit.
    return {0, h};
  }

 private:
  static constexpr int PAD_X = 12, PAD_Y = 10, SPACING = 4, CARD_GAP = 4;
};

// An empty entry becomes a separator. The choice is returned as its text, so the entries have to
// differ from each other; a dismissed menu returns an empty string.
QString menu_choice(QWidget* parent, const QStringList& entries, const QPoint& global_pos) {
  QMenu menu(parent);
  for (const QString& e : entries) {
    if (e.isEmpty())
      menu.addSeparator();
    else
      menu.addAction(e);
  }
  QAction* chosen = menu.exec(global_pos);
  return chosen ? chosen->text() : QString();
}

}  // namespace

void RoleplayController::_show_replay_history_dialog() {
  // exec() blocks until the dialog closes, and the pointer then destroys it with all its widgets
  // and connections.
  const std::unique_ptr<QDialog> dlg = build_replay_history_dialog();
  dlg->exec();
}

// Builds the dialog without showing it and hands ownership to the caller. The rows are read once,
// so a later change shows up only in a newly built dialog.
std::unique_ptr<QDialog> RoleplayController::build_replay_history_dialog() {
  const Theme& t = T();
  auto owned = std::make_unique<QDialog>(hooks.window);
  QDialog& dlg = *owned;
  dlg.setWindowTitle(QStringLiteral("历史复盘战报"));
  dlg.resize(500, 550);
  dlg.setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(t["bg_main"]));
  auto* layout = new QVBoxLayout(&dlg);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);

  // Copied out inside a block of its own, so the cursor and the connection are released before the
  // dialog starts to run.
  std::vector<ReplayRecord> rows;
  {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->execute(
        QStringLiteral("SELECT id, title, score, created_at, is_starred FROM roleplay_sessions ORDER BY id DESC"));
    for (const DbRow& r : cur.fetchall())
      rows.push_back({r[0].toLongLong(), r[1].toString(), r[2], r[3].toString(), r[4].toInt()});
  }
  // The double-click and the context menu accept only ids found in this map, so it has to be
  // refilled along with the list it describes.
  _replay_records_map.clear();
  for (const ReplayRecord& r : rows) _replay_records_map[r.id] = r;

  auto* list = new QListWidget(&dlg);
  list->setObjectName(QStringLiteral("replay_list"));
  list->setFocusPolicy(Qt::NoFocus);
  list->setStyleSheet(QStringLiteral(
                          "QListWidget { background: transparent; border: none; outline: none; }"
                          "QListWidget::item { background: transparent; padding: 0px; border: none; }"
                          "QScrollBar:vertical { width: 6px; background: transparent; }"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 20px; }"
                          "QScrollBar::handle:vertical:hover { background: %2; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }")
                          .arg(t["border"], t["text_light"]));
  // setItemDelegate() doesn't take ownership; the list as parent is what deletes the delegate.
  list->setItemDelegate(new ReplayCardDelegate(list));
  // Without this policy the list wouldn't emit customContextMenuRequested, and the menu connected
  // below would never open.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  // Lets the view measure one row and reuse the result. That holds because each card has the same
  // two elided lines; wrapped text in a card would break it.
  list->setUniformItemSizes(true);
  for (const ReplayRecord& r : rows) {
    auto* item = new QListWidgetItem((r.is_starred ? QStringLiteral("[已收藏] ") : QString()) + r.title, list);
    item->setData(Qt::UserRole, r.id);
    // Kept as a QVariant up to here, so that a missing score reads 未评分 while a real 0 is shown as
    // 0.
    const QString score = r.score.isNull() || r.score.toString().isEmpty() ? QStringLiteral("未评分") : r.score.toString();
    // Setting this role is also what makes the delegate draw the row as a card.
    item->setData(REPLAY_INFO_ROLE, cp_left(r.created_at, 16) + QStringLiteral(" | 得分: ") + score);
    item->setToolTip(QStringLiteral("双击查看详情，右键进行删除或收藏操作"));
  }
  if (rows.empty()) {
    // Neither an id nor the info role is set: the id reads back as 0, which both the double-click
    // and the context menu ignore.
    auto* item = new QListWidgetItem(QStringLiteral("暂无历史复盘记录，快去练一局吧。"), list);
    item->setForeground(QColor(t["text_gray"]));
  }
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, [this](QListWidgetItem* item) {
    // Caught here because an exception must not travel out of a slot into Qt's event loop.
    try {
      _on_replay_double_clicked(item);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[战报展示失败] ") + error_text(e));
    }
  });
  QObject::connect(list, &QListWidget::customContextMenuRequested, &dlg,
                   [this, list](const QPoint& pos) { _show_replay_context_menu(pos, list); });
  layout->addWidget(list);
  auto* close = new QPushButton(QStringLiteral("关闭"));
  close->setFixedHeight(36);
  close->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                      "border-radius: 6px; } QPushButton:hover { background: %2; }")
                           .arg(t["primary"], t["primary_dark"]));
  QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  layout->addWidget(close);
  return owned;
}

void RoleplayController::_on_replay_double_clicked(QListWidgetItem* item) {
  const qint64 id = item ? item->data(Qt::UserRole).toLongLong() : 0;
  if (id != 0 && _replay_records_map.count(id)) _show_replay_detail(id);
}

void RoleplayController::_show_replay_context_menu(const QPoint& pos, QListWidget* list_widget) {
  QListWidgetItem* item = list_widget->itemAt(pos);
  // A click below the last row hits no item.
  if (!item) return;
  const qint64 id = item->data(Qt::UserRole).toLongLong();
  const auto record = _replay_records_map.find(id);
  if (id == 0 || record == _replay_records_map.end()) return;
  const bool starred = record->second.is_starred != 0;
  const QString star = starred ? QStringLiteral("取消收藏") : QStringLiteral("收藏战报");
  const QString remove = QStringLiteral("彻底删除");
  const QPoint global = list_widget->mapToGlobal(pos);
  // The hook, when set, replaces the real menu. It has to return the text of an entry exactly,
  // because the choice is compared with the strings built above.
  const QString chosen = hooks.menu_choice ? hooks.menu_choice(list_widget, {star, QString(), remove}, global)
                                           : menu_choice(list_widget, {star, QString(), remove}, global);
  try {
    if (chosen == star) {
      // The new value is the opposite of the state in the map, that is, the state when the list
      // was built.
      set_starred(id, starred ? 0 : 1);
    } else if (chosen == remove) {
      if (MsgBox::question(list_widget, QStringLiteral("确认删除"), QStringLiteral("确定要彻底删除这条战报吗？")) !=
          QMessageBox::Yes)
        return;
      delete_session(id);
    } else {
      // A dismissed menu matches neither entry; the list stays open and isn't rebuilt.
      return;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[历史复盘] 操作失败，已回滚：") + error_text(e));
    return;
  }
  // Reached only after a successful change. The old dialog is closed and a new one reads the rows
  // again, which updates labels and map together.
  if (auto* dlg = qobject_cast<QDialog*>(list_widget->window())) dlg->accept();
  // Queued, so that this handler can return before the next modal dialog opens, instead of opening
  // it from inside a slot of the one being closed. With the controller as context, the call is
  // dropped if the controller is destroyed first.
  QMetaObject::invokeMethod(this, [this] { _show_replay_history_dialog(); }, Qt::QueuedConnection);
}

// Reads the star afresh instead of using the map, so the button starts from the stored state. A
// session deleted meanwhile opens nothing.
void RoleplayController::_show_replay_detail(qint64 r_id) {
  QString summary;
  int starred = 0;
  {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->execute(QStringLiteral("SELECT summary, is_starred FROM roleplay_sessions WHERE id = ?"), {r_id});
    const std::optional<DbRow> row = cur.fetchone();
    if (!row) return;
    summary = (*row)[0].toString();
    starred = (*row)[1].toInt();
  }
  const Theme& t = T();
  QDialog dlg(hooks.window);
  dlg.setObjectName(QStringLiteral("replay_detail"));
  dlg.setWindowTitle(QStringLiteral("战报详情"));
  dlg.resize(520, 580);
  dlg.setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(t["bg_main"]));
  auto* layout = new QVBoxLayout(&dlg);
  layout->setContentsMargins(20, 20, 20, 20);
  auto* browser = new QTextBrowser;
  browser->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; color: %1; font-size: 14px; }")
                             .arg(t["text_main"]));
  browser->setHtml(QStringLiteral("<div style='line-height:1.6;'>") + replay_summary_to_html(summary) + QStringLiteral("</div>"));
  layout->addWidget(browser, 1);
  auto* row = new QHBoxLayout;
  auto* star = new QPushButton(starred ? QStringLiteral("取消收藏") : QStringLiteral("收藏此战报"));
  star->setObjectName(QStringLiteral("replay_star"));
  star->setFixedSize(100, 36);
  star->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; border-radius: 6px; "
                                     "font-weight: bold; } QPushButton:hover { background: %2; }")
                          .arg(t["warn_border"], t["warn_bg"]));
  auto* close = new QPushButton(QStringLiteral("关闭"));
  close->setFixedSize(100, 36);
  close->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                                      "font-weight: bold; }")
                           .arg(t["primary"]));
  row->addWidget(star);
  row->addStretch();
  row->addWidget(close);
  layout->addLayout(row);
  // toggle_star: the dialog keeps the starred state it last wrote.
  QObject::connect(star, &QPushButton::clicked, &dlg, [&dlg, star, r_id, state = starred]() mutable {
    const int value = state ? 0 : 1;
    try {
      set_starred(r_id, value);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[历史复盘] 收藏失败，已回滚：") + error_text(e));
      // Text and state stay as they were, so the next click tries the same change again.
      return;
    }
    star->setText(value ? QStringLiteral("取消收藏") : QStringLiteral("收藏此战报"));
    state = value;
    MsgBox::info(&dlg, QStringLiteral("成功"), QStringLiteral("收藏状态已更新"));
  });
  QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  dlg.exec();
}

}  // namespace vm
