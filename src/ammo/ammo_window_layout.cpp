// The face of the material window: its style sheets, the two panels, the tabs and the
// bottom bar, and the connections of every control.
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ammo/ammo_window.h"
#include "core/themes.h"
#include "widgets/elided_label.h"
#include "widgets/external_url.h"

namespace vm {

namespace {

const QString FONTS = QStringLiteral("\"Microsoft YaHei\", \"PingFang SC\", sans-serif");

// Replaces each {key} with the theme colour of that key.
QString themed(QString sheet) {
  for (const auto& [key, value] : T().entries) sheet.replace(QLatin1Char('{') + key + QLatin1Char('}'), value);
  return sheet.replace(QStringLiteral("{fonts}"), FONTS);
}

QString window_sheet() {
  return themed(QStringLiteral(
      "* { font-family: {fonts}; font-size: 13px; }"
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; border: none; }"
      "QScrollBar::handle:vertical { background: {border}; border-radius: 4px; min-height: 30px; }"
      "QScrollBar::handle:vertical:hover { background: {text_light}; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; background: none; border: none; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
      "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; border: none; }"
      "QScrollBar::handle:horizontal { background: {border}; border-radius: 4px; min-width: 30px; }"
      "QScrollBar::handle:horizontal:hover { background: {text_light}; }"
      "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; background: none; border: none; }"
      "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"
      "QComboBox::drop-down { border: none; width: 24px; background: transparent; }"
      "QComboBox::down-arrow { image: none; border-left: 5px solid transparent; border-right: 5px solid transparent;"
      " border-top: 6px solid {text_gray}; width: 0; height: 0; margin-right: 8px; }"
      "QComboBox QAbstractItemView { background: {bg_main}; border: 1px solid {border}; border-radius: 8px;"
      " padding: 6px; outline: none; selection-background-color: {primary_light}; selection-color: {primary_dark}; }"
      "QTextBrowser { border: none; background: transparent; }"
      "QListWidget { border: none; background: transparent; outline: none; }"
      "QAbstractScrollArea::corner { background: transparent; border: none; width: 0; height: 0; }"
      "QSplitter::handle { background: transparent; width: 0px; border: none; }"
      "QMenu { background: {bg_main}; border: 1px solid {border}; border-radius: 8px; padding: 6px;"
      " font-family: {fonts}; font-size: 13px; }"
      "QMenu::item { padding: 6px 24px 6px 12px; border-radius: 4px; color: {text_main}; }"
      "QMenu::item:selected { background: {primary_light}; color: {primary_dark}; }"));
}

QString tab_sheet() {
  return themed(QStringLiteral(
      "QPushButton { background: transparent; color: {text_gray}; border: 1px solid transparent; border-radius: 14px;"
      " font-size: 13px; padding: 0 10px; }"
      "QPushButton:hover { background: {hover}; }"
      "QPushButton:checked { background: {primary_light}; color: {primary_dark}; font-weight: bold; }"));
}

QPushButton* _make_ammo_tab(const QString& label, const QString& tip) {
  auto* b = new QPushButton(label);
  b->setCheckable(true);
  b->setToolTip(tip);
  b->setFixedHeight(28);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(tab_sheet());
  return b;
}

}  // namespace

