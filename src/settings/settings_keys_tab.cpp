// The settings dialog's API keys tab: both keys, the paste of the first vendor's key and
// its balance.
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include "core/themes.h"
#include "settings/balance_query.h"
#include "settings/settings_dialog.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

const QString DEEPSEEK_KEY_PREFIX = QStringLiteral("sk-");

QString flat_button_style(const Theme& t) {
  return QStringLiteral("QPushButton { background: transparent; border: none; color: ") + t["text_gray"] +
         QStringLiteral("; font-size: 13px; } QPushButton:hover { color: ") + t["primary"] + QStringLiteral("; }");
}

QPushButton* eye_button(const Theme& t, QLineEdit* field, QWidget* owner) {
  auto* b = new QPushButton(QStringLiteral("👁"));
  b->setFixedSize(24, 24);
  b->setCursor(Qt::PointingHandCursor);
  b->setAutoDefault(false);
  // No padding of the window's buttons: the glyph keeps the whole 24 x 24.
  b->setStyleSheet(QStringLiteral("background: transparent; border: none; color: ") + t["text_light"] +
                   QStringLiteral("; font-size: 14px; padding: 0px; min-width: 0px;"));
  // The field holds only what was typed, so the eye never shows a stored key.
  QObject::connect(b, &QPushButton::clicked, owner, [field] {
    field->setEchoMode(field->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
  });
  return b;
}

QLineEdit* key_field(const Theme& t, const QString& placeholder) {
  auto* f = new QLineEdit();
  f->setPlaceholderText(placeholder);
  f->setEchoMode(QLineEdit::Password);
  f->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 14px; color: ") +
                   t["text_main"] + QStringLiteral("; font-family: monospace; }"));
  return f;
}

QFrame* key_box(const Theme& t) {
  auto* box = new QFrame();
  box->setStyleSheet(QStringLiteral("QFrame { background-color: ") + t["bg_left"] +
                     QStringLiteral("; border-radius: 10px; border: 1px solid transparent; } QFrame:focus-within { "
                                    "border: 1px solid ") +
                     t["primary"] + QStringLiteral("; background-color: ") + t["bg_main"] + QStringLiteral("; }"));
  return box;
}

QLabel* apply_link(const Theme& t, const QString& url) {
  auto* l = new QLabel(QStringLiteral("<a href=\"") + url.toHtmlEscaped() +
                       QStringLiteral("\" style=\"color:#4D6BFE; text-decoration:none;\">去申请 →</a>"));
  l->setTextFormat(Qt::RichText);
  l->setStyleSheet(QStringLiteral("color: ") + t["text_gray"] + QStringLiteral("; font-size: 13px;"));
  return l;
}

QLabel* block_title(const Theme& t, const QString& rich) {
  auto* l = new QLabel(rich);
  l->setTextFormat(Qt::RichText);
  l->setStyleSheet(QStringLiteral("color: ") + t["text_main"] + QStringLiteral("; font-size: 15px; font-weight: bold;"));
  return l;
}

}  // namespace

