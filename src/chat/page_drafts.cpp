#include "chat/page_drafts.h"

#include <QFile>

#include "chat/answer_ops.h"
#include "chat/reply_controller.h"
#include "chat/stream_page.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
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

void put_on_page(ChatWindowOps& ops, const QString& line, const QStringList& pictures) {
  if (!py_strip(line).isEmpty()) {
    const QString typed = ops.composer_text();
    const QString text = line_before(line, typed);
    if (text != typed) ops.set_composer_text(text);
  }
  QStringList files = ops.pending_files();
  bool added = false;
  for (const QString& p : pictures) {
    if (p.isEmpty() || files.contains(p)) continue;
    files << p;
    added = true;
  }
  if (!added) return;
  ops.set_pending_files(files);
  ops._refresh_pending_display();
}

}  // namespace

QString line_before(const QString& line, const QString& typed) {
  if (py_strip(line).isEmpty() || typed.contains(line)) return typed;
  return py_strip(typed).isEmpty() ? line : line + QLatin1Char('\n') + typed;
}

GivenBack give_back_now(ChatLiveState& s, ChatWindowOps& ops, const WindowPage& from, const QString& line,
                        const QStringList& pictures, qint64 filed_to) {
  const bool has_line = !py_strip(line).isEmpty();
  if (!has_line && pictures.isEmpty()) return GivenBack::nothing;
  if (on_screen(s, from, filed_to)) {
    put_on_page(ops, line, pictures);
    return GivenBack::on_page;
  }
  const qint64 key = keep_key(from, filed_to);
  if (key < 0) return GivenBack::nothing;
  return keep_page_text(key, line, pictures) ? GivenBack::kept : GivenBack::nothing;
}

GivenBack give_back(ChatLiveState& s, ChatWindowOps& ops, const WindowPage& from, const QString& line,
                    const QStringList& pictures, QThreadPool& jobs, QObject* context, qint64 filed_to) {
  GivenBack now = give_back_now(s, ops, from, line, {}, filed_to);
  if (pictures.isEmpty()) return now;
  if (now == GivenBack::nothing) {
    // Only pictures: where they will go is told now.
    const qint64 key = keep_key(from, filed_to);
    if (on_screen(s, from, filed_to))
      now = GivenBack::on_page;
    else if (key == NEW_CARD_DRAFT || (key > 0 && !customer_short_name(key).isEmpty()))
      now = GivenBack::kept;
  }
  // Off the GUI thread: which copies a stored row names reads every message. Copies that
  // no page can keep any more (a customer deleted meanwhile) go.
  ChatLiveState* state = &s;
  ChatWindowOps* window = &ops;
  discard_unused_uploads_later(jobs, context, pictures, QStringLiteral("[交还图片出错] "),
                               [state, window, from, filed_to](const QStringList& unfiled) {
                                 if (give_back_now(*state, *window, from, QString(), unfiled, filed_to) ==
                                     GivenBack::nothing)
                                   window->_discard_files(unfiled);
                               });
  return now;
}

QString take_kept_for_page(qint64 key, const QString& typed, QStringList& attach) {
  const KeptText kept = take_page_text(key);
  for (const QString& p : kept.pictures)
    if (!attach.contains(p) && QFile::exists(p)) attach << p;
  return line_before(kept.line, typed);
}

void carry_new_card_text(ChatLiveState& s, const ChatWindowOps& ops, qint64 cid) {
  const WindowPage page = page_on_screen(s);
  if (cid <= 0 || (page != WindowPage::new_card() && page != WindowPage::welcome())) return;
  const QString typed = ops.composer_text();
  if (py_strip(typed).isEmpty()) return;
  s._draft_text_cache.insert(cid, line_before(typed, s._draft_text_cache.value(cid)));
}

QString unsaved_answers_for_page(ChatLiveState& s, qint64 cid) {
  // The page entered anew draws only what was kept for it since; on the page the user stays
  // on, every drawing keeps what it drew before.
  if (s.page_customer_id != cid) s._unsaved_answers.erase(cid);
  for (const UnsavedAnswer& a : take_unsaved_answers(cid))
    s._unsaved_answers[cid] << unsaved_answer_row(a.text, a.error);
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

QString kept_line_notice(const QString& name, const QString& line, bool pictures) {
  const QString sent = py_strip(line);
  QString what = sent.isEmpty() ? QStringLiteral("截图") : QStringLiteral("随截图输入的文字");
  if (!sent.isEmpty() && pictures) what += QStringLiteral("和截图");
  QString out = what + QStringLiteral("已留在「") + name + QStringLiteral("」的页面");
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
