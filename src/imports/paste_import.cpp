/*
 * Carries a pasted company page to a stored customer through steps that alternate between the GUI
 * thread and pooled jobs. One job puts the text to the model, the queued _apply_tungee_data
 * settles doubts with the user, a second job classifies the products, and _finish_apply stores the
 * card, shows it and starts the deep dig. The parse guard can be taken over after a time; the
 * hand-off guard cannot, so each way out of the hand-off has to clear it and emit apply_ended. The
 * stripped text and the page of the paste wait in members until the later steps read them.
 */
#include "imports/paste_import.h"

#include <QDateTime>
#include <QDialog>
#include <QMetaObject>
#include <QWidget>

#include "ai/ai_gateway.h"
#include "cards/manual_search_worker.h"
#include "chat/answer_ops.h"
#include "chat/page_drafts.h"
#include "chat/reply_controller.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/classification.h"
#include "imports/company_page_parse.h"
#include "imports/paste_industry.h"
#include "records/company_names.h"
#include "records/company_page.h"
#include "records/full_name_lookup.h"
#include "widgets/manual_full_name_dialog.h"

namespace vm {
namespace {

// With a parse begun at 100.0, a paste at 159.9 is turned away and one at 160.0 takes over.
constexpr double TAKEOVER_SECONDS = 60.0;
// Stands in for the show and for the industry alike when the setting is empty.
const QString DEFAULT_CONTEXT = QStringLiteral("工业/机床展");
const QString PARSING_TOAST = QStringLiteral("正在解析探迹数据，请稍候...");

// A record value as text: present values are text already (the parse makes them so).
QString field(const QVariantMap& data, const char* key) { return py_strip(data.value(QString::fromUtf8(key)).toString()); }

QString or_default(const QString& setting) { return setting.isEmpty() ? DEFAULT_CONTEXT : setting; }

}  // namespace

PasteImport::PasteImport(PasteImportHost host, QObject* parent) : QObject(parent), host_(std::move(host)) {
  // The fallback is chosen once. A target given by the host and destroyed later reads as null, and
  // _on_parse_done then hands the record to nobody.
  if (!host_.apply_target) host_.apply_target = this;
}

PasteImport::~PasteImport() {
  // The jobs hold a raw pointer to cancel_ and post to this object, so the wait has no time limit:
  // members must not go while a job runs. Setting the flag first keeps that wait short.
  cancel_ = true;
  jobs_.waitForDone();
}

bool PasteImport::shut_down(int wait_ms) {
  // The flag is not set back anywhere, so shutting down is final: a parse started afterwards ends
  // without a record.
  cancel_ = true;
  return jobs_.waitForDone(wait_ms);
}

WindowPage PasteImport::page_on_screen() const {
  return host_.live ? vm::page_on_screen(*host_.live) : WindowPage::welcome();
}

bool PasteImport::page_still_on_screen(const WindowPage& from) const {
  // Without live state the window counts as showing the welcome page, matching what page_on_screen
  // reports.
  return host_.live ? vm::on_screen(*host_.live, from) : from == WindowPage::welcome();
}

double PasteImport::now() const {
  return host_.now ? host_.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void PasteImport::_open_tungee_window() {
  // The pointer clears itself when the window is destroyed, so a window that is merely hidden is
  // shown again and a destroyed one is made anew.
  if (!_tungee_dlg) {
    if (!host_.make_paste_window) return;
    _tungee_dlg = host_.make_paste_window(host_.window);
    if (!_tungee_dlg) return;
  }
  _tungee_dlg->show();
  _tungee_dlg->raise();
  _tungee_dlg->activateWindow();
}

void PasteImport::close_paste_window() {
  if (QWidget* w = _tungee_dlg.data()) {
    // close() delivers the close event before it returns, so the property has to be set by then
    // for the window to read it.
    w->setProperty("_force_close", true);
    w->close();
    w->deleteLater();
  }
  _tungee_dlg = nullptr;
}

void PasteImport::_parse_tungee_data(const QString& raw_text) {
  // Too short a text is dropped silently and leaves a running parse and its guard alone.
  if (raw_text.isEmpty() || cp_len(raw_text) < 20) return;
  if (_is_parsing_tungee) {
    if (now() - _tungee_lock_time < TAKEOVER_SECONDS) {
      host_.ops->show_toast(PARSING_TOAST);
      return;
    }
    // The overdue job is not stopped, because cancel_ is shared by all jobs. It runs on, and its
    // result is turned away by its older sequence number.
    host_.ops->show_toast(QStringLiteral("⚠️ 上次解析超时卡死，已为您强制重置，请重试。"));
  }
  _is_parsing_tungee = true;
  _tungee_lock_time = now();
  // Noted at the paste, since the user may open another page before the model answers.
  _paste_page = page_on_screen();
  const quint64 seq = ++parse_seq_;
  try {
    _tungee_raw_text = host_.strip_noise ? host_.strip_noise(raw_text) : strip_tungee_ui_noise(raw_text);
  } catch (const std::exception&) {
    _tungee_raw_text = raw_text;  // never the page of an earlier paste
  }
  host_.ops->show_toast(PARSING_TOAST);
  // The prompt and the record are made from the text as pasted; the stripped text is kept for the
  // digest, the chat test and the search worker.
  const QString prompt = tungee_prompt(raw_text);

  QPointer<PasteImport> self(this);
  jobs_.start([self, seq, prompt, raw_text, cancel = &cancel_] {
    // Stays empty when the question was cancelled or threw, which _on_parse_done takes as a parse
    // without a result. A failed reply is different and still yields a record.
    std::optional<QVariantMap> record;
    try {
      CancelScope scope(cancel);
      const DsReply reply = _ds_call(tungee_messages(prompt), tungee_call_options(cancel));
      // A failed call brings no fields: the record is what the page itself gives (its
      // phone), and the card then asks for the full name.
      if (!cancel->load()) record = tungee_record_from_answer(reply.failed() ? QString() : reply.answer, raw_text);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[探迹数据解析失败] ") + error_text(e));
    } catch (...) {
      log_line(QStringLiteral("[探迹数据解析失败] unknown error"));
    }
    // The controller waits for its jobs before it goes, so `self` is still set here.
    QMetaObject::invokeMethod(
        self.data(), [self, seq, record] {
          if (self) self->_on_parse_done(seq, record);
        },
        Qt::QueuedConnection);
  });
}

void PasteImport::_on_parse_done(quint64 seq, const std::optional<QVariantMap>& record) {
  // A parse that was taken over neither clears the guard of the one that replaced it nor
  // hands its record on.
  if (seq != parse_seq_) {
    log_line(QStringLiteral("[探迹] 旧的解析已被接管，结果不再使用"));
    return;
  }
  _is_parsing_tungee = false;
  // With a record the page is kept, because _apply_tungee_data reads it later.
  if (!record) _paste_page.reset();
  // The slot is found by name at run time, so renaming it or changing its parameter still compiles
  // but the record no longer arrives. As the call is queued, parse_ended goes out before the
  // record is applied.
  if (record && host_.apply_target)
    QMetaObject::invokeMethod(host_.apply_target, "_apply_tungee_data", Qt::QueuedConnection, Q_ARG(QVariantMap, *record));
  Q_EMIT parse_ended(record.has_value());
}

std::pair<QString, bool> PasteImport::_resolve_tungee_industry(const QString& ai_industry, const QString& current_ind,
                                                               const QString& final_pl) const {
  return vm::_resolve_tungee_industry(ai_industry, current_ind, final_pl);
}

std::optional<qint64> PasteImport::_save_tungee_db(const TungeeSave& s) const {
  return save_tungee_card(s, _tungee_raw_text, _tungee_has_chat);
}

// No value means the user backed out, at the full name or at the dealer question; nothing has been
// stored by then.
std::optional<TungeeCard> PasteImport::_extract_and_validate(const QVariantMap& data) {
  TungeeCard c;
  // Characters that show nothing must not make two names of one company.
  c.new_full_name = py_strip(drop_invisible_controls(field(data, "full_name")));
  c.legal_person = field(data, "legal_person");
  c.key_person = field(data, "key_person");
  c.main_product = field(data, "main_product");
  c.new_phone = field(data, "phone");
  c.new_address = field(data, "address");
  c.ai_industry = field(data, "industry");
  const QString brands = field(data, "brands");
  const QString business_type = field(data, "business_type");

  if (!is_archivable_full_name(c.new_full_name)) {
    ManualFullNameDialog dlg(c.new_full_name, host_.window, stored_contact_for_full_name);
    dlg.setWindowTitle(QStringLiteral("探迹数据缺少全称或后缀不合规"));
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    // The typed name gets the same cleaning as the parsed one, so both ways lead to one spelling
    // of a company.
    c.new_full_name = py_strip(drop_invisible_controls(dlg.get_value()));
  }
  if (business_type == QStringLiteral("经销商")) {
    const QString text = QStringLiteral("AI 发现【") + c.new_full_name +
                         QStringLiteral("】疑似是经销商/商贸公司，可能参展意向较低。\n\n您还要继续为他建档吗？\n"
                                        "（注：经销商也是展会重要的专业买家）");
    if (!host_.ops->question(QStringLiteral("⚠️ 客户身份提醒"), text)) return std::nullopt;
  }
  // The legal person comes first here, while tungee_contact prefers the key person. Legal person
  // A, key person B and brands X give "A (代理:X)"; tungee_checked_role later decides whether that
  // is stored as a role.
  c.final_role = !c.legal_person.isEmpty() ? c.legal_person : c.key_person;
  if (!brands.isEmpty()) c.final_role += QStringLiteral(" (代理:") + brands + QLatin1Char(')');
  return c;
}

void PasteImport::_apply_tungee_data(const QVariantMap& data) {
  if (data.isEmpty()) {
    host_.ops->warning(QStringLiteral("解析失败"), QStringLiteral("未能从文本中提取到有效数据，请检查复制的文本。"));
    return;
  }
  // The dialogs of the validation run their own event loop, so another queued record can arrive
  // while one is open. It is dropped here, which is why the flag is set before the first dialog.
  if (_is_applying_tungee) return;
  _is_applying_tungee = true;
  // The record of a parse belongs to the page on screen when the paste was made.
  const WindowPage from = _paste_page.value_or(page_on_screen());
  _paste_page.reset();
  try {
    const std::optional<TungeeCard> card = _extract_and_validate(data);
    if (!card) {
      _is_applying_tungee = false;
      Q_EMIT apply_ended(0);
      return;
    }
    // Show and industry are read now and travel with the job, so a change of the settings during
    // the classification does not reach this card.
    const QString current_ex = or_default(current_show());
    const QString current_ind = or_default(current_industry());
    // The dictionary may have no word for the products; the question to the model that
    // follows then must not hold up the window.
    const QString description = card->ai_industry + QLatin1Char(' ') + card->main_product;
    QPointer<PasteImport> self(this);
    jobs_.start([self, card = *card, current_ex, current_ind, description, from, cancel = &cancel_] {
      // A failed classification leaves this as constructed and the card still goes on: an empty
      // product line is later stored as 未分类, and the main product fills an empty subline.
      ClassifyResult r;
      try {
        CancelScope scope(cancel);
        r = strict_classify_by_dict(card.new_full_name, description);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[探迹建档分类失败] ") + error_text(e));
      } catch (...) {
        log_line(QStringLiteral("[探迹建档分类失败] unknown error"));
      }
      QMetaObject::invokeMethod(
          self.data(), [self, card, current_ex, current_ind, r, from] {
            if (self) self->_on_classified(card, current_ex, current_ind, r.first, r.second, from);
          },
          Qt::QueuedConnection);
    });
  } catch (const std::exception& e) {
    _is_applying_tungee = false;
    log_line(QStringLiteral("[探迹建档异常] ") + error_text(e));
    Q_EMIT apply_ended(0);
  }
}

void PasteImport::_on_classified(const TungeeCard& card, const QString& current_ex, const QString& current_ind,
                                 const QString& final_pl, const QString& final_subline, const WindowPage& from) {
  // An exception from the last step would otherwise leave the hand-off guard set, and later
  // records would be dropped without a word.
  try {
    _finish_apply(card, current_ex, current_ind, final_pl, final_subline, from);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[探迹建档异常] ") + error_text(e));
    _is_applying_tungee = false;
    Q_EMIT apply_ended(0);
  }
}

void PasteImport::_finish_apply(const TungeeCard& card, const QString& current_ex, const QString& current_ind,
                                const QString& final_pl, QString final_subline, const WindowPage& from) {
  if (final_subline.isEmpty() && !card.main_product.isEmpty()) final_subline = card.main_product;
  const auto [save_industry, is_conflict] = _resolve_tungee_industry(card.ai_industry, current_ind, final_pl);
  log_line(QStringLiteral("[探迹建档分类] 最终判定：") + final_pl + QStringLiteral(" -> ") + final_subline +
           QStringLiteral("｜行业=") + save_industry + QStringLiteral("｜冲突=") +
           (is_conflict ? QStringLiteral("True") : QStringLiteral("False")));
  // With the flag off, the chat mark of the card rests on the text test in save_tungee_card alone.
  _tungee_has_chat = false;

  TungeeSave s;
  s.new_full_name = card.new_full_name;
  s.new_phone = card.new_phone;
  s.new_address = card.new_address;
  s.final_pl = final_pl;
  s.final_subline = final_subline;
  s.final_role = card.final_role;
  s.current_ex = current_ex;
  s.save_industry = save_industry;
  s.legal_person = card.legal_person;
  s.key_person = card.key_person;
  s.note_extra = card.ai_industry;
  const std::optional<qint64> target = _save_tungee_db(s);
  // No value is a write that was rolled back, 0 a card the write path skipped; neither has a
  // customer to open, so both end here.
  if (!target || *target == 0) {
    host_.ops->warning(QStringLiteral("建档失败"),
                       QStringLiteral("数据库写入异常，未能生成客户ID。请检查数据库权限或重启重试。"));
    _is_applying_tungee = false;
    Q_EMIT apply_ended(0);
    return;
  }
  const qint64 cid = *target;
  const QString full_name = card.new_full_name;
  // Queued only after the card is committed, and as a job so that file work does not hold up the
  // window. The name is captured by value because the card does not outlive this call.
  jobs_.start([full_name] { _save_to_local_dict(full_name); });

  // The card opens over the page the paste was made on; a user who opened another page
  // meanwhile stays there, with the list and the composer as they are: the tree shows the
  // card and the dig runs in the background.
  const bool shown = page_still_on_screen(from);
  if (shown) {
    // What the user typed on the page the paste was made on goes with it onto the card's.
    if (host_.live) carry_new_card_text(*host_.live, *host_.ops, cid);
    if (host_.reset_customer_list) host_.reset_customer_list();
    host_.ops->set_customer(cid);
    if (host_.check_report_toggles) host_.check_report_toggles();
  }
  const QString conflict = QStringLiteral("客户属于【") + save_industry + QStringLiteral("】，已自动归入【未分类】");
  // One toast is shown. Away from the page, a conflict is added in brackets to the stored message;
  // on the page, the conflict replaces the deep-dig message.
  if (!shown)
    host_.ops->show_toast(QStringLiteral("「") + full_name + QStringLiteral("」已入库，正在后台深挖完整档案") +
                          (is_conflict ? QStringLiteral("（") + conflict + QStringLiteral("）") : QString()));
  else if (is_conflict)
    host_.ops->show_toast(QStringLiteral("⚠️ ") + conflict);
  else
    host_.ops->show_toast(QStringLiteral("探迹底牌已秒填，正在全网深挖【") + full_name + QStringLiteral("】的完整档案..."));
  _start_search_worker(card, cid);
  // Drawn once the deep dig runs, so the page comes with its live skeleton: a skeleton
  // put into a page that is still loading would be lost.
  host_.ops->_refresh_all_ui(cid, shown);
  if (shown && host_.show_live_skeleton) host_.show_live_skeleton(cid);
  // Cleared before the signal, so that a receiver which hands on the next record at once is not
  // turned away.
  _is_applying_tungee = false;
  Q_EMIT apply_ended(cid);
}

void PasteImport::_start_search_worker(const TungeeCard& card, qint64 cid) {
  // Follows the order of final_role, legal person first, so the hint can differ from the contact
  // stored on the card.
  const QString name_hint = !card.legal_person.isEmpty() ? card.legal_person : card.key_person;
  auto* w = new ManualSearchWorker(static_cast<int>(cid), cp_left(card.new_full_name, 10), name_hint,
                                   card.new_full_name, _tungee_raw_text);
  // Set before the worker is connected and started, so the slots can already tell where it came
  // from.
  w->setProperty("is_from_tungee", true);
  if (host_.connect_worker) host_.connect_worker(w);
  // The progress text and the worker are entered before the busy state is refreshed and the thread
  // starts. The list holds guarded pointers, so a worker deleted later reads as null there.
  if (host_.live) {
    host_.live->_progress_map[cid] = QStringLiteral("正在基于探迹全称全网深挖底牌...");
    host_.live->answer_pipeline_workers << QPointer<QThread>(w);
  }
  host_.ops->_refresh_busy_state();
  if (host_.start_worker)
    host_.start_worker(w);
  else
    w->start();
}

}  // namespace vm
