/*
 * Checks the two-level product classifier: words of the active dictionary are looked for in the
 * product description or the full text, and an AI answer is used when none is found. The fixture
 * puts in a four-category dictionary and a stub for the AI call, which counts calls, keeps the
 * messages and then returns or throws what the test chose. A test sets `answer` or `throw_next`,
 * classifies, and compares the category and sub-word pair, the number of calls and the log lines.
 * CONFIG, the dictionaries and the AI hook are shared by the whole process, so the order of
 * set-up, change and question matters inside a test.
 */
#include <gtest/gtest.h>

#include "exh_fixture.h"
#include "exhibitions/classification.h"
#include "exhibitions/dictionaries.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class Classification : public test::ExhTest {
 protected:
  Classification() {
    _reset_dictionaries();
    CONFIG.set("view_mode", "project");
    // 车床 stands under two categories on purpose, to show which one claims it. 空类 has no words, so
    // it cannot be hit by the dictionary, yet it still counts as a product line and is offered to
    // the AI.
    set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {
        "金属切削机床": ["车床", "CNC", "加工中心"],
        "激光加工与焊接设备": ["激光", "焊接", "车床"],
        "模具及配套": ["模具"],
        "空类": []}})J"));
    // The lambda holds `this`, so the hook must be taken out again before the fixture is gone; the
    // destructor does that. The checks inside run on each AI call of each test.
    set_simple_ai_call([this](const ojson& messages, int max_tokens, double temperature, int timeout_s,
                              const QString& tier) {
      ++calls;
      last_messages = messages;
      EXPECT_EQ(max_tokens, 200);
      EXPECT_DOUBLE_EQ(temperature, 0.1);
      EXPECT_EQ(timeout_s, 20);
      EXPECT_EQ(tier, QStringLiteral("simple"));
      // Thrown after counting and recording, so a failed call still shows in `calls`.
      if (throw_next) throw std::runtime_error("gateway down");
      return DsReply{answer, {}};
    });
  }
  ~Classification() override {
    set_simple_ai_call(nullptr);
    _reset_dictionaries();
  }
  int calls = 0;
  ojson last_messages;
  QString answer;
  bool throw_next = false;
};

TEST_F(Classification, FirstLevelHits) {
  test::LogCapture log;
  // The index order decides: 车床 is filed under its later category.
  EXPECT_EQ(strict_classify_by_dict("甲", "数控车床、激光切割", "", true), ClassifyResult("激光加工与焊接设备", "车床，激光"));
  // With no product description the full text is searched, and case does not matter: "cnc" gives
  // CNC. 模具 is in the text too, but only words of the winning category are returned.
  EXPECT_EQ(strict_classify_by_dict("甲", "", "我们做 cnc 加工中心和模具"), ClassifyResult("金属切削机床", "CNC，加工中心"));
  EXPECT_TRUE(log.contains("[分类中枢] 第一级命中：金属切削机床 -> ['CNC', '加工中心']"));
  EXPECT_EQ(log.count("第一级命中"), 1) << "dict_only writes no hit line";
  EXPECT_EQ(calls, 0);
}

TEST_F(Classification, ChangesTakeEffectAtTheNextCall) {
  EXPECT_EQ(strict_classify_by_dict("甲", "模具", "", true).first, QStringLiteral("模具及配套"));
  set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {"冲压": ["模具"]}})J"));
  EXPECT_EQ(strict_classify_by_dict("甲", "模具", "", true).first, QStringLiteral("冲压"));
  CONFIG.set("view_mode", "industry");
  // The industry edition reads the matrix dictionary, which is still empty here, so the 冲压 entry
  // of the project dictionary no longer counts.
  EXPECT_EQ(strict_classify_by_dict("甲", "模具", "", true).first, QStringLiteral("未分类"));
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"五金": {"categories": {"工具": ["模具"]}}}})J"));
  CONFIG.set("current_industry", "五金");
  EXPECT_EQ(strict_classify_by_dict("甲", "模具", "", true).first, QStringLiteral("工具"));
  // Adding 工具 as a custom line replaces the dictionary's entry of that name with one that has no
  // words, so 模具 stops hitting.
  CONFIG.set("custom_product_lines", ojson::parse(R"J({"五金": {"added": ["工具"]}})J"));
  EXPECT_EQ(strict_classify_by_dict("甲", "模具", "", true).first, QStringLiteral("未分类"));
}

