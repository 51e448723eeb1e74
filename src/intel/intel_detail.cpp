/*
 * Renders a daily_intel row as HTML and finds the row behind a saved conversation. For the detail
 * view the row is read, its text cleaned and split into lines, and each non-empty line wrapped as
 * heading or paragraph, with the meta bar in front and the source link behind. Cleaning works on
 * the raw text and escaping comes after it, line by line. A failed read is logged and gives an
 * empty string, while the history lookup leaves database exceptions to its caller.
 */
#include "intel/intel_detail.h"

#include <QStringList>

#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "intel/intel_values.h"

namespace vm {
namespace {

// Used twice: _intel_display_text sets these apart on their own lines, and _intel_detail_html then
// compares whole lines with them. A heading must therefore be spelled here exactly as in the
// stored text.
const QStringList& section_headings() {
  static const QStringList h = {QStringLiteral("📰【原文核心事实（销售中文提炼）】"), QStringLiteral("📊【产业链推演】"),
                                QStringLiteral("🎯【适配画像与分发策略】"), QStringLiteral("🛡️【展会现场截胡战术】")};
  return h;
}

// A web address written in the text: an optional scheme or "www.", an ASCII host with
// one of the usual endings, and the characters a path may hold. Words joined to it in
// front or behind (Chinese, full-width punctuation) are not part of it.
const QRegularExpression& address_re() {
  static const QRegularExpression re = uregex(QStringLiteral(
      "(?:https?://)?(?:www\\.)?[A-Za-z0-9.-]+\\.(?:com|cn|html|org|net)[A-Za-z0-9._~:/?#\\[\\]@!$&'()*+,;=%-]*"));
  return re;
}

// LIKE pattern of a text prefix, with the wildcards of the text escaped.
QString like_prefix(const QString& text) {
  // The cut comes before the escaping, so an escape pair is never split. The backslash must be
  // replaced first, or the ones added for % and _ would be doubled: "50%_a" becomes "50\%\_a%". An
  // empty text gives "%", which matches any content, so _intel_id_for_history tests for empty text
  // beforehand.
  QString s = cp_left(text, 20);
  s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  s.replace(QLatin1Char('%'), QLatin1String("\\%"));
  s.replace(QLatin1Char('_'), QLatin1String("\\_"));
  return s + QLatin1Char('%');
}

// A value that intel_int cannot read counts as 0 too, so callers need only test for > 0.
qint64 int_or_zero(const QVariant& v) {
  if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty())) return 0;
  return intel_int(v).value_or(0);
}

}  // namespace

QString _intel_source_target(const QString& url) {
  static const QRegularExpression web = uregex(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
  // The lookahead keeps a host with a port from passing as a scheme: "host:8080" goes on, while
  // "mailto:x" is caught and gives no link.
  static const QRegularExpression other_scheme = uregex(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9])"));
  // The address alone: it ends at the first blank or character past ASCII (words and
  // full-width punctuation written after it).
  static const QRegularExpression web_address =
      uregex(QStringLiteral("^https?://[!-~]+"), QRegularExpression::CaseInsensitiveOption);
  const QString u = py_strip(url);
  if (u.isEmpty()) return QString();
  if (const auto m = web_address.match(u); m.hasMatch()) return m.captured(0);
  if (web.match(u).hasMatch()) return QString();  // a scheme and no address
  if (other_scheme.match(u).hasMatch()) return QString();
  const auto m = address_re().match(u);
  if (!m.hasMatch()) return QStringLiteral("http://") + u;
  const QString address = m.captured(0);
  return web.match(address).hasMatch() ? address : QStringLiteral("http://") + address;
}

QString _intel_display_text(const QString& content, const QString& detail) {
  QString text = content;
  const QString d = py_strip(detail);
  // Detail that the content already contains is not shown a second time.
  if (!d.isEmpty() && !content.contains(d)) text = content + QStringLiteral("\n\n") + detail;
  static const QRegularExpression vn_line = uregex(QStringLiteral("\\n\\s*VN\\s*\\n"), QRegularExpression::CaseInsensitiveOption);
  // "VN" alone at the start, not the first letters of a word such as VNExpress.
  static const QRegularExpression vn_start =
      uregex(QStringLiteral("^\\s*VN(?![A-Za-z0-9])\\s*"), QRegularExpression::CaseInsensitiveOption);
  // Addresses go before the VN markers, so a "VN" that followed a leading address now stands at
  // the start, where vn_start can find it.
  text.remove(address_re());
  text.remove(QStringLiteral("来源:"));
  text.remove(QStringLiteral("来源："));
  text.replace(vn_line, QStringLiteral("\n"));
  text.remove(vn_start);
  text.replace(QStringLiteral("VN【外文原稿翻译】"), QStringLiteral("【外文原稿翻译】"));
  for (const auto& h : section_headings()) {
    // The added breaks may leave blank lines; _intel_detail_html skips those.
    if (text.contains(h)) text.replace(h, QLatin1Char('\n') + h + QLatin1Char('\n'));
  }
  return text;
}

