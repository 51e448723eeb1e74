#pragma once
// The classification hub: files a customer's business into a category (product line) of
// the current edition's dictionary, by dictionary sub-words first, then by one closed-list
// question to the AI service, last by a long-tail word; otherwise "未分类".
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ai/ai_gateway.h"
#include "core/config_store.h"

namespace vm {

// The AI call the hub makes: one chat completion on the gateway (`_ds_call`), returning
// its reply (a failed call classifies nothing); may throw.
// The hub passes messages = [{"role": "user", "content": prompt}], max_tokens 200,
// temperature 0.1, timeout 20 s and task_tier "simple". By default it is the gateway's
// `_ds_call`; tests set a fake, and nullptr restores the default.
using SimpleAiCall = std::function<DsReply(const ojson& messages, int max_tokens, double temperature,
                                          int timeout_s, const QString& task_tier)>;
void set_simple_ai_call(SimpleAiCall call);

using ClassifyResult = QPair<QString, QString>;  // category, sub-word text

ClassifyResult strict_classify_by_dict(const QString& company_hint, const QString& product_desc,
                                       const QString& full_text = QString(), bool dict_only = false);

// Sub-word -> category, in first-insertion order; a word under two categories keeps the later.
struct SubIndex {
  QList<QPair<QString, QString>> entries;
  QStringList lowered;  // each entry's sub-word in lower case
  std::optional<QString> category_of(const QString& sub) const;
};
SubIndex _classify_sub_index(const ojson& current_cats);
std::optional<ClassifyResult> _classify_first_level(const QString& haystack, const SubIndex& sub_to_cat, bool dict_only);
QString _classify_build_prompt(const QString& company_hint, const QString& product_desc, const QString& full_text,
                               const ojson& current_cats);
// Throws on an answer whose braced part is not JSON or whose category / long_tail is not text.
std::optional<ClassifyResult> _classify_second_level(const QString& res, const ojson& current_cats,
                                                     const SubIndex& sub_to_cat);
// The category dictionary of the edition in force, built afresh on every call.
ojson _get_current_categories();
// Industry name normal form: brackets notes and white space removed, upper case.
QString _ind_norm(const QString& s);
QString _ind_norm(const ojson& s);
// Category names of the project edition's show dictionary, else of the one read last.
QStringList get_all_product_lines();

}  // namespace vm