void SettingsDialog::build_keys_tab() {
  const Theme& t = T();
  auto* tab_api = new QWidget();
  tab_api->setStyleSheet(QStringLiteral("QWidget { background-color: ") + t["bg_main"] + QStringLiteral("; }"));
  auto* api_layout = new QVBoxLayout(tab_api);
  api_layout->setContentsMargins(32, 24, 32, 32);
  api_layout->setSpacing(24);

  auto* hint = new QLabel(QStringLiteral("🔒 API Key 采用本地加密存储，保障数据安全，绝不云端上传。"));
  hint->setTextFormat(Qt::PlainText);
  hint->setAlignment(Qt::AlignCenter);
  hint->setStyleSheet(QStringLiteral("color: ") + t["text_gray"] + QStringLiteral("; font-size: 12px; margin-top: 4px;"));
  api_layout->addWidget(hint);

  // The links open only through the program's web opener (http/https), never by the label.
  const auto wire_link = [this](QLabel* link) {
    link->setOpenExternalLinks(false);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this, [this](const QString& url) { open_page(url); });
  };

  auto* z_container = new QVBoxLayout();
  z_container->setSpacing(8);
  auto* z_top = new QHBoxLayout();
  z_top->addWidget(block_title(t, QStringLiteral("智谱 API Key <span style='font-size:12px; color:#10B981;'>（免费识图）</span>")));
  z_top->addStretch();
  z_link = apply_link(t, zhipu_platform_url());
  wire_link(z_link);
  z_top->addWidget(z_link);
  z_container->addLayout(z_top);
  QFrame* z_box = key_box(t);
  auto* z_box_lay = new QHBoxLayout(z_box);
  z_box_lay->setContentsMargins(16, 0, 12, 0);
  zhipu_input = key_field(t, QStringLiteral("填入智谱 API Key"));
  btn_eye_z = eye_button(t, zhipu_input, this);
  z_box_lay->addWidget(zhipu_input);
  z_box_lay->addWidget(btn_eye_z);
  z_container->addWidget(z_box);
  api_layout->addLayout(z_container);

  auto* ds_container = new QVBoxLayout();
  ds_container->setSpacing(8);
  auto* ds_top = new QHBoxLayout();
  ds_top->addWidget(block_title(t, QStringLiteral("DeepSeek API Key <span style='font-size:12px; color:#F59E0B;'>（计费）</span>")));
  ds_top->addStretch();
  ds_link = apply_link(t, deepseek_console_url());
  wire_link(ds_link);
  ds_top->addWidget(ds_link);
  ds_container->addLayout(ds_top);
  QFrame* ds_box = key_box(t);
  auto* ds_box_lay = new QHBoxLayout(ds_box);
  ds_box_lay->setContentsMargins(16, 0, 12, 0);
  deepseek_input = key_field(t, QStringLiteral("填入 DeepSeek API Key"));
  btn_paste = new QPushButton(QStringLiteral("粘贴"));
  btn_paste->setCursor(Qt::PointingHandCursor);
  btn_paste->setAutoDefault(false);
  btn_paste->setStyleSheet(flat_button_style(t));
  connect(btn_paste, &QPushButton::clicked, this, &SettingsDialog::_paste_deepseek_key);
  btn_eye_ds = eye_button(t, deepseek_input, this);
  ds_box_lay->addWidget(deepseek_input);
  ds_box_lay->addWidget(btn_paste);
  ds_box_lay->addWidget(btn_eye_ds);
  ds_container->addWidget(ds_box);

  auto* ds_status_row = new QHBoxLayout();
  ds_status_row->setContentsMargins(4, 4, 4, 0);
  lbl_ds_balance = new QLabel(QStringLiteral("● 余额: ¥ 未查询"));
  lbl_ds_balance->setTextFormat(Qt::PlainText);
  lbl_ds_balance->setStyleSheet(QStringLiteral("color: ") + t["text_gray"] + QStringLiteral("; font-size: 13px;"));
  btn_recharge = new QPushButton(QStringLiteral("去充值"));
  btn_recharge->setCursor(Qt::PointingHandCursor);
  btn_recharge->setAutoDefault(false);
  btn_recharge->setStyleSheet(QStringLiteral("QPushButton { background: rgba(239,68,68,0.1); color: ") + t["danger_border"] +
                              QStringLiteral("; border: none; border-radius: 4px; padding: 2px 8px; font-size: 12px; "
                                             "font-weight: bold; } QPushButton:hover { background: rgba(239,68,68,0.2); }"));
  btn_recharge->hide();
  connect(btn_recharge, &QPushButton::clicked, this, [this] { open_page(deepseek_top_up_url()); });
  btn_check_balance = new QPushButton(QStringLiteral("↻ 刷新余额"));
  btn_check_balance->setCursor(Qt::PointingHandCursor);
  btn_check_balance->setAutoDefault(false);
  btn_check_balance->setStyleSheet(flat_button_style(t));
  connect(btn_check_balance, &QPushButton::clicked, this, &SettingsDialog::_on_check_balance);
  ds_status_row->addWidget(lbl_ds_balance);
  ds_status_row->addStretch();
  ds_status_row->addWidget(btn_recharge);
  ds_status_row->addWidget(btn_check_balance);
  ds_container->addLayout(ds_status_row);
  api_layout->addLayout(ds_container);
  api_layout->addStretch();
  tabs->addTab(tab_api, QStringLiteral("API 配置"));
}

