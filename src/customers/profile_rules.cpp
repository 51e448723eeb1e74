/*
 * Reads customer data through short-lived leases and turns stored values into label looks, a
 * yes/no answer or a page of HTML. The look functions and the page read the theme at each call, so
 * a text already shown keeps its old colours until it is built again. fetch_profile_row lets
 * errors through, while the other readers answer a standard exception with an empty or false
 * result. Nothing is remembered between calls apart from the compiled patterns.
 */
#include "customers/profile_rules.h"

#include <exception>

#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {

namespace {

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

}  // namespace

std::optional<QVariantList> fetch_profile_row(qint64 customer_id, const ConnectionSource& connect) {
  ReadLease lease(connect);
  DbCursor cur = lease.cursor();
  cur.execute(kProfileRowSql, {customer_id});
  std::optional<DbRow> row = cur.fetchone();
  if (!row) return std::nullopt;
  // The values stay in the column order of the query, which the panel relies on when it indexes
  // them.
  return row->values();
}

QString read_customer_text(qint64 customer_id, const QString& select_sql, const ConnectionSource& connect) {
  try {
    ReadLease lease(connect);
    const std::optional<DbRow> row = lease->execute(select_sql, {customer_id}).fetchone();
    return row ? text_of((*row)[0]) : QString();
  } catch (const std::exception&) {
    return {};
  }
}

// The comparison is by characters, so both texts need the same zero-padded format: as text "9" is
// later than "10". With equal texts the last interaction stays, and with both empty the result is
// empty.
QString silence_anchor(const QString& last_int, const QString& created_at) {
  QString anchor = last_int;
  if (!created_at.isEmpty() && (anchor.isEmpty() || created_at > anchor)) anchor = created_at;
  return anchor;
}

// " a " gives "A", while "vip", NULL and blank text give "B". The strip and upper-casing come
// before the comparison, so blank text falls through to the last test.
QString grade_value(const QVariant& customer_grade) {
  QString g = text_of(customer_grade);
  if (g.isEmpty()) g = QStringLiteral("B");
  g = py_strip(g).toUpper();
  if (g != QLatin1String("A") && g != QLatin1String("B") && g != QLatin1String("C")) g = QStringLiteral("B");
  return g;
}

// B is the fall-through, so it also shows for each stored value that grade_value does not
// recognise.
RowLook grade_look(const QVariant& customer_grade) {
  const Theme& t = T();
  const QString g = grade_value(customer_grade);
  if (g == QLatin1String("A"))
    return {QStringLiteral("A类（高潜必拿）"), QStringLiteral("color:") + t["danger_border"] + QStringLiteral("; font-size:13px; font-weight:bold;")};
  if (g == QLatin1String("C"))
    return {QStringLiteral("C类（死单暂缓）"), QStringLiteral("color:") + t["text_light"] + QStringLiteral("; font-size:13px;")};
  return {QStringLiteral("B类（观望跟进）"), QStringLiteral("color:") + t["primary_dark"] + QStringLiteral("; font-size:13px; font-weight:bold;")};
}

RowLook phone_look(const QString& phone) {
  const Theme& t = T();
  if (phone.isEmpty()) return {QStringLiteral("—"), QStringLiteral("color:") + t["text_main"] + QStringLiteral("; font-size:12px;")};
  return {phone, QStringLiteral("color:") + t["danger_border"] + QStringLiteral("; font-size:13px; font-weight:bold;")};
}

RowLook timing_look(const QString& time_window) {
  const Theme& t = T();
  if (time_window.isEmpty()) return {QStringLiteral("待推演"), QStringLiteral("color:") + t["text_gray"] + QStringLiteral("; font-size:12px;")};
  // A substring test: "请立即跟进" takes the danger colour and "三天内" the primary one. The text itself
  // is shown unchanged in both cases.
  const bool urgent = time_window.contains(QStringLiteral("立即")) || time_window.contains(QStringLiteral("紧急"));
  return {time_window, QStringLiteral("color:") + t[urgent ? QStringLiteral("danger_border") : QStringLiteral("primary_dark")] +
                           QStringLiteral("; font-size:12px; font-weight:bold;")};
}

QString _clean_registration_address(const QVariant& reg_str) {
  // The lazy match stops at the first closing bracket, so text between two notes survives. Opening
  // and closing brackets may be of different widths.
  static const QRegularExpression source_note = uregex(QStringLiteral("[（(]来源[：:].*?[）)]"));
  static const QRegularExpression blanks = uregex(QStringLiteral("\\s+"));
  QString clean = text_of(reg_str);
  if (clean.isEmpty()) clean = QStringLiteral("—");
  clean = py_strip(clean);
  if (!clean.isEmpty() && clean != QStringLiteral("—")) {
    // Notes go before the cut. If the cut came first, it could remove a note's closing bracket,
    // and the pattern would no longer match. "上海 浦东（来源：官网）1号" becomes "上海浦东1号".
    clean = py_strip(QString(clean).remove(source_note));
    clean.remove(blanks);
    clean = cp_left(clean, 40);
  }
  // Text made up of nothing but a source note is empty by now and gets the dash here.
  return clean.isEmpty() ? QStringLiteral("—") : clean;
}

