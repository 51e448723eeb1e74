#include "chat/page_drafts.h"

#include <QFile>

#include "chat/answer_ops.h"
#include "chat/reply_controller.h"
#include "chat/stream_page.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/stop_registry.h"
#include "core/text.h"
#include "core/themes.h"
#include "db/write_transaction.h"
#include "records/current_customer.h"
#include "records/page_draft_store.h"
#include "records/upload_uses.h"

namespace vm {

namespace {

// The key a page keeps under: a customer's id, 0 for the new-card page (a new card that
// filed to a customer is his), none (-1) for pages that keep nothing.
qint64 keep_key(const WindowPage& from, qint64 filed_to) {
  if (from.is_customer()) return from.customer;
  if (from == WindowPage::new_card()) return filed_to > 0 ? filed_to : NEW_CARD_DRAFT;
  return -1;
}

// `line` before the draft's text and the pictures it lacks after its own.
void add_to(PageDraft& d, const QString& line, const QStringList& pictures) {
  d.text = line_before(line, d.text);
  for (const QString& p : pictures)
    if (!p.isEmpty() && !d.pictures.contains(p)) d.pictures << p;
}

// Whether the composer and the attachments on screen are the draft a give-back to `from`
// goes to: its page is on screen, or the draft they hold is that page's.
bool draft_on_screen(const ChatLiveState& s, const WindowPage& from, qint64 filed_to, qint64 key) {
  return on_screen(s, from, filed_to) || (key >= 0 && s.draft_page == key);
}

// What the composer and the attachments show.
PageDraft draft_shown(const ChatWindowOps& ops) { return {ops.composer_text(), ops.pending_files()}; }

// The composer and the attachments show `d` instead of `shown` (`always`: even unchanged).
void show(ChatWindowOps& ops, const PageDraft& shown, const PageDraft& d, bool always = false) {
  if (always || d.text != shown.text) ops.set_composer_text(d.text);
  if (always || d.pictures != shown.pictures) {
    ops.set_pending_files(d.pictures);
    ops._refresh_pending_display();
  }
}

}  // namespace

qint64 draft_key(const WindowPage& page) {
  if (page.is_customer()) return page.customer;
  if (page.kind == WindowPage::Kind::Practice || page.kind == WindowPage::Kind::Intel) return INTEL_MODE_CID;
  return NEW_CARD_DRAFT;
}

void show_page_draft(ChatLiveState& s, ChatWindowOps& ops, bool anew) {
  const qint64 key = draft_key(page_on_screen(s));
  const PageDraft shown = draft_shown(ops);
  // The first page drawn takes what the composer holds as its own.
  if (!s.draft_page) s.draft_page = key;
  const bool same = s.draft_page == key;
  PageDraft d = shown;
  if (!same) {
    // The page left keeps its draft (after what was held for it meanwhile, if anything).
    PageDraft left = shown;
    const PageDraft held = s._drafts.take(*s.draft_page);
    add_to(left, held.text, held.pictures);
    if (!left.empty()) s._drafts.insert(*s.draft_page, left);
    s.draft_page = key;
    d = s._drafts.take(key);
  }
  if (key >= NEW_CARD_DRAFT && (!same || anew)) {
    const KeptText kept = take_page_text(key);
    add_to(d, kept.line, kept.pictures);
  }
  // A picture whose copy is gone (a paste whose save failed after its page was left) does
  // not come back; one still being written does.
  const QHash<QString, bool> saving = ops._pending_saving();
  d.pictures.removeIf([&saving](const QString& p) { return !saving.value(p) && !QFile::exists(p); });
  show(ops, shown, d, !same);
}

GivenBack give_back_now(ChatLiveState& s, ChatWindowOps& ops, const WindowPage& from, const QString& line,
                        const QStringList& pictures, qint64 filed_to, bool keep) {
  const bool has_line = !py_strip(line).isEmpty();
  if (!has_line && pictures.isEmpty()) return GivenBack::nothing;
  const qint64 key = keep_key(from, filed_to);
  // Once the program is ending the composer is not there to come back to.
  if (!keep && !program_ending() && draft_on_screen(s, from, filed_to, key)) {
    const PageDraft shown = draft_shown(ops);
    PageDraft d = shown;
    add_to(d, line, pictures);
    show(ops, shown, d);
    return GivenBack::on_page;
  }
  if (key < 0) return GivenBack::nothing;
  switch (keep_page_text(key, line, pictures)) {
    case KeepResult::stored:
      return GivenBack::kept;
    case KeepResult::nothing:
      return GivenBack::nothing;
    case KeepResult::failed:
      break;
  }
  // The database refused it: the page still gets it back while the program runs.
  add_to(s._drafts[key], line, pictures);
  return GivenBack::not_stored;
}

GivenBack give_back(ChatLiveState& s, ChatWindowOps& ops, const WindowPage& from, const QString& line,
                    const QStringList& pictures, QThreadPool& jobs, QObject* context, qint64 filed_to) {
  if (program_ending() && !pictures.isEmpty()) {
    // No job's answer is delivered any more: which copies a stored row names is read now.
    QStringList unfiled = pictures;
    try {
      unfiled = unused_uploads(pictures);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[交还图片出错] ") + error_text(e));
    }
    return give_back_now(s, ops, from, line, unfiled, filed_to);
  }
  GivenBack now = give_back_now(s, ops, from, line, {}, filed_to);
  if (pictures.isEmpty()) return now;
  if (now == GivenBack::nothing) {
    // Only pictures: where they will go is told now.
    const qint64 key = keep_key(from, filed_to);
    if (draft_on_screen(s, from, filed_to, key))
      now = GivenBack::on_page;
    else if (key == NEW_CARD_DRAFT || (key > 0 && !customer_short_name(key).isEmpty()))
      now = GivenBack::kept;
  }
  // Off the GUI thread: which copies a stored row names reads every message. Copies that
  // no page can keep any more (a customer deleted meanwhile) go; a refused keep holds them.
  ChatLiveState* state = &s;
  ChatWindowOps* window = &ops;
  // The pictures told as stored with the line and then refused are told again.
  discard_unused_uploads_later(
      jobs, context, pictures, QStringLiteral("[交还图片出错] "),
      [state, window, from, filed_to, told = now](const QStringList& unfiled) {
        const GivenBack later = give_back_now(*state, *window, from, QString(), unfiled, filed_to);
        if (later == GivenBack::nothing) {
          window->_discard_files(unfiled);
        } else if (later == GivenBack::not_stored && told != GivenBack::not_stored) {
          window->show_toast(kept_line_notice(kept_page_name(from, filed_to), QString(), true, later));
        }
      });
  return now;
}

void carry_new_card_text(ChatLiveState& s, ChatWindowOps& ops, qint64 cid) {
  const WindowPage page = page_on_screen(s);
  if (cid <= 0 || s.draft_page != NEW_CARD_DRAFT || (page != WindowPage::new_card() && page != WindowPage::welcome()))
    return;
  // The composer and the attachments now hold his draft: his page's drawing keeps them.
  const PageDraft his = s._drafts.take(cid);
  const PageDraft shown = draft_shown(ops);
  s.draft_page = cid;
  PageDraft d{line_before(shown.text, his.text), shown.pictures};
  add_to(d, QString(), his.pictures);
  show(ops, shown, d);
}

QStringList draft_pictures(const ChatLiveState& s) {
  QStringList out;
  for (const PageDraft& d : s._drafts) out << d.pictures;
  return out;
}

void forget_drafts_of(ChatLiveState& s, const QList<qint64>& ids) {
  for (const qint64 id : ids) {
    s._drafts.remove(id);
    s._unstored_answers.erase(id);
    s._unsaved_answers.erase(id);
  }
}

QString unsaved_answers_for_page(ChatLiveState& s, qint64 cid) {
  // The page entered anew draws only what was kept for it since; on the page the user stays
  // on, every drawing keeps what it drew before.
  if (s.page_customer_id != cid) s._unsaved_answers.erase(cid);
  std::vector<UnsavedAnswer> kept = take_unsaved_answers(cid);
  if (const auto held = s._unstored_answers.find(cid); held != s._unstored_answers.end()) {
    kept.insert(kept.end(), held->second.begin(), held->second.end());
    s._unstored_answers.erase(held);
  }
  for (const UnsavedAnswer& a : kept) s._unsaved_answers[cid] << unsaved_answer_row(a.text, a.error);
  const auto it = s._unsaved_answers.find(cid);
  return it == s._unsaved_answers.end() ? QString() : it->second.join(QString());
}

QString store_reason(const QString& error) {
  QString reason = py_strip(error);
  while (reason.endsWith(QStringLiteral("。"))) reason.chop(1);
  return reason;
}

QString unsaved_answer_row(const QString& text, const QString& error) {
  return QStringLiteral("<div class=\"row ai\"><div class=\"bubble ai\" style=\"white-space:pre-wrap; "
                        "word-break:break-word;\">") +
         escape_plain(stream_bubble_text(text)) + QStringLiteral("</div><div class=\"meta\" style=\"color:") +
         T()[QStringLiteral("danger_border")] + QStringLiteral(";\">") +
         escape_plain(QStringLiteral("⚠️ 这条回复未能保存（") + store_reason(error) +
                      QStringLiteral("），切换客户后不再显示，请先复制需要的内容。")) +
         QStringLiteral("</div></div>");
}

QString customer_short_name(qint64 cid) {
  if (cid <= 0) return {};
  try {
    ReadLease lease;
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT name, company FROM customers WHERE id = ?"), {cid});
    const auto row = c.fetchone();
    if (!row) return {};
    QString name = py_strip((*row)[0].toString());
    if (name.isEmpty()) name = py_strip((*row)[1].toString());
    return name.isEmpty() ? QStringLiteral("客户 #") + QString::number(cid) : name;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[草稿] 读取客户失败：") + error_text(e));
    return {};
  }
}

QString kept_page_name(const WindowPage& from, qint64 filed_to) {
  const qint64 key = keep_key(from, filed_to);
  if (key == NEW_CARD_DRAFT) return QStringLiteral("新建客户");
  return customer_short_name(key);
}

QString kept_line_notice(const QString& name, const QString& line, bool pictures, GivenBack how) {
  const QString sent = py_strip(line);
  QString what = sent.isEmpty() ? QStringLiteral("截图") : QStringLiteral("随截图输入的文字");
  if (!sent.isEmpty() && pictures) what += QStringLiteral("和截图");
  QString out = how == GivenBack::not_stored
                    ? what + QStringLiteral("未能存盘，暂留在「") + name + QStringLiteral("」的页面（关闭程序后不再保留）")
                    : what + QStringLiteral("已留在「") + name + QStringLiteral("」的页面");
  if (!sent.isEmpty()) out += QStringLiteral("：") + sent;
  return out;
}

QString failure_gist(const QString& error) {
  QString gist = py_strip(error);
  for (const QString& stop : {QStringLiteral("："), QStringLiteral("。"), QStringLiteral(":")}) {
    const qsizetype at = gist.indexOf(stop);
    if (at > 0) gist = gist.left(at);
  }
  return cp_len(gist) > 24 ? cp_left(gist, 24) + QStringLiteral("…") : gist;
}

}  // namespace vm
