#include "chat/stream_page.h"

#include <QRegularExpression>

#include "chat/page_script.h"
#include "core/text.h"

namespace vm {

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

qsizetype common_prefix(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype i = 0;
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
