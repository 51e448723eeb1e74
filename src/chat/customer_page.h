#pragma once
// One customer's conversation drawn into the chat area in full: the 30 newest stored
// messages as rows (or the placeholder), then whatever live work is still running for
// the customer (the answer streaming, the company confirmation card or the live
// progress block) and the evidence bar last. The redraw first refreshes the follow-up
// banner and the ammo list, and afterwards puts the customer's unsent text back into
// the composer.
//
// Headless: the window hands in its steps; the body and the live pieces are text.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "chat/message_rows.h"

namespace vm {

struct ChatLiveState;
class ReplyController;

// The live pieces of a page, per customer. An unset member counts as none (empty text,
// false).
struct LivePageParts {
  std::function<bool(qint64 cid)> is_streaming;      // `_streaming` holds the customer
  std::function<bool(qint64 cid)> awaits_confirm;    // `_confirm_states` holds the customer
  std::function<QString(qint64 cid)> _streaming_html;
  std::function<QString(qint64 cid)> _render_confirm_card;
  std::function<bool(qint64 cid)> _live_running;
  std::function<QString(qint64 cid)> _live_skeleton_html;
  std::function<QString(qint64 cid)> _render_evidence_bar;
  // The customer's answers that could not be stored, marked unsaved, after his rows: drawn
  // on every drawing of his page until the user leaves it.
  std::function<QString(qint64 cid)> unsaved_answers_html;
  // Told of every body drawn in full (whether it holds the live block).
  std::function<void(const QString& body)> page_drawn;
};
// The pieces as the reply controller draws them from the window's live state.
LivePageParts live_page_parts(ChatLiveState& live, ReplyController& reply);

// The mark of the live progress block in a body.
inline const QString LIVE_BLOCK_MARK = QStringLiteral("id='vm-live-msg'");
inline const QString EMPTY_CHAT_PLACEHOLDER = QStringLiteral("<div class='placeholder'><p>暂无聊天记录</p></div>");

// The customer's latest 30 messages, oldest first (by id). A failed query logs
// "[聊天记录渲染查库失败] " and gives none.
QList<ChatMessage> _fetch_recent_messages(qint64 cid);
// The product line a customer's page is drawn under: the stored one, "未分类" when it is
// empty or cannot be read.
QString stored_product_line(qint64 cid);

// The page body: rows or the placeholder, the answers that could not be stored, the
// streaming part, the card or else (no stream) the live block, the evidence bar.
QString build_customer_page_body(qint64 cid, const QStringList& rows, const LivePageParts& live);

// The window's parts of a redraw, called in this order. `keep_body` gets the body and
// whether it holds the live block before the page is handed on; `restore_draft` runs
// last. A step that throws ends the redraw and reaches the caller.
struct CustomerPageSteps {
  std::function<void(qint64 cid)> refresh_next_bar;
  std::function<void(const QString& product_line)> refresh_ammo_list;
  std::function<QList<ChatMessage>(qint64 cid)> fetch_messages;  // unset: _fetch_recent_messages
  std::function<QStringList(const QList<ChatMessage>&)> render_rows;
  LivePageParts live;
  std::function<void(const QString& body, bool live_skeleton_ready)> keep_body;
  std::function<void(const QString& document)> set_html;
  std::function<void(qint64 cid)> restore_draft;
  std::function<double()> now_ms;  // wall clock in ms; unset: the system clock
};
void render_customer_chat_area(qint64 cid, const QString& product_line, const CustomerPageSteps& steps);

}  // namespace vm
