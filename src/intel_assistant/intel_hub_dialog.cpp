/*
 * Shows recommended intel sources as cards, rotates through the followed ones and starts searches
 * from either or from typed text. Opening the hub starts a background request; its answer is
 * posted back to the application's thread and passes through deliver_sources and a signal to the
 * cards. Each search runs through _do_dig, which hides the hub and calls the main window. The
 * manager dialog edits its own copy of the followed list, writes it to the file on accept, and the
 * hub takes the list back afterwards.
 */
#include "intel_assistant/intel_hub_dialog.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/ai_gateway.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "intel_assistant/followed_sources.h"
#include "intel_assistant/article_dialog.h"
#include "intel_assistant/source_hub_rules.h"
#include "widgets/msg_box.h"

namespace vm {

namespace {

// Names and reasons come from the model or the user; plain text keeps any markup in them from
// being rendered.
QLabel* plain_label(const QString& text) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

// The order matters. Industry and region are needed by the load, the texts of the window and the
// request; the label and the timer must exist before _update_rotation_label uses them; the signal
// is connected before the request starts.
IntelHubDialog::IntelHubDialog(IntelDialogOps* parent) : QDialog(nullptr), main_win(parent) {
  frame_intel_dialog(*this, parent, QStringLiteral("⭐ AI 情报源与买家导航"), 520, 600,
                     QStringLiteral("QDialog { background-color: %1; border-radius: 12px; }").arg(T()["bg_main"]));
  clean_ind = clean_industry(current_industry(QStringLiteral("工业机械")));
  region = exhibition_region(current_show(QStringLiteral("展会")));
  my_sources.clear();
  _load_my_sources();
  _build_ui();
  connect(this, &IntelHubDialog::sources_ready, this, &IntelHubDialog::_update_ui_cards);
  _rotation_idx = 0;
  _timer = new QTimer(this);
  connect(_timer, &QTimer::timeout, this, &IntelHubDialog::_rotate_source);
  _update_rotation_label();
  _fetch_sources_bg();
}

void IntelHubDialog::_build_ui() {
  const Theme& t = T();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);

  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  QLabel* title = plain_label(QStringLiteral("🧠 AI 实时推荐的情报源（") + clean_ind + QStringLiteral("）"));
  title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(t["text_main"]));
  // The fixed policy holds the title at its natural width, so the rotating line is what shrinks.
  title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  header->addWidget(title);
  btn_manage_sources = new QPushButton(QStringLiteral("我的关注"));
  // Push buttons in a dialog are auto-default, and Enter in the search field could press this one.
  btn_manage_sources->setAutoDefault(false);
  btn_manage_sources->setFixedHeight(26);
  btn_manage_sources->setCursor(Qt::PointingHandCursor);
  btn_manage_sources->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; border-radius: 13px; "
                     "padding: 0 12px; font-size: 12px; } QPushButton:hover { background: %2; }")
          .arg(t["primary"], t["primary_light"]));
  connect(btn_manage_sources, &QPushButton::clicked, this, &IntelHubDialog::_open_manage_dialog);
  header->addWidget(btn_manage_sources);
  lbl_rotation = plain_label(QString());
  lbl_rotation->setCursor(Qt::PointingHandCursor);
  lbl_rotation->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12px; font-weight: bold; text-decoration: none;").arg(t["primary"]));
  // A QLabel has no click signal, so its mouse presses are caught in eventFilter.
  lbl_rotation->installEventFilter(this);
  // A long industry and a long name: the rotating line gives way (its tool tip holds
  // the whole name) rather than squeezing the title and moving the button.
  lbl_rotation->setMinimumWidth(1);
  header->addWidget(lbl_rotation);
  header->addStretch();
  layout->addLayout(header);

  scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  container = new QWidget();
  container->setObjectName(QStringLiteral("source_cards"));
  // The selector names this one widget; a rule for every QWidget would reach the cards inside it
  // too.
  container->setStyleSheet(QStringLiteral("QWidget#source_cards { background: transparent; }"));
  card_layout = new QVBoxLayout(container);
  card_layout->setContentsMargins(0, 0, 0, 0);
  card_layout->setSpacing(8);
  loading_lbl = plain_label(QStringLiteral("⏳ AI 正在为您匹配行业头部公众号与媒体..."));
  loading_lbl->setAlignment(Qt::AlignCenter);
  loading_lbl->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(t["text_gray"]));
  // The waiting line sits in the card layout, so it is removed together with the rest when the
  // answer arrives.
  card_layout->addWidget(loading_lbl);
  scroll->setWidget(container);
  layout->addWidget(scroll, 1);

  auto* line = new QFrame();
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: %1; background: %1; max-height: 1px; border: none; margin: 10px 0;")
                          .arg(t["border"]));
  layout->addWidget(line);

  QLabel* dig_title = plain_label(QStringLiteral("🎯 定向挖掘海外买家线索"));
  dig_title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(t["text_main"]));
  layout->addWidget(dig_title);
  QLabel* dig_desc =
      plain_label(QStringLiteral("输入您想找的买家画像（如：越南 软体家具 经销商），AI 将前往外网深挖采购线索。"));
  dig_desc->setWordWrap(true);
  dig_desc->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(t["text_gray"]));
  layout->addWidget(dig_desc);

  auto* dig_row = new QHBoxLayout();
  dig_input = new QLineEdit();
  dig_input->setPlaceholderText(QStringLiteral("例如：") + region + QStringLiteral(" ") + clean_ind +
                                QStringLiteral(" 经销商 采购负责人"));
  dig_input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px; "
                                          "padding: 8px 12px; color: %3; font-size: 13px; }"
                                          "QLineEdit:focus { border: 1px solid %4; }")
                               .arg(t["bg_left"], t["border"], t["text_main"], t["primary"]));
  // The lambda calls _do_dig without a query, which makes it read the field; returnPressed has no
  // text to pass on.
  connect(dig_input, &QLineEdit::returnPressed, this, [this] { _do_dig(); });
  dig_row->addWidget(dig_input);
  btn_dig = new QPushButton(QStringLiteral("开始深挖"));
  // Enter already starts the search through returnPressed; as an auto-default button this one
  // could start it a second time.
  btn_dig->setAutoDefault(false);
  btn_dig->setFixedSize(90, 36);
  btn_dig->setCursor(Qt::PointingHandCursor);
  btn_dig->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                        "border-radius: 6px; } QPushButton:hover { background: %2; }")
                             .arg(t["primary"], t["primary_dark"]));
  connect(btn_dig, &QPushButton::clicked, this, [this] { _do_dig(); });
  dig_row->addWidget(btn_dig);
  layout->addLayout(dig_row);
}

