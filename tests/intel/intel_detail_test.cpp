/*
 * Pins how a stored news item is turned into what a reader sees: cleaned display text, a link
 * target, a line of facts about the item, and the full HTML built from a daily_intel row. The text
 * functions run through tables of inputs; the database tests insert rows with add_item and then
 * render them by id. The last test goes the other way and finds an item's id from a saved
 * conversation, with 0 for no match.
 */
#include <gtest/gtest.h>

#include "core/themes.h"
#include "intel/intel_detail.h"
#include "intel_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

// An address ends at a space or at the first Chinese character, so 新华网www.xinhua.com/abc称 becomes
// 新华网称. VNExpress alone is a name and stays, while VNExpress.net is removed. VN goes when it
// stands alone on a line or leads the text, and a 📊 heading moves to its own line. A detail that
// equals the summary after trimming is not shown twice.
TEST(IntelDetailText, AddressesAndMarkersGoWithoutTheWordsAroundThem) {
  const struct {
    const char* content;
    const char* detail;
    const char* shown;
  } cases[] = {
      {"推演结论见a.com📊【产业链推演】第二段", "", "推演结论见\n📊【产业链推演】\n第二段"},
      {"VNExpress报道", "", "VNExpress报道"},
      {"据VNExpress.net报道，工厂扩产", "", "据报道，工厂扩产"},
      {"详见https://x.cn/a?b=1 新厂", "", "详见 新厂"},
      {"新华网www.xinhua.com/abc称", "", "新华网称"},
      {"（www.a.com）越南", "", "（）越南"},
      {"来源:新华社 来源：央视", "", "新华社 央视"},
      {"第一行\n  vn \n第二行", "", "第一行\n第二行"},
      {" VN 越南工厂", "", "越南工厂"},
      {"VN【外文原稿翻译】正文", "", "【外文原稿翻译】正文"},
      {"摘要", "  摘要 ", "摘要"},
      {"摘要", "细节", "摘要\n\n细节"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(_intel_display_text(QString::fromUtf8(k.content), QString::fromUtf8(k.detail)),
              QString::fromUtf8(k.shown))
        << k.content;
  }
}

// The address is cut out of the surrounding words; one without a scheme gets http in front, and
// its case is left as written. Other schemes such as ftp or javascript give an empty target, and
// so does blank text.
TEST(IntelDetailText, LinkTargetIsTheAddressAloneAndOnlyHttp) {
  const struct {
    const char* source;
    const char* target;
  } cases[] = {
      {"https://a.com/x", "https://a.com/x"},
      {"https://a.com/x 新闻", "https://a.com/x"},
      {"https://a.com/x，新闻", "https://a.com/x"},
      {"https://a.com/x新闻", "https://a.com/x"},
      {"HTTPS://a.io/p?q=1#k 报道", "HTTPS://a.io/p?q=1#k"},
      {"http://a.com", "http://a.com"},
      {"a.com/x", "http://a.com/x"},
      {"新华网www.xinhua.com/abc", "http://www.xinhua.com/abc"},
      {"（www.a.com）越南", "http://www.a.com"},
      {"报道 https://b.org/p 全文", "https://b.org/p"},
      {"新闻稿", "http://新闻稿"},
      {"", ""},
      {"   ", ""},
      {"ftp://a.com", ""},
      {"javascript:alert(1)", ""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(_intel_source_target(QString::fromUtf8(k.source)), QString::fromUtf8(k.target)) << k.source;
  }
}

TEST(IntelDetailMeta, ItemsStatusAndEmptyValues) {
  const QString sep = QStringLiteral(" ｜ ");
  const QString full = _intel_meta_div(QStringLiteral("2026-05-20 08:00:00"), QStringLiteral("2026-05-18"),
                                       QStringLiteral("越南机床展"), 3, 0, 12);
  EXPECT_TRUE(full.contains(QStringList{QStringLiteral("情报 #12"), QStringLiteral("入库 2026-05-20"),
                                        QStringLiteral("原文发布 2026-05-18"), QStringLiteral("来源 越南机床展"),
                                        QStringLiteral("已推 3 人")}
                                .join(sep)))
      << full.toStdString();
  // The closing < in each expected text pins that nothing follows the status, and the leading > in
  // the second that an id of 0 adds no number in front. A pub_date of 不详 and an empty one both
  // read 未知; pooled 1 reads 池行 and a null reads 公海.
  const struct {
    QVariant date, pub, pushed, pooled, id;
    const char* expected;
  } cases[] = {
      {QString(), QStringLiteral("不详"), 0, 1, QStringLiteral("abc"), "入库 — ｜ 原文发布 未知 ｜ 池行（未推客户）<"},
      {QStringLiteral("2026-05-20"), QString(), QVariant(), QVariant(), 0, ">入库 2026-05-20 ｜ 原文发布 未知 ｜ 公海（未推客户）<"},
  };
  for (const auto& k : cases) {
    const QString html = _intel_meta_div(k.date, k.pub, QString(), k.pushed, k.pooled, k.id);
    EXPECT_TRUE(html.contains(QString::fromUtf8(k.expected))) << html.toStdString();
  }
  EXPECT_TRUE(_intel_meta_div(QString(), QString(), QStringLiteral("<b>展</b>"), 0, 0)
                  .contains(QStringLiteral("来源 &lt;b&gt;展&lt;/b&gt;")))
      << _intel_meta_div(QString(), QString(), QStringLiteral("<b>展</b>"), 0, 0).toStdString();
}

class IntelDetailDbTest : public IntelDbTest {
 protected:
  qint64 add_item(const QString& content, const QString& detail, const QString& url, const QString& ex = QString()) {
    DbCursor c = conn()->execute(QStringLiteral("INSERT INTO daily_intel (content, detail_content, source_url, "
                                                "intel_date, pub_date, target_exhibition) VALUES (?, ?, ?, ?, '', ?)"),
                                 {content, detail, url, day(0), ex});
    const qint64 id = c.lastrowid();
    conn()->commit();
    return id;
  }
};

TEST_F(IntelDetailDbTest, MissingOrUnreadableItemsGiveNothing) {
  LogCapture log;
  EXPECT_EQ(_intel_detail_html(QVariant()), QString());
  EXPECT_EQ(_intel_detail_html(0), QString());
  EXPECT_EQ(_intel_detail_html(999), QString());
  // Checked before the abc call: a null, zero or absent id gives an empty result without a log
  // line, while the unreadable id logs.
  EXPECT_FALSE(log.contains(QStringLiteral("[情报详情] 读取失败：")));
  EXPECT_EQ(_intel_detail_html(QStringLiteral("abc")), QString());
  EXPECT_TRUE(log.contains(QStringLiteral("[情报详情] 读取失败：")));
}

TEST_F(IntelDetailDbTest, HostileValuesStayTextAndTheLinkStaysInItsAttribute) {
  // The quote would end a single-quoted attribute and the bracket would end its tag. In the href
  // the quote must therefore become an entity, while in body text it stays as it is and the angle
  // brackets are escaped.
  const QString evil = QStringLiteral("'><img src=x onerror=alert(1)>");
  const qint64 id = add_item(QStringLiteral("摘要") + evil, QStringLiteral("细节") + evil,
                             QStringLiteral("https://a.com/") + evil, QStringLiteral("展") + evil);
  int opened = 0;
  const QString html = _intel_detail_html(id, [&opened](bool on) { opened += on ? 1 : 0; });
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("摘要'&gt;&lt;img src=x onerror=alert(1)&gt;")));
  EXPECT_TRUE(html.contains(QStringLiteral("href='https://a.com/&#39;&gt;&lt;img")));
  EXPECT_TRUE(html.startsWith(QStringLiteral("<div style='font-size:12px;")));
  EXPECT_TRUE(html.contains(QStringLiteral("情报 #%1").arg(id)));
}

