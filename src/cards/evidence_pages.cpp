#include "cards/evidence_pages.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "ai/ai_tools.h"
#include "core/text.h"
#include "transcript/chat_normalize.h"

namespace vm {
namespace {

bool contains_any(const QString& s, const QStringList& words) {
  return std::any_of(words.begin(), words.end(), [&](const QString& w) { return s.contains(w); });
}

// Registry, business and action words of a digest line.
const QStringList DIGEST_KEYS = {
    QStringLiteral("企业名称"), QStringLiteral("统一社会信用代码"), QStringLiteral("法定代表人"),
    QStringLiteral("注册资本"), QStringLiteral("实缴"),           QStringLiteral("成立日期"),
    QStringLiteral("成立时间"), QStringLiteral("注册地址"),       QStringLiteral("经营地址"),
    QStringLiteral("经营范围"), QStringLiteral("主营"),           QStringLiteral("参保"),
    QStringLiteral("员工"),     QStringLiteral("产值"),           QStringLiteral("企业类型"),
    QStringLiteral("中标"),     QStringLiteral("签约"),           QStringLiteral("投资"),
    QStringLiteral("扩产"),     QStringLiteral("建厂"),           QStringLiteral("拿地"),
    QStringLiteral("融资"),     QStringLiteral("招聘"),           QStringLiteral("出口"),
    QStringLiteral("海外"),     QStringLiteral("认证"),           QStringLiteral("截单"),
    QStringLiteral("签证"),     QStringLiteral("展位"),           QStringLiteral("面积"),
    QStringLiteral("买家"),     QStringLiteral("采购"),           QStringLiteral("代理"),
    QStringLiteral("联系电话"), QStringLiteral("职务"),
};

// Company-information sites, registry fields, patents and lawsuits, visits and honours.
const QStringList EXHIBITION_BLACKLIST = {
    QStringLiteral("天眼查"),   QStringLiteral("企查查"),   QStringLiteral("启信宝"),
    QStringLiteral("爱企查"),   QStringLiteral("注册资本"), QStringLiteral("参保人数"),
    QStringLiteral("法定代表人"), QStringLiteral("实缴资本"), QStringLiteral("股东信息"),
    QStringLiteral("统一社会信用代码"), QStringLiteral("专利"), QStringLiteral("著作权"),
    QStringLiteral("开庭公告"), QStringLiteral("法律诉讼"), QStringLiteral("涉诉关系"),
    QStringLiteral("被执行人"), QStringLiteral("副市长"),   QStringLiteral("常委"),
    QStringLiteral("走访"),     QStringLiteral("调研"),     QStringLiteral("党建"),
    QStringLiteral("座谈会"),   QStringLiteral("荣誉称号"), QStringLiteral("工商注册"),
    QStringLiteral("经营状态"), QStringLiteral("企业类型"),
};

// Exhibitions, going abroad, channels, growth, purchasing and target markets.
const QStringList EXHIBITION_ACTION_WORDS = {
    QStringLiteral("参展"),   QStringLiteral("展会"),   QStringLiteral("博览"),   QStringLiteral("出海"),
    QStringLiteral("出口"),   QStringLiteral("外贸"),   QStringLiteral("办事处"), QStringLiteral("代理商"),
    QStringLiteral("经销商"), QStringLiteral("招聘"),   QStringLiteral("扩产"),   QStringLiteral("建厂"),
    QStringLiteral("投资"),   QStringLiteral("中标"),   QStringLiteral("采购"),   QStringLiteral("供应链"),
    QStringLiteral("越南"),   QStringLiteral("东南亚"), QStringLiteral("东盟"),   QStringLiteral("海外"),
};

const QString PAGE_RULE = QStringLiteral("━━━");

}  // namespace

QString format_pages_for_prompt(const std::vector<FetchedPage>& pages, int max_total) {
  QStringList blocks;
  qsizetype total = 0;
  int n = 0;
  for (const FetchedPage& page : pages) {
    const QString block = PAGE_RULE + QStringLiteral(" 网页") + QString::number(++n) + QStringLiteral("：") +
                          (page.title.isEmpty() ? page.url : page.title) + QLatin1Char(' ') + PAGE_RULE +
                          QStringLiteral("\nURL：") + page.url + QStringLiteral("\n正文：\n") + cp_left(page.text, 2500);
    const qsizetype len = cp_len(block);
    if (total + len > max_total) break;
    blocks << block;
    total += len;
  }
  return blocks.join(QStringLiteral("\n\n"));
}

QStringList dedup_urls(const QStringList& urls, int per_domain) {
  QHash<QString, int> per_host;
  QSet<QString> taken;
  QStringList out;
  for (const QString& url : urls) {
    if (taken.contains(url)) continue;
    const QString host = _domain_of(url);
    if (host.isEmpty()) continue;
    int& count = per_host[host];
    if (count >= per_domain) continue;
    ++count;
    taken.insert(url);
    out << url;
  }
  return out;
}

QStringList extract_urls_from_text(const QString& text) {
  static const QRegularExpression source = uregex(QStringLiteral("来源：(https?://[^\\s]+)"));
  QStringList out;
  if (text.isEmpty()) return out;
  for (auto it = source.globalMatch(text); it.hasNext();) out << it.next().captured(1);
  return out;
}

QString digest_evidence_for_prompt(const QString& text, int limit) {
  static const QRegularExpression page_start = uregex(QStringLiteral("━━━\\s*网页"));
  static const QRegularExpression figure =
      uregex(QStringLiteral("\\d+(?:\\.\\d+)?\\s*(?:万|亿|台|人|家|㎡|平方米|年|届|个国家)"));
  if (py_strip(text).isEmpty()) return {};

  std::vector<qsizetype> cuts{0};
  for (auto it = page_start.globalMatch(text); it.hasNext();) {
    const qsizetype at = it.next().capturedStart(0);
    if (at > 0) cuts.push_back(at);
  }
  cuts.push_back(text.size());

  QStringList out;
  qsizetype total = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const QString piece = py_strip(text.mid(cuts[i], cuts[i + 1] - cuts[i]));
    if (piece.isEmpty()) continue;
    QStringList lines;
    for (const QString& raw : chat_split_lines(piece)) {
      const QString line = py_strip(raw);
      if (!line.isEmpty()) lines << line;
    }
    QString head = cp_left(lines.front(), 200);
    qsizetype body_from = 1;
    for (qsizetype k = 0; k < std::min<qsizetype>(3, lines.size()); ++k) {
      if (lines[k].startsWith(PAGE_RULE) && lines[k].contains(QStringLiteral("网页"))) {
        head = cp_left(lines[k], 200);
        body_from = k + 1;
        break;
      }
    }
    QStringList picked;
    for (qsizetype k = body_from; k < lines.size() && picked.size() < 12; ++k) {
      const QString line = cp_left(lines[k], 400);
      if (contains_any(line, DIGEST_KEYS) || figure.match(line).hasMatch()) picked << line;
    }
    const QString block = picked.isEmpty() ? head : head + QLatin1Char('\n') + picked.join(QLatin1Char('\n'));
    const qsizetype len = cp_len(block);
    if (total + len > limit) {
      const qsizetype room = limit - total;
      if (room > 200) out << cp_left(block, room);
      break;
    }
    out << block;
    total += len + 1;
  }
  const QString digest = out.join(QStringLiteral("\n\n"));
  return digest.isEmpty() ? cp_left(text, limit) : digest;
}