// ---- followed sources

QString IntelHubDialog::_get_sources_file() { return prepare_followed_sources_file(); }

void IntelHubDialog::_load_my_sources() {
  try {
    // Getting the path comes first because it may move the older file into place, which the load
    // then reads.
    my_sources = load_followed_sources(_get_sources_file(), clean_ind);
  } catch (const std::exception& e) {
    // Only the folder can fail here; the hub then opens with no followed source.
    log_line(QStringLiteral("[情报源读取失败] ") + error_text(e));
  }
}

void IntelHubDialog::_open_manage_dialog() {
  ManageSourcesDialog dlg(this, clean_ind, my_sources);
  // exec() runs its own event loop until the manager closes, so the rotation goes on meanwhile
  // with the old list.
  dlg.exec();
  my_sources = dlg.get_sources();
  _update_rotation_label();
}

// Call this after each change of my_sources: it brings the index, the label and the timer into
// line with the new list.
void IntelHubDialog::_update_rotation_label() {
  // Returning here also keeps the remainder below from dividing by zero.
  if (my_sources.isEmpty()) {
    lbl_rotation->setText(QString());
    lbl_rotation->hide();
    _timer->stop();
    return;
  }
  lbl_rotation->show();
  // The list may have become shorter: index 4 with three names left becomes 1.
  _rotation_idx %= my_sources.size();
  const QString& name = my_sources.at(_rotation_idx);
  lbl_rotation->setText(rotation_text(name));
  lbl_rotation->setToolTip(name);
  // A single name has nothing to rotate to. With more, start() begins a full interval again, so
  // the name just set stays for its whole turn.
  if (my_sources.size() > 1)
    _timer->start(timings().source_rotation);
  else
    _timer->stop();
}

