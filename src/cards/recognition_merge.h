#pragma once
// How several recognition records of one card become one: the slices of a long image
// (each card field from the first slice that has it, the entities joined, the
// transcripts kept apart for the chat-line dedupe) and several screenshots of one chat
// (eight keys, the transcripts joined in order). A value counts when it is truthy: a
// blank text and "0" do, 0, false, "", [] and {} do not. Values are never compared.
// Pure: no worker state, no lock.
#include <QString>
#include <QStringList>
#include <array>
#include <utility>
#include <vector>

#include "core/config_store.h"

namespace vm {

// The card keys of the slice merge, in the order the field take visits them.
inline constexpr std::array<const char*, 25> CARD_KEYS = {
    "name",          "company",       "full_name",      "phone",       "wechat",         "email",    "address",
    "duty",          "region",        "source_channel", "first_contact", "signature",    "moments_count",
    "media_names",   "is_group",      "group_name",     "starred",     "msg_cust_count", "msg_sales_count",
    "voice_count",   "img_count",     "first_msg_at",   "last_msg_at", "tags",           "brand"};

// The key is there and truthy.
bool has_present(const ojson& rec, const char* key);

// Each empty card key of `base_info` filled from `info`.
void _rec_take_field(ojson& base_info, const ojson& info);
// The non-empty entities of `info` that `base_info` lacks, appended in their order.
void _rec_take_entities(ojson& base_info, const ojson& info);
// An empty `sent_reply` filled from `info`.
void _rec_take_sent_reply(ojson& base_info, const ojson& info);
// `name`, `company`, `full_name`, `phone` of the several-images record, each filled when empty.
void _rec_take_identity(ojson& merged_info, const ojson& info);
// `wechat`, `tags` likewise.
void _rec_take_contact(ojson& merged_info, const ojson& info);

// The slices' card fields (only keys some slice filled) and their present transcripts in
// slice order. Entries that are null, empty or no object are skipped.
std::pair<ojson, QStringList> _rec_merge_slice_fields(const std::vector<ojson>& results);

// The record of several screenshots: name, company, full_name, phone, chat, sent_reply,
// wechat, tags (empty texts unless filled); the chats joined by "\n", the last sent reply.
ojson _rec_merge_multi(const std::vector<ojson>& infos);

// The transcripts' lines in order, trimmed, without blank lines and bare time stamps. A
// slice that opens with the lines that ended the one before (at most 10, compared by
// their keys, at least one of 5 code points or more) was read across the seam: those
// lines are dropped there. A line repeated anywhere else is a real repeat and stays.
QString _rec_dedup_chat_lines(const QStringList& all_chats);

}  // namespace vm