TEST_F(Classification, EmptyInputsAndDictionary) {
  test::LogCapture log;
  // Nothing to classify ends before the AI even though `dict_only` is off. The next call has text
  // but stops because `dict_only` is on, and the one on the empty dictionary stops because there
  // is no category to offer.
  EXPECT_EQ(strict_classify_by_dict("甲", "", ""), ClassifyResult("未分类", ""));
  EXPECT_EQ(strict_classify_by_dict("甲", "面包", "", true), ClassifyResult("未分类", ""));
  set_INDUSTRY_DICT(empty_show_dict());
  EXPECT_EQ(strict_classify_by_dict("甲", "面包", ""), ClassifyResult("未分类", ""));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Classification, SecondLevelAnswers) {
  // The rows go from an exact category, where the subs are not returned, to partial matches:
  // 五轴加工中心 contains the word 加工中心, and 激 is itself part of 激光. A true `is_fallback` beats a
  // category that would match. The sub-word is then the trimmed `long_tail`, or the product
  // description when that is empty. An answer without JSON or with an unknown category also ends
  // with the description.
  struct Case { const char* answer; const char* cat; const char* sub; } cases[] = {
      {"好的：\n{\"category\": \"模具及配套\",\n \"subs\": [\"冲压模\", \"模\"], \"is_fallback\": false}\n谢谢", "模具及配套", ""},
      {"{\"category\": \"加工中心\", \"subs\": []}", "金属切削机床", "加工中心"},
      {"{\"category\": \"五轴加工中心\"}", "金属切削机床", "五轴加工中心"},
      {"{\"category\": \"激\"}", "激光加工与焊接设备", "激"},
      {"{\"category\": \"未分类\", \"subs\": [], \"long_tail\": \" 烘焙设备 \", \"is_fallback\": true}", "未分类", "烘焙设备"},
      {"{\"category\": \"五轴加工中心\", \"long_tail\": \"刀具\", \"is_fallback\": true}", "未分类", "刀具"},
      {"{\"category\": \"未分类\", \"long_tail\": \"\", \"is_fallback\": true}", "未分类", "面包机与烤箱等厨房设备"},
      {"【AI服务繁忙】主备线路均超时，请稍后重试。", "未分类", "面包机与烤箱等厨房设备"},
      {"{\"category\": \"美妆\"}", "未分类", "面包机与烤箱等厨房设备"},
  };
  for (const auto& c : cases) {
    answer = QString::fromUtf8(c.answer);
    EXPECT_EQ(strict_classify_by_dict("甲公司", "面包机与烤箱等厨房设备", "全文"), ClassifyResult(c.cat, c.sub)) << c.answer;
  }
  // The messages are those of the last row; company and description are the same in all rows, so
  // one check of the prompt is enough.
  const QString prompt = QString::fromStdString(last_messages[0]["content"].get<std::string>());
  EXPECT_EQ(last_messages[0]["role"], "user");
  EXPECT_TRUE(prompt.startsWith(QStringLiteral("你是顶级展会行业分类专家。客户名称：甲公司。\n已知其主营产品描述：面包机")));
  EXPECT_TRUE(prompt.contains(QStringLiteral("【金属切削机床】、【激光加工与焊接设备】、【模具及配套】、【空类】\n\n【输出死律】")));
  EXPECT_TRUE(prompt.endsWith(QStringLiteral("\"is_fallback\": true}")));
}

TEST_F(Classification, AiFailuresEndUnclassified) {
  test::LogCapture log;
  throw_next = true;
  // The exception does not reach the caller: it is logged, and the product description becomes the
  // sub-word.
  EXPECT_EQ(strict_classify_by_dict("甲", "面包", ""), ClassifyResult("未分类", "面包"));
  EXPECT_TRUE(log.contains("[分类中枢 AI 异常] gateway down"));
  EXPECT_TRUE(log.contains("[分类中枢] 未能归类，落未分类（产品描述：面包）"));
  throw_next = false;
  // A null where a string is expected is handled like broken JSON. With no product description the
  // sub-word stays empty, and the log writes 空 in its place.
  for (const char* bad : {"{not json}", "{\"category\": null}", "{\"category\": \"未分类\", \"long_tail\": null}"}) {
    log.clear();
    answer = QString::fromUtf8(bad);
    EXPECT_EQ(strict_classify_by_dict("甲", "", "全文没有命中"), ClassifyResult("未分类", "")) << bad;
    EXPECT_TRUE(log.contains("[分类中枢 AI 异常] ")) << bad;
    EXPECT_TRUE(log.contains("（产品描述：空）"));
  }
}

