#include "ammo/ammo_detail_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_gateway.h"
#include "ammo/ammo_dates.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/source_model.h"
#include "core/error_text.h"
#include "core/stop_registry.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "widgets/dialog_theme.h"
#include "widgets/guarded_text_edit.h"
#include "widgets/msg_box.h"
#include "widgets/send_confirm_dialog.h"

namespace vm {

namespace {

const QStringList& DIMENSIONS() {
  static const QStringList D = {QStringLiteral("买家"), QStringLiteral("政策"), QStringLiteral("市场"),
                                QStringLiteral("同行"), QStringLiteral("现场"), QStringLiteral("展位")};
  return D;
}

const QString FAILED = QStringLiteral("（生成失败，稍后再试）");
const QString FALLBACK_SYSTEM = QStringLiteral("你是资深展会销售助理。只给判断和话术，不给选项。严禁客服腔。");

QString theme_sheet(QString sheet) {
  for (const auto& [key, value] : T().entries) sheet.replace(QLatin1Char('{') + key + QLatin1Char('}'), value);
  return sheet;
}

QLabel* caption(const QString& text, const char* colour_key, int px) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(T()[QLatin1String(colour_key)]).arg(px));
  return l;
}

QString or_dash(const ojson& v) {
  const QString s = ammo_text(v);
  return s.isEmpty() ? QStringLiteral("—") : s;
}

// The title of the material `block` was cut from, as the library holds it now; empty
// when the block names none the library has.
QString material_title(const ojson& block) {
  const std::string sid = to_utf8(ammo_text(lib_member(block, "source_id")));
  if (sid.empty() || ammo_text(lib_member(block, "id")).isEmpty()) return {};
  const AmmoLibrary lib = load_ammo_library();
  for (const auto& [ex, rec] : lib_member(*lib, "exhibitions").items()) {
    const QString title = ammo_text(lib_member(lib_member(lib_member(rec, "sources"), sid), "title"));
    if (!title.isEmpty()) return title;
  }
  return {};
}

