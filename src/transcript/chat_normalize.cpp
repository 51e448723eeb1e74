#include "transcript/chat_normalize.h"

#include "transcript/chat_tables.h"
#include "transcript/phrase_set.h"
#include "core/text.h"

#include <exception>

namespace vm {

namespace {

// A full match covers the whole line.
QRegularExpression full(const QString& pattern,
                        QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption) {
  return uregex(QRegularExpression::anchoredPattern(pattern), extra);
}

bool contains_any(const QString& s, const QStringList& words) {
  for (const QString& w : words)
    if (s.contains(w)) return true;
  return false;
}

bool has_colon(const QString& s) { return s.contains(QChar(':')) || s.contains(QChar(0xFF1A)); }

// A decimal digit of any script; a surrogate may start one outside the BMP.
bool may_be_digit(QChar c) { return c.isDigit() || c.isHighSurrogate(); }

bool is_line_break(char16_t c) {
  switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

}  // namespace

QStringList chat_split_lines(const QString& text) {
  QStringList out;
  const qsizetype n = text.size();
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = text.at(i).unicode();
    if (!is_line_break(c)) {
      ++i;
      continue;
    }
    out.append(text.mid(start, i - start));
    if (c == 0x0D && i + 1 < n && text.at(i + 1).unicode() == 0x0A) ++i;
    ++i;
    start = i;
  }
  if (start < n) out.append(text.mid(start));
  return out;
}

bool has_role_tag(const QString& text) {
  return text.contains(TAG_CUSTOMER) || text.contains(TAG_SALES) || text.contains(TAG_SYSTEM) ||
         text.contains(TAG_QUOTE) || text.contains(TAG_UNCLEAR);
}

// ---- profile-card and noise lines -------------------------------------------

bool _is_profile_line(const QString& text) {
  static const QStringList words = {
      QStringLiteral("备注"), QStringLiteral("昵称"), QStringLiteral("微信号"), QStringLiteral("微信"),
      QStringLiteral("电话"), QStringLiteral("手机号"), QStringLiteral("标签"), QStringLiteral("地区"),
      QStringLiteral("描述"), QStringLiteral("个性签名"), QStringLiteral("来源"), QStringLiteral("朋友圈"),
      QStringLiteral("更多信息"), QStringLiteral("朋友资料"), QStringLiteral("添加备注"), QStringLiteral("所在地区"),
  };
  static const QString openings = [] {
    QString o;
    for (const QString& w : words) o += w.at(0);
    return o;
  }();
  const QString t = py_strip(text);
  if (t.isEmpty() || !openings.contains(t.at(0))) return false;
  for (const QString& w : words) {
    if (!t.startsWith(w)) continue;
    if (t.size() == w.size()) return true;
    const char16_t next = t.at(w.size()).unicode();
    if (next == 0xFF1A || next == ':' || next == ' ' || next == 0x3000) return true;
  }
  return false;
}

NoiseKind _chat_noise_kind(const QString& text) {
  static const QRegularExpression size_line =
      full(QStringLiteral("\\d+(\\.\\d+)?") + WS + QStringLiteral("*(B|KB|MB|GB|TB)"),
           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression file_name = full(
      QStringLiteral("[\\w\\x{4e00}-\\x{9fa5}（）()\\-_. ]{2,48}\\."
                     "(pdf|docx?|xlsx?|pptx?|zip|rar|7z|jpg|jpeg|png|gif|mp4|mov|txt)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression duration = full(QStringLiteral("Duration:") + WS + QStringLiteral("*\\d{1,2}:\\d{2}"),
                                                  QRegularExpression::CaseInsensitiveOption);
  static const QStringList forward_headers = {QStringLiteral("聊天记录"), QStringLiteral("以下为转发内容"),
                                              QStringLiteral("转发的聊天记录")};
  const QString s = py_strip(text);
  if (s.isEmpty()) return std::make_pair(QStringLiteral("drop"), QString());
  const char16_t last = s.back().unicode();
  if ((last == 'B' || last == 'b') && size_line.match(s).hasMatch())
    return std::make_pair(QStringLiteral("drop"), QString());
  if (s.contains(QChar('.')) && file_name.match(s).hasMatch())
    return std::make_pair(QStringLiteral("sys"), QStringLiteral("文件：") + s);
  if (s.contains(QChar(':')) && duration.match(s).hasMatch())
    return std::make_pair(QStringLiteral("sys"), QStringLiteral("语音：") + s);
  if (forward_headers.contains(s)) return std::make_pair(QStringLiteral("sys"), QStringLiteral("聊天记录（转发）"));
  return std::nullopt;
}

bool _looks_like_chat_title(const QString& text) {
  static const QRegularExpression date_prefix =
      uregex(QStringLiteral("^\\d{1,2}[.月/]\\d{1,2}日?") + WS + QStringLiteral("+"));
  static const QRegularExpression title = uregex(QStringLiteral("^([\\x{4e00}-\\x{9fa5}]{2,4})") + WS +
                                                 QStringLiteral("+([^") + WS_SET + QStringLiteral("]{4,40})$"));
  static const QStringList speech = {
      QStringLiteral("的"), QStringLiteral("了"), QStringLiteral("吗"), QStringLiteral("吧"), QStringLiteral("呢"),
      QStringLiteral("我"), QStringLiteral("你"), QStringLiteral("他"), QStringLiteral("她"), QStringLiteral("是"),
      QStringLiteral("在"), QStringLiteral("有"), QStringLiteral("不"), QStringLiteral("？"), QStringLiteral("?"),
      QStringLiteral("！"), QStringLiteral("!"),
  };
  const QString s = py_strip(text);
  QString tested = s;
  bool dated = false;
  if (!s.isEmpty() && may_be_digit(s.at(0))) {
    const QRegularExpressionMatch d = date_prefix.match(s);
    if (d.hasMatch()) {
      tested = s.mid(d.capturedEnd(0));
      dated = true;
    }
  }
  const QRegularExpressionMatch m = title.match(tested);
  if (!m.hasMatch()) return false;
  if (dated) return true;
  return !contains_any(m.captured(2), speech);
}

LineAnswer _chat_profile_noise(const QString& line, bool is_first) {
  static const QRegularExpression phone = uregex(QStringLiteral("^[\\d\\-") + WS_SET + QStringLiteral("＋+]{7,}$"));
  static const QRegularExpression email = uregex(QStringLiteral("@[\\w.\\-]+\\.[A-Za-z]{2,}"));
  static const QRegularExpression company = uregex(QStringLiteral(
      "^[\\x{4e00}-\\x{9fa5}A-Za-z0-9（）()·]{2,24}(有限公司|股份|集团|会展公司|会展有限公司)$"));
  static const QStringList titles = {
      QStringLiteral("客户经理"), QStringLiteral("销售经理"), QStringLiteral("总经理"), QStringLiteral("董事长"),
      QStringLiteral("法人"), QStringLiteral("负责人"), QStringLiteral("项目经理"), QStringLiteral("业务经理"),
  };
  static const QStringList company_endings = {QStringLiteral("有限公司"), QStringLiteral("股份"),
                                              QStringLiteral("集团"), QStringLiteral("会展公司")};
  if (line.isEmpty()) return std::nullopt;
  const QChar first = line.at(0);
  if (line.size() >= 7 && (may_be_digit(first) || first == '-' || first == '+' || first == QChar(0xFF0B)) &&
      phone.match(line).hasMatch())
    return QString();
  if (line.contains(QChar('@')) && email.match(line).hasMatch()) return QString();
  bool company_end = false;
  const QChar last = line.back();
  if (last == QChar(0x53F8) || last == QChar(0x4EFD) || last == QChar(0x56E2))  // 司 份 团
    for (const QString& e : company_endings) company_end = company_end || line.endsWith(e);
  if (company_end && company.match(line).hasMatch()) return QString();
  if (titles.contains(line)) return QString();
  if (_is_profile_line(line)) return TAG_SYSTEM + line;
  if (const NoiseKind kind = _chat_noise_kind(line)) {
    if (kind->first == QStringLiteral("drop")) return QString();
    return TAG_SYSTEM + kind->second;
  }
  if (is_first && _looks_like_chat_title(line)) return TAG_SYSTEM + QStringLiteral("顶部标题：") + line;
  return std::nullopt;
}

// ---- line classifiers ---------------------------------------------------------

LineAnswer _chat_early_line(const QString& line) {
  static const PhraseSet events({
      QStringLiteral("撤回了一条消息"), QStringLiteral("recalled a message"), QStringLiteral("已添加，现在可以开始聊天"),
      QStringLiteral("这是我的企业微信"), QStringLiteral("现在我们可以开始聊天了"), QStringLiteral("以上是打招呼的消息"),
      QStringLiteral("对方为企业微信用户"), QStringLiteral("我通过了你的朋友验证请求"), QStringLiteral("你已添加了"),
      QStringLiteral("该用户为企业微信用户"),
  });
  static const QRegularExpression date_time =
      full(QStringLiteral("(\\d{2,4}[年./])?\\d{1,2}[月./]\\d{1,2}日?(") + WS +
           QStringLiteral("*(上午|下午|晚上|中午))?") + WS + QStringLiteral("*\\d{1,2}:\\d{2}"));
  static const QRegularExpression day_time =
      full(QStringLiteral("(昨天|前天|今天|星期[一二三四五六日天])") + WS + QStringLiteral("*(") + WS +
           QStringLiteral("*(上午|下午|晚上|中午))?") + WS + QStringLiteral("*\\d{1,2}:\\d{2}"));
  static const QRegularExpression fold = full(QStringLiteral("展开") + WS + QStringLiteral("*\\d+"));
  static const QRegularExpression seconds =
      full(QStringLiteral("\\d+") + WS + QStringLiteral("*[\\x{2033}\"\\x{201D}]"));
  static const QStringList media = {QStringLiteral("语音"), QStringLiteral("视频"), QStringLiteral("通话"),
                                    QStringLiteral("动画表情"), QStringLiteral("文件"), QStringLiteral("图片")};
  if (events.found_in(line)) return QString();
  if (line.contains(QChar(':')) && (date_time.match(line).hasMatch() || day_time.match(line).hasMatch()))
    return QString();
  if (line.startsWith(QStringLiteral("展开")) && fold.match(line).hasMatch()) return QString();
  const char16_t last = line.isEmpty() ? 0 : line.back().unicode();
  if ((last == 0x2033 || last == '"' || last == 0x201D) && seconds.match(line).hasMatch()) return QString();
  static const QString media_openings = QStringLiteral("语视通动文图");
  const QStringView body = QStringView(line).mid(line.startsWith(QChar('[')) ? 1 : 0);
  if (body.isEmpty() || !media_openings.contains(body.front())) return std::nullopt;
  for (const QString& m : media)
    if (body.startsWith(m)) return TAG_SYSTEM + line;
  return std::nullopt;
}

LineAnswer _chat_quoted(const QString& line) {
  static const QRegularExpression header = uregex(
      QStringLiteral("^\\d{1,2}[月./]\\d{1,2}日?") + WS + QStringLiteral("+") + NOT_WS + QStringLiteral("{1,20}") + WS +
      QStringLiteral("+") + NOT_WS + QStringLiteral("{1,30}[：:]") + WS + QStringLiteral("*") + NOT_WS);
  // The same header, ended at the first colon after the company word, so a
  // colon inside the quoted words (a clock time) stays with them.
  static const QRegularExpression first_colon =
      uregex(QStringLiteral("^\\d{1,2}[月./]\\d{1,2}日?") + WS + QStringLiteral("+") + NOT_WS +
             QStringLiteral("{1,20}") + WS + QStringLiteral("+") + NOT_WS + QStringLiteral("{1,30}?[：:]"));
  if (line.isEmpty() || !may_be_digit(line.at(0))) return std::nullopt;
  if (!header.match(line).hasMatch()) return std::nullopt;
  const QRegularExpressionMatch m = first_colon.match(line);
  const QString quoted = py_strip(line.mid(m.capturedEnd(0)));
  return TAG_QUOTE + quoted;
}

LineAnswer _chat_tagged(const QString& line, bool is_first) {
  static const QRegularExpression tagged =
      uregex(QStringLiteral("^[【\\[]") + WS + QStringLiteral("*(客户|对方|买家|销售|我方|主办方|系统|不清)") + WS +
             QStringLiteral("*[】\\]]") + WS + QStringLiteral("*[：:]?") + WS + QStringLiteral("*(.*)$"));
  if (line.isEmpty() || (line.at(0) != QChar(0x3010) && line.at(0) != QChar('['))) return std::nullopt;
  const QRegularExpressionMatch m = tagged.match(line);
  if (!m.hasMatch()) return std::nullopt;
  const QString who = m.captured(1);
  const QString body = py_strip(m.captured(2));
  if (_is_profile_line(body)) return TAG_SYSTEM + body;
  if (const NoiseKind kind = _chat_noise_kind(body)) {
    if (kind->first == QStringLiteral("drop")) return QString();
    return TAG_SYSTEM + kind->second;
  }
  if (is_first && _looks_like_chat_title(body)) return TAG_SYSTEM + QStringLiteral("顶部标题：") + body;
  if (who == QStringLiteral("系统") || who == QStringLiteral("不清"))
    return QStringLiteral("【") + who + QStringLiteral("】") + body;
  return (CHAT_CUST_TAGS.contains(who) ? TAG_CUSTOMER : TAG_SALES) + body;
}

LineAnswer _chat_labeled(const QString& line) {
  static const QRegularExpression labeled = uregex(QStringLiteral("^(客户|对方|买家|顾客|销售|我方|主办方)") + WS +
                                                   QStringLiteral("*[：:]") + WS + QStringLiteral("*(.*)$"));
  static const QRegularExpression pronoun =
      uregex(QStringLiteral("^(我|我们|我方)") + WS + QStringLiteral("*[：:]") + WS + QStringLiteral("*(.*)$"));
  if (!has_colon(line)) return std::nullopt;
  QRegularExpressionMatch m = labeled.match(line);
  if (m.hasMatch())
    return (CHAT_CUST_TAGS.contains(m.captured(1)) ? TAG_CUSTOMER : TAG_SALES) + py_strip(m.captured(2));
  m = pronoun.match(line);
  if (m.hasMatch()) return TAG_SALES + py_strip(m.captured(2));
  return std::nullopt;
}

LineAnswer _chat_forward(const QString& line) {
  static const QRegularExpression forward = uregex(QStringLiteral("^([^") + WS_SET + QStringLiteral("：:]{1,3})[：:]") +
                                                   WS + QStringLiteral("*(") + NOT_WS + QStringLiteral(".*)$"));
  // A sender that is, or ends in, the hour of a clock time ("10:30", "晚上9:10").
  static const QRegularExpression hour_end = uregex(QStringLiteral("(?:^|\\D)\\d{1,2}$"));
  static const QRegularExpression minutes_start = uregex(QStringLiteral("^\\d{2}(?!\\d)"));
  static const QStringList excluded = {
      QStringLiteral("客户"), QStringLiteral("销售"), QStringLiteral("对方"), QStringLiteral("系统"),
      QStringLiteral("老板"), QStringLiteral("我方"), QStringLiteral("主办方"), QStringLiteral("我"),
      QStringLiteral("我们"), QStringLiteral("买家"), QStringLiteral("顾客"), QStringLiteral("备注"),
  };
  if (!has_colon(line)) return std::nullopt;
  const QRegularExpressionMatch m = forward.match(line);
  if (!m.hasMatch()) return std::nullopt;
  const QString sender = m.captured(1);
  if (excluded.contains(sender)) return std::nullopt;
  if (hour_end.match(sender).hasMatch() && minutes_start.match(m.captured(2)).hasMatch()) return std::nullopt;
  return TAG_QUOTE + py_strip(m.captured(2));
}

// ---- the transcript -----------------------------------------------------------

QString normalize_chat_roles(const QString& text) {
  try {
    QStringList kept;
    const QStringList lines = chat_split_lines(text);
    kept.reserve(lines.size());
    for (const QString& raw : lines) {
      const QString line = py_strip(raw);
      if (line.isEmpty()) continue;
      const bool is_first = kept.isEmpty();
      LineAnswer answer = _chat_early_line(line);
      if (!answer) answer = _chat_quoted(line);
      if (!answer) answer = _chat_tagged(line, is_first);
      if (!answer) answer = _chat_labeled(line);
      if (!answer) answer = _chat_profile_noise(line, is_first);
      if (!answer) answer = _chat_forward(line);
      if (!answer) answer = TAG_UNCLEAR + line;
      if (!answer->isEmpty()) kept.append(*answer);
    }
    QStringList out;
    out.reserve(kept.size());
    for (const QString& l : kept) {
      if (!out.isEmpty() && l.startsWith(TAG_SYSTEM) && l == out.back()) continue;
      out.append(l);
    }
    return out.join(QChar('\n'));
  } catch (const std::exception&) {
    return text;
  }
}

}  // namespace vm