QString _intel_meta_div(const QVariant& intel_date, const QVariant& pub_date, const QString& source_ex,
                        const QVariant& pushed, const QVariant& pooled, const QVariant& intel_id) {
  const QString pub_raw = py_strip(pub_date.toString());
  const QString pub = pub_raw.isEmpty() || pub_raw == QStringLiteral("未知") || pub_raw == QStringLiteral("不详")
                          ? QStringLiteral("未知")
                          : cp_left(pub_raw, 10);
  QString status;
  // Pushed outranks pooled: an item sent to 3 customers that is also in the pool shows "已推 3 人".
  if (int_or_zero(pushed) > 0) {
    status = QStringLiteral("已推 %1 人").arg(int_or_zero(pushed));
  } else if (int_or_zero(pooled) > 0) {
    status = QStringLiteral("池行（未推客户）");
  } else {
    status = QStringLiteral("公海（未推客户）");
  }
  QStringList items;
  if (const qint64 id = int_or_zero(intel_id); id > 0) items << QStringLiteral("情报 #%1").arg(id);
  const QString stored = cp_left(intel_date.toString(), 10);
  items << QStringLiteral("入库 ") + (stored.isEmpty() ? QStringLiteral("—") : escape_plain(stored));
  items << QStringLiteral("原文发布 ") + escape_plain(pub);
  if (!source_ex.isEmpty()) items << QStringLiteral("来源 ") + escape_plain(source_ex);
  items << status;
  // All values go into one arg() call on purpose: a "%1" inside the source name stays plain text,
  // whereas chained calls would replace it.
  return QStringLiteral("<div style='font-size:12px; color:%1; background:%2; border-radius:6px; padding:6px 10px; "
                        "margin-bottom:10px;'>%3</div>")
      .arg(T()[QStringLiteral("text_gray")], T()[QStringLiteral("bg_left")], items.join(QStringLiteral(" ｜ ")));
}

