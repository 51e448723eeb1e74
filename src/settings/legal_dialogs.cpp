/*
 * Builds two modal dialogs: a consent gate and the legal text it links to. In the gate, the
 * checkable agree button drives the enabled state of the continue button, and the dialog's result
 * (accepted or rejected) is the whole answer to the caller. Both link buttons open a LegalDialog
 * on top of the gate, which leaves the agreement state alone. open_legal_dialog shows the same
 * text from elsewhere and keeps exceptions from reaching its caller. Colours are read from the
 * theme while a dialog is built, so an open dialog keeps the ones it started with.
 */
#include "settings/legal_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <exception>

#include "core/error_text.h"
#include "widgets/dialog_theme.h"
#include "core/log.h"
#include "core/themes.h"

namespace vm {
namespace {

// PlainText stops Qt from guessing that a text is HTML. The label has no parent yet; adding it to
// a dialog's layout gives it one, and with that an owner.
QLabel* styled_label(const QString& text, const QString& css, bool wrap = false) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  l->setStyleSheet(css);
  return l;
}

}  // namespace

// Builds the gate from top to bottom. The initial states have to agree: the agree button starts
// unchecked and the continue button disabled, as no signal fires during construction to bring them
// in line.
LegalConsentDialog::LegalConsentDialog(QWidget* parent) : QDialog(parent) {
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("欢迎使用澜帆"));
  setFixedSize(500, 340);
  const Theme& t = T();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(28, 24, 28, 22);
  lay->setSpacing(14);

  lay->addWidget(styled_label(QStringLiteral("欢迎使用澜帆"),
                              QStringLiteral("font-size: 16px; font-weight: bold; color: ") + t["text_main"] + ";"));
  // Qt's label has no line-height; the rich-text block carries it.
  auto* desc = new QLabel(QStringLiteral(
      "<div style=\"line-height:190%;\">使用前请阅读并同意《用户协议》与《隐私政策》要点。客户资料只存本机；"
      "建档、识图、写话术需调用第三方大模型（DeepSeek / 智谱），截图识别会上传原图。</div>"));
  // Set explicitly, so the div is read as markup and does not depend on Qt's detection.
  desc->setTextFormat(Qt::RichText);
  desc->setWordWrap(true);
  desc->setStyleSheet(QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + ";");
  lay->addWidget(desc);

  const QString link_css = QStringLiteral("QPushButton { background: transparent; color: ") + t["primary"] +
                           QStringLiteral("; border: none; padding: 0px; font-size: 12px; min-width: 0px; } "
                                          "QPushButton:hover { text-decoration: underline; }");
  auto* links = new QHBoxLayout();
  link_terms = new QPushButton(QStringLiteral("《用户协议》要点"));
  link_privacy = new QPushButton(QStringLiteral("《隐私政策》要点"));
  // Both buttons share one look and one slot, so either opens the complete text with both sets of
  // points.
  for (QPushButton* b : {link_terms, link_privacy}) {
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(link_css);
    connect(b, &QPushButton::clicked, this, &LegalConsentDialog::_open_legal);
    links->addWidget(b);
    links->addSpacing(14);
  }
  // Takes up the spare width, which keeps the links at the left.
  links->addStretch();
  lay->addLayout(links);
  lay->addSpacing(6);

  btn_agree = new QPushButton(QStringLiteral("我已阅读并同意"));
  // Checkable makes the button work like a check box: each click flips it, and the :checked rule
  // in its style shows the state.
  btn_agree->setCheckable(true);
  btn_agree->setChecked(false);
  btn_agree->setFixedHeight(32);
  btn_agree->setCursor(Qt::PointingHandCursor);
  btn_agree->setStyleSheet(
      QStringLiteral("QPushButton { border-radius: 16px; padding: 0 18px; font-size: 12px; background: transparent; "
                     "color: ") +
      t["text_gray"] + QStringLiteral("; border: 1px solid ") + t["border"] +
      QStringLiteral("; } QPushButton:checked { background: ") + t["primary_light"] + QStringLiteral("; color: ") +
      t["primary_dark"] + QStringLiteral("; border: 1px solid ") + t["primary"] + QStringLiteral("; }"));
  // toggled reports a change of state however it came about, so a setChecked from code also
  // reaches the continue button. The slot uses btn_continue, which is created further down;
  // nothing may toggle this button before then.
  connect(btn_agree, &QPushButton::toggled, this, &LegalConsentDialog::_on_agree_toggled);
  auto* agree_row = new QHBoxLayout();
  agree_row->addWidget(btn_agree);
  agree_row->addStretch();
  lay->addLayout(agree_row);
  lay->addStretch();

  auto* row = new QHBoxLayout();
  row->addStretch();
  btn_exit = new QPushButton(QStringLiteral("暂不同意"));
  btn_exit->setFixedSize(96, 32);
  btn_exit->setCursor(Qt::PointingHandCursor);
  btn_exit->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + t["text_gray"] +
                          QStringLiteral("; border: 1px solid ") + t["border"] +
                          QStringLiteral("; border-radius: 16px; font-size: 13px; padding: 0px; min-width: 0px; } "
                                         "QPushButton:hover { background: ") +
                          t["hover"] + QStringLiteral("; }"));
  // Esc and the window's close button also end a QDialog as rejected, so every way out except the
  // continue button means no consent.
  connect(btn_exit, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(btn_exit);
  row->addSpacing(10);
  btn_continue = new QPushButton(QStringLiteral("同意并继续"));
  btn_continue->setFixedSize(120, 32);
  // Matches the unchecked agree button; from here on _on_agree_toggled alone changes it.
  btn_continue->setEnabled(false);
  btn_continue->setCursor(Qt::PointingHandCursor);
  // The hover rule is limited to :enabled, so the greyed button does not light up under the mouse.
  btn_continue->setStyleSheet(
      QStringLiteral("QPushButton { background: ") + t["primary"] +
      QStringLiteral("; color: white; font-weight: bold; font-size: 13px; border: none; border-radius: 16px; "
                     "padding: 0px; min-width: 0px; } QPushButton:disabled { background: ") +
      t["border"] + QStringLiteral("; color: ") + t["text_light"] +
      QStringLiteral("; } QPushButton:hover:enabled { background: ") + t["primary_dark"] + QStringLiteral("; }"));
  connect(btn_continue, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(btn_continue);
  lay->addLayout(row);
  // The sizes repeat those given to setFixedSize above; change both together.
  set_fixed_size_styled(btn_exit, 96, 32);
  set_fixed_size_styled(btn_continue, 120, 32);
}

// Unchecking disables the button again, so the agreement has to be on at the moment of the click.
void LegalConsentDialog::_on_agree_toggled(bool checked) { btn_continue->setEnabled(checked); }

// The dialog lives on the stack and exec blocks until it is closed. Its result is ignored: having
// opened the text is not recorded and is not required for agreeing.
void LegalConsentDialog::_open_legal() {
  LegalDialog dlg(this);
  dlg.exec();
}

// Static, so the text can be had without building a dialog. It is HTML: a literal "<" or "&" in
// new wording has to be escaped.
QString LegalDialog::legal_html() {
  return QStringLiteral(
      "<p><b>一、用户协议要点</b><br>AI 生成内容为辅助建议，需销售人工核实后使用；因客户终端环境、第三方接口（DeepSeek / "
      "智谱）政策变化导致的服务中断，按合同约定处理。</p>"
      "<p><b>二、隐私政策要点</b><br>客户名单、微信截图、聊天记录归客户所有，存放在本机加密库；截图识图会上传整张原图，"
      "建档与生成会把必要文本发送至 DeepSeek / 智谱，上传前不做遮挡；话术风格学习默认开启、可随时关闭，样本可一键清除；"
      "软件方不接收客户数据，不转售、不用于模型训练。</p>"
      "<p><b>三、数据来源与抓取边界</b><br>仅抓取公开可访问的网页信息用于辅助建档；不代管客户账号密码、不复用登录态、"
      "不绕过验证码；报告中标注来源域名，供人工复核；如权利人提出异议，可联系下架相关数据。</p>"
      "<p style=\"color:#888;\">（草稿，待律师审核后替换为正式条款）</p>");
}

// Lays out a title, a note, the scrolling text and one button. The text takes the spare height, as
// it is the one widget added with a stretch.
LegalDialog::LegalDialog(QWidget* parent) : QDialog(parent) {
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("关于 · 法律信息"));
  setFixedSize(560, 460);
  const Theme& t = T();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 20, 24, 20);
  lay->setSpacing(12);
  lay->addWidget(styled_label(QStringLiteral("关于 · 澜帆"),
                              QStringLiteral("font-size: 15px; font-weight: bold; color: ") + t["text_main"] + ";"));
  lay->addWidget(styled_label(QStringLiteral("以下为要点草稿，正式文本以随软件发布的《用户协议》《隐私政策》为准。"),
                              QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + ";", true));
  auto* body = new QTextBrowser();
  body->setObjectName(QStringLiteral("legal_body"));
  // Together with the next call this keeps the browser on its text: a click on a link would
  // neither start an outside program nor replace the page.
  body->setOpenExternalLinks(false);
  body->setOpenLinks(false);
  body->setReadOnly(true);
  body->setStyleSheet(QStringLiteral("QTextBrowser { background: ") + t["bg_left"] + QStringLiteral("; color: ") +
                      t["text_main"] + QStringLiteral("; border: 1px solid ") + t["border"] +
                      QStringLiteral("; border-radius: 8px; padding: 10px; font-size: 12px; }"));
  // A document applies its default style sheet while HTML is being read in, so this has to come
  // before setHtml.
  body->document()->setDefaultStyleSheet(QStringLiteral("p { line-height: 180%; }"));
  body->setHtml(legal_html());
  lay->addWidget(body, 1);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* ok = new QPushButton(QStringLiteral("我知道了"));
  ok->setFixedSize(96, 32);
  ok->setCursor(Qt::PointingHandCursor);
  ok->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary"] +
                    QStringLiteral("; color: white; font-weight: bold; font-size: 13px; border: none; "
                                   "border-radius: 16px; padding: 0px; min-width: 0px; } QPushButton:hover { "
                                   "background: ") +
                    t["primary_dark"] + QStringLiteral("; }"));
  // Accepting here just closes the window; neither caller looks at the result.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(ok);
  lay->addLayout(row);
  set_fixed_size_styled(ok, 96, 32);
}

// The try covers construction as well as the event loop of exec.
void open_legal_dialog(QWidget* parent) {
  try {
    LegalDialog dlg(parent);
    dlg.exec();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[法律信息弹窗异常] ") + error_text(e));
  }
}

}  // namespace vm
