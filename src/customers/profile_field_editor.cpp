/*
 * Runs a hand edit of one customer field from question to refreshed window. The stored value is
 * read without the write lock, a dialog suited to the field asks for a new one, and only a changed
 * value is written, together with its timeline entry. The new status then decides what follows: a
 * cooperation also raises temperature and grade, a dormant or closed customer usually leaves the
 * view, and everything else reselects the same customer. The open customer's id is shared with the
 * window by reference, so clearing it here clears it there.
 */
#include "customers/profile_field_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextEdit>
#include <exception>
#include <optional>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/write_transaction.h"
#include "exhibitions/classification.h"
#include "records/customer_events.h"
#include "records/customer_record.h"
#include "records/customer_rules.h"
#include "widgets/choice_dialog.h"
#include "widgets/edit_message_dialog.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"

namespace vm {

namespace {

const QString kCoop = QStringLiteral("合作客户");
const QString kChange = QStringLiteral("状态变更");

// NULL and an empty string become the same text, so confirming an empty dialog over a NULL column
// counts as no change.
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

QString err_text(const std::exception& e) { return error_text(e); }

// One row of the customer, read without the lock; nullopt when there is none.
std::optional<DbRow> read_row(const ConnectionSource& connect, const QString& sql, qint64 cid) {
  ReadLease lease(connect);
  DbCursor cur = lease.cursor();
  cur.execute(sql, {cid});
  return cur.fetchone();
}

// One write of one customer under the lock, committed; rolled back and rethrown on error.
void write_row(const ConnectionSource& connect, const std::function<void(DbCursor&)>& write) {
  WriteTransaction tx(connect);
  DbCursor cur = tx.cursor();
  write(cur);
  tx.commit();
}

}  // namespace

const EditableField* editable_field(const QString& key) {
  // The table is static because callers receive pointers into it. Its column names are joined into
  // SQL text, so they must remain fixed identifiers and never come from input.
  static const std::vector<EditableField> table = {
      {QStringLiteral("name"), QStringLiteral("姓名"), QStringLiteral("name")},
      {QStringLiteral("product_line"), HAND_EDIT_PRODUCT_LINE, QStringLiteral("product_line")},
      {QStringLiteral("status"), QStringLiteral("状态"), QStringLiteral("status")},
      {QStringLiteral("full_name"), QStringLiteral("公司全称"), QStringLiteral("full_name")},
      {QStringLiteral("focus"), QStringLiteral("关注点"), QStringLiteral("focus")},
      {QStringLiteral("registration"), QStringLiteral("注册地"), QStringLiteral("registration")},
      {QStringLiteral("note"), QStringLiteral("备注"), QStringLiteral("note")},
      {QStringLiteral("phone"), QStringLiteral("联系电话"), QStringLiteral("phone")},
      {QStringLiteral("grade"), QStringLiteral("客户等级"), QStringLiteral("customer_grade")},
  };
  for (const EditableField& f : table)
    if (f.key == key) return &f;
  return nullptr;
}

const QStringList& profile_statuses() {
  // The edit flow compares the picked text literally with 合作客户, 休眠 and 已关闭. Rewording one of them
  // here without changing those comparisons would silently turn off its follow-up.
  static const QStringList s = {QStringLiteral("待破冰"), QStringLiteral("静默中"), QStringLiteral("跟进中"),
                                QStringLiteral("需激活"), QStringLiteral("合作客户"), QStringLiteral("休眠"),
                                QStringLiteral("已关闭")};
  return s;
}

const QStringList& profile_grade_choices() {
  // Only the first character of a choice is stored, and the dialog preselects by position, so each
  // text must begin with its grade letter and the order must stay A, B, C.
  static const QStringList g = {QStringLiteral("A类（高潜必拿）"), QStringLiteral("B类（观望跟进）"),
                                QStringLiteral("C类（死单暂缓）")};
  return g;
}

std::optional<QString> normalized_mobile(const QString& typed) {
  QString digits;
  // Going by code points keeps a digit outside the 16-bit range in one piece. Whatever is not a
  // digit is dropped, not rejected, but a country code still counts: "+86 13800000000" leaves 13
  // digits starting with 8 and fails the pattern below.
  for (const char32_t c : typed.toUcs4()) {
    const int v = digit_value(c);
    if (v >= 0) digits += QChar(u'0' + v);
  }
  static const QRegularExpression mobile(QStringLiteral("^1[3-9][0-9]{9}$"));
  if (!mobile.match(digits).hasMatch()) return std::nullopt;
  return digits;
}

ProfileFieldEditor::ProfileFieldEditor(QWidget* window, CustomerId& current_customer_id, const QString& current_filter_tab,
                                       QLabel* top_customer_label, QWidget* next_bar)
    : QObject(window),
      window_(window),
      current_customer_id_(current_customer_id),
      current_filter_tab_(current_filter_tab),
      top_customer_label_(top_customer_label),
      next_bar_(next_bar) {}

void ProfileFieldEditor::_edit_customer_field(const QString& field_key) {
  if (!has_customer(current_customer_id_)) return;
  // The edit keeps this id for its read and every write, whatever opens meanwhile.
  const qint64 cid = *current_customer_id_;
  const EditableField* field = editable_field(field_key);
  if (!field) return;  // no control offers another key

  const std::optional<DbRow> row =
      read_row(connect, QStringLiteral("SELECT ") + field->column + QStringLiteral(" FROM customers WHERE id = ?"), cid);
  const QString current = row ? text_of((*row)[0]) : QString();

  const auto [accepted, value] = _ask_field_value(*field, current);
  // An unchanged value ends the edit before any write. Picking B again for a grade stored as "B"
  // therefore adds no timeline entry and does not set grade_locked.
  if (!accepted || value == current) return;

  const bool coop = field->key == QLatin1String("status") && value == kCoop;
  bool saved = false;
  {
    // A cooperation's timeline entries come with the linkage after the save: the lock is
    // held from the value to them, so no other writer (an import's undo) finds the one
    // without the others.
    std::optional<WriteGuard> hold;
    // The save and the linkage take the write lock again inside this hold, on the same thread. The
    // hold ends with the block, before the window is refreshed.
    if (coop) hold.emplace();
    saved = _save_field_to_db(cid, *field, value);
    if (saved && coop) cooperation_linkage(cid);
  }
  if (!saved) {
    // Nothing was stored: the window shows the stored row again, and that is all.
    refresh_on(cid);
    return;
  }
  if (coop) {
    refresh_on(cid);
  } else if (field->key == QLatin1String("status") &&
             (value == QStringLiteral("休眠") || value == QStringLiteral("已关闭")) &&
             current_filter_tab_ != QLatin1String("coop")) {
    // While the cooperation tab is the current filter, a customer set to one of these two statuses
    // stays open and is merely refreshed.
    leave_customer(value);
  } else {
    refresh_on(cid);
  }
}

std::pair<bool, QString> ProfileFieldEditor::_ask_field_value(const EditableField& field, const QString& current) {
  const QString prompt = field.label + QStringLiteral("：");
  if (field.key == QLatin1String("product_line") || field.key == QLatin1String("status")) {
    QStringList items;
    if (field.key == QLatin1String("status")) {
      items = profile_statuses();
    } else {
      items << QStringLiteral("未分类") << get_all_product_lines();
    }
    // A stored value missing from the list preselects the first item, so accepting the dialog as
    // it stands then counts as a change. The list is never empty, since 未分类 is always put in front
    // of the product lines.
    ChoiceDialog dlg(QStringLiteral("选择") + field.label, prompt, items, items.contains(current) ? current : items.first(),
                     window_);
    if (dlg.exec() != QDialog::Accepted) return {false, {}};
    return {true, dlg.get_value()};
  }
  if (field.key == QLatin1String("grade")) {
    const QStringList& items = profile_grade_choices();
    // Any stored grade other than exactly "A" or "C", an empty one included, preselects the B
    // entry.
    const int at = current == QLatin1String("A") ? 0 : current == QLatin1String("C") ? 2 : 1;
    ChoiceDialog dlg(QStringLiteral("选择") + field.label, prompt, items, items[at], window_);
    if (dlg.exec() != QDialog::Accepted) return {false, {}};
    const QString picked = dlg.get_value();
    // "A类（高潜必拿）" is stored as "A".
    return {true, picked.isEmpty() ? QStringLiteral("B") : picked.left(1)};
  }
  if (field.key == QLatin1String("focus") || field.key == QLatin1String("note")) return ask_note(field, current);

  SimpleInputDialog dlg(QStringLiteral("编辑") + field.label, prompt, current, window_);
  if (dlg.exec() != QDialog::Accepted) return {false, {}};
  return text_tail(field, dlg.input->text());
}

std::pair<bool, QString> ProfileFieldEditor::ask_note(const EditableField& field, const QString& current) {
  EditMessageDialog dlg(current, window_, true);
  dlg.setWindowTitle(QStringLiteral("编辑") + field.label);
  for (;;) {
    if (dlg.exec() == QDialog::Accepted) return text_tail(field, dlg.text_edit->toPlainText());
    // Closing the editor with the text untouched cancels at once; the question about discarding
    // appears only when something would be lost.
    if (dlg.get_value() == current) return {false, {}};
    if (MsgBox::question(window_, QStringLiteral("放弃修改"), QStringLiteral("您刚才修改了内容，但未保存。确定要放弃吗？")) ==
        QMessageBox::Yes)
      return {false, {}};
    // Back to the same editor, which still holds the typed text.
  }
}

std::pair<bool, QString> ProfileFieldEditor::text_tail(const EditableField& field, const QString& typed) {
  const QString value = py_strip(typed);
  // A phone number of blanks only is stripped to nothing and accepted, which clears the stored
  // number. A malformed one ends the whole edit after the warning, without reopening the input.
  if (field.key != QLatin1String("phone") || value.isEmpty()) return {true, value};
  const std::optional<QString> mobile = normalized_mobile(value);
  if (!mobile) {
    MsgBox::warning(window_, QStringLiteral("格式错误"), QStringLiteral("您输入的手机号格式不正确（必须为11位数字）！"));
    return {false, {}};
  }
  return {true, *mobile};
}

bool ProfileFieldEditor::_save_field_to_db(qint64 cid, const EditableField& field, const QString& value) {
  bool saved = false;
  {
    // The lock is taken first and the connection opened inside the try, so a failure to open is
    // logged and reported as a failed save like any other.
    WriteTransaction tx(WriteTransaction::lock_only);
    try {
      DbCursor cur = tx.open(connect)->cursor();
      const int found = update_customer(cur, cid, {{field.column, value}});
      if (field.key == QLatin1String("grade")) {
        // The flag keeps later automation away from a grade chosen by hand: a customer set to C
        // here stays at C when a cooperation is recorded. It has its own try so that an error in
        // this statement does not abandon the grade update.
        try {
          cur.execute(QStringLiteral("UPDATE customers SET grade_locked = 1 WHERE id = ?"), {cid});
        } catch (const std::exception&) {
          // The grade itself stays saved.
        }
      }
      // A status or a grade has its own timeline entry below; any other field notes the
      // hand edit with the value, committed with it.
      if (found > 0 && field.key != QLatin1String("status") && field.key != QLatin1String("grade"))
        log_hand_edit(cur, cid, hand_edit_text(field.label, value));
      tx.commit();
      // Set right after the commit and before the timeline entry, so an error while logging that
      // entry does not make a stored value count as unsaved.
      saved = true;
      const bool status = field.key == QLatin1String("status");
      // The change to 合作客户 is left out because the linkage writes that entry itself, with the
      // temperature and grade changes added.
      if ((status && value != kCoop) || field.key == QLatin1String("grade"))
        log_customer_event(cid, kChange, (status ? QStringLiteral("状态") : QStringLiteral("等级")) + QStringLiteral(" 改为 ") + value);
    } catch (const std::exception& e) {
      tx.end();
      log_line(QStringLiteral("[档案编辑失败] ") + err_text(e));
    }
  }
  // The snapshot is queued once this transaction's scope has closed, and also after a failed save.
  if (hooks._schedule_sync_local_json) hooks._schedule_sync_local_json(cid);
  return saved;
}

void ProfileFieldEditor::cooperation_linkage(qint64 cid) {
  // Temperature and grade below are handled in separate try blocks, so a failure in one is logged
  // and neither stops the other nor the closing timeline entry.
  record_cooperation_event(cid);
  QStringList notes;
  try {
    const std::optional<DbRow> row =
        read_row(connect, QStringLiteral("SELECT temperature, temperature_locked FROM customers WHERE id = ?"), cid);
    const QString old = row && !(*row)[0].isNull() ? (*row)[0].toString() : QStringLiteral("冰");
    const qint64 locked = row ? (*row)[1].toLongLong() : 0;
    // A locked temperature is left alone. For an unlocked one, a write and a note happen only if
    // the rule returns a different value; a missing row or a NULL counts as 冰.
    if (!locked) {
      const QString next = auto_temperature_on_cooperation(old);
      if (next != old) {
        write_row(connect, [&](DbCursor& cur) { update_customer(cur, cid, {{QStringLiteral("temperature"), next}}); });
        notes << QStringLiteral("温度 ") + old + QStringLiteral("→") + next;
        log_line(QStringLiteral("[合作联动] 温度 ") + old + QStringLiteral(" → ") + next);
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[合作温度联动失败] ") + err_text(e));
  }
  try {
    const std::optional<DbRow> row =
        read_row(connect, QStringLiteral("SELECT customer_grade, grade_locked FROM customers WHERE id = ?"), cid);
    const QString stored = row && !(*row)[0].isNull() ? (*row)[0].toString() : QStringLiteral("B");
    // The stored grade is reduced to one capital letter, so "b类" counts as B, as do NULL and empty
    // text.
    const QString old = stored.isEmpty() ? QStringLiteral("B") : stored.left(1).toUpper();
    const qint64 locked = row ? (*row)[1].toLongLong() : 0;
    if (!locked && old != QLatin1String("A")) {
      write_row(connect, [&](DbCursor& cur) {
        // The raised grade is locked in the same statement. A customer already at A is skipped
        // above, so its lock flag stays as it was.
        cur.execute(QStringLiteral("UPDATE customers SET customer_grade = 'A', grade_locked = 1 WHERE id = ?"), {cid});
      });
      notes << QStringLiteral("等级 ") + old + QStringLiteral("→A");
      log_line(QStringLiteral("[合作联动] 等级 ") + old + QStringLiteral(" → A"));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[合作等级联动失败] ") + err_text(e));
  }
  // Collects what really changed: with only the grade raised from B the entry reads 状态 改为 合作客户（等级
  // B→A）, and with nothing raised the brackets are omitted.
  QString content = QStringLiteral("状态 改为 合作客户");
  if (!notes.isEmpty()) content += QStringLiteral("（") + notes.join(QStringLiteral("，")) + QStringLiteral("）");
  log_customer_event(cid, kChange, content);
}

void ProfileFieldEditor::leave_customer(const QString& status) {
  // The shared id is cleared before any hook runs, so the welcome page, the cleared profile and
  // the refresh all find no customer open, and a further edit returns at once.
  set_customer(current_customer_id_, QVariant());
  if (top_customer_label_) top_customer_label_->setText(QString());
  if (hooks._show_welcome) hooks._show_welcome();
  if (hooks._clear_profile) hooks._clear_profile();
  if (next_bar_) next_bar_->hide();
  if (hooks._refresh_all_ui) hooks._refresh_all_ui(NO_CUSTOMER);
  if (hooks.show_toast)
    hooks.show_toast(QStringLiteral("客户已标记为【") + status + QStringLiteral("】并移出当前视野"));
}

void ProfileFieldEditor::refresh_on(qint64 cid) {
  // The refresh rebuilds the tree, so the customer has to be selected afterwards, on the new tree.
  if (hooks._refresh_all_ui) hooks._refresh_all_ui(CustomerId(cid));
  if (hooks.select_customer_by_id) hooks.select_customer_by_id(cid);
}

}  // namespace vm
