#include "chat/draft_bubble.h"

#include <QDir>
#include <exception>

#include "cards/image_thumb.h"
#include "chat/page_script.h"
#include "chat/page_sink.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

QString draft_user_bubble_html(const QStringList& img_paths, const QString& text, const ThumbMaker& thumb) {
  QStringList paths;
  for (const QString& p : img_paths)
    if (!p.isEmpty()) paths << p;
  if (paths.isEmpty()) return {};
  QString tiles;
  for (qsizetype i = 0; i < std::min<qsizetype>(3, paths.size()); ++i) {
    QString b64;
    try {
      b64 = thumb(paths[i]);
    } catch (const std::exception&) {
      b64.clear();
    }
    if (b64.isEmpty()) continue;
    tiles += QStringLiteral("<img src='data:image/jpeg;base64,") + b64 +
             QStringLiteral("' style='width:120px;height:120px;object-fit:cover;border-radius:8px;display:block;'/>");
  }
  if (tiles.isEmpty()) return {};
  if (paths.size() > 3)
    tiles += QStringLiteral(
                 "<div style='width:120px;height:120px;border-radius:8px;background:rgba(0,0,0,.45);color:#fff;"
                 "font-size:14px;font-weight:bold;display:flex;align-items:center;justify-content:center;'>+") +
             QString::number(paths.size() - 3) + QStringLiteral("</div>");
  QString html = QStringLiteral(
                     "<div class='row user' id='vm-draft-user'><div class='bubble user'><div style='display:flex;"
                     "gap:6px;flex-wrap:wrap;justify-content:flex-end;'>") +
                 tiles + QStringLiteral("</div>");
  const QString trimmed = py_strip(text);
  if (!trimmed.isEmpty())
    html += QStringLiteral("<div style='margin-top:6px; text-align:left; white-space:pre-wrap; font-size:14px;'>") +
            escape_plain(trimmed) + QStringLiteral("</div>");
  return html + QStringLiteral("</div></div>");
}

QString draft_user_bubble_script(const QString& markup) {
  return QStringLiteral(
             "(function(){ var c = document.querySelector('.container'); if (!c) return; var old = "
             "document.getElementById('vm-draft-user'); if (old) old.remove(); var wrap = document.createElement('div'); "
             "wrap.innerHTML = ") +
         js_string(markup) +
         QStringLiteral("; c.appendChild(wrap.firstElementChild); window.scrollTo(0, document.body.scrollHeight);})();");
}

void _append_draft_user_bubble(PageSink& page, const QStringList& img_paths, const QString& text,
                               const ThumbMaker& thumb) {
  try {
    const ThumbMaker make = thumb ? thumb : [](const QString& p) {
      return make_thumb_b64(QDir::current().absoluteFilePath(p), 160);
    };
    const QString markup = draft_user_bubble_html(img_paths, text, make);
    if (markup.isEmpty()) return;
    page.run_js(draft_user_bubble_script(markup));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[草稿图片气泡失败] ") + error_text(e));
    return;
  }
  try {
    page.mark_dom_dirty();
  } catch (...) {
  }
}

}  // namespace vm
