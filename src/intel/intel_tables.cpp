/*
 * Holds the fixed vocabulary by which intel is recognised and sorted: countries, regions, trades,
 * products, actions, signal patterns, kinds, routes and ranks. Each accessor builds its table or
 * pattern on the first call and returns a reference to that one constant object, which lives until
 * the program ends. The tables refer to one another by plain strings, for instance from a city to
 * a country and on to a region, so a name changed in one has to be changed in the others. Nothing
 * checks this at compile time. table_value is the exact lookup for the tables that map one string
 * to another.
 */
#include "intel/intel_tables.h"

#include "core/text.h"

namespace vm {
namespace {

// The signal patterns are written with "." as the rules read it: any character but a
// line feed.
QRegularExpression signal_re(QString pattern) {
  // Only a dot directly before a brace is rewritten, so ".{0,14}" becomes "[^\n]{0,14}" while a
  // dot in any other place keeps the engine's own meaning. An escaped dot before a brace would be
  // damaged. The patterns below use the dot in the ".{" form only; a new pattern has to keep to
  // that.
  pattern.replace(QStringLiteral(".{"), QStringLiteral("[^\\n]{"));
  return uregex(pattern);
}

}  // namespace

const QStringList& INTEL_DIMS() {
  // Initialisation of a local static is thread-safe in C++, so the first call may come from any
  // thread. The same holds for the other accessors here.
  static const QStringList t = {QStringLiteral("买家"), QStringLiteral("同行"), QStringLiteral("政策"),
                                QStringLiteral("市场"), QStringLiteral("现场"), QStringLiteral("展位")};
  return t;
}

// Maps country and city names to the one name used for the country elsewhere: 迪拜 gives 阿联酋, and
// both 印度尼西亚 and 雅加达 give 印尼. Every target is also a key of its own, so a name that is already in
// its final form maps to itself. 中国 is not in the table.
const PairTable& _P1_COUNTRY_ALIASES() {
  // 印度 is also the beginning of 印度尼西亚. For code that searches a text for these keys and stops at
  // the first hit, the longer name has to stay ahead of the shorter one, or an item on Indonesia
  // would be taken for India.
  static const PairTable t = {
      {QStringLiteral("印度尼西亚"), QStringLiteral("印尼")},
      {QStringLiteral("印尼"), QStringLiteral("印尼")},
      {QStringLiteral("雅加达"), QStringLiteral("印尼")},
      {QStringLiteral("泗水"), QStringLiteral("印尼")},
      {QStringLiteral("越南"), QStringLiteral("越南")},
      {QStringLiteral("河内"), QStringLiteral("越南")},
      {QStringLiteral("胡志明"), QStringLiteral("越南")},
      {QStringLiteral("北宁"), QStringLiteral("越南")},
      {QStringLiteral("土耳其"), QStringLiteral("土耳其")},
      {QStringLiteral("伊斯坦布尔"), QStringLiteral("土耳其")},
      {QStringLiteral("泰国"), QStringLiteral("泰国")},
      {QStringLiteral("曼谷"), QStringLiteral("泰国")},
      {QStringLiteral("马来西亚"), QStringLiteral("马来西亚")},
      {QStringLiteral("吉隆坡"), QStringLiteral("马来西亚")},
      {QStringLiteral("新加坡"), QStringLiteral("新加坡")},
      {QStringLiteral("菲律宾"), QStringLiteral("菲律宾")},
      {QStringLiteral("马尼拉"), QStringLiteral("菲律宾")},
      {QStringLiteral("柬埔寨"), QStringLiteral("柬埔寨")},
      {QStringLiteral("缅甸"), QStringLiteral("缅甸")},
      {QStringLiteral("老挝"), QStringLiteral("老挝")},
      {QStringLiteral("文莱"), QStringLiteral("文莱")},
      {QStringLiteral("印度"), QStringLiteral("印度")},
      {QStringLiteral("孟买"), QStringLiteral("印度")},
      {QStringLiteral("新德里"), QStringLiteral("印度")},
      {QStringLiteral("阿联酋"), QStringLiteral("阿联酋")},
      {QStringLiteral("迪拜"), QStringLiteral("阿联酋")},
      {QStringLiteral("阿布扎比"), QStringLiteral("阿联酋")},
      {QStringLiteral("沙特"), QStringLiteral("沙特")},
      {QStringLiteral("利雅得"), QStringLiteral("沙特")},
      {QStringLiteral("吉达"), QStringLiteral("沙特")},
      {QStringLiteral("卡塔尔"), QStringLiteral("卡塔尔")},
      {QStringLiteral("科威特"), QStringLiteral("科威特")},
      {QStringLiteral("阿曼"), QStringLiteral("阿曼")},
      {QStringLiteral("约旦"), QStringLiteral("约旦")},
      {QStringLiteral("以色列"), QStringLiteral("以色列")},
      {QStringLiteral("伊朗"), QStringLiteral("伊朗")},
      {QStringLiteral("伊拉克"), QStringLiteral("伊拉克")},
      {QStringLiteral("巴林"), QStringLiteral("巴林")},
      {QStringLiteral("波兰"), QStringLiteral("波兰")},
      {QStringLiteral("德国"), QStringLiteral("德国")},
      {QStringLiteral("英国"), QStringLiteral("英国")},
      {QStringLiteral("法国"), QStringLiteral("法国")},
      {QStringLiteral("意大利"), QStringLiteral("意大利")},
      {QStringLiteral("西班牙"), QStringLiteral("西班牙")},
      {QStringLiteral("荷兰"), QStringLiteral("荷兰")},
      {QStringLiteral("俄罗斯"), QStringLiteral("俄罗斯")},
      {QStringLiteral("乌克兰"), QStringLiteral("乌克兰")},
      {QStringLiteral("捷克"), QStringLiteral("捷克")},
      {QStringLiteral("匈牙利"), QStringLiteral("匈牙利")},
      {QStringLiteral("罗马尼亚"), QStringLiteral("罗马尼亚")},
      {QStringLiteral("塞尔维亚"), QStringLiteral("塞尔维亚")},
      {QStringLiteral("希腊"), QStringLiteral("希腊")},
      {QStringLiteral("葡萄牙"), QStringLiteral("葡萄牙")},
      {QStringLiteral("瑞典"), QStringLiteral("瑞典")},
      {QStringLiteral("挪威"), QStringLiteral("挪威")},
      {QStringLiteral("芬兰"), QStringLiteral("芬兰")},
      {QStringLiteral("瑞士"), QStringLiteral("瑞士")},
      {QStringLiteral("奥地利"), QStringLiteral("奥地利")},
      {QStringLiteral("比利时"), QStringLiteral("比利时")},
      {QStringLiteral("丹麦"), QStringLiteral("丹麦")},
      {QStringLiteral("美国"), QStringLiteral("美国")},
      {QStringLiteral("加拿大"), QStringLiteral("加拿大")},
      {QStringLiteral("墨西哥"), QStringLiteral("墨西哥")},
      {QStringLiteral("巴西"), QStringLiteral("巴西")},
      {QStringLiteral("阿根廷"), QStringLiteral("阿根廷")},
      {QStringLiteral("智利"), QStringLiteral("智利")},
      {QStringLiteral("秘鲁"), QStringLiteral("秘鲁")},
      {QStringLiteral("哥伦比亚"), QStringLiteral("哥伦比亚")},
      {QStringLiteral("南非"), QStringLiteral("南非")},
      {QStringLiteral("埃及"), QStringLiteral("埃及")},
      {QStringLiteral("尼日利亚"), QStringLiteral("尼日利亚")},
      {QStringLiteral("肯尼亚"), QStringLiteral("肯尼亚")},
      {QStringLiteral("摩洛哥"), QStringLiteral("摩洛哥")},
      {QStringLiteral("埃塞俄比亚"), QStringLiteral("埃塞俄比亚")},
      {QStringLiteral("加纳"), QStringLiteral("加纳")},
      {QStringLiteral("坦桑尼亚"), QStringLiteral("坦桑尼亚")},
      {QStringLiteral("巴基斯坦"), QStringLiteral("巴基斯坦")},
      {QStringLiteral("孟加拉"), QStringLiteral("孟加拉")},
      {QStringLiteral("斯里兰卡"), QStringLiteral("斯里兰卡")},
  };
  return t;
}

// The final country names only, not the aliases: 印尼 is a member, 雅加达 is not.
const QSet<QString>& _P1_COUNTRY_SET() {
  static const QSet<QString> t = [] {
    // Drawn from the alias table, so a country added there appears here by itself. Repeated
    // targets fall together in the set: the four Indonesian rows leave one entry.
    QSet<QString> s;
    for (const auto& row : _P1_COUNTRY_ALIASES()) s.insert(row.value);
    return s;
  }();
  return t;
}

// Region members must be spelled like the targets in _P1_COUNTRY_ALIASES: 印尼 is found here, 印度尼西亚
// is not, so a raw name has to be mapped first. No country stands in two regions. 土耳其 is a known
// country that belongs to none, so a lookup by country must allow for an empty result.
const WordTable& _P1_REGIONS() {
  static const WordTable t = {
      {QStringLiteral("东南亚"), {QStringLiteral("印尼"), QStringLiteral("越南"), QStringLiteral("泰国"), QStringLiteral("马来西亚"), QStringLiteral("新加坡"), QStringLiteral("菲律宾"), QStringLiteral("柬埔寨"), QStringLiteral("缅甸"), QStringLiteral("老挝"), QStringLiteral("文莱")}},
      {QStringLiteral("中东"), {QStringLiteral("阿联酋"), QStringLiteral("沙特"), QStringLiteral("卡塔尔"), QStringLiteral("科威特"), QStringLiteral("阿曼"), QStringLiteral("约旦"), QStringLiteral("以色列"), QStringLiteral("伊朗"), QStringLiteral("伊拉克"), QStringLiteral("巴林")}},
      {QStringLiteral("欧洲"), {QStringLiteral("德国"), QStringLiteral("英国"), QStringLiteral("法国"), QStringLiteral("意大利"), QStringLiteral("西班牙"), QStringLiteral("荷兰"), QStringLiteral("波兰"), QStringLiteral("俄罗斯"), QStringLiteral("乌克兰"), QStringLiteral("捷克"), QStringLiteral("匈牙利"), QStringLiteral("罗马尼亚"), QStringLiteral("塞尔维亚"), QStringLiteral("希腊"), QStringLiteral("葡萄牙"), QStringLiteral("瑞典"), QStringLiteral("挪威"), QStringLiteral("芬兰"), QStringLiteral("瑞士"), QStringLiteral("奥地利"), QStringLiteral("比利时"), QStringLiteral("丹麦")}},
      {QStringLiteral("美洲"), {QStringLiteral("美国"), QStringLiteral("加拿大"), QStringLiteral("墨西哥"), QStringLiteral("巴西"), QStringLiteral("阿根廷"), QStringLiteral("智利"), QStringLiteral("秘鲁"), QStringLiteral("哥伦比亚")}},
      {QStringLiteral("非洲"), {QStringLiteral("南非"), QStringLiteral("埃及"), QStringLiteral("尼日利亚"), QStringLiteral("肯尼亚"), QStringLiteral("摩洛哥"), QStringLiteral("埃塞俄比亚"), QStringLiteral("加纳"), QStringLiteral("坦桑尼亚")}},
      {QStringLiteral("南亚"), {QStringLiteral("印度"), QStringLiteral("巴基斯坦"), QStringLiteral("孟加拉"), QStringLiteral("斯里兰卡")}},
  };
  return t;
}

// Leads from a word in a text to a key of _P1_REGIONS, so that 东盟 ends at the 东南亚 countries and 海湾
// at those of 中东. Each target has to exist there as a key.
const PairTable& _P1_REGION_WORDS() {
  // 南亚 is also the tail of 东南亚, so a plain search for it hits in texts about either region. The
  // longer word stands first and 南亚 last, which matters to code that stops at the first hit.
  static const PairTable t = {
      {QStringLiteral("东南亚"), QStringLiteral("东南亚")}, {QStringLiteral("东盟"), QStringLiteral("东南亚")},
      {QStringLiteral("中东"), QStringLiteral("中东")},     {QStringLiteral("海湾"), QStringLiteral("中东")},
      {QStringLiteral("欧洲"), QStringLiteral("欧洲")},     {QStringLiteral("欧盟"), QStringLiteral("欧洲")},
      {QStringLiteral("美洲"), QStringLiteral("美洲")},     {QStringLiteral("拉美"), QStringLiteral("美洲")},
      {QStringLiteral("非洲"), QStringLiteral("非洲")},     {QStringLiteral("南亚"), QStringLiteral("南亚")},
  };
  return t;
}

// Signs that a text is about the home market: general words such as 国内 and 人民币, relative ones such
// as 本市, and mainland cities. None of them is also a key of _P1_COUNTRY_ALIASES, so one word never
// counts as both domestic and foreign, though a text may hold words of both lists.
const QStringList& _P1_DOMESTIC_WORDS() {
  static const QStringList t = {
      
QStringLiteral("中国"), QStringLiteral("国内"), QStringLiteral("全国"), QStringLiteral("国产"), QStringLiteral("人民币"), QStringLiteral("我省"), QStringLiteral("本市"), QStringLiteral("深圳"), QStringLiteral("东莞"), QStringLiteral("佛山"), QStringLiteral("广州"), QStringLiteral("中山"), QStringLiteral("珠海"), QStringLiteral("江门"), QStringLiteral("惠州"), QStringLiteral("上海"), QStringLiteral("苏州"), QStringLiteral("无锡"), QStringLiteral("常州"), QStringLiteral("南京"), QStringLiteral("南通"), QStringLiteral("昆山"), QStringLiteral("宁波"), QStringLiteral("杭州"), QStringLiteral("温州"), QStringLiteral("台州"), QStringLiteral("绍兴"), QStringLiteral("济南"), QStringLiteral("青岛"), QStringLiteral("潍坊"), QStringLiteral("厦门"), QStringLiteral("泉州"), QStringLiteral("福州"), QStringLiteral("合肥"), QStringLiteral("芜湖"), QStringLiteral("武汉"), QStringLiteral("长沙"), QStringLiteral("株洲"), QStringLiteral("郑州"), QStringLiteral("洛阳"), QStringLiteral("成都"), QStringLiteral("重庆"), QStringLiteral("西安"), QStringLiteral("宝鸡"), QStringLiteral("天津"), QStringLiteral("北京"), QStringLiteral("大连"), QStringLiteral("沈阳"), QStringLiteral("哈尔滨"), QStringLiteral("长春"), QStringLiteral("石家庄"), QStringLiteral("唐山"), QStringLiteral("太原"), QStringLiteral("宿迁"), QStringLiteral("鞍山")
  };
  return t;
}

// Groups of customer trades, each with the words that point to it. The name of a group is a label
// and need not be one of its words: 酒店工程 is recognised by 酒店 or 客房, and 物流仓储 by either half of its
// name. The labels are what _P1_PRODUCT_DOWNSTREAM refers to.
const WordTable& _P1_DOWNSTREAM_BUCKETS() {
  // Words overlap between the groups. 电池托盘 is listed under 汽车零部件, but it also contains 电池 from 新能源
  // and 托盘 from 物流仓储, so a substring search finds three groups for it. Where just the first hit
  // counts, the order of the rows decides, here for 汽车零部件.
  static const WordTable t = {
      {QStringLiteral("钣金"), {QStringLiteral("钣金"), QStringLiteral("机箱"), QStringLiteral("机柜"), QStringLiteral("电梯"), QStringLiteral("金属外壳"), QStringLiteral("冲压件")}},
      {QStringLiteral("汽车零部件"), {QStringLiteral("汽车零部件"), QStringLiteral("汽配"), QStringLiteral("整车"), QStringLiteral("新能源车"), QStringLiteral("电池托盘"), QStringLiteral("底盘"), QStringLiteral("车身")}},
      {QStringLiteral("管材型材"), {QStringLiteral("管材"), QStringLiteral("型材"), QStringLiteral("钢管"), QStringLiteral("铝型材"), QStringLiteral("焊管"), QStringLiteral("管件")}},
      {QStringLiteral("模具"), {QStringLiteral("模具"), QStringLiteral("注塑模"), QStringLiteral("压铸模"), QStringLiteral("冲压模"), QStringLiteral("模架")}},
      {QStringLiteral("3C电子"), {QStringLiteral("3C"), QStringLiteral("电子"), QStringLiteral("PCB"), QStringLiteral("线路板"), QStringLiteral("半导体"), QStringLiteral("芯片"), QStringLiteral("连接器"), QStringLiteral("面板")}},
      {QStringLiteral("机器人"), {QStringLiteral("机器人"), QStringLiteral("机械臂"), QStringLiteral("关节"), QStringLiteral("减速器"), QStringLiteral("伺服"), QStringLiteral("具身智能")}},
      {QStringLiteral("新能源"), {QStringLiteral("锂电"), QStringLiteral("动力电池"), QStringLiteral("光伏"), QStringLiteral("储能"), QStringLiteral("风电"), QStringLiteral("电池"), QStringLiteral("新能源")}},
      {QStringLiteral("钢结构"), {QStringLiteral("钢结构"), QStringLiteral("钢构"), QStringLiteral("桥梁"), QStringLiteral("网架"), QStringLiteral("铁塔")}},
      {QStringLiteral("管道"), {QStringLiteral("管道"), QStringLiteral("压力容器"), QStringLiteral("储罐"), QStringLiteral("法兰"), QStringLiteral("阀门")}},
      {QStringLiteral("船舶"), {QStringLiteral("船舶"), QStringLiteral("造船"), QStringLiteral("海工")}},
      {QStringLiteral("工程机械"), {QStringLiteral("工程机械"), QStringLiteral("挖掘机"), QStringLiteral("起重机"), QStringLiteral("装载机"), QStringLiteral("矿业设备"), QStringLiteral("矿山机械"), QStringLiteral("重工")}},
      {QStringLiteral("五金"), {QStringLiteral("五金"), QStringLiteral("紧固件"), QStringLiteral("弹簧"), QStringLiteral("标准件"), QStringLiteral("螺丝")}},
      {QStringLiteral("家电"), {QStringLiteral("家电"), QStringLiteral("白电"), QStringLiteral("小家电"), QStringLiteral("厨电")}},
      {QStringLiteral("包装"), {QStringLiteral("包装"), QStringLiteral("纸箱"), QStringLiteral("薄膜"), QStringLiteral("瓶级"), QStringLiteral("PET"), QStringLiteral("BOPP"), QStringLiteral("马口铁"), QStringLiteral("金属包装"), QStringLiteral("印刷"), QStringLiteral("制袋")}},
      {QStringLiteral("家具"), {QStringLiteral("家具"), QStringLiteral("餐桌椅"), QStringLiteral("沙发"), QStringLiteral("床垫"), QStringLiteral("软床"), QStringLiteral("全屋定制"), QStringLiteral("酒店家具"), QStringLiteral("软体")}},
      {QStringLiteral("酒店工程"), {QStringLiteral("酒店"), QStringLiteral("餐饮"), QStringLiteral("民宿"), QStringLiteral("工程配套"), QStringLiteral("客房")}},
      {QStringLiteral("家纺"), {QStringLiteral("家纺"), QStringLiteral("窗帘"), QStringLiteral("布艺"), QStringLiteral("纱帘"), QStringLiteral("床品")}},
      {QStringLiteral("园艺"), {QStringLiteral("绿植"), QStringLiteral("园艺"), QStringLiteral("仿真花"), QStringLiteral("人造植物"), QStringLiteral("花艺")}},
      {QStringLiteral("环保"), {QStringLiteral("环保"), QStringLiteral("污水"), QStringLiteral("水处理"), QStringLiteral("废气"), QStringLiteral("除尘"), QStringLiteral("除臭"), QStringLiteral("固废"), QStringLiteral("节能")}},
      {QStringLiteral("化工"), {QStringLiteral("化工"), QStringLiteral("橡胶"), QStringLiteral("助剂"), QStringLiteral("涂料"), QStringLiteral("塑料"), QStringLiteral("聚酯"), QStringLiteral("树脂")}},
      {QStringLiteral("食品"), {QStringLiteral("食品"), QStringLiteral("饮料"), QStringLiteral("水产"), QStringLiteral("冷链"), QStringLiteral("烘焙")}},
      {QStringLiteral("物流仓储"), {QStringLiteral("物流"), QStringLiteral("仓储"), QStringLiteral("托盘"), QStringLiteral("输送线"), QStringLiteral("分拣")}},
      {QStringLiteral("建筑"), {QStringLiteral("建筑"), QStringLiteral("幕墙"), QStringLiteral("铝单板"), QStringLiteral("门窗"), QStringLiteral("建材"), QStringLiteral("瓷砖")}},
      {QStringLiteral("电力"), {QStringLiteral("电力"), QStringLiteral("变压器"), QStringLiteral("输配电"), QStringLiteral("配电柜"), QStringLiteral("变电站"), QStringLiteral("电网"), QStringLiteral("特高压")}},
  };
  return t;
}

// Groups of the products an exhibitor sells, with the words that reveal them. Some names occur
// here and among the downstream groups with other words: 机器人 is known here by AGV or 自动化, there by
// 减速器 or 伺服. The two tables therefore can't stand in for each other.
const WordTable& _P1_PRODUCT_FAMILIES() {
  // The rows overlap as well: 数控激光切割机 contains 激光 and 切割机 from the first row and 数控 from the
  // second. Where the first hit counts, it is a laser product because that row comes first.
  static const WordTable t = {
      {QStringLiteral("激光"), {QStringLiteral("激光"), QStringLiteral("打标"), QStringLiteral("喷码"), QStringLiteral("切割机"), QStringLiteral("切管机"), QStringLiteral("焊接机"), QStringLiteral("清洗机")}},
      {QStringLiteral("机床"), {QStringLiteral("机床"), QStringLiteral("加工中心"), QStringLiteral("车床"), QStringLiteral("铣床"), QStringLiteral("磨床"), QStringLiteral("钻床"), QStringLiteral("镗床"), QStringLiteral("雕铣"), QStringLiteral("精雕"), QStringLiteral("龙门"), QStringLiteral("五轴"), QStringLiteral("数控"), QStringLiteral("CNC"), QStringLiteral("磨削"), QStringLiteral("研磨"), QStringLiteral("磨刀")}},
      {QStringLiteral("刀具"), {QStringLiteral("刀具"), QStringLiteral("铣刀"), QStringLiteral("钻头"), QStringLiteral("刀片"), QStringLiteral("丝锥"), QStringLiteral("硬质合金"), QStringLiteral("刀柄"), QStringLiteral("砂轮")}},
      {QStringLiteral("焊接"), {QStringLiteral("焊接"), QStringLiteral("焊机"), QStringLiteral("焊割"), QStringLiteral("坡口"), QStringLiteral("焊材")}},
      {QStringLiteral("机器人"), {QStringLiteral("机器人"), QStringLiteral("机械臂"), QStringLiteral("机械手"), QStringLiteral("协作机器人"), QStringLiteral("自动化"), QStringLiteral("输送"), QStringLiteral("AGV"), QStringLiteral("立体库")}},
      {QStringLiteral("注塑"), {QStringLiteral("注塑"), QStringLiteral("挤出"), QStringLiteral("吹瓶"), QStringLiteral("塑料机械"), QStringLiteral("橡塑"), QStringLiteral("压铸"), QStringLiteral("注塑机")}},
      {QStringLiteral("家具"), {QStringLiteral("家具"), QStringLiteral("餐桌椅"), QStringLiteral("沙发"), QStringLiteral("床垫"), QStringLiteral("软床"), QStringLiteral("软体"), QStringLiteral("家居"), QStringLiteral("全屋定制")}},
      {QStringLiteral("家纺"), {QStringLiteral("家纺"), QStringLiteral("窗帘"), QStringLiteral("纱帘"), QStringLiteral("布艺"), QStringLiteral("床品")}},
      {QStringLiteral("园艺"), {QStringLiteral("绿植"), QStringLiteral("园艺"), QStringLiteral("仿真花"), QStringLiteral("人造植物"), QStringLiteral("花艺")}},
      {QStringLiteral("五金"), {QStringLiteral("五金"), QStringLiteral("紧固件"), QStringLiteral("弹簧"), QStringLiteral("标准件"), QStringLiteral("冲压")}},
      {QStringLiteral("环保"), {QStringLiteral("环保"), QStringLiteral("废气"), QStringLiteral("除尘"), QStringLiteral("污水"), QStringLiteral("水处理"), QStringLiteral("除臭")}},
      {QStringLiteral("电气"), {QStringLiteral("变压器"), QStringLiteral("配电柜"), QStringLiteral("输配电"), QStringLiteral("电力"), QStringLiteral("电气"), QStringLiteral("变电")}},
      {QStringLiteral("包装"), {QStringLiteral("包装"), QStringLiteral("印刷"), QStringLiteral("薄膜"), QStringLiteral("制袋"), QStringLiteral("纸箱")}},
  };
  return t;
}

// Leads from a product family to the trades that buy from it. The keys are the same thirteen as in
// _P1_PRODUCT_FAMILIES, and each listed trade is a label of _P1_DOWNSTREAM_BUCKETS. A text with 钻头
// thus belongs to 刀具, which leads to 模具, 汽车零部件 and 3C电子, and 模具 in turn is recognised by words
// such as 注塑模.
const WordTable& _P1_PRODUCT_DOWNSTREAM() {
  // A family need not lead to the trade of its own name: 家纺 leads to 酒店工程 and 家具. The trades 新能源
  // and 家纺 are reached from no family. A new family needs a row here too, otherwise its lookup
  // finds no trades.
  static const WordTable t = {
      {QStringLiteral("激光"), {QStringLiteral("钣金"), QStringLiteral("汽车零部件"), QStringLiteral("管材型材"), QStringLiteral("工程机械")}},
      {QStringLiteral("机床"), {QStringLiteral("模具"), QStringLiteral("汽车零部件"), QStringLiteral("3C电子"), QStringLiteral("机器人")}},
      {QStringLiteral("刀具"), {QStringLiteral("模具"), QStringLiteral("汽车零部件"), QStringLiteral("3C电子")}},
      {QStringLiteral("焊接"), {QStringLiteral("钢结构"), QStringLiteral("管道"), QStringLiteral("船舶"), QStringLiteral("汽车零部件")}},
      {QStringLiteral("机器人"), {QStringLiteral("3C电子"), QStringLiteral("汽车零部件"), QStringLiteral("物流仓储")}},
      {QStringLiteral("注塑"), {QStringLiteral("包装"), QStringLiteral("家电"), QStringLiteral("汽车零部件")}},
      {QStringLiteral("家具"), {QStringLiteral("家具"), QStringLiteral("酒店工程")}},
      {QStringLiteral("家纺"), {QStringLiteral("酒店工程"), QStringLiteral("家具")}},
      {QStringLiteral("园艺"), {QStringLiteral("园艺"), QStringLiteral("酒店工程")}},
      {QStringLiteral("五金"), {QStringLiteral("五金"), QStringLiteral("汽车零部件"), QStringLiteral("家电")}},
      {QStringLiteral("环保"), {QStringLiteral("环保"), QStringLiteral("化工")}},
      {QStringLiteral("电气"), {QStringLiteral("电力"), QStringLiteral("建筑")}},
      {QStringLiteral("包装"), {QStringLiteral("包装"), QStringLiteral("食品")}},
  };
  return t;
}

// A second word list for ten of the labels in _P1_DOWNSTREAM_BUCKETS, mostly with fewer words.
// Labels outside the ten, such as 模具 or 物流仓储, have no row, so a lookup by label can come back
// empty.
const WordTable& _P1_DEMAND_WORDS() {
  // The differences change results. 新能源 has no bare 电池 here, so 电池托盘 points to 汽车零部件 alone. 新能源车
  // is not listed under 汽车零部件, so it is found through 新能源. The words of 工程机械 are the same in both
  // tables, and an edit to one does not reach the other.
  static const WordTable t = {
      {QStringLiteral("工程机械"), {QStringLiteral("工程机械"), QStringLiteral("挖掘机"), QStringLiteral("起重机"), QStringLiteral("装载机"), QStringLiteral("矿业设备"), QStringLiteral("矿山机械"), QStringLiteral("重工")}},
      {QStringLiteral("包装"), {QStringLiteral("包装"), QStringLiteral("薄膜"), QStringLiteral("马口铁"), QStringLiteral("PET"), QStringLiteral("BOPP"), QStringLiteral("瓶级"), QStringLiteral("制袋")}},
      {QStringLiteral("汽车零部件"), {QStringLiteral("汽车零部件"), QStringLiteral("汽配"), QStringLiteral("整车"), QStringLiteral("电池托盘"), QStringLiteral("车身")}},
      {QStringLiteral("新能源"), {QStringLiteral("新能源"), QStringLiteral("锂电"), QStringLiteral("光伏"), QStringLiteral("储能"), QStringLiteral("风电"), QStringLiteral("电动化")}},
      {QStringLiteral("3C电子"), {QStringLiteral("3C"), QStringLiteral("PCB"), QStringLiteral("半导体"), QStringLiteral("线路板"), QStringLiteral("电子制造")}},
      {QStringLiteral("建筑"), {QStringLiteral("建筑"), QStringLiteral("幕墙"), QStringLiteral("门窗"), QStringLiteral("建材")}},
      {QStringLiteral("家具"), {QStringLiteral("家具"), QStringLiteral("餐桌椅"), QStringLiteral("沙发"), QStringLiteral("床垫"), QStringLiteral("软床")}},
      {QStringLiteral("电力"), {QStringLiteral("电力"), QStringLiteral("变压器"), QStringLiteral("变电站"), QStringLiteral("输配电"), QStringLiteral("电网")}},
      {QStringLiteral("化工"), {QStringLiteral("化工"), QStringLiteral("橡胶"), QStringLiteral("助剂"), QStringLiteral("聚酯")}},
      {QStringLiteral("食品"), {QStringLiteral("食品"), QStringLiteral("饮料"), QStringLiteral("水产"), QStringLiteral("冷链")}},
  };
  return t;
}

// Sorts a text by what is happening in it. The first entry of a row is its label and one of its
// own search words.
const WordTable& _P1_ACTION_WORDS() {
  // The row order is a ranking for code that stops at the first hit. 暂缓 leads, so 暂缓扩产 or 取消订单
  // reads as a delay rather than as an expansion or a purchase. In the same way 二期竣工 falls under
  // 扩产 through 二期, before 投产 is reached through 竣工.
  static const WordTable t = {
      {QStringLiteral("暂缓"), {QStringLiteral("暂缓"), QStringLiteral("推迟"), QStringLiteral("搁置"), QStringLiteral("取消"), QStringLiteral("观望"), QStringLiteral("放缓")}},
      {QStringLiteral("扩产"), {QStringLiteral("扩产"), QStringLiteral("扩能"), QStringLiteral("二期"), QStringLiteral("三期"), QStringLiteral("新增产能"), QStringLiteral("产能释放"), QStringLiteral("技改")}},
      {QStringLiteral("投产"), {QStringLiteral("投产"), QStringLiteral("量产"), QStringLiteral("下线"), QStringLiteral("竣工"), QStringLiteral("试生产")}},
      {QStringLiteral("开工"), {QStringLiteral("开工"), QStringLiteral("奠基"), QStringLiteral("动工"), QStringLiteral("开建")}},
      {QStringLiteral("建厂"), {QStringLiteral("建厂"), QStringLiteral("建基地"), QStringLiteral("设厂"), QStringLiteral("落子"), QStringLiteral("新建"), QStringLiteral("自建")}},
      {QStringLiteral("采购"), {QStringLiteral("采购"), QStringLiteral("招标"), QStringLiteral("中标"), QStringLiteral("成交"), QStringLiteral("订单"), QStringLiteral("下单"), QStringLiteral("询价")}},
      {QStringLiteral("融资"), {QStringLiteral("融资"), QStringLiteral("递表"), QStringLiteral("IPO"), QStringLiteral("上市"), QStringLiteral("募资"), QStringLiteral("并购"), QStringLiteral("收购")}},
      {QStringLiteral("参展"), {QStringLiteral("参展"), QStringLiteral("展出"), QStringLiteral("亮相"), QStringLiteral("展位")}},
      {QStringLiteral("政策"), {QStringLiteral("政策"), QStringLiteral("关税"), QStringLiteral("税率"), QStringLiteral("税负"), QStringLiteral("补贴"), QStringLiteral("退税"), QStringLiteral("认证"), QStringLiteral("标准"), QStringLiteral("批复")}},
      {QStringLiteral("招聘"), {QStringLiteral("招聘"), QStringLiteral("扩招"), QStringLiteral("招工")}},
  };
  return t;
}

// Recognises advertising for exhibition space. An exhibition word and a selling word must stand
// within 14 characters of each other on one line, in either order; the phrases at the end, such as
// 展位费 or 招展函, count alone.
const QRegularExpression& _P1_EXPO_AD_RE() {
  // The two directions use different words: 招商 followed by 展馆 matches, 展馆 followed by 招商 does not.
  // 展位 without a selling word is no advertisement. 展位预订 matches here and in _P1_ONSITE_RE too, so
  // code that uses both gets its answer from the order in which it asks.
  static const QRegularExpression re = signal_re(QStringLiteral(
      "(展会|展位|参展|联展|博览|展览|展台).{0,14}(招商|招展|预定|预订|报名|名额|开售|销售|火爆|抢订|招募)|"
      "(招商|招展|招募|预定|预订).{0,14}(展位|展会|展台|参展|展馆)|四展联动|招展函|组展单位|展位费|光地费|标摊|"
      "特装展位|集中招商|招商全面启动"));
  return re;
}

// Recognises pages of business directories and wholesale sites. Most entries count wherever they
// occur. The one with a gap needs a trade word (批发, 采购 or 供应) at most six characters after the
// site's name, so news that merely mentions that company does not match.
const QRegularExpression& _P1_YELLOW_RE() {
  static const QRegularExpression re = signal_re(QStringLiteral(
      "黄页|企业名录|公司大全|供应商名录|厂家大全|企业库|产品目录|供应商库|顺企网|黄页88|世界工厂|马可波罗网|搜了网|"
      "中国供应商|慧聪网|阿里巴巴.{0,6}(批发|采购|供应)|批发价格|厂家直销|求购信息|供应信息|企业黄页"));
  return re;
}

// Recognises publicity: awards, ceremonies and launches. Common verbs count only with a fitting
// object close behind: 入选全国百强 matches with a gap of two characters, 入选 alone does not. After 圆满
// and 盛大 the second word must follow directly, as these have no gap.
const QRegularExpression& _P1_PR_RE() {
  static const QRegularExpression re = signal_re(QStringLiteral(
      "荣获|喜获|获评|获颁|斩获|荣登|上榜|入选.{0,6}(榜单|名单|50强|百强)|(举行|举办|召开).{0,8}(发布会|揭牌|授牌|签约仪式)|"
      "战略合作签约|正式揭牌|圆满(落幕|举办|结束)|盛大(开幕|启幕)|品牌升级|新品发布会"));
  return re;
}

// Covers every word of the 政策 row in _P1_ACTION_WORDS and adds others such as 海关, 配额 and the names
// of ministries. A text that hits that row therefore matches here too, but not the other way
// round.
const QRegularExpression& _P1_POLICY_RE() {
  static const QRegularExpression re = signal_re(QStringLiteral(
      "政策|关税|税率|税负|增值税|进口税|出口退税|退税|补贴|自贸|协定|海关|清关|原产地|法规|新规|标准|认证|准入|反倾销|"
      "壁垒|配额|许可证|财政部|商务部|工信部|发改委|批复|白皮书|指导意见"));
  return re;
}

// Signs of buying or building, which mean a need for equipment. It overlaps with several rows of
// _P1_ACTION_WORDS without being their sum: 二期 and 下线 count as actions there but don't match here,
// while 总投资 and 设备需求 match only here.
const QRegularExpression& _P1_BUYER_RE() {
  // The pattern takes no notice of negation or delay: 暂缓扩产 matches through 扩产. _P1_NEGATIVE_RE has
  // to be asked as well to tell a cancelled project from a live one.
  static const QRegularExpression re = signal_re(QStringLiteral(
      "采购|招标|中标|成交|询价|订单|下单|扩产|扩能|投产|量产|开工|奠基|竣工|新建|建厂|建基地|设厂|落子|设备需求|产能释放|"
      "新增产能|总投资|融资租赁|技改"));
  return re;
}

// Signs that a text is about rivals, including their moves on the capital market. 融资 alone is not
// among them, although it labels the row of _P1_ACTION_WORDS that holds 上市, 并购 and the like; 融资租赁
// is in the buyer pattern.
const QRegularExpression& _P1_COMPETITOR_RE() {
  static const QRegularExpression re = signal_re(QStringLiteral(
      "同行|龙头|友商|竞品|第三台|同型号|价格战|产能复制|上市|递表|IPO|并购|收购|募资"));
  return re;
}

// Words from the exhibition floor. 展位 and 展台 also occur in _P1_EXPO_AD_RE, where they need a
// selling word nearby; here they are enough alone.
const QRegularExpression& _P1_ONSITE_RE() {
  static const QRegularExpression re = signal_re(QStringLiteral(
      "展会现场|展位|到访|观众|买家团|现场签约|开展首日|展中|进馆|展馆|展台|洽谈|巡馆"));
  return re;
}

// Contains all six words of the 暂缓 row in _P1_ACTION_WORDS, so whatever reads as a delay there is
// negative here. Words such as 破产 and 裁员 are negative without being an action in that table.
const QRegularExpression& _P1_NEGATIVE_RE() {
  static const QRegularExpression re = signal_re(QStringLiteral(
      "暂缓|推迟|搁置|取消|下滑|萎缩|裁员|破产|停产|退出|撤离|观望|放缓|缩减|遇冷|压价"));
  return re;
}

// Finds the name of an organisation by its ending; group 1 holds the name with that ending. The
// class lets in Chinese characters, Latin letters, digits, both kinds of parentheses and the
// middle dot, so a space or a comma ends a name.
const QRegularExpression& _P1_ENTITY_RE() {
  // The lazy count stops at the first ending that fits: 甲乙集团有限公司 gives 甲乙集团. The match starts as
  // far left as the class allows, so in 日前甲乙集团 the word 日前 becomes part of the name. At least two
  // characters must stand before the ending, and at most 24 are taken.
  static const QRegularExpression re = uregex(QStringLiteral(
      "([\\x{4e00}-\\x{9fa5}A-Za-z0-9（）()·]{2,24}?(?:股份有限公司|有限责任公司|有限公司|集团|控股|研究院|协会|商会))"));
  return re;
}

// The rank is stored beside the grade and doesn't depend on its place in the list. A has the
// smallest number, so an ascending sort puts it first. An empty or unknown grade has no row, and
// the reader has to choose a rank for it.
const QList<QPair<QString, int>>& _P2_GRADE_RANK() {
  static const QList<QPair<QString, int>> t = {
      {QStringLiteral("A"), 0}, {QStringLiteral("B"), 1}, {QStringLiteral("C"), 2}};
  return t;
}

// Ascending order runs from ice to dormant. As with the grades, a stage that is not listed has no
// rank here.
const QList<QPair<QString, int>>& _P2_STAGE_RANK() {
  static const QList<QPair<QString, int>> t = {{QStringLiteral("ice"), 0},
                                               {QStringLiteral("following"), 1},
                                               {QStringLiteral("activate"), 2},
                                               {QStringLiteral("partner"), 3},
                                               {QStringLiteral("dormant"), 4}};
  return t;
}

// Brings the spellings of a salesperson's reaction down to three words: sent, ignored and done.
// done stays apart from sent because the two differ on completion, where the feedback is "done"
// while the link's status becomes "sent".
const PairTable& _P2_ACTION_ALIASES() {
  // The Latin keys are in lower case and table_value compares exactly, so " Done" or "SEND" is
  // found only after trimming and lowering.
  static const PairTable t = {
      {QStringLiteral("send"), QStringLiteral("sent")},       {QStringLiteral("sent"), QStringLiteral("sent")},
      {QStringLiteral("发送"), QStringLiteral("sent")},       {QStringLiteral("已发送"), QStringLiteral("sent")},
      {QStringLiteral("ignore"), QStringLiteral("ignored")},  {QStringLiteral("ignored"), QStringLiteral("ignored")},
      {QStringLiteral("忽略"), QStringLiteral("ignored")},    {QStringLiteral("已忽略"), QStringLiteral("ignored")},
      {QStringLiteral("done"), QStringLiteral("done")},       {QStringLiteral("complete"), QStringLiteral("done")},
      {QStringLiteral("finish"), QStringLiteral("done")},     {QStringLiteral("完成"), QStringLiteral("done")},
      {QStringLiteral("已完成"), QStringLiteral("done")},
  };
  return t;
}

// The four kinds that _INTEL_KIND_ALIASES can produce. Other tables and functions know more words:
// market has a display route in _pool_display_route and a row in _INTEL_ROUTE_MAP, but is not a
// member here.
const QStringList& _INTEL_KIND_VALUES() {
  static const QStringList t = {QStringLiteral("customer_news"), QStringLiteral("peer_layout"),
                                QStringLiteral("tender"), QStringLiteral("compliance")};
  return t;
}

// Maps English and Chinese spellings to a kind: 采购公告 gives tender, 关税 and 认证 both give compliance.
// Each kind also maps to itself, so a value that is already normalised passes through unchanged. A
// new target belongs in _INTEL_KIND_VALUES as well.
const PairTable& _INTEL_KIND_ALIASES() {
  static const PairTable t = {
      {QStringLiteral("customer_news"), QStringLiteral("customer_news")},
      {QStringLiteral("customer"), QStringLiteral("customer_news")},
      {QStringLiteral("customer news"), QStringLiteral("customer_news")},
      {QStringLiteral("客户动态"), QStringLiteral("customer_news")},
      {QStringLiteral("客户"), QStringLiteral("customer_news")},
      {QStringLiteral("客户新闻"), QStringLiteral("customer_news")},
      {QStringLiteral("peer_layout"), QStringLiteral("peer_layout")},
      {QStringLiteral("peer"), QStringLiteral("peer_layout")},
      {QStringLiteral("peer layout"), QStringLiteral("peer_layout")},
      {QStringLiteral("同行布局"), QStringLiteral("peer_layout")},
      {QStringLiteral("同行"), QStringLiteral("peer_layout")},
      {QStringLiteral("同行动态"), QStringLiteral("peer_layout")},
      {QStringLiteral("tender"), QStringLiteral("tender")},
      {QStringLiteral("招标"), QStringLiteral("tender")},
      {QStringLiteral("招投标"), QStringLiteral("tender")},
      {QStringLiteral("采购公告"), QStringLiteral("tender")},
      {QStringLiteral("compliance"), QStringLiteral("compliance")},
      {QStringLiteral("合规"), QStringLiteral("compliance")},
      {QStringLiteral("认证"), QStringLiteral("compliance")},
      {QStringLiteral("关税"), QStringLiteral("compliance")},
      {QStringLiteral("反倾销"), QStringLiteral("compliance")},
  };
  return t;
}

// Lifetimes differ widely, from 90 days for a tender to 730 for peer_layout. There is a row for
// each of the four kinds and none for market, so a reader needs a fallback for kinds outside the
// list.
const QList<QPair<QString, int>>& _INTEL_KIND_TTL_DAYS() {
  static const QList<QPair<QString, int>> t = {{QStringLiteral("customer_news"), 365},
                                               {QStringLiteral("peer_layout"), 730},
                                               {QStringLiteral("tender"), 90},
                                               {QStringLiteral("compliance"), 365}};
  return t;
}

// Says whom an item concerns: a customer, an industry or a country. Besides kinds, it holds words
// such as buyer and policy. The route customer has a special effect in the pool, whose query
// leaves out entries filed under it.
const PairTable& _INTEL_ROUTE_MAP() {
  // Not the same as _pool_display_route: compliance is filed under industry here but shown in the
  // country list there. tender, peer_layout and market agree in both. A change on one side does
  // not move the other.
  static const PairTable t = {
      {QStringLiteral("customer_news"), QStringLiteral("customer")},
      {QStringLiteral("buyer"), QStringLiteral("customer")},
      {QStringLiteral("onsite"), QStringLiteral("customer")},
      {QStringLiteral("peer_layout"), QStringLiteral("industry")},
      {QStringLiteral("compliance"), QStringLiteral("industry")},
      {QStringLiteral("market"), QStringLiteral("industry")},
      {QStringLiteral("competitor"), QStringLiteral("industry")},
      {QStringLiteral("tender"), QStringLiteral("country")},
      {QStringLiteral("policy"), QStringLiteral("country")},
  };
  return t;
}

// Gives the search languages and preferred sites of a country, keyed by the final names of
// _P1_COUNTRY_ALIASES, plus 中国, which that table lacks. The site list of 中国 is empty, so code that
// builds a site filter must cope with a language without sites. Most known countries, 泰国 for one,
// have no row at all.
const QList<LangRow>& _INTEL_LANG_BY_COUNTRY() {
  // National news and business-news sites, the ones to search first.
  static const QList<LangRow> t = {
      {QStringLiteral("越南"),
       {QStringLiteral("越南语+英语"),
        {QStringLiteral("vnexpress.net"), QStringLiteral("vietnamnews.vn"), QStringLiteral("tuoitre.vn"),
         QStringLiteral("thanhnien.vn")}}},
      {QStringLiteral("印尼"),
       {QStringLiteral("印尼语+英语"),
        {QStringLiteral("thejakartapost.com"), QStringLiteral("kompas.com"), QStringLiteral("detik.com"),
         QStringLiteral("antaranews.com")}}},
      {QStringLiteral("阿联酋"),
       {QStringLiteral("英语"),
        {QStringLiteral("gulfnews.com"), QStringLiteral("khaleejtimes.com"), QStringLiteral("thenationalnews.com")}}},
      {QStringLiteral("沙特"),
       {QStringLiteral("英语"),
        {QStringLiteral("arabnews.com"), QStringLiteral("saudigazette.com.sa"), QStringLiteral("spa.gov.sa")}}},
      {QStringLiteral("中国"), {QStringLiteral("中文"), {}}},
  };
  return t;
}

// Returns a pointer into the table itself, or nullptr for an unknown key, so the caller must test
// it before use. With the tables above it stays valid until the program ends; with a temporary
// table it would dangle. 迪拜 in _P1_COUNTRY_ALIASES leads to 阿联酋, 中国 to nullptr.
const QString* table_value(const PairTable& table, const QString& key) {
  for (const auto& row : table) {
    // Whole keys only, with case and spaces significant. If a key occurred twice, the earlier row
    // would win.
    if (row.key == key) return &row.value;
  }
  return nullptr;
}

}  // namespace vm
