#include "chat/page_drafts.h"

#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/write_transaction.h"
#include "records/current_customer.h"

namespace vm {

bool keep_in_draft(ChatLiveState& s, qint64 cid, const QString& line, const QStringList& pictures) {
  if (cid <= 0) return false;
  const QString sent = py_strip(line);
  bool kept = false;
  if (!sent.isEmpty()) {
    const QString typed = s._draft_text_cache.value(cid);
    if (!typed.contains(sent)) {
      // Sent before what was typed since: it comes first.
      s._draft_text_cache.insert(cid, py_strip(typed).isEmpty() ? line : line + QLatin1Char('\n') + typed);
    }
    kept = true;
  }
  QStringList& waiting = s._draft_pictures[cid];
  for (const QString& p : pictures) {
    if (p.isEmpty() || waiting.contains(p)) continue;
    waiting << p;
    kept = true;
  }
  if (waiting.isEmpty()) s._draft_pictures.remove(cid);
  return kept;
}

QStringList take_draft_pictures(ChatLiveState& s, qint64 cid) { return s._draft_pictures.take(cid); }

QStringList draft_pictures(const ChatLiveState& s) {
  QStringList out;
  for (auto it = s._draft_pictures.cbegin(); it != s._draft_pictures.cend(); ++it) out << it.value();
  return out;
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
