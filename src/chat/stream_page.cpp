#include "chat/stream_page.h"

#include <QRegularExpression>

#include "chat/answer_store.h"
#include "chat/page_script.h"
#include "core/text.h"

namespace vm {

namespace {

const QString PROFILE_KEY = QStringLiteral("\"main_product\"");

const QRegularExpression& fence_re() {
  static const QRegularExpression re = uregex(QStringLiteral("```(?:json)?.*?```"),
                                              QRegularExpression::DotMatchesEverythingOption);
  return re;
}

// The machine parts of an answer left out, as the finished page leaves them out: fenced
// blocks (one still open runs to the end) and the profile object from its "{" to its
// matching "}" (one not yet closed runs to the end). A last "{" that may still turn out
// to open the profile waits for the text after it.
QString without_machine_parts(QString s) {
  s.remove(fence_re());
  if (const qsizetype open_fence = s.indexOf(QStringLiteral("```")); open_fence >= 0) s.truncate(open_fence);
  s = remove_profile_objects(s);
  if (const qsizetype brace = s.lastIndexOf(QLatin1Char('{')); brace >= 0) {
    if (PROFILE_KEY.startsWith(QStringView(s).mid(brace + 1).trimmed())) s.truncate(brace);
  }
  return s;
}

// The line-wise steps after the strip.
QString clean_lines(QString s) {
  static const QRegularExpression heads = uregex(QStringLiteral("(?m)^#{1,6}\\s*"));
  static const QRegularExpression bullets = uregex(QStringLiteral("(?m)^\\s*[-*+]\\s+"));
  s.remove(heads);
  s.remove(QStringLiteral("**")).remove(QLatin1Char('`'));
  s.replace(bullets, QStringLiteral("· "));
  return s;
}

}  // namespace

QString stream_bubble_text(const QString& content) {
  QString s = content;
  // A piece may end inside a surrogate pair; the patterns need whole characters.
  if (!s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);
  return clean_lines(py_strip(without_machine_parts(s)));
}

void StreamBubbleText::scan(const QString& content) {
  static const QString markers = QStringLiteral("#-*+{}`");
  const qsizetype last_nl = content.lastIndexOf(QLatin1Char('\n'));
  for (qsizetype i = scan_pos_; i <= last_nl; ++i) {
    const QChar ch = content[i];
    if (ch == QLatin1Char('`') && i + 2 < content.size() && content[i + 1] == QLatin1Char('`') &&
        content[i + 2] == QLatin1Char('`')) {
      fence_open_ = !fence_open_;
      i += 2;
    } else if (fence_open_) {
      continue;  // fenced text goes before the profile object is looked for
    } else if (ch == QLatin1Char('{')) {
      ++depth_;
    } else if (ch == QLatin1Char('}')) {
      if (depth_ > 0) --depth_;
    } else if (ch == QLatin1Char('\n') && i > 0) {
      // A cut after this line end is safe when no removal can run across it: no fence and
      // no brace is open (a profile object opens at a brace before its key), and the line
      // ends in a plain character (not a blank, a mark of the line patterns, nor the end
      // of an object whose removal may leave the line empty).
      const QChar prev = content[i - 1];
      if (!fence_open_ && depth_ == 0 && !prev.isSpace() && !prev.isSurrogate() && !markers.contains(prev))
        best_cut_ = i + 1;
    }
  }
  scan_pos_ = std::max(scan_pos_, last_nl + 1);
}

const QString& StreamBubbleText::update(const QString& content_in) {
  QString content = content_in;
  if (!content.isEmpty() && content.back().isHighSurrogate()) content.chop(1);
  if (content.size() < scan_pos_) *this = StreamBubbleText();
  unchanged_ = stable_.size();
  scan(content);
  if (best_cut_ > cut_) {
    QString part = without_machine_parts(content.mid(cut_, best_cut_ - cut_));
    if (stable_.isEmpty()) part = py_lstrip(part);
    stable_ += clean_lines(part);
    cut_ = best_cut_;
  }
  QString tail = py_rstrip(without_machine_parts(content.mid(cut_)));
  if (stable_.isEmpty()) tail = py_lstrip(tail);
  if (tail.isEmpty()) {
    text_ = py_rstrip(stable_);
    unchanged_ = std::min(unchanged_, text_.size());
  } else {
    text_ = stable_ + clean_lines(tail);
  }
  return text_;
}

qsizetype common_prefix(const QString& a, const QString& b, qsizetype from) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype i = std::min(from, n);
  while (i < n && a[i] == b[i]) ++i;
  if (i > 0 && a[i - 1].isHighSurrogate()) --i;
  return i;
}

QString thinking_tail_script(const QString& tail) {
  return QStringLiteral("(function(){var b=document.getElementById('live-thinking-body');if(!b)return;"
                        "b.appendChild(document.createTextNode(") +
         js_string(tail) +
         QStringLiteral("));var x=document.getElementById('live-thinking-box');"
                        "if(x&&x.open)b.scrollTop=b.scrollHeight;})();");
}

QString thinking_done_script() {
  return QStringLiteral("(function(){var x=document.getElementById('live-thinking-box');if(!x)return;"
                        "x.classList.add('lt-done');x.removeAttribute('open');var s=x.querySelector('summary');"
                        "if(s)s.textContent=") +
         js_string(QStringLiteral("💭 已思考，正在生成…")) + QStringLiteral(";})();");
}

QString bubble_update_script(qint64 cid, qsizetype keep, const QString& tail) {
  const QString id = QString::number(cid);
  return QStringLiteral("(function(){var p=document.getElementById('ai-placeholder');if(p)p.remove();"
                        "var b=document.getElementById('streaming-bubble-") +
         id +
         QStringLiteral("');if(!b||!b.__vmText){if(!b){var c=document.querySelector('.container');if(!c)return;"
                        "var r=document.createElement('div');r.className='row ai';r.id='streaming-row-") +
         id +
         QStringLiteral("';b=document.createElement('div');b.className='bubble ai';b.id='streaming-bubble-") + id +
         QStringLiteral("';r.appendChild(b);c.appendChild(r);}b.textContent='';b.style.whiteSpace='pre-wrap';"
                        "b.style.wordBreak='break-word';b.__vmText=document.createTextNode('');"
                        "b.appendChild(b.__vmText);}var t=b.__vmText,k=") +
         QString::number(keep) +
         QStringLiteral(";if(t.length>k)t.deleteData(k,t.length-k);t.appendData(") + js_string(tail) +
         QStringLiteral(");if(!b.querySelector('.streaming-cursor')){var u=document.createElement('span');"
                        "u.className='streaming-cursor';b.appendChild(u);}"
                        "if((window.innerHeight+window.scrollY)>=(document.body.offsetHeight-300))"
                        "window.scrollTo(0,document.body.scrollHeight);})();");
}

}  // namespace vm
