/*
 * Finds a contact's role and a registered address in free answer text and stores them in the
 * customer's row. The fill function reads the row first and runs an extractor just for a field
 * that is still open. Each extractor is a pure text function whose empty result means "nothing
 * found", and then no UPDATE runs. Both updates go through the caller's cursor, so they become
 * permanent with the caller's commit.
 */
#include "records/profile_answer.h"

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

#include <exception>

namespace vm {

namespace {

// Plain substring tests, returned in the order of this list and not of the text. A long title also
// brings the shorter one inside it: "采购经理" gives 经理 and 采购经理.
QStringList roles_in(const QString& text) {
  static const QStringList role_keywords = {
      QStringLiteral("法定代表人"), QStringLiteral("董事长"), QStringLiteral("总经理"), QStringLiteral("执行董事"),
      QStringLiteral("董事"),       QStringLiteral("监事"),   QStringLiteral("股东"),   QStringLiteral("老板"),
      QStringLiteral("负责人"),     QStringLiteral("经营者"), QStringLiteral("厂长"),   QStringLiteral("总监"),
      QStringLiteral("经理"),       QStringLiteral("采购经理"), QStringLiteral("采购总监"), QStringLiteral("工程师"),
      QStringLiteral("业务经理"),   QStringLiteral("销售经理"),
  };
  QStringList found;
  for (const QString& w : role_keywords)
    if (text.contains(w)) found.append(w);
  return found;
}

QString strip_stars(const QString& s) {
  qsizetype a = 0;
  qsizetype b = s.size();
  while (a < b && s.at(a) == QChar('*')) ++a;
  while (b > a && s.at(b - 1) == QChar('*')) --b;
  return s.mid(a, b - a);
}

// NULL and blank cells both become empty text, so the fill function treats them alike as open.
QString cell_text(const QVariant& v) { return v.isNull() ? QString() : py_strip(v.toString()); }

}  // namespace

QString _extract_role_from_answer(const QString& answer) {
  static const QRegularExpression heading = uregex(QStringLiteral("(?:决策角色|法定代表人|高管|职务)[：:]([^\\n]+)"));
  if (answer.isEmpty()) return {};
  QStringList found;
  const QRegularExpressionMatch m = heading.match(answer);
  if (m.hasMatch()) found = roles_in(m.captured(1));
  // The whole answer is searched when there is no heading, and also when the heading's line holds
  // no known role word.
  if (found.isEmpty()) found = roles_in(answer);
  return found.mid(0, 3).join(QStringLiteral("、"));
}

QString _extract_registration_from_answer(const QString& answer) {
  // The value is the rest of the heading's own line: the blank after the colon
  // does not reach into the next line when the heading's value is empty.
  static const QString blank = QStringLiteral("(?:(?!\\n)") + WS + QStringLiteral(")*");
  static const QString value = QStringLiteral("([^\\n]+)");
  static const QRegularExpression pats[] = {
      uregex(QStringLiteral("\\*\\*注册地址\\*\\*[：:]") + blank + value),
      uregex(QStringLiteral("注册地址[：:]") + blank + value),
      uregex(QStringLiteral("\\*\\*注册地\\*\\*[：:]") + blank + value),
      uregex(QStringLiteral("注册地[：:]") + blank + value),
  };
  static const QStringList empty_words = {QStringLiteral("搜索结果未提及"), QStringLiteral("未提及"),
                                          QStringLiteral("—"), QStringLiteral("-")};
  // A heading whose line ends after the colon, and the line after it.
  static const QRegularExpression next_line_pats[] = {
      uregex(QStringLiteral("\\*\\*注册地址\\*\\*[：:][^\\S\\n]*\\n([^\\n]+)")),
      uregex(QStringLiteral("注册地址[：:][^\\S\\n]*\\n([^\\n]+)")),
      uregex(QStringLiteral("\\*\\*注册地\\*\\*[：:][^\\S\\n]*\\n([^\\n]+)")),
      uregex(QStringLiteral("注册地[：:][^\\S\\n]*\\n([^\\n]+)")),
  };
  // A line that is a heading itself or another label ("法定代表人：…") is no value.
  static const QRegularExpression heading_or_label =
      uregex(QStringLiteral("^(?:#|\\*\\*[^*]+\\*\\*|[^\\s：:（(]{1,12}[：:])"));
  static const QRegularExpression source_note = uregex(QStringLiteral("[（(]来源[：:].*?[）)]"));
  if (answer.isEmpty()) return {};
  // The same index pairs a heading form with its next-line form, so both arrays must keep the same
  // length and order. The bold form has its stars between the heading and the colon, which the
  // plain form cannot match.
  for (size_t i = 0; i < std::size(pats); ++i) {
    const QRegularExpressionMatch m = pats[i].match(answer);
    QString v = m.hasMatch() ? py_strip(strip_stars(py_strip(m.captured(1)))) : QString();
    // A heading followed by nothing but blanks can still match, because the pattern gives one
    // blank back to the value. Trimming then leaves it empty and the next line is tried.
    if (v.isEmpty()) {
      const QRegularExpressionMatch next = next_line_pats[i].match(answer);
      const QString line = next.hasMatch() ? py_strip(next.captured(1)) : QString();
      if (!line.isEmpty() && !heading_or_label.match(line).hasMatch()) v = py_strip(strip_stars(line));
    }
    // A placeholder such as "未提及" is no address; the search goes on with the next heading form.
    if (v.isEmpty() || empty_words.contains(v)) continue;
    // The source note goes before the cut, so it does not use up the 60 characters.
    v.remove(source_note);
    return cp_left(py_strip(v), 60);
  }
  return {};
}

void _fill_profile_fields_from_answer(DbCursor& c, qint64 customer_id, const QString& answer) {
  try {
    c.execute(QStringLiteral("SELECT role, registration, name FROM customers WHERE id=?"), {customer_id});
    const std::optional<DbRow> row = c.fetchone();
    if (!row) return;
    const QString role = cell_text((*row)[0]);
    const QString registration = cell_text((*row)[1]);
    const QString name = cell_text((*row)[2]);
    if (role.isEmpty() || role == name) {
      const QString extracted = _extract_role_from_answer(answer);
      if (!extracted.isEmpty())
        c.execute(QStringLiteral("UPDATE customers SET role=? WHERE id=?"), {extracted, customer_id});
    }
    if (registration.isEmpty()) {
      const QString extracted = _extract_registration_from_answer(answer);
      if (!extracted.isEmpty())
        c.execute(QStringLiteral("UPDATE customers SET registration=? WHERE id=?"), {extracted, customer_id});
    }
  } catch (const std::exception& e) {
    // The error ends here. A role update that ran before a failing registration update stays part
    // of the caller's transaction.
    log_line(QStringLiteral("[档案字段填充失败] ") + error_text(e));
  }
}

}  // namespace vm
