#include "records/customer_tables.h"

namespace vm {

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

const QStringList CUSTOMER_CASCADE_TABLES = {
    QStringLiteral("ammo_usage"),        QStringLiteral("customer_intel"), QStringLiteral("customer_events"),
    QStringLiteral("enrich_queue"),      QStringLiteral("customer_facts"), QStringLiteral("message_events"),
    QStringLiteral("roleplay_sessions"), QStringLiteral("customer_exhibitions"), QStringLiteral("fit_judgements"),
    QStringLiteral("radar_feedback"),
};

const QStringList TEMP_ORDER = {QStringLiteral("冰"), QStringLiteral("凉"), QStringLiteral("温"),
                                QStringLiteral("热"), QStringLiteral("熟")};

const QStringList TARGET_COUNTRIES = {
    QStringLiteral("越南"), QStringLiteral("印尼"),   QStringLiteral("墨西哥"), QStringLiteral("巴西"),
    QStringLiteral("南非"), QStringLiteral("沙特"),   QStringLiteral("阿联酋"), QStringLiteral("印度"),
    QStringLiteral("波兰"), QStringLiteral("日本"),   QStringLiteral("土耳其"), QStringLiteral("埃及"),
    QStringLiteral("俄罗斯"), QStringLiteral("美国"), QStringLiteral("德国"),   QStringLiteral("泰国"),
    QStringLiteral("马来西亚"), QStringLiteral("菲律宾"), QStringLiteral("孟加拉"),
};

const std::vector<std::pair<QString, int>> FACT_CONF_RANK = {
    {QStringLiteral("high"), 3}, {QStringLiteral("mid"), 2}, {QStringLiteral("low"), 1}};

const QStringList EXPO_WORDS = {QStringLiteral("博览会"), QStringLiteral("展会"), QStringLiteral("展览会"),
                                QStringLiteral("展销会"), QStringLiteral("Expo"), QStringLiteral("EXPO"),
                                QStringLiteral("Fair"),   QStringLiteral("Messe"), QStringLiteral("Trade Show")};

const QStringList FOREIGN_WORDS = {
    QStringLiteral("海外"), QStringLiteral("国外"), QStringLiteral("出口"),   QStringLiteral("出海"),
    QStringLiteral("海关"), QStringLiteral("境外"), QStringLiteral("欧美"),   QStringLiteral("东南亚"),
    QStringLiteral("中东"), QStringLiteral("俄罗斯"), QStringLiteral("巴西"), QStringLiteral("德国"),
    QStringLiteral("越南"), QStringLiteral("印度"), QStringLiteral("土耳其"), QStringLiteral("墨西哥"),
    QStringLiteral("印尼"), QStringLiteral("泰国"),
};

const QStringList CUSTOMER_UPDATABLE_COLS = {
    QStringLiteral("name"),          QStringLiteral("company"),         QStringLiteral("full_name"),
    QStringLiteral("phone"),         QStringLiteral("registration"),    QStringLiteral("note"),
    QStringLiteral("product_line"),  QStringLiteral("industry"),        QStringLiteral("exhibition_ids"),
    QStringLiteral("focus"),         QStringLiteral("status"),          QStringLiteral("temperature"),
    QStringLiteral("customer_grade"), QStringLiteral("last_interaction"), QStringLiteral("chat_digest"),
    QStringLiteral("search_confidence"), QStringLiteral("ignored_count"),
};

const QStringList TEMP_HOT_WORDS = {QStringLiteral("可以合作"), QStringLiteral("有兴趣"), QStringLiteral("发我"),
                                    QStringLiteral("发给我"),   QStringLiteral("多少钱"), QStringLiteral("报价"),
                                    QStringLiteral("费用"),     QStringLiteral("什么时候"), QStringLiteral("看展位"),
                                    QStringLiteral("约")};

const QStringList TEMP_COLD_WORDS = {QStringLiteral("不参展"), QStringLiteral("不参加"), QStringLiteral("不需要"),
                                     QStringLiteral("没需求"), QStringLiteral("再考虑"), QStringLiteral("再看看"),
                                     QStringLiteral("以后再说"), QStringLiteral("暂不")};

}  // namespace vm