void SettingsDialog::_paste_deepseek_key() {
  const QString text = QApplication::clipboard()->text().trimmed();
  if (!text.isEmpty() && text.startsWith(DEEPSEEK_KEY_PREFIX)) {
    deepseek_input->setText(text);
    MsgBox::info(this, QStringLiteral("成功"), QStringLiteral("已自动识别并粘贴 DeepSeek API Key！"));
    return;
  }
  MsgBox::warning(this, QStringLiteral("提示"),
                  QStringLiteral("剪贴板里没有以 sk- 开头的 Key，请先去 DeepSeek 官网复制 API Key。"));
}

void SettingsDialog::_on_check_balance() {
  const QString key = _effective_key(deepseek_input, "deepseek_api_key");
  if (key.isEmpty()) {
    MsgBox::warning(this, QStringLiteral("提示"), QStringLiteral("请先填入 DeepSeek API Key"));
    return;
  }
  // One request at a time: the flag is set here and cleared by the request's thread.
  bool idle = false;
  if (!_is_checking_bal->compare_exchange_strong(idle, true)) return;
  lbl_ds_balance->setText(QStringLiteral("当前余额：查询中..."));
  lbl_ds_balance->setStyleSheet(QStringLiteral("color: ") + T()["primary"] + QStringLiteral("; font-size: 13px;"));
  btn_recharge->hide();
  QPointer<SettingsDialog> dlg = this;
  std::shared_ptr<std::atomic<bool>> busy = _is_checking_bal;
  QThreadPool::globalInstance()->start([key, dlg, busy] {
    const QString result = fetch_deepseek_balance(key);
    // Handed to the GUI thread; a dialog closed meanwhile draws nothing, but a real
    // balance is still stored for the gateway.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [dlg, result] {
          if (dlg) {
            QMetaObject::invokeMethod(dlg.data(), "_update_balance_ui", Qt::DirectConnection, Q_ARG(QString, result));
          } else if (const std::optional<BalanceValue> v = parse_balance_result(result)) {
            store_balance(v->amount);
          }
        },
        Qt::QueuedConnection);
    busy->store(false);
  });
}

void SettingsDialog::_update_balance_ui(const QString& result_str) {
  const Theme& t = T();
  if (result_str == QLatin1String("INVALID")) {
    lbl_ds_balance->setText(QStringLiteral("当前余额：Key 无效"));
    lbl_ds_balance->setStyleSheet(QStringLiteral("color: ") + t["danger_border"] + QStringLiteral("; font-size: 13px;"));
    return;
  }
  if (result_str == QLatin1String("NET_ERROR")) {
    lbl_ds_balance->setText(QStringLiteral("查询失败：网络异常"));
    return;
  }
  const std::optional<BalanceValue> v = parse_balance_result(result_str);
  if (!v) {
    lbl_ds_balance->setText(QStringLiteral("查询失败：返回格式异常"));
    return;
  }
  store_balance(v->amount);
  lbl_ds_balance->setText(QStringLiteral("当前余额：") + v->currency + QLatin1Char(' ') + QString::number(v->amount, 'f', 2));
  lbl_ds_balance->setStyleSheet(QStringLiteral("color: ") + t[balance_color_key(v->amount)] +
                                QStringLiteral("; font-size: 13px; font-weight: bold;"));
  btn_recharge->setVisible(balance_wants_top_up(v->amount));
}

}  // namespace vm
