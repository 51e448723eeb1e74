// Pictures of the profile's context row with the customer's countries and the country
// capsules under it, in each theme. Runs only when VM_SCREENSHOT_DIR names a folder, under
// a real display (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "core/themes.h"
#include "customers/context_row.h"
#include "customers/country_binding.h"
#include "customers/country_capsules.h"
#include "exhibitions/dictionaries.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"

namespace vm {
namespace {

class ContextRowScreenshots : public test::RecordsDbTest {
 protected:
  // When the skip is taken, the base SetUp() has not run and there is no database behind the
  // fixture. GoogleTest leaves out the test body then but still calls TearDown().
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    RecordsDbTest::SetUp();
  }
  void TearDown() override {
    // Matches the early return in SetUp(): the base must not tear down what it did not set up.
    if (dir.isEmpty()) return;
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  QString dir;
};

TEST_F(ContextRowScreenshots, CountriesAndCapsulesInEveryTheme) {
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_exhibition", "2026越南家居展");
  const auto e = [](const char* c, const char* ex) { return ojson{{"country", c}, {"exhibition_name", ex}}; };
  // The current show is in the first batch, so the pictures have a capsule that can be
  // highlighted. The second batch gives a further heading with its own row.
  set_MATRIX_DICT({{"exhibition_batches",
                    {{{"batch_name", "上半年波段"}, {"countries", {e("越南", "2026越南家居展"), e("泰国", "2026泰国家居展"), e("印尼", "2026印尼家居展")}}},
                     {{"batch_name", "下半年波段"}, {"countries", {e("巴西", "2026巴西家居展"), e("墨西哥", "2026墨西哥家居展")}}}}}});
  const qint64 few = add_customer({{QStringLiteral("industry"), QStringLiteral("家居")},
                                   {QStringLiteral("exhibition_ids"), QStringLiteral("2026越南家居展")}});
  // Four bound shows against one for the customer above. The Malaysian and the Nigerian show are
  // in neither batch, so the context row has countries to name that have no capsule below it.
  const qint64 many = add_customer({{QStringLiteral("industry"), QStringLiteral("家居")},
                                    {QStringLiteral("exhibition_ids"),
                                     QStringLiteral("2026越南家居展,2026马来西亚展,2026尼日利亚展,2026巴西家居展")}});
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    // Fetched after pick_theme(), since the style sheets below copy the colours into their text
    // when they are built. For the same reason the whole frame is built anew for each theme.
    const Theme& t = T();
    // The frame lives on the stack and owns the labels and layouts made with new below. The
    // binding, the capsules and the row are declared after it, so they are destroyed before the
    // widgets they point to.
    QWidget frame;
    frame.setStyleSheet(QStringLiteral("background:") + t["bg_main"] + QStringLiteral(";"));
    auto* v = new QVBoxLayout(&frame);
    auto* row_l = new QHBoxLayout();
    auto* key = new QLabel();
    key->setFixedWidth(72);
    key->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(t["text_gray"]));
    auto* capsule = new QLabel();
    capsule->setFixedHeight(22);
    capsule->setAlignment(Qt::AlignCenter);
    capsule->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-weight: bold; font-size: 12px; "
                                          "padding: 2px 8px; border-radius: 4px; }")
                               .arg(t["primary_light"], t["primary_dark"]));
    row_l->addWidget(key);
    row_l->addWidget(capsule);
    row_l->addStretch(1);
    v->addLayout(row_l);
    auto* area = new QWidget();
    auto* area_l = new QVBoxLayout(area);
    area_l->setContentsMargins(0, 0, 0, 0);
    area_l->setSpacing(6);
    v->addWidget(area);
    v->addStretch(1);
    // Stays without a customer: the calls below pass the customer id themselves.
    CustomerId cur;
    CountryBinding binding(cur, &frame);
    CountryCapsules capsules(&frame, area_l);
    ContextRow row(key, capsule, area);
    // The hooks capture by reference, which holds because binding and capsules live in the same
    // loop body as the row.
    row.hooks._countries_for_customer = [&](qint64 cid) { return binding._countries_for_customer(cid); };
    row.hooks._render_matrix_countries = [&](qint64 cid) { capsules._render_matrix_countries(cid); };
    frame.resize(260, 200);
    frame.show();
    for (const auto& [cid, name] : {std::pair{few, QStringLiteral("few")}, std::pair{many, QStringLiteral("many")}}) {
      row._render_profile_exhibition(cid);
      // The condition is never true, so this waits out its full limit and gives the window time to
      // lay out and paint before the grab.
      test::wait_until([] { return false; }, 300);
      // Gives six pictures, two customers in three themes, with names such as
      // context_row_few_dark.png.
      ASSERT_TRUE(frame.grab().save(dir + "/context_row_" + name + "_" + theme + ".png"));
    }
  }
  // The picked theme outlives the frame, so the default one is put back for whatever runs next.
  pick_theme(QStringLiteral("classic_blue"));
}

}  // namespace
}  // namespace vm
