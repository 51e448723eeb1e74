/*
 * Puts the card's labels into a waiting or an empty look, and turns a click on a list entry into a
 * block and customer details for a callback. The skeleton restyles the labels of a fixed list of
 * fields, and the reset uses that same list to give them their value style back, so a field added
 * to it is handled by both. A click goes from the entry's block id through the library to the
 * customer query and then to the opener, ending quietly where the entry or its block is missing.
 * The widgets are passed in on each call, and no pointer to them is kept.
 */
#include "customers/profile_skeleton.h"

#include <QLayout>
#include <QListWidget>
#include <exception>

#include "ammo/ammo_snapshot.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "widgets/auto_fit_label.h"

namespace vm {

namespace {
const QString kDash = QStringLiteral("—");

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
}  // namespace

// Both the skeleton and _clear_profile walk or test this list. A label given the faint style from
// outside it would not be restored by the reset.
const QStringList& profile_skeleton_fields() {
  static const QStringList f = {QStringLiteral("name"),         QStringLiteral("full_name"), QStringLiteral("phone"),
                                QStringLiteral("status"),       QStringLiteral("product_line"), QStringLiteral("grade"),
                                QStringLiteral("time_window")};
  return f;
}

QString profile_value_sheet(const QString& key) {
  const Theme& t = T();
  if (key == QLatin1String("time_window"))
    return QStringLiteral("color: %1; font-size: 12px; font-weight: bold;").arg(t["primary_dark"]);
  return QStringLiteral("color: %1; font-size: 12px; line-height: 1.6;").arg(t["text_main"]);
}

// The inner try keeps one failing label from stopping the others; the outer one covers the rest,
// such as the theme lookup. The placeholder is cosmetic, so a standard exception is logged or
// dropped and does not reach the caller.
void _show_profile_skeleton(const QHash<QString, AutoFitLabel*>* profile_labels) {
  try {
    const QString sheet = QStringLiteral("color:") + T()["text_light"] + QStringLiteral("; font-size:12px;");
    for (const QString& key : profile_skeleton_fields()) {
      AutoFitLabel* label = profile_labels ? profile_labels->value(key, nullptr) : nullptr;
      if (!label) continue;
      try {
        label->setStyleSheet(sheet);
        label->setText(QStringLiteral("识别中…"));
      } catch (const std::exception&) {
        // The next field still gets its placeholder.
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[右栏骨架屏失败] ") + error_text(e));
  }
}

void _clear_profile(const ProfileCardWidgets& w) {
  if (w.profile_labels) {
    // Each label gets the dash, but the style is reset just for the skeleton's fields, since the
    // skeleton does not touch the style of the others.
    for (auto it = w.profile_labels->cbegin(); it != w.profile_labels->cend(); ++it) {
      if (!it.value()) continue;
      it.value()->setText(kDash);
      // The skeleton's faint placeholder style ends here.
      if (profile_skeleton_fields().contains(it.key())) it.value()->setStyleSheet(profile_value_sheet(it.key()));
    }
  }
  if (w.ammo_list) w.ammo_list->clear();
  if (w.time_logic_card) w.time_logic_card->hide();
  if (w.matrix_country_widget) {
    w.matrix_country_widget->hide();
    if (w.matrix_country_layout) {
      // takeAt(0) removes the first item and passes its ownership to this loop; the rest move up,
      // and null ends the loop once the layout is empty.
      while (QLayoutItem* item = w.matrix_country_layout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget is scheduled
        // separately, and before the item that leads to it is gone. deleteLater waits for the
        // event loop, so a widget still handling an event is not destroyed under it.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
      }
    }
  }
}

std::optional<ojson> ammo_block_of_item(const QListWidgetItem* item, const ojson& library, const QString& exhibition) {
  if (!item) return std::nullopt;
  const QString block_id = text_of(item->data(Qt::UserRole));
  if (block_id.isEmpty()) return std::nullopt;
  // Returns a pointer into the library, so descending copies no subtree. A parent that is not an
  // object yields null, which the chain below passes on to its end.
  auto level = [](const ojson& parent, const std::string& key) -> const ojson* {
    if (!parent.is_object()) return nullptr;
    const auto it = parent.find(key);
    return it == parent.end() ? nullptr : &*it;
  };
  const ojson* exhibitions = level(library, "exhibitions");
  const ojson* show = exhibitions ? level(*exhibitions, exhibition.toStdString()) : nullptr;
  const ojson* blocks = show ? level(*show, "blocks") : nullptr;
  const ojson* block = blocks ? level(*blocks, block_id.toStdString()) : nullptr;
  // A block that is present but holds nothing, such as {}, counts as missing.
  if (!block || block->is_null() || block->empty()) return std::nullopt;
  // Copied out, so the result does not depend on how long the library lives.
  return *block;
}

ojson ammo_customer_info(const CustomerId& cid, const ConnectionSource& connect) {
  ojson info = ojson::object();
  if (!cid || *cid == 0) return info;
  PooledConnectionPtr conn = connect();
  std::optional<DbRow> row;
  try {
    DbCursor cur = conn->cursor();
    cur.execute(QStringLiteral("SELECT name, company, full_name, product_line FROM customers WHERE id = ?"), {*cid});
    row = cur.fetchone();
  } catch (...) {
    // The connection is closed by hand on both paths; after an error it is closed first, and then
    // the error goes on to the caller.
    conn->close();
    throw;
  }
  conn->close();
  if (!row) return info;
  const QString company = text_of((*row)[1]);
  info["name"] = text_of((*row)[0]).toStdString();
  // The short name comes first here, with the full name as its substitute, the reverse of the
  // card's header.
  info["company"] = (company.isEmpty() ? text_of((*row)[2]) : company).toStdString();
  info["product_line"] = text_of((*row)[3]).toStdString();
  info["cid"] = *cid;
  return info;
}

void _on_ammo_item_clicked(const QListWidgetItem* item, const CustomerId& cid, const AmmoDetailOpener& open,
                           const ConnectionSource& connect) {
  if (!item) return;
  const AmmoLibrary library = load_ammo_library();
  const QString exhibition = current_show(DEFAULT_SHOW);
  const std::optional<ojson> block = ammo_block_of_item(item, *library, exhibition);
  // The block is settled before the customer is queried, so a click on a placeholder entry costs
  // no customer query.
  if (!block) return;
  const ojson info = ammo_customer_info(cid, connect);
  if (open) open(*block, info);
}

}  // namespace vm