void IntelHubDialog::_rotate_source() {
  if (my_sources.isEmpty()) return;
  // Wraps from the last name to the first: with three names, index 2 is followed by 0.
  _rotation_idx = (_rotation_idx + 1) % my_sources.size();
  const QString& name = my_sources.at(_rotation_idx);
  lbl_rotation->setText(rotation_text(name));
  lbl_rotation->setToolTip(name);
}

void IntelHubDialog::_on_rotation_clicked(QMouseEvent*) {
  if (my_sources.isEmpty()) return;
  // Searches the name on display, since the label and this line use the same index.
  _do_dig(my_sources.at(_rotation_idx % my_sources.size()) + QStringLiteral(" 最新动态"));
}

bool IntelHubDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbl_rotation && event->type() == QEvent::MouseButtonPress)
    _on_rotation_clicked(static_cast<QMouseEvent*>(event));
  // The press is passed on to the base class after the search starts, so the label still gets its
  // event.
  return QDialog::eventFilter(watched, event);
}

// ---- digs

void IntelHubDialog::_do_dig(std::optional<QString> query_text) {
  // A query that is passed in is used as it stands; the field is read, and trimmed, only when
  // there is none or it is empty.
  QString text = query_text.value_or(QString());
  if (text.isEmpty()) text = py_strip(dig_input->text());
  if (text.isEmpty()) {
    if (main_win) main_win->show_toast(QStringLiteral("请先输入您要寻找的买家画像"));
    return;
  }
  // The hub is hidden before the search starts, and the typed text stays in the field.
  hide();
  if (main_win) main_win->_run_general_search(text);
}

// ---- recommendations

void IntelHubDialog::_fetch_sources_bg() {
  // The pointer is made on the GUI thread and only carried by the worker, which must not look
  // through it.
  QPointer<IntelHubDialog> self(this);
  // Prompt and timeout are worked out before the job starts, so the worker reads no member of the
  // hub.
  const QString prompt = source_recommendation_prompt(clean_ind, region);
  // Milliseconds become whole seconds, rounded down: 15500 gives 15.
  const int timeout_s = static_cast<int>(timings().source_fetch_timeout.count() / 1000);
  // In the main window's pool the request is covered by shut_down(); the global pool serves a hub
  // without a main window.
  QThreadPool* pool = main_win ? main_win->jobs() : QThreadPool::globalInstance();
  // `mutable` allows the captured pointer to be moved into the posted call at the end.
  pool->start([self, prompt, timeout_s]() mutable {
    // Stays empty after a failure and is posted all the same, so a visible hub replaces its
    // waiting line with the failure line.
    QVariantList list;
    try {
      DsCallOptions opt;
      opt.max_tokens = 600;
      opt.temperature = 0.3;
      opt.timeout = timeout_s;
      const ojson messages = ojson::array({{{"role", "user"}, {"content", to_utf8(prompt)}}});
      const DsReply reply = _ds_call(messages, opt);
      // A failed call recommends nothing: the hub shows its failure line.
      if (!reply.failed()) list = parse_source_recommendations(reply.answer);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[情报源生成失败] ") + error_text(e));
      list.clear();
    }
    // Only the GUI thread looks at the hub: it may have been closed and released meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = std::move(self), list] {
          // The test and the call run in the application object's thread, where the hub lives, so
          // it cannot be deleted between them. The call is posted to the application because the
          // hub itself may no longer exist.
          if (self) self->deliver_sources(list);
        },
        Qt::QueuedConnection);
  });
}

void IntelHubDialog::deliver_sources(const QVariantList& sources) {
  // An answer that arrives while the hub is hidden is dropped, so the hub has to be shown before
  // the request ends.
  if (isVisible()) Q_EMIT sources_ready(sources);
}

