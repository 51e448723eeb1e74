#include "chat/stream_page.h"

#include <QRegularExpression>

#include "chat/page_script.h"
#include "core/text.h"

namespace vm {

namespace {

const QRegularExpression& fence_re() {
  static const QRegularExpression re = uregex(QStringLiteral("```(?:json)?.*?```"),
                                              QRegularExpression::DotMatchesEverythingOption);
  return re;
}
const QRegularExpression& profile_re() {
  static const QRegularExpression re = uregex(QStringLiteral("\\{[\\s\\n]*\"main_product\".*?\\}"),
                                              QRegularExpression::DotMatchesEverythingOption);
  return re;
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
  static const QRegularExpression fence = uregex(QStringLiteral("```(?:json)?.*?```"),
                                                 QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression profile = uregex(QStringLiteral("\\{[\\s\\n]*\"main_product\".*?\\}"),
                                                   QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression heads = uregex(QStringLiteral("(?m)^#{1,6}\\s*"));
  static const QRegularExpression bullets = uregex(QStringLiteral("(?m)^\\s*[-*+]\\s+"));
  QString s = content;
  // A piece may end inside a surrogate pair; the patterns need whole characters.
  if (!s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);
  s.remove(fence);
  s = py_strip(s.remove(profile));
  s.remove(heads);
  s.remove(QStringLiteral("**")).remove(QLatin1Char('`'));
  s.replace(bullets, QStringLiteral("· "));
  return s;
}

void StreamBubbleText::scan(const QString& content) {
  static const QString key = QStringLiteral("\"main_product\"");
  static const QString markers = QStringLiteral("#-*+{}`");
  const qsizetype last_nl = content.lastIndexOf(QLatin1Char('\n'));
  for (qsizetype i = scan_pos_; i <= last_nl; ++i) {
    const QChar ch = content[i];
    if (ch == QLatin1Char('`') && i + 2 < content.size() && content[i + 1] == QLatin1Char('`') &&
        content[i + 2] == QLatin1Char('`')) {
      fence_open_ = !fence_open_;
      i += 2;
    } else if (fence_open_) {
      continue;  // fenced text goes before the profile pattern runs
    } else if (ch == QLatin1Char('"') && QStringView(content).mid(i).startsWith(key)) {
      profile_open_ = true;
      i += key.size() - 1;
    } else if (ch == QLatin1Char('}')) {
      profile_open_ = false;
    } else if (ch == QLatin1Char('\n') && i > 0) {
      // A cut after this line end is safe when no pattern can run across it: no fence
      // or profile object is open, and the line ends in a plain character (not a blank,
      // a mark of the line patterns, nor the end of an object whose removal may leave
      // the line empty).
      const QChar prev = content[i - 1];
      if (!fence_open_ && !profile_open_ && !prev.isSpace() && !prev.isSurrogate() && !markers.contains(prev))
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
    QString part = content.mid(cut_, best_cut_ - cut_);
    part.remove(fence_re());
    part.remove(profile_re());
    if (stable_.isEmpty()) part = py_lstrip(part);
    stable_ += clean_lines(part);
    cut_ = best_cut_;
  }
  QString tail = content.mid(cut_);
  tail.remove(fence_re());
  tail.remove(profile_re());
  tail = py_rstrip(tail);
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
