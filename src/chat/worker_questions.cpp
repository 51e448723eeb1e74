#include "chat/worker_questions.h"

#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "cards/pipeline_worker.h"
#include "chat/confirm_card.h"
#include "chat/page_drafts.h"
#include "chat/pipeline_slots.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "records/current_customer.h"
#include "widgets/duplicate_company_dialog.h"

namespace vm {

namespace {

// A JSON array of the text, or none when the text is empty, not JSON or not an array.
std::optional<QJsonArray> json_array(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  return doc.array();
}

QStringList candidate_names(const QString& candidates_json) {
  QStringList out;
  if (const auto arr = json_array(candidates_json))
    for (const QJsonValue& v : *arr)
      out << (v.isString() ? v.toString() : v.toVariant().toString());
  return out;
}

}  // namespace

QString full_name_prompt_label(const QString& hint) {
  return QStringLiteral("这张长图的头两片都没认出完整全称（识别到：") + (hint.isEmpty() ? QStringLiteral("空") : hint) +
         QStringLiteral("）。\n请输入公司的完整工商全称（需含“有限公司 / 股份有限公司”等后缀）：\n"
                        "不填也可以，会停止建档，不产生后续识图费用。");
}

std::optional<QString> ask_full_name_text(QWidget* parent, const QString& hint) {
  QPointer<QInputDialog> dlg = new QInputDialog(parent);
  dlg->setWindowTitle(QStringLiteral("补全公司全称"));
  dlg->setInputMode(QInputDialog::TextInput);
  dlg->setTextEchoMode(QLineEdit::Normal);
  dlg->setLabelText(full_name_prompt_label(hint));
  dlg->setTextValue(QString());
  // The recognised company is outside text: never read as markup.
  for (QLabel* l : dlg->findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
  const int r = dlg->exec();
  if (!dlg) return std::nullopt;  // its parent went while it was open
  std::optional<QString> typed;
  if (r == QDialog::Accepted) typed = dlg->textValue();
  delete dlg.data();
  return typed;
}

bool ask_industry_switch(QWidget* parent, const QString& conflict_ind) {
  QPointer<QMessageBox> box = new QMessageBox(parent);
  box->setWindowTitle(QStringLiteral("行业自动归类提示"));
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("系统发现该客户疑似属于【") + conflict_ind + QStringLiteral("】行业。\n\n为保证不丢失客户，系统已自动将其建档至【") +
               conflict_ind + QStringLiteral("】行业。\n\n是否立即切换过去查看？"));
  QPushButton* go = box->addButton(QStringLiteral("切换至[") + conflict_ind + QStringLiteral("]查看"), QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("留在当前行业"), QMessageBox::RejectRole);
  box->exec();
  if (!box) return false;
  const bool switched = box->clickedButton() == go;
  delete box.data();
  return switched;
}

WorkerQuestions::WorkerQuestions(ChatLiveState& state, ConfirmCardController& confirm, ChatWindowOps& ops,
                                 QObject* parent)
    : QObject(parent), s_(state), confirm_(confirm), ops_(ops) {
  confirm_.draw_waiting_card = [this] { return show_waiting_card(); };
}

// ---- the missing full name ----

void WorkerQuestions::_on_need_full_name(qint64 cid, const QString& hint) {
  need_full_name(QPointer<PipelineWorker>(qobject_cast<PipelineWorker*>(sender())), cid, hint);
}

void WorkerQuestions::need_full_name(QPointer<PipelineWorker> worker, qint64 cid, const QString& hint) {
  try {
    // Not over the page the user went to: the run goes on to its confirmation card, which
    // waits for the user there.
    if (worker && !run_page_on_screen(s_, worker.data(), cid)) {
      worker->set_user_input(QString());
      log_line(QStringLiteral("[补全全称] 建档页面不在眼前，转确认卡片等待"));
      return;
    }
    const std::optional<QString> typed = ask_full_name_text(ops_.dialog_parent(), hint);
    const QString name = typed ? py_strip(*typed) : QString();
    // The run may have ended (or gone) while the prompt was open.
    if (worker) {
      try {
        worker->set_user_input(name);
      } catch (...) {
      }
    }
    log_line(QStringLiteral("[补全全称] 销售输入：") + (name.isEmpty() ? QStringLiteral("（空）") : name));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[补全全称弹窗失败] ") + error_text(e));
  }
}

// ---- somebody else on the screenshots ----

void WorkerQuestions::_on_company_conflict(QPointer<PipelineWorker> worker, const QString& new_name,
                                           const QString& company_full, const QString&,
                                           const QString& same_company_list_json) {
  // Not over another page: the run waits for its answer while the user returns to the
  // page it was sent from.
  if (worker && !run_page_on_screen(s_, worker.data(), 0)) {
    waiting_conflict_ = WaitingConflict{worker, new_name, company_full, same_company_list_json};
    ops_.show_toast(QStringLiteral("截图识别到的是「") + (new_name.isEmpty() ? company_full : new_name) +
                    QStringLiteral("」，不是传图页面的客户：回到该页面确认是否新建客户"));
    // The run waits for its page as long as the full-name question waits for its answer,
    // then gives back what it was sent with: the window is never busy longer for it.
    QTimer::singleShot(timings().pipeline_user_wait, this, [this, worker] {
      if (!waiting_conflict_ || waiting_conflict_->worker != worker) return;  // asked, or another run's
      const WaitingConflict q = *waiting_conflict_;
      waiting_conflict_.reset();
      keep_what_was_sent(q);
    });
    return;
  }
  ask_conflict(worker, new_name, company_full, same_company_list_json);
}

void WorkerQuestions::keep_what_was_sent(const WaitingConflict& q) {
  PipelineWorker* w = q.worker.data();
  if (!w || w->isFinished()) return;
  try {
    // Read before the answer lets the run go on: until then it only waits.
    const qint64 page = w->current_customer_id.value_or(0);
    const QStringList images = w->pending_images;
    // The run ends without a failure: its progress line goes with it.
    s_._progress_map.erase(page);
    bool keyed = false;
    const qint64 key = w->property("tmp_key").toLongLong(&keyed);
    if (keyed) s_._progress_map.erase(key);
    // Nothing of it is filed yet: the line and the pictures go back to his page as they are.
    const GivenBack back =
        page > 0 ? give_back_now(s_, ops_, WindowPage::of_customer(page), w->text, images) : GivenBack::nothing;
    log_line(QStringLiteral("[同名冲突] 传图页面不在眼前，未等到确认：截图 %1 张和文字已放回客户 %2 的输入框")
                 .arg(images.size())
                 .arg(page));
    const QString told = QStringLiteral("截图识别到「") + (q.new_name.isEmpty() ? q.company_full : q.new_name) +
                         QStringLiteral("」，一直未确认，本次未建档");
    if (back == GivenBack::kept || back == GivenBack::not_stored)
      ops_.show_toast(told + QStringLiteral("｜") +
                      kept_line_notice(customer_short_name(page), w->text, !images.isEmpty(), back));
    else
      ops_.show_toast(told);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[同名冲突] 交还截图和文字失败：") + error_text(e));
  }
  w->set_user_choice(QStringLiteral("keep"));
}

void WorkerQuestions::ask_waiting_question() {
  // A customer's page took the place of a confirmation card.
  if (s_.current_customer_id) confirm_.card_left_screen();
  if (!waiting_conflict_) return;
  const WaitingConflict q = *waiting_conflict_;
  if (!q.worker || q.worker->isFinished()) {
    waiting_conflict_.reset();  // the run has ended without its answer
    return;
  }
  if (!run_page_on_screen(s_, q.worker.data(), 0)) return;
  waiting_conflict_.reset();
  ask_conflict(q.worker, q.new_name, q.company_full, q.same_company_list_json);
}

void WorkerQuestions::ask_conflict(QPointer<PipelineWorker> worker, const QString& new_name,
                                   const QString& company_full, const QString& same_company_list_json) {
  try {
    const QVariantList same_company = json_array(same_company_list_json).value_or(QJsonArray()).toVariantList();
    QString choice;
    if (!same_company.isEmpty()) {
      QPointer<DuplicateCompanyDialog> dlg =
          new DuplicateCompanyDialog(new_name, company_full, QVariant(), same_company, ops_.dialog_parent());
      const int r = dlg->exec();
      choice = dlg && r == QDialog::Accepted && dlg->choice ? *dlg->choice : QStringLiteral("cancel");
      delete dlg.data();
    } else {
      const bool yes = ops_.question(QStringLiteral("未找到客户"),
                                     QStringLiteral("截图识别到的是「") + (new_name.isEmpty() ? company_full : new_name) +
                                         QStringLiteral("」，系统里没有找到这个人。\n\n要作为新客户建档吗？"));
      choice = yes ? QStringLiteral("reuse") : QStringLiteral("cancel");
    }
    if (worker) worker->set_user_choice(choice);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[冲突询问失败] ") + error_text(e));
    // The run waits for an answer: it gets back what it was sent with rather than wait on.
    if (worker) keep_what_was_sent(WaitingConflict{worker, new_name, company_full, same_company_list_json});
  }
}

// ---- the confirmation card ----

void WorkerQuestions::_on_confirm_needed(qint64 cid, const QString& status, const QString& full_name,
                                         const QString& candidates_json, const QString& search_log) {
  confirm_needed(sender(), cid, status, full_name, candidates_json, search_log);
}

void WorkerQuestions::confirm_needed(QObject* from, qint64 cid, const QString& status, const QString& full_name,
                                     const QString& candidates_json, const QString& search_log) {
  try {
    QList<QPointer<QThread>> kept;
    for (const QPointer<QThread>& w : s_.answer_pipeline_workers)
      if (w && (w->isRunning() || w.data() == from)) kept << w;
    s_.answer_pipeline_workers = kept;
    s_._progress_map.erase(cid);
    if (const auto* w = qobject_cast<const PipelineWorker*>(from)) {
      const std::optional<ojson> draft = w->held_card();
      if (draft && !draft->is_null() && !draft->empty()) confirm_._draft_build_data[cid] = *draft;
    }
    s_._confirm_states[cid] = ConfirmState{status, full_name, candidate_names(candidates_json), search_log};
    if (cid < 0) {
      // The card stays on the list until it is answered or dropped, however it is drawn.
      std::erase(waiting_cards_, cid);
      waiting_cards_.push_back(cid);
      // Nothing runs for it any more: the making waits for the user's answer, and what the
      // card read stays with its draft.
      if (const auto* w = qobject_cast<const PipelineWorker*>(from)) confirm_.end_making(w->pending_images);
    }
    if (cid < 0 && !run_page_on_screen(s_, from, cid)) {
      // The user went to another page: the card waits for the new-card page.
      const auto held = confirm_._draft_build_data.find(cid);
      const QString heading = held_card_header(held == confirm_._draft_build_data.end() ? ojson() : held->second);
      ops_.show_toast(QStringLiteral("「") + heading +
                      QStringLiteral("」的公司全称待确认，点「＋ 新建客户」查看确认卡片"));
    } else if (cid < 0) {
      try {
        ops_._render_customer_chat_area(cid, QStringLiteral("未分类"));
        confirm_.card_on_screen();
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[确认卡片渲染失败] ") + error_text(e));
      }
    } else if (s_.current_customer_id == cid) {
      ops_._refresh_all_ui(cid, true);
      ops_.select_customer_by_id(cid);
    }
    ops_._refresh_busy_state();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[主界面] 确认卡片失败：") + error_text(e));
  }
}

bool WorkerQuestions::show_waiting_card() {
  // Answered, being filed, or dropped: off the list.
  std::erase_if(waiting_cards_, [this](qint64 cid) {
    return !s_._confirm_states.count(cid) || !confirm_._draft_build_data.count(cid);
  });
  for (auto it = waiting_cards_.begin(); it != waiting_cards_.end(); ++it) {
    try {
      ops_._render_customer_chat_area(*it, QStringLiteral("未分类"));
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[确认卡片渲染失败] ") + error_text(e));
      continue;
    }
    confirm_.card_on_screen();
    const auto more = std::distance(it, waiting_cards_.end()) - 1;
    if (more > 0)
      ops_.show_toast(QStringLiteral("还有 %1 张确认卡片待处理，处理完这张后点「＋ 新建客户」查看").arg(more));
    return true;
  }
  return false;
}

// ---- the industry notice ----

void WorkerQuestions::_on_industry_conflict(QPointer<PipelineWorker>, const QString&, const QString&,
                                            const QString& conflict_ind) {
  log_line(QStringLiteral("[主线程] 收到冲突信号：") + conflict_ind + QStringLiteral("，客户已自动归类，正在提示..."));
  QTimer::singleShot(timings().industry_notice_delay, this, [this, conflict_ind] { _show_dialog(conflict_ind); });
}

void WorkerQuestions::_show_dialog(const QString& conflict_ind) {
  try {
    if (!ask_industry_switch(ops_.dialog_parent(), conflict_ind)) return;
    set_current_industry(conflict_ind);
    save_config(CONFIG);
    ops_._setup_matrix_mode_ui();
    ops_._refresh_all_ui(0, true);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[主界面] 行业切换失败：") + error_text(e));
  }
}

}  // namespace vm