void IntelHubDialog::_update_ui_cards(const QVariantList& sources) {
  // takeAt() only takes the item out of the layout. The widget is still a child of the container
  // and the item now belongs to this code, so both are deleted.
  while (QLayoutItem* item = card_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The waiting line was among the widgets just removed; clearing the member keeps it from
  // pointing at a deleted label.
  loading_lbl = nullptr;
  const Theme& t = T();
  int shown = 0;
  for (const QVariant& v : sources) {
    // Entries that are not maps are skipped and do not count as shown.
    if (v.metaType().id() != QMetaType::QVariantMap) continue;
    const QVariantMap m = v.toMap();
    // An entry without a type gets the tag "其他", and the colour is chosen from that same text.
    const QString type = m.value(QStringLiteral("type"), QStringLiteral("其他")).toString();
    _create_card(type, m.value(QStringLiteral("name")).toString(), m.value(QStringLiteral("reason")).toString(),
                 t[source_tag_color_key(type)]);
    ++shown;
  }
  // Counts cards rather than entries, so a list holding nothing usable gives the failure line just
  // as an empty one does.
  if (shown == 0) {
    QLabel* failed = plain_label(QStringLiteral("⚠️ 获取情报源失败，请重试。"));
    failed->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(t["danger_border"]));
    card_layout->addWidget(failed);
    return;
  }
  // The stretch takes the spare height, so a few cards stay together at the top.
  card_layout->addStretch();
}

void IntelHubDialog::_create_card(const QString& tag, const QString& name, const QString& reason,
                                  const QString& tag_color) {
  const Theme& t = T();
  auto* card = new QFrame();
  // QLabel derives from QFrame, so this rule also reaches the labels in the card. That is why the
  // name and the reason switch border and background off in their own styles, and the tag sets its
  // own border.
  card->setStyleSheet(
      QStringLiteral("QFrame { background: %1; border: 1px solid %2; border-radius: 8px; }").arg(t["bg_left"], t["border"]));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 8, 12, 8);
  QLabel* lbl_tag = plain_label(tag);
  lbl_tag->setAlignment(Qt::AlignCenter);
  // One width for all tags lines the names up from card to card.
  lbl_tag->setFixedWidth(50);
  lbl_tag->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1; border-radius: 4px; padding: 2px 4px; "
                                        "font-size: 11px;")
                             .arg(tag_color));
  row->addWidget(lbl_tag);
  auto* col = new QVBoxLayout();
  col->setSpacing(2);
  QLabel* lbl_name = plain_label(name);
  lbl_name->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: bold; border: none; "
                                         "background: transparent;")
                              .arg(t["text_main"]));
  col->addWidget(lbl_name);
  QLabel* lbl_reason = plain_label(reason);
  lbl_reason->setStyleSheet(
      QStringLiteral("color: %1; font-size: 11px; border: none; background: transparent;").arg(t["text_gray"]));
  col->addWidget(lbl_reason);
  row->addLayout(col, 1);
  auto* btn = new QPushButton(QStringLiteral("🔍 深挖"));
  btn->setFixedSize(60, 26);
  btn->setCursor(Qt::PointingHandCursor);
  btn->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                                    "border-radius: 4px; font-size: 12px; } QPushButton:hover { background: %2; }")
                         .arg(t["primary"], t["primary_light"]));
  // The name is captured by value, because the reference passed in does not outlive this call
  // while the button does.
  connect(btn, &QPushButton::clicked, this, [this, name] { _do_dig(name + QStringLiteral(" 最新动态")); });
  row->addWidget(btn);
  card_layout->addWidget(card);
}

// ---- the manager dialog