TEST_F(Classification, SoftLandingLogsSubsOnly) {
  test::LogCapture log;
  answer = QStringLiteral("{\"category\": \"模具及配套\", \"subs\": [\" 冲压模 \", \"模\", \"采购\", \"\"]}");
  EXPECT_EQ(strict_classify_by_dict("甲", "面包", ""), ClassifyResult("模具及配套", ""));
  // This line lists the subs after trimming and without the blank one, before the filter. The next
  // line shows what the filter leaves: 模 goes as a single character, and 采购 goes too although it
  // has two.
  EXPECT_TRUE(log.contains("[分类中枢] 已丢弃单字细分词：['冲压模', '模', '采购']"));
  EXPECT_TRUE(log.contains("[分类中枢] 软着陆细分词仅作参考，不入主营：['冲压模']"));
}

TEST_F(Classification, IndustryEditionCategories) {
  CONFIG.set("view_mode", "industry");
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {
      "food (asia) expo": {"categories": {"烘焙": ["面包"], "饮料": ["果汁"]}},
      "工业机械 (IME)": {"categories": {"机床": ["车床"]}}}})J"));
  // Found although it is spelled differently from the dictionary key: both normalise to FOODEXPO
  // once brackets with their content and blanks are dropped and letters are upper-cased.
  CONFIG.set("current_industry", "FOOD EXPO（亚洲）");
  CONFIG.set("custom_product_lines", ojson::parse(R"J({"FOOD EXPO（亚洲）": {"added": ["饮料", "冷链"], "hidden": ["烘焙"]}})J"));
  CONFIG.set("project_custom_product_lines", {"自定义线", "烘焙"});
  // 烘焙 is hidden for this industry but also listed as a project line, and hiding wins. 饮料 is in
  // the dictionary and added by hand, which empties its words, so 果汁 cannot hit below.
  EXPECT_EQ(_get_current_categories().dump(), R"J({"烘焙":["面包"],"饮料":[],"冷链":[],"自定义线":[]})J");
  EXPECT_EQ(strict_classify_by_dict("甲", "果汁", "", true), ClassifyResult("未分类", ""));

  test::LogCapture log;
  // No dictionary key fits 宠物, so only the project's own lines remain. 烘焙 shows up now because it
  // was hidden for the other industry only.
  CONFIG.set("current_industry", "宠物");
  EXPECT_EQ(_get_current_categories().dump(), R"J({"自定义线":[],"烘焙":[]})J");
  EXPECT_TRUE(log.contains("[行业字典] 当前行业「宠物」未匹配到矩阵字典，不回退其他行业"));
  CONFIG.erase("project_custom_product_lines");
  // With the project lines erased there is no category left, so the AI is not asked even though
  // `dict_only` is off.
  EXPECT_EQ(strict_classify_by_dict("甲", "狗粮", ""), ClassifyResult("未分类", ""));
  EXPECT_EQ(calls, 0);
}

TEST_F(Classification, IndNormAndProductLines) {
  EXPECT_EQ(_ind_norm(QStringLiteral("food (asia) expo")), QStringLiteral("FOODEXPO"));
  EXPECT_EQ(_ind_norm(QStringLiteral(" 家具（软装） ")), QStringLiteral("家具"));
  // Brackets are not paired: the cut runs from the first opening to the first closing one, so
  // "(b(c)" goes and "d)e" stays.
  EXPECT_EQ(_ind_norm(QStringLiteral("a(b(c)d)e")), QStringLiteral("AD)E"));
  EXPECT_EQ(_ind_norm(ojson()), QString());
  EXPECT_EQ(get_all_product_lines(), (QStringList{"金属切削机床", "激光加工与焊接设备", "模具及配套", "空类"}));
  set_INDUSTRY_DICT(empty_show_dict());
  EXPECT_TRUE(get_all_product_lines().isEmpty());
  // PRODUCT_LINES answers only because the dictionary has no categories; above, the category names
  // themselves were the lines.
  set_PRODUCT_LINES({"旧线"});
  EXPECT_EQ(get_all_product_lines(), QStringList{"旧线"});
}

}  // namespace
}  // namespace vm