TEST_F(IntelDetailDbTest, HeadingsResetSpacingAndEmptyItemHasNoLink) {
  const qint64 id = add_item(QStringLiteral("一行"), QStringLiteral("事实A📊【产业链推演】推演一\n推演二"), QString());
  int opened = 0;
  const QString html = _intel_detail_html(id, [&opened](bool) { ++opened; });
  // The margin shows the paragraph's place: 0 for the first one and for the first after a heading,
  // 10px for those that follow.
  const QString t = QStringLiteral("<div style='margin-top:%1; line-height:1.9;'>%2</div>");
  const qsizetype a = html.indexOf(t.arg(QStringLiteral("0"), QStringLiteral("一行")));
  const qsizetype b = html.indexOf(t.arg(QStringLiteral("10px"), QStringLiteral("事实A")));
  const qsizetype h = html.indexOf(QStringLiteral("padding-left:10px;'>📊【产业链推演】</div>"));
  const qsizetype c = html.indexOf(t.arg(QStringLiteral("0"), QStringLiteral("推演一")));
  const qsizetype d = html.indexOf(t.arg(QStringLiteral("10px"), QStringLiteral("推演二")));
  // indexOf gives -1 for missing text, so a > 0 together with the rising chain also proves that
  // all five pieces exist.
  EXPECT_TRUE(a > 0 && a < b && b < h && h < c && c < d) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<a href")));
  EXPECT_EQ(opened, 0);
  const qint64 empty = add_item(QString(), QString(), QString());
  const QString bare = _intel_detail_html(empty);
  EXPECT_TRUE(bare.contains(QStringLiteral("公海（未推客户）")));
  EXPECT_FALSE(bare.contains(QStringLiteral("line-height:1.9;'>")));
}