ManageSourcesDialog::ManageSourcesDialog(QWidget* parent, const QString& industry_name_in,
                                         const QStringList& current_sources)
    : QDialog(parent), industry_name(industry_name_in), sources(current_sources) {
  // `sources` is this dialog's own copy, so adding and removing names leaves the hub's list alone
  // while the dialog is open.
  const Theme& t = T();
  setWindowTitle(QStringLiteral("⭐ 管理关注 - ") + industry_name);
  setFixedSize(400, 350);
  setStyleSheet(QStringLiteral("QDialog { background-color: %1; border-radius: 12px; }").arg(t["bg_main"]));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);

  auto* input_row = new QHBoxLayout();
  input = new QLineEdit();
  input->setPlaceholderText(QStringLiteral("输入公众号或竞品名，按回车添加..."));
  input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px; "
                                      "padding: 8px; color: %3; }")
                           .arg(t["bg_left"], t["border"], t["text_main"]));
  input_row->addWidget(input);
  auto* btn_add = new QPushButton(QStringLiteral("添加"));
  btn_add->setAutoDefault(false);
  btn_add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                        "border-radius: 6px; padding: 0 16px; min-height: 32px; }")
                             .arg(t["primary"]));
  input_row->addWidget(btn_add);
  layout->addLayout(input_row);

  list_widget = new QListWidget();
  list_widget->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: 1px solid %2; border-radius: 8px; "
                                            "outline: none; } QListWidget::item { padding: 8px; "
                                            "border-bottom: 1px solid %2; color: %3; }")
                                 .arg(t["bg_left"], t["border"], t["text_main"]));
  layout->addWidget(list_widget);

  auto* btn_row = new QHBoxLayout();
  btn_row->addStretch();
  auto* btn_save = new QPushButton(QStringLiteral("保存并关闭"));
  // Enter in the input is meant to add a name; as an auto-default button this one could be pressed
  // by it and close the dialog.
  btn_save->setAutoDefault(false);
  btn_save->setFixedSize(120, 36);
  btn_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                                         "border: none; border-radius: 6px; }")
                              .arg(t["primary"]));
  btn_row->addWidget(btn_save);
  layout->addLayout(btn_row);

  _refresh_list();
  connect(btn_add, &QPushButton::clicked, this, &ManageSourcesDialog::_add_source);
  connect(input, &QLineEdit::returnPressed, this, &ManageSourcesDialog::_add_source);
  connect(list_widget, &QListWidget::itemDoubleClicked, this, &ManageSourcesDialog::_remove_source);
  // Leads to the accept() below, so the button saves before it closes.
  connect(btn_save, &QPushButton::clicked, this, &ManageSourcesDialog::accept);
}

// Rebuilds all rows from `sources`. clear() deletes the old items, so a pointer to one must not be
// used after this call.
void ManageSourcesDialog::_refresh_list() {
  list_widget->clear();
  for (const QString& name : std::as_const(sources)) {
    // Passing the list widget to the constructor already appends the row and makes the widget its
    // owner.
    auto* item = new QListWidgetItem(name + QStringLiteral(" (双击移除)"), list_widget);
    // The row's text is only for display: the name itself rides along.
    item->setData(Qt::UserRole, name);
  }
}

void ManageSourcesDialog::_add_source() {
  const QString name = py_strip(input->text());
  // A blank or already listed name is ignored and stays in the input. The comparison is exact, so
  // names that differ only in case are both accepted.
  if (name.isEmpty() || sources.contains(name)) return;
  sources << name;
  input->clear();
  _refresh_list();
}

void ManageSourcesDialog::_remove_source(QListWidgetItem* item) {
  if (!item) return;
  // The name is copied out first, because the refresh deletes the item it came from. Without the
  // stored name, the text "ABC (双击移除)" would not match "ABC" in the list.
  const QString name = item->data(Qt::UserRole).toString();
  if (sources.removeOne(name)) _refresh_list();
}

// Closes only after the list is written. On a failure the dialog stays open with its list intact,
// so the user can try again.
void ManageSourcesDialog::accept() {
  try {
    // This is the same path prepare_followed_sources_file() returns, so the next load of the hub
    // reads what is written here.
    save_followed_sources(FOLLOWED_SOURCES_FILE, industry_name, sources);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[情报源保存失败] ") + error_text(e));
    MsgBox::warning(this, QStringLiteral("保存失败"), QStringLiteral("关注列表未能保存，请稍后重试。"));
    return;
  }
  QDialog::accept();
}

}  // namespace vm
