/*
 * Holds the fixed vocabularies as global tables that other code searches by key or by position.
 * They are built during static initialisation, so initialisers of globals in other source files
 * must not rely on them.
 */
#include "records/customer_tables.h"

namespace vm {

// Keep "ice" first: situation_info falls back to the front entry for unknown keys.
const std::vector<std::pair<QString, Situation>> SITUATIONS = {
    {QStringLiteral("ice"),
     {QStringLiteral("待破冰"), QStringLiteral("发第一句钩子（买家或同行），禁自我介绍"),
      {QStringLiteral("买家"), QStringLiteral("同行")}, 3}},
    {QStringLiteral("following"),
     {QStringLiteral("跟进中"), QStringLiteral("接上次话题给新由头，约一个具体时间"),
      {QStringLiteral("同行"), QStringLiteral("政策")}, 3}},
    {QStringLiteral("activate"),
     {QStringLiteral("需激活"), QStringLiteral("换由头重启（新情报/新买家），不提上次"),
      {QStringLiteral("市场"), QStringLiteral("买家")}, 7}},
    {QStringLiteral("partner"),
     {QStringLiteral("合作客户"), QStringLiteral("转介绍、加面积、要案例授权"),
      {QStringLiteral("现场"), QStringLiteral("政策")}, 14}},
    {QStringLiteral("dormant"),
     {QStringLiteral("休眠"), QStringLiteral("只做一次低成本触达，不催单"), {QStringLiteral("市场")}, 30}},
};

// The position is the rank, 冰 being 0 and 熟 4. Reordering or inserting a level changes the result
// of each floor comparison.
const QStringList TEMP_ORDER = {QStringLiteral("冰"), QStringLiteral("凉"), QStringLiteral("温"),
                                QStringLiteral("热"), QStringLiteral("熟")};

const QStringList TARGET_COUNTRIES = {
    QStringLiteral("越南"), QStringLiteral("印尼"),   QStringLiteral("墨西哥"), QStringLiteral("巴西"),
    QStringLiteral("南非"), QStringLiteral("沙特"),   QStringLiteral("阿联酋"), QStringLiteral("印度"),
    QStringLiteral("波兰"), QStringLiteral("日本"),   QStringLiteral("土耳其"), QStringLiteral("埃及"),
    QStringLiteral("俄罗斯"), QStringLiteral("美国"), QStringLiteral("德国"),   QStringLiteral("泰国"),
    QStringLiteral("马来西亚"), QStringLiteral("菲律宾"), QStringLiteral("孟加拉"),
};

}  // namespace vm
