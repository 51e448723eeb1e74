#include "transcript/chat_tables.h"

#include "core/text.h"

namespace vm {

const QStringList CHAT_CUST_TAGS = {QStringLiteral("客户"), QStringLiteral("对方"), QStringLiteral("买家"),
                                    QStringLiteral("顾客")};

const QStringList TUNGEE_UI_NOISE = {
    QStringLiteral("APP下载"), QStringLiteral("业务搜索"), QStringLiteral("个人中心"), QStringLiteral("任务中心"),
    QStringLiteral("企业查询"), QStringLiteral("关联公司"), QStringLiteral("制造业版"), QStringLiteral("固话"),
    QStringLiteral("地图拓客"), QStringLiteral("复制"), QStringLiteral("客群查询"), QStringLiteral("展会查询"),
    QStringLiteral("展开"), QStringLiteral("帮助"), QStringLiteral("我的关注源"), QStringLiteral("手机"),
    QStringLiteral("批量查询"), QStringLiteral("探迹拓客"), QStringLiteral("推荐"), QStringLiteral("插件安装"),
    QStringLiteral("收起"), QStringLiteral("数据市场"), QStringLiteral("新功能"), QStringLiteral("智能拓客"),
    QStringLiteral("暂无跟进"), QStringLiteral("来源筛选"), QStringLiteral("来自其他"), QStringLiteral("标准版"),
    QStringLiteral("标签"), QStringLiteral("标签筛选"), QStringLiteral("消息中心"), QStringLiteral("添加到CRM"),
    QStringLiteral("潜客推荐"), QStringLiteral("生产厂家"), QStringLiteral("行业领先算法预测"), QStringLiteral("解锁人"),
    QStringLiteral("邮箱"), QStringLiteral("附近企业"), QStringLiteral("首页"), QStringLiteral("高级筛选"),
};

const QStringList FULLNAME_SUFFIXES = {
    QStringLiteral("有限公司"), QStringLiteral("有限责任公司"), QStringLiteral("股份有限公司"),
    QStringLiteral("集团有限公司"), QStringLiteral("控股有限公司"), QStringLiteral("集团"),
    QStringLiteral("厂"), QStringLiteral("研究院"), QStringLiteral("设计院"),
    QStringLiteral("合作社"), QStringLiteral("事务所"), QStringLiteral("中心"),
};

const QStringList ARCHIVABLE_SUFFIXES = {
    QStringLiteral("有限公司"), QStringLiteral("有限责任公司"), QStringLiteral("股份有限公司"),
    QStringLiteral("集团有限公司"), QStringLiteral("控股有限公司"), QStringLiteral("公司"),
    QStringLiteral("集团"), QStringLiteral("厂"), QStringLiteral("店"),
    QStringLiteral("中心"), QStringLiteral("部"), QStringLiteral("研究院"),
    QStringLiteral("设计院"), QStringLiteral("合作社"), QStringLiteral("事务所"),
    QStringLiteral("合伙"),
};

const QStringList CHAT_ATTITUDE_WORDS = {
    QStringLiteral("可以合作"), QStringLiteral("合作"), QStringLiteral("有兴趣"), QStringLiteral("关注"),
    QStringLiteral("发我"), QStringLiteral("发给我"), QStringLiteral("多少钱"), QStringLiteral("费用"),
    QStringLiteral("报价"), QStringLiteral("不参展"), QStringLiteral("不参加"), QStringLiteral("不需要"),
    QStringLiteral("没需求"), QStringLiteral("再看看"), QStringLiteral("再考虑"), QStringLiteral("暂时不"),
    QStringLiteral("以后再说"), QStringLiteral("谢谢"),
};

const std::vector<std::pair<QString, QString>> CHAT_OBJECTION_WORDS = {
    {QStringLiteral("不参展"), QStringLiteral("不参展")}, {QStringLiteral("不参加"), QStringLiteral("不参展")},
    {QStringLiteral("不需要"), QStringLiteral("无需求")}, {QStringLiteral("没需求"), QStringLiteral("无需求")},
    {QStringLiteral("再考虑"), QStringLiteral("再考虑")}, {QStringLiteral("再看看"), QStringLiteral("再考虑")},
    {QStringLiteral("费用"), QStringLiteral("价格")},     {QStringLiteral("多少钱"), QStringLiteral("价格")},
    {QStringLiteral("报价"), QStringLiteral("价格")},     {QStringLiteral("没兴趣"), QStringLiteral("无兴趣")},
    {QStringLiteral("以后再说"), QStringLiteral("拖延")}, {QStringLiteral("暂时不"), QStringLiteral("拖延")},
};

const QStringList NOISE_EXACT = {QStringLiteral("-"), QStringLiteral("—"), QStringLiteral("待定"),
                                 QStringLiteral("无数据"), QStringLiteral("无")};

const QStringList NOISE_SUB = {
    QStringLiteral("不作数"), QStringLiteral("未获取"), QStringLiteral("未查到"), QStringLiteral("未确认"),
    QStringLiteral("待核实"), QStringLiteral("待补充"), QStringLiteral("暂无"), QStringLiteral("不详"),
    QStringLiteral("不确定"), QStringLiteral("未披露"), QStringLiteral("未知"),
};

const QStringList NAME_STOP = {
    QStringLiteral("中山"), QStringLiteral("经理"), QStringLiteral("集团"), QStringLiteral("客户"),
    QStringLiteral("佛山"), QStringLiteral("家具"), QStringLiteral("描述"), QStringLiteral("广州"),
    QStringLiteral("女士"), QStringLiteral("工厂"), QStringLiteral("深圳"), QStringLiteral("广东"),
    QStringLiteral("总监"), QStringLiteral("备注"), QStringLiteral("姓名"), QStringLiteral("老板"),
    QStringLiteral("有限"), QStringLiteral("公司"), QStringLiteral("先生"),
};

const QStringList NON_PRODUCT_ITEMS = {
    QStringLiteral("上下料"), QStringLiteral("代理"), QStringLiteral("喷涂"), QStringLiteral("培训"),
    QStringLiteral("打磨"), QStringLiteral("抛光"), QStringLiteral("整机"), QStringLiteral("服务"),
    QStringLiteral("机床上下料"), QStringLiteral("检测"), QStringLiteral("模具"), QStringLiteral("焊接"),
    QStringLiteral("码垛"), QStringLiteral("租赁"), QStringLiteral("系统集成"), QStringLiteral("维修"),
    QStringLiteral("耗材"), QStringLiteral("自动化"), QStringLiteral("航空制造"), QStringLiteral("装配"),
    QStringLiteral("解决方案"), QStringLiteral("贸易"), QStringLiteral("软件开发"), QStringLiteral("进出口"),
    QStringLiteral("配件"), QStringLiteral("销售"), QStringLiteral("项目"),
};

const QString ITEM_NOISE_RE = QStringLiteral("[A-Za-z0-9\\-_.·]+");
const QString ITEM_SUFFIX_RE =
    QStringLiteral("(销售|代理|经销|制造|加工|项目|服务|贸易|进出口|维修|租赁|培训|事业部|分公司)+\\z");

const QStringList QUOTE_PATTERNS = {
    QStringLiteral("(?:客户|对方|客人)") + WS + QStringLiteral("*(?:说|表示|回复|提到|反馈|回答|称)"),
    QStringLiteral("(?:客户|对方|客人)[^，。；\\n]{0,6}(?:说|表示|回复|提到|反馈|回答|称)"),
    QStringLiteral("(?:["
                   "王李张刘陈杨黄赵周吴徐孙胡朱高林何郭马罗梁宋郑谢韩唐冯于董萧程曹袁邓许傅沈曾彭吕苏卢蒋蔡贾丁魏薛叶"
                   "阎余潘杜戴夏钟汪田任姜范方石姚谭廖邹熊金陆郝孔白崔康毛邱秦江史顾侯邵孟龙万段雷钱汤尹黎易常武乔贺赖"
                   "龚文][总董]|[A-Za-z]{1,6}(?:总|经理|老板))") +
        WS + QStringLiteral("*(?:说|表示|回复|提到|反馈|回答|称)"),
};

}  // namespace vm
