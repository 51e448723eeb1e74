#pragma once
// The three looks of the profile panel besides a customer's record: the skeleton while a
// new customer's card is built ("识别中…"), the empty panel after a reset ("—"), and the
// material click that opens the detail of an ammo block for the open customer.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/config_store.h"
#include "customers/profile_rules.h"
#include "records/current_customer.h"

class QLayout;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace vm {

class AutoFitLabel;

// The fields the skeleton covers, in order; focus, registration and note are not among them.
const QStringList& profile_skeleton_fields();

// The style the panel gives a value label when it is built.
QString profile_value_sheet(const QString& key);

// The panel's widgets that the reset touches; an absent one is skipped.
struct ProfileCardWidgets {
  const QHash<QString, AutoFitLabel*>* profile_labels = nullptr;
  QListWidget* ammo_list = nullptr;
  QWidget* time_logic_card = nullptr;
  QWidget* matrix_country_widget = nullptr;
  QLayout* matrix_country_layout = nullptr;
};

void _show_profile_skeleton(const QHash<QString, AutoFitLabel*>* profile_labels);
// "—" in every field (whole text too), the skeleton's labels back in their value style,
// no ammo, no timing card, the country row hidden and its widgets deleted later.
void _clear_profile(const ProfileCardWidgets& widgets);

// The block of a clicked ammo entry in `library` under `exhibition`; nullopt for the
// placeholder entry, an entry without a block id, or a block the exhibition lacks.
std::optional<ojson> ammo_block_of_item(const QListWidgetItem* item, const ojson& library, const QString& exhibition);
// The customer details handed to the block's dialog: name, company (its full name when
// the short one is empty), product line and cid; empty when no customer row is found.
ojson ammo_customer_info(const CustomerId& cid, const ConnectionSource& connect = get_connection);

using AmmoDetailOpener = std::function<void(const ojson& block, const ojson& customer_info)>;
// The material click: looks the block up in the library snapshot under the current
// exhibition (default "工业/机床展") and opens it with the customer details.
void _on_ammo_item_clicked(const QListWidgetItem* item, const CustomerId& cid, const AmmoDetailOpener& open,
                           const ConnectionSource& connect = get_connection);

}  // namespace vm