// Works in two queries on one cursor: the customer's names and bound shows first, then a search of
// the roster for either name within those shows.
bool _check_exhibitor_status(const CustomerId& cid, const ConnectionSource& connect) {
  if (!cid || *cid == 0) return false;
  try {
    ReadLease lease(connect);
    DbCursor cur = lease.cursor();
    cur.execute(QStringLiteral("SELECT company, full_name, COALESCE(exhibition_ids,'') FROM customers WHERE id = ?"), {*cid});
    const std::optional<DbRow> row = cur.fetchone();
    if (!row) return false;
    const QString comp = text_of((*row)[0]);
    const QString full = text_of((*row)[1]);
    QStringList shows;
    // "A展, B展," gives the two shows "A展" and "B展": pieces are trimmed, and the empty one after the
    // last comma is dropped.
    for (const QString& piece : text_of((*row)[2]).split(QLatin1Char(','))) {
      const QString name = py_strip(piece);
      if (!name.isEmpty()) shows << name;
    }
    // Without a show there can be no match, and the IN list below needs at least one mark.
    if (shows.isEmpty()) return false;
    // The order must follow the question marks: company, full name, then the shows. Two shows give
    // IN (?,?) and four parameters. The show names are bound as values, so just the marks enter
    // the SQL text.
    DbParams params{comp, full};
    QStringList marks;
    for (const QString& s : std::as_const(shows)) {
      params << s;
      marks << QStringLiteral("?");
    }
    cur.execute(QStringLiteral("SELECT id FROM exhibitor_roster WHERE (company_name = ? OR company_name = ?) AND exhibition_name IN (") +
                    marks.join(QLatin1Char(',')) + QStringLiteral(")"),
                params);
    // One roster row is enough; which one it is does not matter.
    return cur.fetchone().has_value();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[展商匹配异常] ") + error_text(e));
    return false;
  }
}

// Without a customer the id is bound as NULL. "id = NULL" matches no row in SQL, so both texts
// stay empty without a separate test.
TimeLogicExtras read_time_logic_extras(const CustomerId& cid, const ConnectionSource& connect) {
  TimeLogicExtras out;
  try {
    ReadLease lease(connect);
    DbCursor cur = lease.cursor();
    cur.execute(QStringLiteral("SELECT COALESCE(time_logic_at,''), COALESCE(time_basis,'') FROM customers WHERE id = ?"),
                {cid ? QVariant(*cid) : QVariant()});
    if (const std::optional<DbRow> row = cur.fetchone()) {
      out.logic_at = text_of((*row)[0]);
      out.basis = text_of((*row)[1]);
    }
  } catch (const std::exception&) {
    // Returns a fresh value rather than `out`, so a failure midway cannot hand back a time without
    // its basis.
    return {};
  }
  return out;
}

// "a；；b;\n c" gives "a", "b" and "c". A run of separators counts as one split, and commas do not
// split.
QStringList time_basis_items(const QString& basis) {
  static const QRegularExpression separators = uregex(QStringLiteral("[;；\\n]+"));
  QStringList items;
  if (py_strip(basis).isEmpty()) return items;
  for (const QString& piece : basis.split(separators)) {
    const QString item = py_strip(piece);
    if (!item.isEmpty()) items << item;
  }
  return items;
}

// Joins the reasoning, an optional basis block and a footer. Stored texts are escaped before they
// are joined in, so a "<" in them shows as a character instead of starting a tag.
QString time_logic_page_html(const QString& logic, const TimeLogicExtras& extras) {
  const Theme& t = T();
  QString basis_block;
  const QStringList items = time_basis_items(extras.basis);
  if (!items.isEmpty()) {
    basis_block = QStringLiteral(
        "<div style='margin-top:12px; padding-top:10px; border-top:1px dashed #E5DFD5;'>"
        "<div style='font-size:12px; color:#8A6A48; font-weight:bold;'>推演依据</div>");
    // At most six items are listed, numbered from 1; further ones are left out without a mark.
    for (int i = 0; i < items.size() && i < 6; ++i) {
      basis_block += QStringLiteral("<div style='font-size:12px; color:#6B7280; margin-top:4px;'>") + QString::number(i + 1) +
                     QStringLiteral(". ") + escape_html_no_br(items[i]) + QStringLiteral("</div>");
    }
    basis_block += QStringLiteral("</div>");
  }
  // The 30 days in the footer are fixed wording: no age is calculated here, and the stored time is
  // shown as it is.
  const QString footer = extras.logic_at.isEmpty()
                             ? QStringLiteral("未记录推演时间（建议重新推演一次）")
                             : QStringLiteral("推演生成：") + escape_html_no_br(extras.logic_at) +
                                   QStringLiteral("\u3000｜\u3000有效期 30 天，到期建议重新推演");
  return QStringLiteral("<div style='font-size: 14px; line-height: 1.8; color: ") + t["text_main"] + QStringLiteral("; padding: 4px;'>") +
         escape_html_no_br(logic) + QStringLiteral("</div>\n") + basis_block + QStringLiteral("\n<div style='color:") + t["text_light"] +
         QStringLiteral("; font-size:11px; margin-top:10px;'>") + footer + QStringLiteral("</div>");
}

}  // namespace vm
