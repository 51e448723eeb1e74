#pragma once
// What a report prompt is told about the selling line: the playbook in force, the seller
// level, their numbered hard rules and the booth price sentence. These change only the
// wording the AI is asked for, never how cards are built or stored.
#include <QString>

#include "core/config_store.h"

namespace vm {

// The key of the playbook in force: the first playbook of config/playbook.json whose
// industries name the setting `current_industry`, else by `view_mode` ("industry" gives
// "comprehensive", "project" "professional"), else the empty text. Throws on a table of
// the wrong shape.
QString current_playbook_key();
// The seller level in force: the setting `seller_level`, else the table's default, when it
// is a key of `seller_levels`; "junior" otherwise. Throws on a table of the wrong shape.
QString current_seller_level();
// The playbook and seller level as a block of numbered rules, each line ended by LF; the
// empty text when there is no playbook or anything fails. "screenshot" and "tungee" (any
// letter case) are archive modes, whose report format the system prompt alone fixes.
QString playbook_prompt_hint(const QString& prompt_mode = QString());
// The booth price sentence of the current exhibition's city, or the overseas tiers, or the
// empty text. Never throws.
QString price_line_for_prompt();

// The same rules on given tables instead of the installed ones.
QString _playbook_key_in(const ojson& playbook);
QString _seller_level_in(const ojson& playbook);
QString _playbook_hint_in(const QString& prompt_mode, const ojson& playbook, const ojson& prices);
QString _price_line_in(const ojson& prices);

}  // namespace vm
