#pragma once
// The model's tool calls: the web search it may ask for, the tool answers sent back and
// the one closing request. Also the filter of pages that are never taken as evidence.
#include <QString>
#include <set>
#include <string>

#include "ai/ai_gateway.h"

namespace vm {

// Search engines, a question-and-answer site, a microblog and a review community.
inline const std::set<std::string> JUNK_DOMAINS = {
    "baidu.com", "so.com", "sogou.com", "bing.com", "google.com", "zhihu.com", "weibo.com", "douban.com",
};

// The two web tools offered to the model (a fresh copy each time).
ojson ds_web_tools();

// The closing instruction appended to the copy of the second request.
QString ds_second_round_instruction();

// Runs the model's tool calls, extends the request's (and the caller's) message list and
// returns the answer of the one closing request. Throws on a malformed tool call.
DsReply _ds_execute_tool_calls(DsRequest& req, const ojson& cur_message, const ojson& t_calls, double t_timeout,
                               bool return_reasoning);
// The tool message for one call. Throws when the call lacks `function`, its `name` or its
// `id`, or when web-search arguments are valid JSON but not an object.
ojson _ds_run_one_tool(const ojson& tool_call, const CancelToken* cancel = nullptr);
// The closing request; a failed call (the server-error text, `Busy`) on any failure.
// `req.body` is not changed.
DsReply _ds_second_round(const DsRequest& req, double t_timeout, bool return_reasoning);

// The host key of an address: its network location (after "//", up to the next "/", "?" or
// "#"; the "//" may follow a scheme or begin the address), lower case, every "www." removed,
// port and user information kept. Empty when there is none or the "[" "]" of an IPv6 host
// are unbalanced.
QString _domain_of(const QString& url);
// True for an empty host and for hosts on or under a domain of JUNK_DOMAINS.
bool _looks_like_junk(const QString& url);

}  // namespace vm
