/*
 * Holds the window's constant data behind functions that build each table on the first call and
 * return a reference to that one copy. C++ lets a single thread do this first build, and the
 * tables do not change afterwards, so a reference may be kept while the program runs. The place
 * tables are tied together by their texts: CITY_MAP is keyed by spellings from PROVINCES, and
 * CITY_SUFFIX by some of the city names in CITY_MAP. A renamed entry must therefore be changed in
 * each table that uses it.
 */
#include "public_hub/hub_tables.h"

namespace vm::hub {

// The window loads these pairs before it applies a caller's theme, so a theme may name just the
// colours it changes. The window's style patterns use the same key texts: a key missing both here
// and in the theme puts an empty text into the pattern, and that rule loses its colour. The list
// of pairs keeps the order written here, which a QHash would not.
const QList<std::pair<QString, QString>>& DEFAULT_THEME() {
  // The values are pasted into style sheets as they stand, so each must be a colour text that Qt
  // style sheets accept, such as #RRGGBB.
  static const QList<std::pair<QString, QString>> t = {
      {QStringLiteral("bg_main"), QStringLiteral("#FAFBFF")},
      {QStringLiteral("bg_left"), QStringLiteral("#F5F7FA")},
      {QStringLiteral("border"), QStringLiteral("#E8EAF0")},
      {QStringLiteral("text_main"), QStringLiteral("#1A1D2E")},
      {QStringLiteral("text_gray"), QStringLiteral("#6B7280")},
      {QStringLiteral("text_light"), QStringLiteral("#9CA3AF")},
      {QStringLiteral("primary"), QStringLiteral("#4D6BFE")},
      {QStringLiteral("primary_light"), QStringLiteral("#EAEEFF")},
      {QStringLiteral("bubble_ai"), QStringLiteral("#FFFFFF")},
      {QStringLiteral("hover"), QStringLiteral("#EEF1F8")},
      {QStringLiteral("danger_bg"), QStringLiteral("#FEE2E2")},
      {QStringLiteral("danger_border"), QStringLiteral("#EF4444")},
      {QStringLiteral("warn_bg"), QStringLiteral("#FEF3C7")},
      {QStringLiteral("warn_border"), QStringLiteral("#F59E0B")},
      {QStringLiteral("success_bg"), QStringLiteral("#D1FAE5")},
      {QStringLiteral("success_border"), QStringLiteral("#10B981")},
  };
  return t;
}

// The suffix matters, because these texts are the keys of CITY_MAP: 江苏省 finds its 13 cities, while
// 江苏, the form norm_province returns, finds none.
const QStringList& PROVINCES() {
  // The first four names have no entry in CITY_MAP and the other 24 have one each. A province
  // added here needs an entry there before it can offer cities.
  static const QStringList p = {
      QStringLiteral("北京市"), QStringLiteral("天津市"), QStringLiteral("上海市"), QStringLiteral("重庆市"), QStringLiteral("河北省"), QStringLiteral("山西省"), QStringLiteral("辽宁省"),
      QStringLiteral("吉林省"), QStringLiteral("江苏省"), QStringLiteral("浙江省"), QStringLiteral("安徽省"), QStringLiteral("福建省"), QStringLiteral("江西省"), QStringLiteral("山东省"),
      QStringLiteral("河南省"), QStringLiteral("湖北省"), QStringLiteral("湖南省"), QStringLiteral("广东省"), QStringLiteral("海南省"), QStringLiteral("四川省"), QStringLiteral("贵州省"),
      QStringLiteral("云南省"), QStringLiteral("陕西省"), QStringLiteral("甘肃省"), QStringLiteral("青海省"), QStringLiteral("台湾省"), QStringLiteral("黑龙江省"), QStringLiteral("广西壮族自治区"),
  };
  return p;
}

// A lookup with value() gives an empty list for a name that is no key, such as 北京市, so a caller
// needs no special case for the municipalities. The hash has no fixed order; to go through the
// provinces in a stable order, walk PROVINCES and look each one up.
const QHash<QString, QStringList>& CITY_MAP() {
  // Ordinary cities stand without their 市, the form norm_city returns: 温州市 is listed as 温州. Within
  // a province the list keeps the order written here. 吉林 is also the short form of its own
  // province, and the suffix in the key 吉林省 keeps the two apart.
  static const QHash<QString, QStringList> m = {
      {QStringLiteral("河北省"),
       {QStringLiteral("石家庄"), QStringLiteral("唐山"), QStringLiteral("秦皇岛"), QStringLiteral("邯郸"), QStringLiteral("邢台"), QStringLiteral("保定"), QStringLiteral("张家口"), QStringLiteral("承德"),
        QStringLiteral("沧州"), QStringLiteral("廊坊"), QStringLiteral("衡水")}},
      {QStringLiteral("山西省"),
       {QStringLiteral("太原"), QStringLiteral("大同"), QStringLiteral("阳泉"), QStringLiteral("长治"), QStringLiteral("晋城"), QStringLiteral("朔州"), QStringLiteral("晋中"), QStringLiteral("运城"),
        QStringLiteral("忻州"), QStringLiteral("临汾"), QStringLiteral("吕梁")}},
      {QStringLiteral("辽宁省"),
       {QStringLiteral("沈阳"), QStringLiteral("大连"), QStringLiteral("鞍山"), QStringLiteral("抚顺"), QStringLiteral("本溪"), QStringLiteral("丹东"), QStringLiteral("锦州"), QStringLiteral("营口"),
        QStringLiteral("阜新"), QStringLiteral("辽阳"), QStringLiteral("盘锦"), QStringLiteral("铁岭"), QStringLiteral("朝阳"), QStringLiteral("葫芦岛")}},
      {QStringLiteral("吉林省"),
       {QStringLiteral("长春"), QStringLiteral("吉林"), QStringLiteral("四平"), QStringLiteral("辽源"), QStringLiteral("通化"), QStringLiteral("白山"), QStringLiteral("松原"), QStringLiteral("白城"),
        QStringLiteral("延边")}},
      {QStringLiteral("黑龙江省"),
       {QStringLiteral("哈尔滨"), QStringLiteral("齐齐哈尔"), QStringLiteral("鸡西"), QStringLiteral("鹤岗"), QStringLiteral("双鸭山"), QStringLiteral("大庆"), QStringLiteral("伊春"), QStringLiteral("佳木斯"),
        QStringLiteral("七台河"), QStringLiteral("牡丹江"), QStringLiteral("黑河"), QStringLiteral("绥化"), QStringLiteral("大兴安岭")}},
      {QStringLiteral("江苏省"),
       {QStringLiteral("南京"), QStringLiteral("无锡"), QStringLiteral("徐州"), QStringLiteral("常州"), QStringLiteral("苏州"), QStringLiteral("南通"), QStringLiteral("连云港"), QStringLiteral("淮安"),
        QStringLiteral("盐城"), QStringLiteral("扬州"), QStringLiteral("镇江"), QStringLiteral("泰州"), QStringLiteral("宿迁")}},
      {QStringLiteral("浙江省"),
       {QStringLiteral("杭州"), QStringLiteral("宁波"), QStringLiteral("温州"), QStringLiteral("嘉兴"), QStringLiteral("湖州"), QStringLiteral("绍兴"), QStringLiteral("金华"), QStringLiteral("衢州"),
        QStringLiteral("舟山"), QStringLiteral("台州"), QStringLiteral("丽水")}},
      {QStringLiteral("安徽省"),
       {QStringLiteral("合肥"), QStringLiteral("芜湖"), QStringLiteral("蚌埠"), QStringLiteral("淮南"), QStringLiteral("马鞍山"), QStringLiteral("淮北"), QStringLiteral("铜陵"), QStringLiteral("安庆"),
        QStringLiteral("黄山"), QStringLiteral("滁州"), QStringLiteral("阜阳"), QStringLiteral("宿州"), QStringLiteral("六安"), QStringLiteral("亳州"), QStringLiteral("池州"), QStringLiteral("宣城")}},
      {QStringLiteral("福建省"),
       {QStringLiteral("福州"), QStringLiteral("厦门"), QStringLiteral("莆田"), QStringLiteral("三明"), QStringLiteral("泉州"), QStringLiteral("漳州"), QStringLiteral("南平"), QStringLiteral("龙岩"),
        QStringLiteral("宁德")}},
      {QStringLiteral("江西省"),
       {QStringLiteral("南昌"), QStringLiteral("景德镇"), QStringLiteral("萍乡"), QStringLiteral("九江"), QStringLiteral("新余"), QStringLiteral("鹰潭"), QStringLiteral("赣州"), QStringLiteral("吉安"),
        QStringLiteral("宜春"), QStringLiteral("抚州"), QStringLiteral("上饶")}},
      {QStringLiteral("山东省"),
       {QStringLiteral("济南"), QStringLiteral("青岛"), QStringLiteral("淄博"), QStringLiteral("枣庄"), QStringLiteral("东营"), QStringLiteral("烟台"), QStringLiteral("潍坊"), QStringLiteral("济宁"),
        QStringLiteral("泰安"), QStringLiteral("威海"), QStringLiteral("日照"), QStringLiteral("临沂"), QStringLiteral("德州"), QStringLiteral("聊城"), QStringLiteral("滨州"), QStringLiteral("菏泽")}},
      {QStringLiteral("河南省"),
       {QStringLiteral("郑州"), QStringLiteral("开封"), QStringLiteral("洛阳"), QStringLiteral("平顶山"), QStringLiteral("安阳"), QStringLiteral("鹤壁"), QStringLiteral("新乡"), QStringLiteral("焦作"),
        QStringLiteral("濮阳"), QStringLiteral("许昌"), QStringLiteral("漯河"), QStringLiteral("三门峡"), QStringLiteral("南阳"), QStringLiteral("商丘"), QStringLiteral("信阳"), QStringLiteral("周口"),
        QStringLiteral("驻马店"), QStringLiteral("济源")}},
      {QStringLiteral("湖北省"),
       {QStringLiteral("武汉"), QStringLiteral("黄石"), QStringLiteral("十堰"), QStringLiteral("宜昌"), QStringLiteral("襄阳"), QStringLiteral("鄂州"), QStringLiteral("荆门"), QStringLiteral("孝感"),
        QStringLiteral("荆州"), QStringLiteral("黄冈"), QStringLiteral("咸宁"), QStringLiteral("随州"), QStringLiteral("恩施")}},
      {QStringLiteral("湖南省"),
       {QStringLiteral("长沙"), QStringLiteral("株洲"), QStringLiteral("湘潭"), QStringLiteral("衡阳"), QStringLiteral("邵阳"), QStringLiteral("岳阳"), QStringLiteral("常德"), QStringLiteral("张家界"),
        QStringLiteral("益阳"), QStringLiteral("郴州"), QStringLiteral("永州"), QStringLiteral("怀化"), QStringLiteral("娄底"), QStringLiteral("湘西")}},
      {QStringLiteral("广东省"),
       {QStringLiteral("广州"), QStringLiteral("韶关"), QStringLiteral("深圳"), QStringLiteral("珠海"), QStringLiteral("汕头"), QStringLiteral("佛山"), QStringLiteral("江门"), QStringLiteral("湛江"),
        QStringLiteral("茂名"), QStringLiteral("肇庆"), QStringLiteral("惠州"), QStringLiteral("梅州"), QStringLiteral("汕尾"), QStringLiteral("河源"), QStringLiteral("阳江"), QStringLiteral("清远"),
        QStringLiteral("东莞"), QStringLiteral("中山"), QStringLiteral("潮州"), QStringLiteral("揭阳"), QStringLiteral("云浮")}},
      {QStringLiteral("广西壮族自治区"),
       {QStringLiteral("南宁"), QStringLiteral("柳州"), QStringLiteral("桂林"), QStringLiteral("梧州"), QStringLiteral("北海"), QStringLiteral("防城港"), QStringLiteral("钦州"), QStringLiteral("贵港"),
        QStringLiteral("玉林"), QStringLiteral("百色"), QStringLiteral("贺州"), QStringLiteral("河池"), QStringLiteral("来宾"), QStringLiteral("崇左")}},
      {QStringLiteral("海南省"),
       {QStringLiteral("海口"), QStringLiteral("三亚"), QStringLiteral("三沙"), QStringLiteral("儋州")}},
      {QStringLiteral("四川省"),
       {QStringLiteral("成都"), QStringLiteral("自贡"), QStringLiteral("攀枝花"), QStringLiteral("泸州"), QStringLiteral("德阳"), QStringLiteral("绵阳"), QStringLiteral("广元"), QStringLiteral("遂宁"),
        QStringLiteral("内江"), QStringLiteral("乐山"), QStringLiteral("南充"), QStringLiteral("眉山"), QStringLiteral("宜宾"), QStringLiteral("广安"), QStringLiteral("达州"), QStringLiteral("雅安"),
        QStringLiteral("巴中"), QStringLiteral("资阳"), QStringLiteral("阿坝"), QStringLiteral("甘孜"), QStringLiteral("凉山")}},
      {QStringLiteral("贵州省"),
       {QStringLiteral("贵阳"), QStringLiteral("六盘水"), QStringLiteral("遵义"), QStringLiteral("安顺"), QStringLiteral("毕节"), QStringLiteral("铜仁"), QStringLiteral("黔西南"), QStringLiteral("黔东南"),
        QStringLiteral("黔南")}},
      {QStringLiteral("云南省"),
       {QStringLiteral("昆明"), QStringLiteral("曲靖"), QStringLiteral("玉溪"), QStringLiteral("保山"), QStringLiteral("昭通"), QStringLiteral("丽江"), QStringLiteral("普洱"), QStringLiteral("临沧"),
        QStringLiteral("楚雄"), QStringLiteral("红河"), QStringLiteral("文山"), QStringLiteral("西双版纳"), QStringLiteral("大理"), QStringLiteral("德宏"), QStringLiteral("怒江"), QStringLiteral("迪庆")}},
      {QStringLiteral("陕西省"),
       {QStringLiteral("西安"), QStringLiteral("铜川"), QStringLiteral("宝鸡"), QStringLiteral("咸阳"), QStringLiteral("渭南"), QStringLiteral("延安"), QStringLiteral("汉中"), QStringLiteral("榆林"),
        QStringLiteral("安康"), QStringLiteral("商洛")}},
      {QStringLiteral("甘肃省"),
       {QStringLiteral("兰州"), QStringLiteral("嘉峪关"), QStringLiteral("金昌"), QStringLiteral("白银"), QStringLiteral("天水"), QStringLiteral("武威"), QStringLiteral("张掖"), QStringLiteral("平凉"),
        QStringLiteral("酒泉"), QStringLiteral("庆阳"), QStringLiteral("定西"), QStringLiteral("陇南"), QStringLiteral("临夏"), QStringLiteral("甘南")}},
      {QStringLiteral("青海省"),
       {QStringLiteral("西宁"), QStringLiteral("海东"), QStringLiteral("海北"), QStringLiteral("黄南"), QStringLiteral("海南州"), QStringLiteral("果洛"), QStringLiteral("玉树"), QStringLiteral("海西")}},
      {QStringLiteral("台湾省"),
       {QStringLiteral("台北"), QStringLiteral("高雄"), QStringLiteral("台中"), QStringLiteral("台南"), QStringLiteral("新北"), QStringLiteral("桃园"), QStringLiteral("基隆"), QStringLiteral("新竹"),
        QStringLiteral("嘉义")}},
  };
  return m;
}

// A lookup needs a default for names that are not here, as in value(name, "市"): 延边 gives 州, 大兴安岭
// gives 地区, and 苏州 is not found and takes the default.
const QHash<QString, QString>& CITY_SUFFIX() {
  // The lambda is called at once and fills a local hash, so the static itself can be const and is
  // complete before a second caller sees it.
  static const QHash<QString, QString> s = [] {
    QHash<QString, QString> h;
    // These 20 names share the suffix 州. Each must match its CITY_MAP entry character for
    // character, without the suffix: a key 延边州 would not be found under 延边. fromUtf8 needs the
    // compiler to store these plain literals as UTF-8.
    for (const char* c : {"延边", "恩施", "湘西", "阿坝", "甘孜", "凉山", "黔西南", "黔东南", "黔南", "临夏", "甘南", "海北", "黄南", "果洛", "玉树", "海西", "西双版纳", "德宏", "怒江", "迪庆"})
      h.insert(QString::fromUtf8(c), QStringLiteral("州"));
    // QHash::insert replaces the value of an existing key, so a name put both in the loop and here
    // would end up with 地区.
    h.insert(QStringLiteral("大兴安岭"), QStringLiteral("地区"));
    return h;
  }();
  return s;
}

// The texts do not depend on the database, so they are there while the directory is empty or its
// options are still being read. A new family should be spelled as norm_industry returns it: that
// function cuts at marks such as "/", so 能源/电力 could not equal a normalised industry, which would
// end at 能源.
const QStringList& IND_ENUM() {
  // 其他 is a family of its own and not the fallback for an empty text, for which norm_industry
  // returns 未分类.
  static const QStringList e = {
      QStringLiteral("工业装备"), QStringLiteral("汽车配件"), QStringLiteral("消费电子"), QStringLiteral("家用电器"), QStringLiteral("家居家具"), QStringLiteral("建材五金"), QStringLiteral("纺织服装"),
      QStringLiteral("餐饮食品"), QStringLiteral("能源电力"), QStringLiteral("医疗保健"), QStringLiteral("宠物用品"), QStringLiteral("日用礼品"), QStringLiteral("其他"),
  };
  return e;
}

// The text is read back with QString::fromUtf8. _show_empty splits it at the line breaks and makes
// a label from each line that is not blank, so the four lines here give three labels. A const at
// namespace scope is normally private to its source file; the extern declaration in the included
// header is what makes this one visible elsewhere.
const char* const EMPTY_TIP =
    "公共企业档案正在积累中，敬请期待。\n"
    "\n"
    "收录后的档案会显示在这里：可按公司名搜索、按行业筛选，\n"
    "并在核验通过后一键注入客户档案。";

}  // namespace vm::hub
