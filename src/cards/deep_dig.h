#pragma once
// The sites the deep dig prefers when it picks the pages to read in full, and the fixed
// queries it always searches. The dig itself is `AgentSearch::search_details`.
#include <QString>
#include <QStringList>

namespace vm {

// The sites, in one place. Entries are host fragments: a host matches an entry that
// occurs anywhere in it; the earlier entry ranks first.
//   business-registry data: 企查查 qcc.com, 天眼查 tianyancha.com, 启信宝 qixin.com,
//     国家企业信用信息公示系统 gsxt.gov.cn, 水滴信用 shuidi.cn
//   government procurement: 中国政府采购网 ccgp.gov.cn
//   recruitment: BOSS直聘 zhipin.com, 前程无忧 51job.com
//   overseas edition: the government suffix .gov.cn, the word "news", LinkedIn
inline const QStringList REGISTRY_PREFIXES = {"qcc.", "tianyancha.", "qixin.", "gsxt.", "shuidi."};
inline const QStringList PRIORITY_DOMAINS_DEFAULT = {"qcc.com",     "tianyancha.com", "qixin.com",  "gsxt.gov.cn",
                                                     "shuidi.cn",   "ccgp.gov.cn",    "zhipin.com", "51job.com"};
inline const QStringList PRIORITY_DOMAINS_INDUSTRY = {".gov.cn", "ccgp.gov.cn", "qcc.com",
                                                      "tianyancha.com", "news", "linkedin.com"};

// The priority list of an edition ("industry" or any other).
const QStringList& priority_domains(const QString& view_mode);
// The position of the first entry of `priorities` in the address's host; the list's
// length when none occurs.
int domain_rank(const QString& url, const QStringList& priorities);
// True when the address's host holds a registry prefix.
bool is_registry_url(const QString& url);

// The fixed queries of a dig on `full_name`, in order; `year` is the run's Beijing year.
QStringList dig_fixed_queries(const QString& full_name, bool dynamic_only, bool industry, const QString& region,
                              const QString& exhibition, int year);

}  // namespace vm