QString _intel_detail_html(const QVariant& intel_id, const std::function<void(bool)>& open_external_links) {
  std::optional<DbRow> row;
  qint64 id = 0;
  try {
    // An empty id is not an error: the query runs with id 0 and the result is "" if no such row
    // exists. An id that is not a number throws, and the catch below logs it.
    const bool empty = !intel_id.isValid() || intel_id.isNull() ||
                       (intel_id.typeId() == QMetaType::QString && intel_id.toString().isEmpty());
    if (!empty) {
      const auto n = intel_int(intel_id);
      if (!n) throw std::invalid_argument("invalid literal for int(): '" + intel_id.toString().toStdString() + "'");
      id = *n;
    }
    // Lease and cursor end with this block, so the rendering below works from the fetched row
    // alone.
    ReadLease lease;
    // The column order is fixed by the indexes used below: 3 to 5 feed the dates and source of the
    // meta bar, and 6 and 7 are the customer and pool counts behind its status. COALESCE turns
    // missing texts into ''.
    DbCursor c = lease->execute(
        QStringLiteral("SELECT d.content, d.source_url, d.detail_content, COALESCE(d.intel_date,''), "
                       "COALESCE(d.pub_date,''), COALESCE(d.target_exhibition,''), (SELECT COUNT(*) FROM "
                       "customer_intel ci WHERE ci.intel_id = d.id), (SELECT COUNT(*) FROM intel_pool p WHERE "
                       "p.intel_id = d.id) FROM daily_intel d WHERE d.id = ?"),
        {id});
    row = c.fetchone();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[情报详情] 读取失败：") + error_text(e));
    row.reset();
  }
  if (!row) return QString();

  const QString content = (*row)[0].toString();
  const QString url = (*row)[1].toString();
  const QString detail = (*row)[2].toString();

  QString blocks;
  // Only a paragraph that follows a paragraph gets the 10px gap. After a heading, or at the very
  // top, the margin is 0, since the heading brings its own.
  bool previous_text = false;
  for (const QString& raw : _intel_display_text(content, detail).split(QLatin1Char('\n'))) {
    const QString line = py_strip(raw);
    if (line.isEmpty()) continue;
    const QString escaped = escape_plain(line);
    if (section_headings().contains(line)) {
      blocks += QStringLiteral("<div style='margin-top:28px; margin-bottom:10px; font-size:16px; font-weight:bold; "
                               "color:%1; border-left:4px solid %1; padding-left:10px;'>%2</div>")
                    .arg(T()[QStringLiteral("primary")], escaped);
      previous_text = false;
    } else {
      blocks += QStringLiteral("<div style='margin-top:%1; line-height:1.9;'>%2</div>")
                    .arg(previous_text ? QStringLiteral("10px") : QStringLiteral("0"), escaped);
      previous_text = true;
    }
  }
  const QString body = QStringLiteral("<div style='font-size: 14.5px; line-height: 1.9; color: %1; padding: 10px;'>%2</div>")
                           .arg(T()[QStringLiteral("text_main")], blocks);

  QString link;
  const QString target = _intel_source_target(url);
  if (!target.isEmpty()) {
    if (open_external_links) {
      // An exception from the callback is dropped, so the link and the rest of the page are still
      // returned.
      try {
        open_external_links(true);
      } catch (...) {
      }
    }
    // The address patterns admit a single quote, and href is single-quoted, so the target goes
    // through escape_attr.
    link = QStringLiteral("<div style='margin-top: 32px; border-top: 1px dashed %1; padding-top: 16px;'><a href='%2' "
                          "style='display:inline-block; padding: 8px 16px; background: %3; border: 1px solid %4; "
                          "border-radius: 6px; color:%5; text-decoration:none; font-size: 13px; font-weight: bold;'>"
                          "🔗 点击查看原文链接（可截图给客户）</a></div>")
               .arg(T()[QStringLiteral("border")], escape_attr(target), T()[QStringLiteral("primary_light")],
                    T()[QStringLiteral("primary")], T()[QStringLiteral("primary_dark")]);
  }
  return _intel_meta_div((*row)[3], (*row)[4], (*row)[5].toString(), (*row)[6], (*row)[7], id) + body + link;
}

QString intel_like_prefix(const QString& text) { return like_prefix(text); }

qint64 _intel_id_for_history(const QList<QVariantList>& rows, const QString& title) {
  // Only a conversation of exactly one question and one answer qualifies, and the question must
  // open with the radar prompt. Each row is read as role, then text; value() gives an empty
  // variant for a short row instead of reading past its end.
  if (rows.size() != 2) return 0;
  if (rows[0].value(0).toString() != QLatin1String("user") ||
      !rows[0].value(1).toString().startsWith(QStringLiteral("📡 帮我解析这条雷达"))) {
    return 0;
  }
  QString headline;
  const QString answer = rows[1].value(1).toString();
  if (rows[1].value(0).toString() == QLatin1String("assistant") && !py_strip(answer).isEmpty()) {
    // The first line of the answer serves as the headline to search for.
    headline = py_strip(answer.section(QLatin1Char('\n'), 0, 0));
  }
  // Several items may share a 20-character prefix; the highest id wins.
  const QString like_sql = QStringLiteral("SELECT id FROM daily_intel WHERE content LIKE ? ESCAPE '\\' "
                                          "ORDER BY id DESC LIMIT 1");
  ReadLease lease;
  auto first_id = [&lease](const QString& sql, const QString& value) -> qint64 {
    DbCursor c = lease->execute(sql, {value});
    const auto r = c.fetchone();
    return r ? (*r)[0].toLongLong() : 0;
  };
  qint64 found = 0;
  if (!headline.isEmpty()) {
    // The exact match comes first because the prefix could also fit another item. The title is
    // tried only when both headline searches fail.
    found = first_id(QStringLiteral("SELECT id FROM daily_intel WHERE content = ? LIMIT 1"), headline);
    if (!found) found = first_id(like_sql, like_prefix(headline));
  }
  if (!found) {
    // Trailing dots and ellipses are cut off, as they would otherwise be part of the pattern:
    // "关税上调..." is searched as "关税上调".
    QString t = title;
    while (!t.isEmpty() && (t.endsWith(QLatin1Char('.')) || t.endsWith(QChar(0x2026)))) t.chop(1);
    t = py_strip(t);
    if (!t.isEmpty()) found = first_id(like_sql, like_prefix(t));
  }
  return found;
}

}  // namespace vm