TEST_F(IntelDetailDbTest, HistoryFindsTheItemByHeadlinePrefixOrTitle) {
  const QString headline = QStringLiteral("越南某机械有限公司宣布扩产第二工厂并采购");  // 20 characters
  const qint64 a = add_item(headline, QString(), QString());
  const qint64 b = add_item(headline + QStringLiteral("设备"), QString(), QString());
  add_item(QStringLiteral("100%_折扣 这是别的"), QString(), QString());
  const QString ask = QStringLiteral("📡 帮我解析这条雷达：x");
  auto conv = [&ask](const QString& answer, const QString& role = QStringLiteral("assistant")) {
    return QList<QVariantList>{{QStringLiteral("user"), ask}, {role, answer}};
  };
  // The answer's first line equals item a in full, so a wins over b, which starts with the same 20
  // characters.
  EXPECT_EQ(_intel_id_for_history(conv(headline + QStringLiteral("\n细节"))), a);
  // No stored headline equals this line, so the shared prefix decides; a and b both fit and the
  // later row is taken.
  EXPECT_EQ(_intel_id_for_history(conv(headline + QStringLiteral("的另一种说法"))), b);
  // With no assistant answer the title argument is used, and its trailing … is ignored.
  EXPECT_EQ(_intel_id_for_history(conv(QString(), QStringLiteral("user")),
                                  headline + QStringLiteral("设备…")),
            b);
  EXPECT_EQ(_intel_id_for_history(conv(QStringLiteral("100%_X"))), 0);  // wildcards are plain text
  // The title 越南某机械 begins both headlines, yet the result must be 0 for each of these: no rows, no
  // answer yet, a question from the wrong role, a leading space, and a question as the last row.
  const QList<QVariantList> not_radar[] = {
      {},
      {{QStringLiteral("user"), ask}},
      {{QStringLiteral("assistant"), ask}, {QStringLiteral("assistant"), QStringLiteral("越南某机械")}},
      {{QStringLiteral("user"), QStringLiteral(" ") + ask}, {QStringLiteral("assistant"), QStringLiteral("越南某机械")}},
      {{QStringLiteral("user"), ask}, {QStringLiteral("assistant"), QStringLiteral("x")}, {QStringLiteral("user"), ask}},
  };
  for (const auto& rows : not_radar) EXPECT_EQ(_intel_id_for_history(rows, QStringLiteral("越南某机械")), 0);
}

}  // namespace
}  // namespace vm::test