// The block that holds the fact now: `bid` while the library still has it; else the block
// with the same text in a material of `title` (its redo or its re-upload stored meanwhile),
// the block's own show first; none when no block holds it.
std::optional<QString> block_now(const QString& bid, const QString& title, const QString& content, const QString& ex) {
  const AmmoLibrary lib = load_ammo_library();
  const ojson& exhibitions = lib_member(*lib, "exhibitions");
  if (!exhibitions.is_object()) return std::nullopt;
  for (const auto& [key, rec] : exhibitions.items())
    if (lib_member(lib_member(rec, "blocks"), to_utf8(bid)).is_object()) return bid;
  const QString fact = py_strip(content);
  if (title.isEmpty() || fact.isEmpty()) return std::nullopt;
  std::vector<std::string> order;
  if (exhibitions.contains(to_utf8(ex))) order.push_back(to_utf8(ex));
  for (const auto& [key, rec] : exhibitions.items())
    if (key != to_utf8(ex)) order.push_back(key);
  for (const std::string& key : order) {
    const ojson& rec = exhibitions.at(key);
    const ojson& blocks = lib_member(rec, "blocks");
    const ojson& sources = lib_member(rec, "sources");
    if (!sources.is_object()) continue;
    for (const auto& [sid, src] : sources.items()) {
      if (ammo_text(lib_member(src, "title")) != title) continue;
      const ojson& ids = lib_member(src, "blocks");
      if (!ids.is_array()) continue;
      for (const ojson& id : ids) {
        const QString other = ammo_text(id);
        if (!other.isEmpty() && py_strip(ammo_text(lib_member(lib_member(blocks, to_utf8(other)), "content"))) == fact)
          return other;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

struct AmmoDetailDialog::Rewrite {
  CancelToken cancel{false};
  QPointer<AmmoDetailDialog> dialog;  // set and read on the GUI thread only
};

QThreadPool& ammo_rewrite_pool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;  // outlives a request still ending at exit
    // Two: a request that was cancelled may still be ending when the next one starts.
    p->setMaxThreadCount(2);
    p->setExpiryTimeout(-1);
    return p;
  }();
  return *pool;
}

QString ammo_content_text(const QString& content) {
  QString s = content;
  s.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
  s.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
  s.remove(QStringLiteral("</div>"));
  return s;
}

AmmoDetailDialog::AmmoDetailDialog(const ojson& block_in, const ojson& customer_info_in, QWidget* parent,
                                   AmmoWindowOps ops_in)
    : QDialog(parent),
      block(block_in.is_object() ? block_in : ojson::object()),
      customer_info(customer_info_in.is_object() ? customer_info_in : ojson::object()),
      ops(std::move(ops_in)),
      exhibition_(current_show(DEFAULT_SHOW)),
      material_title_(material_title(block)) {
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("弹药详情"));
  resize(600, 600);
  _build_ui();
  connect(this, &AmmoDetailDialog::saying_generated, this, &AmmoDetailDialog::_on_saying_generated);
  _is_alive = true;
}

AmmoDetailDialog::~AmmoDetailDialog() { end_rewrite(); }

void AmmoDetailDialog::end_rewrite() {
  _is_alive = false;
  if (rewrite_) rewrite_->cancel = true;
}

void AmmoDetailDialog::closeEvent(QCloseEvent* event) {
  end_rewrite();
  QDialog::closeEvent(event);
}

// "关闭" ends the modal run through accept, which never passes the close event.
void AmmoDetailDialog::done(int r) {
  end_rewrite();
  QDialog::done(r);
}

void AmmoDetailDialog::_build_ui() {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 20, 24, 20);
  lay->setSpacing(12);

  auto* dim_row = new QHBoxLayout();
  dim_row->addWidget(caption(QStringLiteral("弹药维度："), "text_gray", 13));
  cmb_dim = new QComboBox();
  cmb_dim->addItems(DIMENSIONS());
  const QString dim = ammo_text(lib_member(block, "dimension"));
  if (DIMENSIONS().contains(dim)) cmb_dim->setCurrentText(dim);
  cmb_dim->setStyleSheet(theme_sheet(QStringLiteral(
      "QComboBox { background: {bg_left}; color: {primary_dark}; border: 1px solid {border}; border-radius: 6px;"
      " padding: 4px 12px; font-size: 13px; font-weight: 600; }"
      "QComboBox:hover { border-color: {primary}; }"
      "QComboBox::drop-down { border: none; width: 20px; }"
      "QComboBox QAbstractItemView { background: {bg_main}; color: {text_main}; selection-background-color: {primary_light};"
      " selection-color: {primary_dark}; border: 1px solid {border}; border-radius: 6px; outline: none; }")));
  dim_row->addWidget(cmb_dim);
  dim_row->addStretch();
  lay->addLayout(dim_row);

  lay->addWidget(caption(QStringLiteral("原始事实："), "text_gray", 12));
  txt_content = new GuardedPlainTextEdit();
  txt_content->setReadOnly(true);
  txt_content->setFixedHeight(100);
  txt_content->setPlainText(ammo_content_text(ammo_text(lib_member(block, "content"))));
  lay->addWidget(txt_content);

  const QString quote = py_strip(ammo_text(lib_member(block, "quote")));
  const bool check = json_truthy(lib_member(block, "need_check"));
  if (!quote.isEmpty() || check) {
    QString text;
    if (quote.isEmpty()) text = QStringLiteral("⚠ 口径待核：这条的数字在原文里找不到对应句子，别直接发给客户");
    else text = (check ? QStringLiteral("⚠ 口径待核 · 出处：") : QStringLiteral("出处：")) + quote;
    lbl_quote = caption(text, check ? "warn_border" : "text_gray", 12);
    lbl_quote->setWordWrap(true);
    lay->addWidget(lbl_quote);
  }

  auto* raw_row = new QHBoxLayout();
  btn_copy_raw = new QPushButton(QStringLiteral("📋 复制原文"));
  raw_row->addWidget(btn_copy_raw);
  raw_row->addStretch();
  lay->addLayout(raw_row);

  auto* rule = new QFrame();
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet(QStringLiteral("color: %1; background: %1;").arg(T()["border"]));
  lay->addWidget(rule);

  lay->addWidget(caption(QStringLiteral("AI 改成话术（结合当前客户）："), "text_gray", 12));
  txt_saying = new GuardedPlainTextEdit();
  txt_saying->setPlaceholderText(QStringLiteral("点下面按钮，让 AI 把这条事实写成一两句微信话术"));
  txt_saying->setFixedHeight(110);
  lay->addWidget(txt_saying);
  // Why the last rewrite failed, beside the box and never in it.
  lbl_saying_failure = caption(QString(), "danger_border", 12);
  lbl_saying_failure->setWordWrap(true);
  lbl_saying_failure->hide();
  lay->addWidget(lbl_saying_failure);
  // The alternatives stay beside the line: they are offered, never copied with it.
  lbl_alternatives = caption(QString(), "text_gray", 12);
  lbl_alternatives->setWordWrap(true);
  lbl_alternatives->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lbl_alternatives->hide();
  lay->addWidget(lbl_alternatives);

  btn_toggle_think = new QPushButton(QStringLiteral("💭 查看 AI 推导逻辑"));
  btn_toggle_think->setFlat(true);
  btn_toggle_think->setStyleSheet(theme_sheet(QStringLiteral(
      "QPushButton { background: transparent; color: {primary}; border: none; text-align: left; font-size: 12px; }")));
  btn_toggle_think->hide();
  lay->addWidget(btn_toggle_think);
  think_box = new GuardedPlainTextEdit();
  think_box->setReadOnly(true);
  think_box->setFixedHeight(90);
  think_box->setStyleSheet(theme_sheet(QStringLiteral(
      "QPlainTextEdit { background: {bg_left}; color: {text_gray}; border: 1px solid {border}; border-radius: 6px;"
      " font-size: 12px; }")));
  think_box->hide();
  lay->addWidget(think_box);

  auto* act_row = new QHBoxLayout();
  act_row->setSpacing(16);
  act_row->addStretch();
  btn_gen = new QPushButton(QStringLiteral("✏️ 让 AI 改成话术"));
  btn_copy_saying = new QPushButton(QStringLiteral("📋 复制话术"));
  btn_copy_saying->setEnabled(false);
  // With no line to copy (none yet, or the last rewrite failed) the button looks it.
  btn_copy_saying->setStyleSheet(theme_sheet(QStringLiteral(
      "QPushButton:disabled { background-color: {border}; color: {text_light}; }")));
  act_row->addWidget(btn_gen);
  act_row->addWidget(btn_copy_saying);
  act_row->addStretch();
  lay->addLayout(act_row);

  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  btn_close = new QPushButton(QStringLiteral("关闭"));
  bottom->addWidget(btn_close);
  lay->addLayout(bottom);

  connect(cmb_dim, &QComboBox::currentTextChanged, this, &AmmoDetailDialog::_on_dim_changed);
  connect(btn_toggle_think, &QPushButton::clicked, this, [this] { think_box->setVisible(think_box->isHidden()); });
  connect(btn_copy_raw, &QPushButton::clicked, this, [this] { _copy_raw(); });
  connect(btn_gen, &QPushButton::clicked, this, [this] { _gen_saying(); });
  connect(btn_copy_saying, &QPushButton::clicked, this, [this] { _copy_saying(); });
  connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

void AmmoDetailDialog::_on_dim_changed(const QString& new_dim) {
  const QString old_dim = ammo_text(lib_member(block, "dimension"));
  if (new_dim.isEmpty() || new_dim == old_dim) return;
  block["dimension"] = to_utf8(new_dim);
  const QString id = ammo_text(lib_member(block, "id"));
  if (id.isEmpty()) return;
  try {
    const std::string bid = to_utf8(id);
    const AmmoSave saved = update_ammo_library([&](ojson& lib) {
      // Under the name the show has now: a rename that ended since the dialog opened
      // moved the block with its show.
      const std::string ex = to_utf8(show_after_renames(exhibition_));
      if (!lib.is_object()) return false;
      const auto exhibitions = lib.find("exhibitions");
      if (exhibitions == lib.end() || !exhibitions->is_object()) return false;
      const auto e = exhibitions->find(ex);
      if (e == exhibitions->end() || !e->is_object()) return false;
      const auto blocks = e->find("blocks");
      if (blocks == e->end() || !blocks->is_object()) return false;
      const auto b = blocks->find(bid);
      if (b == blocks->end() || !b->is_object()) return false;
      (*b)["dimension"] = to_utf8(new_dim);
      return true;
    });
    // Unchanged: the library no longer holds the block, a cut of its material stored
    // while the dialog was up (a redo, a re-upload) or its deletion took it away.
    if (saved == AmmoSave::Failed || saved == AmmoSave::Refused || saved == AmmoSave::Unchanged) {
      // Nothing was stored: the dialog shows the dimension it showed before.
      block["dimension"] = to_utf8(old_dim);
      {
        const QSignalBlocker quiet(cmb_dim);
        cmb_dim->setCurrentIndex(DIMENSIONS().contains(old_dim) ? int(DIMENSIONS().indexOf(old_dim)) : 0);
      }
      if (saved == AmmoSave::Unchanged)
        MsgBox::warning(this, QStringLiteral("未修改"), QStringLiteral("这条事实已被重新拆解或删除，维度未修改。"));
      else
        MsgBox::warning(this, QStringLiteral("保存失败"), QStringLiteral("数据库写入失败，维度未修改。"));
      return;
    }
    log_line(QStringLiteral("[人工纠偏] 弹药 ") + id + QStringLiteral(" 维度已修正为：") + new_dim);
    if (!ops._refresh_ammo_list) return;
    QString pl = ops.product_line_label ? ops.product_line_label() : QString();
    if (pl == QStringLiteral("—")) pl.clear();
    ops._refresh_ammo_list(pl, ops.current_customer_id ? ops.current_customer_id() : std::nullopt);
    if (ops._load_ammo_tab_data) {
      try {
        ops._load_ammo_tab_data();
      } catch (const std::exception&) {
      }
    }
    if (ops.show_toast) ops.show_toast(QStringLiteral("✅ 维度已更新，列表已刷新"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[纠偏落盘失败] ") + error_text(e));
  }
}

void AmmoDetailDialog::_copy_raw() {
  QApplication::clipboard()->setText(ammo_text(lib_member(block, "content")));
  btn_copy_raw->setText(QStringLiteral("✓ 已复制"));
  QTimer::singleShot(timings().ammo_copy_raw_label, btn_copy_raw,
                     [b = btn_copy_raw] { b->setText(QStringLiteral("📋 复制原文")); });
}

void AmmoDetailDialog::_gen_saying() {
  const QString content = py_strip(ammo_text(lib_member(block, "content")));
  if (content.isEmpty()) return;
  btn_gen->setEnabled(false);
  btn_gen->setText(QStringLiteral("生成中..."));
  think_box->hide();
  btn_toggle_think->hide();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  const QString style = ops._get_style_prefix ? ops._get_style_prefix() : QString();
  QString system = ops.load_system_prompt ? ops.load_system_prompt() : QString();
  if (system.isEmpty()) system = FALLBACK_SYSTEM;
  const QString user = style + QStringLiteral("【当前客户档案】\n姓名：") + or_dash(lib_member(customer_info, "name")) +
                       QStringLiteral("\n公司：") + or_dash(lib_member(customer_info, "company")) +
                       QStringLiteral("\n产品线：") + or_dash(lib_member(customer_info, "product_line")) +
                       QStringLiteral("\n\n【可用弹药（客观事实）】\n") + content +
                       QStringLiteral("\n\n请严格遵守系统宪法，把这条弹药翻译成一句发给客户的话术。\n"
                                      "⚠️必须输出完整格式（包含## 五、发这句 和 > 备选：），系统会自动截取主话术。");

  if (rewrite_) rewrite_->cancel = true;  // an earlier rewrite's answer is no longer wanted
  auto job = std::make_shared<Rewrite>();
  job->dialog = this;
  rewrite_ = job;
  // The close asks the call to stop and waits for it before the database closes; the
  // dialog's end cancels it as well. The request body is made on the request's thread.
  auto hold = std::make_shared<StoppableHold>(
      QStringLiteral("AmmoRewrite"), [job] { job->cancel = true; },
      [](QDeadlineTimer deadline) { return ammo_rewrite_pool().waitForDone(remaining_ms(deadline)); });
  ammo_rewrite_pool().start([job, system, user, hold] {
    DsReply reply;
    try {
      const ojson messages = ojson::array({{{"role", "system"}, {"content", to_utf8(system)}},
                                           {{"role", "user"}, {"content", to_utf8(user)}}});
      DsCallOptions opt;
      opt.max_tokens = 400;
      opt.temperature = 0.6;
      opt.timeout = double(timings().ammo_saying_timeout.count()) / 1000.0;
      opt.use_thinking = true;
      opt.return_reasoning = true;
      opt.cancel = &job->cancel;
      reply = _ds_call(messages, opt);
    } catch (const std::exception&) {
      reply = {};
    }
    // A failed call delivers the failed payload, its text beside it for the dialog to name.
    const QString failure = reply.failed() ? py_strip(reply.answer) : QString();
    const QString payload = reply.failed() ? QStringLiteral("|||") : reply.answer + QStringLiteral("|||") + reply.reasoning;
    // Delivered on the GUI thread, and only to a dialog that still exists and runs.
    QMetaObject::invokeMethod(
        qApp,
        [job, payload, failure] {
          AmmoDetailDialog* dlg = job->dialog.data();
          if (!dlg || !dlg->_is_alive || job->cancel) return;
          dlg->_rewrite_failure = failure;
          Q_EMIT dlg->saying_generated(payload);
        },
        Qt::QueuedConnection);
  });
}

void AmmoDetailDialog::_on_saying_generated(const QString& result) {
  btn_gen->setEnabled(true);
  btn_gen->setText(QStringLiteral("✏️ 重新生成"));
  // A failed call is told beside the box, its text under the failure line: the box keeps
  // the last good line (or stays empty), and nothing is left to copy or to record as sent.
  const QString failure = std::exchange(_rewrite_failure, QString());
  const QStringList parts = result.split(QStringLiteral("|||"));
  const QString answer = parts.value(0);
  const QString reasoning = parts.size() > 1 ? parts[1] : QString();
  if (answer.isEmpty()) {
    lbl_saying_failure->setText(failure.isEmpty() ? FAILED : FAILED + QLatin1Char('\n') + failure);
    lbl_saying_failure->show();
    btn_copy_saying->setEnabled(false);
    return;
  }
  lbl_saying_failure->hide();
  SayingLine cut = ops._extract_saying ? ops._extract_saying(answer) : SayingLine{py_strip(answer), {}};
  if (cut.line.isEmpty()) cut.line = py_strip(answer);
  _original_saying = cut.line;
  txt_saying->setPlainText(cut.line);
  btn_copy_saying->setEnabled(true);
  QStringList alternatives;
  for (const QString& alt : std::as_const(cut.alternatives)) alternatives << QStringLiteral("· ") + alt;
  lbl_alternatives->setText(QStringLiteral("备选：\n") + alternatives.join(QLatin1Char('\n')));
  lbl_alternatives->setVisible(!alternatives.isEmpty());
  const QString think = py_strip(reasoning);
  if (!think.isEmpty()) {
    think_box->setPlainText(think);
    btn_toggle_think->show();
    think_box->hide();
  } else {
    btn_toggle_think->hide();
  }
}

void AmmoDetailDialog::_copy_saying() {
  if (!btn_copy_saying->isEnabled()) return;  // no line yet, or the last rewrite failed
  const QString text = py_strip(txt_saying->toPlainText());
  if (text.isEmpty()) return;
  QApplication::clipboard()->setText(text);
  const ojson& cid_v = lib_member(customer_info, "cid");
  const qint64 cid = cid_v.is_number_integer() ? cid_v.get<qint64>() : 0;
  const QString bid = ammo_text(lib_member(block, "id"));
  const QString original = _original_saying;
  QPointer<AmmoDetailDialog> self(this);
  SendConfirmDialog confirm(this, text);
  const bool accepted = confirm.exec() == QDialog::Accepted;
  if (!self) return;
  if (accepted) {
    try {
      const bool sent = confirm.choice == QLatin1String("sent") || confirm.choice == QLatin1String("edited");
      if (!ops._execute_send_action) {
        log_line(QStringLiteral("[警告] 找不到 _execute_send_action 方法，无法记录发送动作"));
      } else if (cid != 0 && sent) {
        // The question ran an event loop, and so did this dialog: a cut of the material
        // stored meanwhile replaced the block, so the send names the one that holds the fact
        // now. The send itself is the customer's and is recorded either way.
        std::optional<QString> block_id;
        if (!bid.isEmpty()) {
          block_id = block_now(bid, material_title_, ammo_text(lib_member(block, "content")),
                               ammo_text(lib_member(block, "exhibition")));
          if (!block_id) {
            log_line(QStringLiteral("[弹药库] 弹药 ") + bid + QStringLiteral(" 已不在库中，发送未计入弹药使用"));
            if (ops.show_toast) ops.show_toast(QStringLiteral("这条事实已被重新拆解或删除：发送已记录，未计入这条弹药"));
          }
        }
        if (confirm.choice == QLatin1String("sent"))
          ops._execute_send_action(cid, std::nullopt, block_id, text, QStringLiteral("sent"), original);
        else
          ops._execute_send_action(cid, std::nullopt, block_id, confirm.edited_text, QStringLiteral("edited"), original);
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[弹药库] 记录发送失败：") + error_text(e));
    }
  }
  btn_copy_saying->setText(QStringLiteral("✓ 已复制并记录"));
  QTimer::singleShot(timings().ammo_copy_saying_label, btn_copy_saying,
                     [b = btn_copy_saying] { b->setText(QStringLiteral("📋 复制话术")); });
}

}  // namespace vm