QString clean_search_text_for_exhibition(const QString& text) {
  static const QRegularExpression sentence_end = uregex(QStringLiteral("[。\\n！？]"));
  QStringList taken;
  for (const QString& raw : text.split(sentence_end)) {
    const QString s = py_strip(raw);
    if (s.isEmpty() || contains_any(s, EXHIBITION_BLACKLIST)) continue;
    if (contains_any(s, EXHIBITION_ACTION_WORDS) || cp_len(s) > 20) taken << s;
  }
  return taken.join(QLatin1Char('\n'));
}

QString search_evidence_outline(const QString& text, int max_pages) {
  static const QRegularExpression header = uregex(QStringLiteral("━━━\\s*网页(\\d+)?[：:]\\s*([^\\s━]+)"));
  QStringList titles;
  qsizetype pages = 0;
  for (auto it = header.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (pages++ < max_pages) titles << cp_left(m.captured(2), 90);
  }
  QStringList lines;
  lines << QStringLiteral("共 ") + QString::number(pages == 0 ? 1 : pages) + QStringLiteral(" 页 · 原文 ") +
               QString::number(cp_len(text)) + QStringLiteral(" 字");
  for (qsizetype i = 0; i < titles.size(); ++i)
    lines << QStringLiteral("网页") + QString::number(i + 1) + QStringLiteral("：") + titles[i];
  if (pages == 0) lines << QStringLiteral("（未解析到分页标题，下面是原文预览）");
  return lines.join(QLatin1Char('\n'));
}

}  // namespace vm
