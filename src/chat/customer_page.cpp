#include "chat/customer_page.h"

#include <QDateTime>
#include <algorithm>

#include "chat/chat_document.h"
#include "chat/page_drafts.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

template <typename F, typename... A>
auto call_or(const F& f, decltype(f(std::declval<A>()...)) fallback, A... args) {
  return f ? f(args...) : fallback;
}

}  // namespace

LivePageParts live_page_parts(ChatLiveState& live, ReplyController& reply) {
  ChatLiveState* s = &live;
  ReplyController* r = &reply;
  LivePageParts p;
  p.is_streaming = [s](qint64 cid) { return s->_streaming.count(cid) > 0; };
  p.awaits_confirm = [s](qint64 cid) { return s->_confirm_states.count(cid) > 0; };
  p._streaming_html = [r](qint64 cid) { return r->_streaming_html(cid); };
  p._render_confirm_card = [r](qint64 cid) { return r->_render_confirm_card(cid); };
  p._live_running = [r](qint64 cid) { return r->_live_running(cid); };
  p._live_skeleton_html = [r](qint64 cid) { return r->_live_skeleton_html(cid); };
  p._render_evidence_bar = [r](qint64 cid) { return r->_render_evidence_bar(cid); };
  p.unsaved_answers_html = [s](qint64 cid) { return unsaved_answers_for_page(*s, cid); };
  p.page_drawn = [r](const QString& body) { r->set_skeleton_ready_from_body(body); };
  return p;
}

QList<ChatMessage> _fetch_recent_messages(qint64 cid) {
  QList<ChatMessage> out;
  try {
    ReadLease lease;
    const std::vector<DbRow> rows =
        lease->execute(QStringLiteral("SELECT id, role, content, thinking, search_text, search_source, created_at, "
                                      "thinking_time FROM messages WHERE customer_id = ? ORDER BY id DESC LIMIT 30"),
                       {cid})
            .fetchall();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const DbRow& r = *it;
      out << ChatMessage{r[0].toLongLong(), text_of(r[1]), text_of(r[2]), text_of(r[3]),
                         text_of(r[4]), text_of(r[5]), text_of(r[6]), r[7].isNull() ? QVariant() : r[7]};
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[聊天记录渲染查库失败] ") + error_text(e));
    out.clear();
  }
  return out;
}

QString stored_product_line(qint64 cid) {
  QString pl = QStringLiteral("未分类");
  try {
    PooledConnectionPtr conn = get_connection();
    if (auto row = conn->execute(QStringLiteral("SELECT product_line FROM customers WHERE id = ?"), {cid}).fetchone()) {
      const QString v = text_of((*row)[0]);
      if (!v.isEmpty()) pl = v;
    }
    conn->close();
  } catch (const std::exception&) {
  }
  return pl;
}

QString build_customer_page_body(qint64 cid, const QStringList& rows, const LivePageParts& live) {
  const QString unsaved = call_or(live.unsaved_answers_html, QString(), cid);
  QString body = rows.isEmpty() && unsaved.isEmpty() ? EMPTY_CHAT_PLACEHOLDER : rows.join(QString());
  body += unsaved;
  body += call_or(live._streaming_html, QString(), cid);
  if (call_or(live.awaits_confirm, false, cid))
    body += call_or(live._render_confirm_card, QString(), cid);
  else if (!call_or(live.is_streaming, false, cid) && call_or(live._live_running, false, cid))
    body += call_or(live._live_skeleton_html, QString(), cid);
  body += call_or(live._render_evidence_bar, QString(), cid);
  return body;
}

void render_customer_chat_area(qint64 cid, const QString& product_line, const CustomerPageSteps& steps) {
  auto now = [&] {
    return steps.now_ms ? steps.now_ms() : static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  };
  const double t0 = now();
  if (steps.refresh_next_bar) steps.refresh_next_bar(cid);
  if (steps.refresh_ammo_list) steps.refresh_ammo_list(product_line);
  const QList<ChatMessage> messages = steps.fetch_messages ? steps.fetch_messages(cid) : _fetch_recent_messages(cid);
  const QStringList rows = steps.render_rows ? steps.render_rows(messages) : QStringList();
  const QString body = build_customer_page_body(cid, rows, steps.live);
  if (steps.keep_body) steps.keep_body(body, body.contains(LIVE_BLOCK_MARK));
  if (steps.set_html) steps.set_html(build_chat_html(body));
  try {
    const double ms = now() - t0;
    if (ms > 300)
      log_line(QStringLiteral("[性能] 聊天区整页重绘 ") + QString::number(ms, 'f', 0) + QStringLiteral("ms（消息 ") +
               QString::number(messages.size()) + QStringLiteral(" 条）"));
  } catch (const std::exception&) {
  }
  if (steps.restore_draft) steps.restore_draft(cid);
}

}  // namespace vm
