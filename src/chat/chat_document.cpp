/*
 * Turns a fragment of chat HTML into one self-contained page: theme colours are written into a
 * fixed CSS text, then the style, the fragment, a floating button and its script are joined into a
 * single string. The CSS is filled in anew on each call, so a page carries the colours the theme
 * holds at that moment and keeps them until it is built again. The script has no colours and is
 * kept between calls. Style, markup and script are tied by names alone: the id scroll-bottom-btn
 * and the class show must read the same in all of them.
 */
#include "chat/chat_document.h"

#include <QMap>
#include <algorithm>

#include "core/themes.h"

namespace vm {
namespace {

// Works on a fresh copy of the CSS text at each call, because the replacement consumes the "@key"
// marks. A result kept in a static would freeze the first theme's colours.
QString style_sheet() {
  // Each "@name" here is a mark to be swapped for the theme value of that key, except
  // "@keyframes", which is real CSS and has to come through untouched. The class names and ids are
  // a contract with the markup put into the page, so renaming one here silently drops its styling.
  // Later rules rely on their place: ".bubble.ai" undoes the padding that ".bubble" sets, and
  // "#scroll-bottom-btn" stays at display:none until the script adds "show".
  static const char* const css = R"CSS(
html, body { margin:0; padding:0; background:@bg_chat; color:@text_main;
  font-family:-apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Microsoft YaHei UI", "Microsoft YaHei", "Source Han Sans SC", sans-serif;
  font-size:16px; line-height:1.85; -webkit-font-smoothing:antialiased; overflow-y:auto; scrollbar-width:none; }
::-webkit-scrollbar { width:0; height:0; }
body { padding-top:24px; padding-bottom:80px; }
.container { max-width:820px; margin:0 auto; padding-right:16px; box-sizing:border-box; }
.row { margin-bottom:24px; }
.row.user { text-align:right; }
.row.ai { text-align:left; }
.bubble { display:inline-block; max-width:78%; text-align:left; padding:14px 18px; border-radius:14px; word-break:break-word; overflow-wrap:anywhere; }
.bubble.user { background:@bubble_user; }
.bubble.ai { background:transparent; border:none; padding:0; }
.meta { color:@text_light; font-size:11px; margin-top:6px; }
a { color:@primary !important; font-weight:600; text-decoration:none !important; }
a:hover { text-decoration:underline !important; }
strong { font-weight:700; color:@text_main; }
.bubble strong { font-weight:600; }
.bubble h1 { font-size:18px; font-weight:600; margin:20px 0 10px; padding:10px 14px; background:@primary_light; border-left:4px solid @primary; border-radius:6px; color:@primary_dark; }
.bubble h2 { font-size:16px; font-weight:600; margin:24px 0 12px; padding-left:10px; background:transparent; border-left:3px solid @primary; border-radius:0; color:@text_main; }
.bubble h3 { font-size:15px; font-weight:600; margin:16px 0 8px; color:@primary_dark; border-left:4px solid @primary; padding-left:10px; }
.bubble h1:first-child, .bubble h2:first-child, .bubble h3:first-child { margin-top:0; }
.bubble p { margin:0 0 16px 0; }
.bubble p:last-child { margin-bottom:0; }
.bubble ul, .bubble ol { margin:10px 0; padding-left:26px; }
.bubble li { margin:8px 0; line-height:1.7; }
.bubble code { background:@bg_left; padding:2px 6px; border-radius:4px; font-family:Consolas, monospace; font-size:13px; }
.bubble pre { background:@bg_left; padding:12px; border-radius:8px; overflow-x:auto; }
.bubble blockquote { background:@warn_bg; border-left:4px solid @warn_border; margin:12px 0; padding:12px 16px; border-radius:6px; color:@text_main; font-weight:500; }
.bubble blockquote p { margin:0; }
.bubble table { border-collapse:collapse; width:100%; margin:12px 0; font-size:14px; }
.bubble th, .bubble td { border:1px solid @border; padding:9px 12px; text-align:left; vertical-align:top; }
.bubble th { background:@primary_light; color:@primary_dark; font-weight:600; }
.bubble tr:nth-child(even) td { background:@think_bg; }
.msg-actions { display:flex; gap:6px; margin-top:8px; opacity:0; transition:opacity 0.15s; }
.row.ai:hover .msg-actions, .row.user:hover .msg-actions { opacity:1; }
.row.user .msg-actions { justify-content:flex-end; }
.msg-action-btn { background:transparent; border:1px solid @border; border-radius:8px; padding:3px 10px; font-size:12px; color:@text_gray; cursor:pointer; font-family:inherit; }
.msg-action-btn:hover { background:@think_bg; color:@text_main; border-color:@primary; }
details { margin:8px 0 12px; border-radius:8px; background:transparent; border:none; overflow:hidden; }
details:hover { background:@think_bg; }
details[open] { background:transparent; }
details.search, details.think { border:none; }
summary { cursor:pointer; padding:8px 12px; font-size:13px; font-weight:600; color:@text_main; list-style:none; border-radius:6px; }
summary::-webkit-details-marker { display:none; }
summary::before { content:"▸"; display:inline-block; font-size:12px; color:@text_gray; margin-right:8px; transition:transform 0.15s; }
details[open] > summary::before { transform:rotate(90deg); }
summary:hover { color:@primary; }
details[open] > summary { position:sticky; top:0; z-index:2; background:@think_bg; border-bottom:1px solid @border; }
.details-body { padding:12px 16px 14px; font-size:13px; line-height:1.7; color:@text_gray; border-top:1px solid @border; max-height:360px; overflow-y:auto; }
details.think .details-body { max-height:320px; }
details.search .details-body { max-height:420px; }
.details-body::-webkit-scrollbar { width:6px; }
.details-body::-webkit-scrollbar-thumb { background:@border; border-radius:3px; }
.details-body::-webkit-scrollbar-thumb:hover { background:@text_light; }
details.lt-done { opacity:0.6; }
#live-thinking-body { white-space:pre-wrap; word-break:break-word; }
.placeholder { color:@text_light; text-align:center; margin-top:180px; }
.placeholder p { font-size:13px; margin:6px 0; }
.welcome-logo { width:96px; height:96px; display:block; margin:0 auto 32px; object-fit:contain; }
.welcome-mark { font-size:72px; line-height:1; margin-bottom:28px; }
.welcome-title { font-size:22px; font-weight:600; color:@text_main; margin:0; padding:0; letter-spacing:0.5px; background:transparent; border:none; -webkit-font-smoothing:antialiased; font-family:"PingFang SC", "Microsoft YaHei UI", "Microsoft YaHei", sans-serif; }
.streaming-cursor { display:inline-block; width:7px; height:16px; background:@primary; margin-left:2px; vertical-align:text-bottom; animation:vm-blink 0.9s steps(2) infinite; }
@keyframes vm-blink { 50% { opacity:0; } }
.intel-report-card { background:@bg_left; border:1px solid @border; border-radius:12px; padding:20px; font-size:14.5px; line-height:1.8; color:@text_main; }
.intel-report-card:first-child { margin-top:0; }
.confirm-card { background:@warn_bg; border:1px solid @warn_border; border-radius:14px; padding:18px 22px; margin:16px 0 24px; text-align:left; }
.confirm-card .title { font-size:15px; font-weight:600; color:@text_main; margin-bottom:10px; }
.confirm-card .info { font-size:13px; color:@text_gray; margin-bottom:6px; line-height:1.6; }
.confirm-card .info strong { color:@text_main; }
.candidate { background:@bg_main; border:1px solid @border; border-radius:10px; padding:12px 16px; margin:8px 0; display:flex; justify-content:space-between; align-items:center; gap:12px; }
.candidate.matched { border:2px solid @success_border; background:@success_bg; }
.candidate-info { flex:1; }
.candidate-name { font-size:14px; font-weight:600; color:@text_main; margin-bottom:4px; word-break:break-all; }
.candidate-meta { font-size:12px; color:@text_gray; }
.candidate-meta .hit { color:@success_border; font-weight:600; }
.candidate-meta .miss { color:@danger_border; font-weight:600; }
.cand-btn { background:@primary; color:#FFFFFF; border:none; border-radius:8px; padding:6px 14px; font-size:13px; cursor:pointer; font-family:inherit; white-space:nowrap; flex-shrink:0; }
.cand-btn:hover { background:@primary_dark; }
.card-actions { display:flex; flex-wrap:wrap; gap:8px; margin-top:14px; padding-top:14px; border-top:1px dashed @border; }
.card-btn { background:transparent; color:@text_gray; border:1px solid @border; border-radius:8px; padding:6px 14px; font-size:13px; cursor:pointer; font-family:inherit; }
.card-btn:hover { background:@hover; color:@text_main; }
.evidence-bar { background:@primary_light; border-left:3px solid @primary; border-radius:8px; padding:10px 14px; margin-bottom:18px; font-size:12px; color:@text_gray; display:flex; justify-content:space-between; align-items:center; gap:12px; }
.evidence-main { flex:1; }
.evidence-main strong { color:@text_main; }
.evidence-btn { background:transparent; color:@primary; border:1px solid @primary; border-radius:6px; padding:3px 10px; font-size:12px; cursor:pointer; font-family:inherit; white-space:nowrap; }
.evidence-btn:hover { background:@primary; color:#FFFFFF; }
#scroll-bottom-btn { position:fixed; right:40px; bottom:220px; width:36px; height:36px; border-radius:50%; background:@bg_main; border:1px solid @border; box-shadow:0 4px 12px rgba(0,0,0,0.08); cursor:pointer; display:none; align-items:center; justify-content:center; font-size:16px; color:@text_gray; z-index:9999; outline:none; font-family:inherit; transition:all 0.2s; }
#scroll-bottom-btn.show { display:flex; }
#scroll-bottom-btn:hover { background:@primary_light; color:@primary; border-color:@primary_light; box-shadow:0 6px 16px rgba(0,0,0,0.12); }
)CSS";
  // Decoded as UTF-8 because the text holds a character outside ASCII, the "▸" drawn before each
  // summary.
  QString s = QString::fromUtf8(css);
  // Longest keys first, so "@primary_dark" is not read as "@primary" + "_dark".
  QList<std::pair<QString, QString>> entries = T().entries;
  // Sorts a copy, so the theme's own order stays as it is. With a "primary" value of #112233 put
  // in first, "@primary_dark" would turn into "#112233_dark", which is no colour, and the browser
  // would drop that declaration. Keys of equal length may land in either order: two different keys
  // of the same length cannot be the start of one another.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  // Each pass replaces every occurrence and sees the output of the passes before it, so a theme
  // value that itself held "@" and a shorter key would be replaced again. A key that is the start
  // of "keyframes" would break the blink animation.
  for (const auto& [key, value] : entries) s.replace(QLatin1Char('@') + key, value);
  // A mark with no matching theme key is still in the text here, and no error is raised; the
  // browser just ignores the declaration that holds it.
  return s;
}

}  // namespace

// An empty body still gives a full page with an empty container, never an empty string, which
// ChatView would skip. The style and script count towards the size at which ChatView switches from
// setHtml to a file, and they count in encoded form: "{" takes 3 bytes there, and a Chinese
// character of 3 UTF-8 bytes takes 9.
QString build_chat_html(const QString& body_html) {
  // The button shows when more than 200 px of page lie below the window. With a page height of
  // 3000 and a window of 700, scrolling to 2000 leaves 300 and shows it; scrolling to 2100 leaves
  // exactly 200 and hides it. The check runs on scroll, on resize and once 100 ms after the script
  // starts, when there may have been no event yet. scrollToBottom stands outside the closed
  // function because the button's onclick attribute looks it up as a global name.
  static const QString script = QStringLiteral(
      "(function(){var btn=document.getElementById('scroll-bottom-btn');"
      "function updateBtn(){if(!btn)return;var d=document.documentElement.scrollHeight-(window.scrollY+window.innerHeight);"
      "if(d>200)btn.classList.add('show');else btn.classList.remove('show');}"
      "window.addEventListener('scroll',updateBtn);window.addEventListener('resize',updateBtn);"
      "setTimeout(updateBtn,100);})();"
      "function scrollToBottom(){window.scrollTo({top:document.documentElement.scrollHeight,behavior:'smooth'});}");
  // Joined with "+" and not with arg(), since both the CSS ("78%") and the message text may hold
  // percent signs that must stay as they are. The script comes after the button: run earlier, it
  // would find no element and its null check would leave the button hidden for good. The charset
  // tag matters when ChatView loads the page from a file, which it writes as UTF-8 bytes. The
  // doctype keeps standards mode, where the root element the script measures is the one that
  // scrolls.
  return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>") + style_sheet() +
         QStringLiteral("</style></head><body><div class=\"container\">") + body_html +
         QStringLiteral("</div><button id=\"scroll-bottom-btn\" onclick=\"scrollToBottom()\" title=\"回到底部\">↓</button>"
                        "<script>") +
         script + QStringLiteral("</script></body></html>");
}

}  // namespace vm