void AmmoWindow::_build_ui() {
  setStyleSheet(window_sheet());
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  splitter = new QSplitter(Qt::Horizontal);
  splitter->setHandleWidth(1);
  root->addWidget(splitter, 1);

  auto* left = new QWidget();
  left->setMinimumWidth(260);
  left->setStyleSheet(themed(QStringLiteral("background: {bg_left};")));
  auto* left_lay = new QVBoxLayout(left);
  left_lay->setContentsMargins(0, 12, 0, 12);

  auto* head_row = new QHBoxLayout();
  head_row->setContentsMargins(10, 0, 10, 4);
  search_src = new QLineEdit();
  search_src->setPlaceholderText(QStringLiteral("搜索素材"));
  search_src->setClearButtonEnabled(true);
  search_src->setStyleSheet(themed(QStringLiteral(
      "QLineEdit { background: {bg_main}; color: {text_main}; border: 1px solid {border}; border-radius: 6px;"
      " padding: 4px 8px; font-size: 12px; }"
      "QLineEdit:focus { border: 1px solid {primary}; }")));
  head_row->addWidget(search_src, 1);
  btn_refresh = new QPushButton(QStringLiteral("↻"));
  btn_refresh->setFixedSize(28, 28);
  btn_refresh->setToolTip(QStringLiteral("刷新素材列表"));
  btn_refresh->setCursor(Qt::PointingHandCursor);
  btn_refresh->setStyleSheet(themed(QStringLiteral(
      "QPushButton { background: transparent; color: {text_gray}; border: 1px solid {border}; border-radius: 6px;"
      " font-size: 16px; padding: 0; }"
      "QPushButton:hover { background: {primary_light}; color: {primary}; border-color: {primary}; }")));
  head_row->addWidget(btn_refresh);
  btn_upload_side = new QPushButton(QStringLiteral("+"));
  btn_upload_side->setFixedSize(28, 28);
  btn_upload_side->setToolTip(QStringLiteral("上传新素材"));
  btn_upload_side->setCursor(Qt::PointingHandCursor);
  btn_upload_side->setStyleSheet(themed(QStringLiteral(
      "QPushButton { background: {primary}; color: white; border: none; border-radius: 6px; font-size: 18px;"
      " font-weight: bold; padding: 0; }"
      "QPushButton:hover { background: {primary_dark}; }")));
  head_row->addWidget(btn_upload_side);
  left_lay->addLayout(head_row);

  auto* tab_row = new QHBoxLayout();
  tab_row->setContentsMargins(10, 4, 10, 4);
  tab_row->setSpacing(4);
  btn_tab_my = _make_ammo_tab(QStringLiteral("我的素材"), QStringLiteral("上传原文件，自动拆解为客观事实。"));
  btn_tab_daily = _make_ammo_tab(QStringLiteral("每日情报"), QStringLiteral("系统每日全网搜罗的实时干货。"));
  btn_tab_fav = _make_ammo_tab(QStringLiteral("我的收藏"), QStringLiteral("你手动收藏的优质事实，永久留存。"));
  tab_row->addWidget(btn_tab_my);
  tab_row->addWidget(btn_tab_daily);
  tab_row->addWidget(btn_tab_fav);
  tab_row->addStretch();
  left_lay->addLayout(tab_row);
  current_ammo_tab = QStringLiteral("my");
  btn_tab_my->setChecked(true);

  list_src = new QTreeWidget();
  list_src->setHeaderHidden(true);
  list_src->setIndentation(14);
  list_src->setRootIsDecorated(false);
  list_src->setExpandsOnDoubleClick(true);
  list_src->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_src->setMinimumWidth(220);
  // A long row keeps its end: the file name that tells two materials of one show apart.
  list_src->setTextElideMode(Qt::ElideMiddle);
  list_src->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  list_src->setContextMenuPolicy(Qt::CustomContextMenu);
  list_src->setStyleSheet(themed(QStringLiteral(
      "QTreeWidget { background: transparent; border: none; font-size: 14px; color: {text_main}; outline: none; }"
      "QTreeWidget::item { padding: 7px 10px; border-radius: 6px; margin: 1px 6px; min-height: 22px; }"
      "QTreeWidget::item:hover { background: {hover}; }"
      "QTreeWidget::item:selected { background: {primary_light}; color: {primary_dark}; }"
      "QTreeWidget::branch { image: none; border-image: none; background: transparent; }")));
  left_lay->addWidget(list_src, 1);
  splitter->addWidget(left);

  auto* right = new QWidget();
  right->setStyleSheet(themed(QStringLiteral("background: {bg_main};")));
  auto* right_lay = new QVBoxLayout(right);
  right_lay->setContentsMargins(24, 24, 24, 24);
  lbl_detail = new QTextBrowser();
  lbl_detail->setOpenExternalLinks(false);
  lbl_detail->setOpenLinks(false);
  lbl_detail->setPlainText(QStringLiteral("（暂无内容）"));
  lbl_detail->setStyleSheet(themed(QStringLiteral(
      "QTextBrowser { font-size: 14px; border: none; background: transparent; padding: 0; color: {text_main};"
      " font-family: {fonts}; }")));
  right_lay->addWidget(lbl_detail, 1);
  auto* btn_row = new QHBoxLayout();
  btn_row->addStretch();
  btn_distribute = new QPushButton(QStringLiteral("📡 分发雷达"));
  btn_distribute->setFixedSize(120, 32);
  btn_distribute->setCursor(Qt::PointingHandCursor);
  btn_distribute->setStyleSheet(themed(QStringLiteral(
      "QPushButton { background: {primary}; color: white; border-radius: 6px; font-size: 13px; font-weight: bold; }"
      "QPushButton:hover { background: {primary_dark}; }")));
  btn_distribute->hide();
  btn_row->addWidget(btn_distribute);
  right_lay->addLayout(btn_row);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({280, 900});

  auto* bottom = new QWidget();
  bottom->setFixedHeight(36);
  bottom->setStyleSheet(themed(QStringLiteral("background: {bg_main}; border-top: 1px solid {border};")));
  auto* bot_lay = new QHBoxLayout(bottom);
  bot_lay->setContentsMargins(20, 0, 20, 0);
  prog_bar = new QProgressBar();
  prog_bar->setRange(0, 100);
  prog_bar->setValue(0);
  prog_bar->setTextVisible(false);
  prog_bar->setFixedSize(160, 5);
  prog_bar->setStyleSheet(themed(QStringLiteral(
      "QProgressBar { background: {border}; border: none; border-radius: 2px; }"
      "QProgressBar::chunk { background: {primary}; border-radius: 2px; }")));
  prog_bar->hide();
  bot_lay->addWidget(prog_bar);
  lbl_status = new ElidedLabel();
  lbl_status->setTextFormat(Qt::PlainText);  // titles and failure texts come from outside
  lbl_status->setStyleSheet(themed(QStringLiteral("color: {text_gray}; font-size: 12px;")));
  bot_lay->addWidget(lbl_status);
  bot_lay->addStretch();
  root->addWidget(bottom);

  connect(search_src, &QLineEdit::textChanged, this, &AmmoWindow::_on_src_search);
  connect(btn_refresh, &QPushButton::clicked, this, [this] { _on_refresh_clicked(); });
  connect(btn_upload_side, &QPushButton::clicked, this, [this] { _on_upload_clicked(); });
  connect(btn_tab_my, &QPushButton::clicked, this, [this] { _switch_ammo_tab(QStringLiteral("my")); });
  connect(btn_tab_daily, &QPushButton::clicked, this, [this] { _switch_ammo_tab(QStringLiteral("daily")); });
  connect(btn_tab_fav, &QPushButton::clicked, this, [this] { _switch_ammo_tab(QStringLiteral("fav")); });
  connect(list_src, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { _on_source_clicked(it); });
  connect(list_src, &QTreeWidget::itemExpanded, this, &AmmoWindow::_on_tree_toggled);
  connect(list_src, &QTreeWidget::itemCollapsed, this, &AmmoWindow::_on_tree_toggled);
  connect(list_src, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) { _on_src_context_menu(p); });
  connect(btn_distribute, &QPushButton::clicked, this, [this] { _on_distribute_btn_clicked(); });
  // The view opens nothing itself; the desktop gets http and https links only.
  connect(lbl_detail, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (links_on_) open_web_url(url);
  });
}

}  // namespace vm
