/*
 * Hands out one static list, built on the first call and shared by callers.
 */
#include "documents/company_header_words.h"

namespace vm {

const QStringList& COMPANY_HEADER_WORDS() {
  static const QStringList words = {"公司名称", "公司全称", "企业名称", "客户名称", "单位名称",
                                    "公司",     "企业",     "展商名称", "单位"};
  return words;
}

}  // namespace vm
