// What is filed under a show by hand, by a material's cut or by its move to the show
// worked under, while the show is renamed or just after: it ends under the name the show
// has now, whichever moment it comes at, and a show of the old name added again
// afterwards is a show of its own. A dialog or a question opened before a rename acts on
// the renamed show after it.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "ammo/ammo_detail_dialog.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_storer.h"
#include "ammo/ammo_window.h"
#include "core/config_store.h"
#include "core/show_renames.h"
#include "customers/country_binding.h"
#include "customers/country_capsules.h"
#include "customers/exhibition_binding.h"
#include "customers/exhibition_rename.h"
#include "customers/rename_moments.h"
#include "print_qstring.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

ojson list_of(const QStringList& names) {
  ojson out = ojson::array();
  for (const QString& n : names) out.push_back(n.toStdString());
  return out;
}

class RenameWritersTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    QDir().mkpath(QStringLiteral("config"));
    CONFIG.set("view_mode", "project");
    start_again();
  }
  void TearDown() override {
    forget_ammo_library();
    _forget_show_renames();
    RecordsDbTest::TearDown();
  }
  // Shows A and X, X worked under; no customer, no material, no rename.
  void start_again() {
    for (const char* sql : {"DELETE FROM customers", "DELETE FROM customer_exhibitions"}) conn()->execute(QString::fromUtf8(sql));
    conn()->commit();
    EXPECT_EQ(save_ammo_library(ojson::object()), AmmoSave::Saved);
    _forget_show_renames();
    CONFIG.set("exhibitions", list_of({"A", "X"}));
    CONFIG.set("my_markets", list_of({"A", "X"}));
    CONFIG.set("current_exhibition", "X");
  }
  void rename_with(const QString& when, const std::function<void(const std::function<void()>& switch_now)>& meanwhile) {
    test::rename_a_to_b_with(when, meanwhile);
  }
  QString stored(qint64 cid) { return text(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {cid}); }
  QStringList links(qint64 cid) {
    return column(QStringLiteral("SELECT exhibition_name FROM customer_exhibitions WHERE customer_id = ? ORDER BY 1"), {cid});
  }
  QStringList setting_list(const char* key) {
    QStringList out;
    for (const ojson& v : CONFIG.get(key, ojson::array())) out << QString::fromStdString(v.get<std::string>());
    return out;
  }
};

// The user binds a customer of X to A by hand, through each of the four hand edits, while
// the menus still offer A: during the rename's last pass, after it and before the
// settings follow, or after they have (from a menu opened before). The customer ends on
// B, the name the lists hold, and a switch it asks for goes to B. A show A added again
// after the rename is a show of its own: a bind to it stays on A.
TEST_F(RenameWritersTest, AHandEditInARenamesLastSecondsEndsOnTheNewName) {
  QWidget window;
  QLabel capsule(&window);
  QWidget capsule_area;
  QVBoxLayout area(&capsule_area);
  CustomerId cur;
  QStringList calls;
  ExhibitionBinding binding(cur, &window, &capsule);
  binding.hooks.sync_exhibition_view = [&calls](const QString& n) { calls << "sync:" + n; };
  CountryCapsules capsules(&window, &area);
  capsules.hooks.start_daily_intel = [&calls](const QString& ex, const QString&) { calls << "radar:" + ex; };
  CountryBinding countries(cur, &window);

  struct Writer {
    const char* name;
    std::function<void(qint64 cid, const std::function<void()>& switch_now)> bind_to_a;
    const char* asked;  // what it asks of the window, "%1" for the name bound
  };
  const std::vector<Writer> writers = {
      {"show_capsule_menu",
       [&](qint64 cid, const std::function<void()>& switch_now) {
         set_customer(cur, QVariant(cid));
         test::with_popup(
             [&switch_now](QMenu* m) {
               switch_now();  // while the menu is open
               for (QAction* a : m->actions()) {
                 if (a->data().toString() != QLatin1String("A")) continue;
                 m->setActiveAction(a);
                 QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                 QApplication::sendEvent(m, &enter);
               }
               if (m->isVisible()) m->close();
             },
             [&] {
               QMouseEvent ev(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
               binding._on_switch_customer_exhibition(&ev);
             });
       },
       "sync:%1"},
      {"country_capsule",
       [&](qint64 cid, const std::function<void()>& switch_now) {
         switch_now();
         capsules._on_matrix_country_clicked(cid, QStringLiteral("A"));
       },
       "radar:%1"},
      {"country_picker",
       [&](qint64 cid, const std::function<void()>& switch_now) {
         switch_now();
         countries._save_customer_ex_ids(cid, {QStringLiteral("X"), QStringLiteral("A")});
       },
       nullptr},
      {"country_menu",
       [&](qint64 cid, const std::function<void()>& switch_now) {
         switch_now();
         countries._toggle_country_binding(cid, QStringLiteral("A"));
       },
       nullptr},
  };
  const std::pair<const char*, const char*> moments[] = {
      {"last_pass", "B"}, {"before_switch", "B"}, {"after_switch", "B"}, {"added_again", "A"}};
  for (const auto& [when, want] : moments) {
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(w.name) + " at " + when);
      start_again();
      calls.clear();
      const qint64 id = add_customer({{QStringLiteral("name"), QStringLiteral("客户")},
                                      {QStringLiteral("exhibition_ids"), QStringLiteral("X")}});
      rename_with(QString::fromUtf8(when), [&](const std::function<void()>& switch_now) { w.bind_to_a(id, switch_now); });
      EXPECT_EQ(stored(id), QStringLiteral("X,") + QString::fromUtf8(want));
      EXPECT_EQ(links(id), QStringList({QString::fromUtf8(want), QStringLiteral("X")}));
      // A bind that the last pass lets in before the rename's end is noted asks for A; the
      // settings' switch takes the current show on to B.
      if (w.asked && QLatin1String(when) != QLatin1String("last_pass")) {
        EXPECT_EQ(calls, QStringList{QString::fromUtf8(w.asked).arg(QString::fromUtf8(want))});
      }
      EXPECT_EQ(setting_list("exhibitions").count(QString::fromUtf8(want)), 1) << "the bound name is listed once";
    }
  }
}

// A material uploaded before the rename whose cut comes back while the rename's last pass
// holds the write lock, or after the database part ended, before the settings follow or
// after, names A (the vendor picked it from the lists sent with the upload): it is filed
// under B and adds no show, and a cut made again from a material of A takes that
// material's place under B. Once a show A is added again, a cut naming A is filed under
// that show.
TEST_F(RenameWritersTest, AMaterialCutThatComesBackAfterARenameIsFiledUnderTheNewName) {
  const std::pair<const char*, const char*> moments[] = {
      {"last_pass", "B"}, {"before_switch", "B"}, {"after_switch", "B"}, {"added_again", "A"}};
  for (const auto& [when, want] : moments) {
    SCOPED_TRACE(when);
    start_again();
    QStringList reloads;
    AmmoWindowOps ops;
    ops._reload_exhibitions = [&reloads](const QString& name) { reloads << name; };
    const auto cut = [&ops](const char* title, const QList<StoredCut>& replaces = {}) {
      ojson blocks = ojson::array({{{"content", "展位 1.2 万"}, {"dimension", "价格"}}});
      return _save_decomposed(QString::fromUtf8(title), QStringLiteral("/up/") + QString::fromUtf8(title), blocks, nullptr,
                              QStringLiteral("A"), std::nullopt, ops, replaces);
    };
    const StoredMaterial before = cut("价格表.pdf");
    ASSERT_EQ(before.exhibition, QStringLiteral("A"));
    StoredMaterial fresh, again;
    rename_with(QString::fromUtf8(when), [&](const std::function<void()>& switch_now) {
      switch_now();
      fresh = cut("展位图.pdf");
      if (QLatin1String(want) == QLatin1String("B")) again = cut("价格表.pdf", {StoredCut{before.source_id, QStringLiteral("A")}});
    });
    const QString filed = QString::fromUtf8(want);
    EXPECT_EQ(fresh.exhibition, filed);
    EXPECT_FALSE(fresh.new_show);
    EXPECT_TRUE(reloads.isEmpty()) << "no show was registered";
    EXPECT_EQ(setting_list("exhibitions"), filed == QLatin1String("B") ? QStringList({"B", "X"}) : QStringList({"B", "X", "A"}));
    const AmmoLibrary lib = load_ammo_library();
    const ojson& shows = (*lib)["exhibitions"];
    EXPECT_TRUE(shows.at(filed.toStdString()).at("sources").contains(fresh.source_id.toStdString()));
    if (filed == QLatin1String("B")) {
      EXPECT_FALSE(shows.contains("A")) << shows.dump();
      EXPECT_EQ(again.exhibition, filed);
      QStringList titles;
      for (const ojson& src : shows.at("B").at("sources")) titles << QString::fromStdString(src.at("title").get<std::string>());
      titles.sort();
      EXPECT_EQ(titles, QStringList({"价格表.pdf", "展位图.pdf"})) << "the cut made again took its material's place";
    }
  }
}

// The user moves a material of X to the show worked under, A, with 📌 归到当前展会 in the
// material window while A is renamed: while the rename's last pass holds the write lock,
// after the database part ended and before the settings follow, or after they have. The
// material ends under B, the name the lists hold, and no group of A is made.
TEST_F(RenameWritersTest, AMaterialMovedToTheShowWorkedUnderEndsUnderItsNameNow) {
  for (const char* when : {"last_pass", "before_switch", "after_switch"}) {
    SCOPED_TRACE(when);
    start_again();
    CONFIG.set("current_exhibition", "A");
    ASSERT_EQ(save_ammo_library(ojson::parse(R"J({"exhibitions": {"X": {
        "sources": {"s1": {"title": "价格表.pdf", "exhibition": "X", "industry": "机床", "blocks": ["b1"]}},
        "blocks": {"b1": {"source_id": "s1", "exhibition": "X", "industry": "机床", "dimension": "价格", "content": "展位 1.2 万"}}}}})J")),
              AmmoSave::Saved);
    QWidget parent;
    AmmoWindow win(&parent);
    const auto row = std::find_if(win._src_paths.begin(), win._src_paths.end(),
                                  [](const SourceEntry& e) { return e.id == QLatin1String("s1"); });
    ASSERT_NE(row, win._src_paths.end());
    const int idx = int(row - win._src_paths.begin());
    QStringList toasts;
    win.ops.show_toast = [&toasts](const QString& t) { toasts << t; };
    rename_with(QString::fromUtf8(when), [&](const std::function<void()>& switch_now) {
      switch_now();
      win._move_source_to_current(idx);
    });
    ASSERT_TRUE(wait_for_ammo_saves(20000));
    const ojson& shows = (*load_ammo_library())["exhibitions"];
    ASSERT_TRUE(shows.contains("B")) << shows.dump();
    EXPECT_TRUE(shows.at("B").at("sources").contains("s1")) << shows.dump();
    EXPECT_FALSE(shows.contains("A")) << shows.dump();
    // The notice names the show the material is under.
    EXPECT_TRUE(test::wait_until([&toasts] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("已归到：B")});
  }
}

// A material of A, with its block, in the library; A worked under.
class MaterialOfA : public RenameWritersTest {
 protected:
  void SetUp() override {
    RenameWritersTest::SetUp();
    material_of_a();
  }
  void material_of_a() {
    start_again();
    CONFIG.set("current_exhibition", "A");
    ASSERT_EQ(save_ammo_library(ojson::parse(R"J({"exhibitions": {"A": {
        "sources": {"s1": {"title": "价格表.pdf", "exhibition": "A", "industry": "机床", "blocks": ["b1"]}},
        "blocks": {"b1": {"id": "b1", "source_id": "s1", "exhibition": "A", "industry": "机床", "dimension": "买家", "content": "展位 1.2 万"}}}}})J")),
              AmmoSave::Saved);
  }
  // Renames A to B while nothing else goes on.
  void rename() { rename_with(QStringLiteral("before_switch"), [](const std::function<void()>&) {}); }
  const ojson& stored_shows() {
    EXPECT_TRUE(wait_for_ammo_saves(20000));
    forget_ammo_library();  // read back from the store
    lib_ = load_ammo_library();
    return (*lib_)["exhibitions"];
  }
  // Closes every box that comes up, keeping "title|text".
  test::ModalScript::Step box_seen(QStringList& seen) {
    return [&seen](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      seen << box->windowTitle() + QLatin1Char('|') + box->text_lbl->text();
      box->btn_ok->click();
      return true;
    };
  }

 private:
  AmmoLibrary lib_;
};

// The block's dialog opened before A was renamed to B, its dimension changed after: the
// block, under B now, takes the new dimension, and the lists are told.
TEST_F(MaterialOfA, ABlocksDialogOpenedBeforeARenameCorrectsTheBlockUnderTheNewName) {
  QStringList calls, boxes;
  AmmoWindowOps ops;
  ops.show_toast = [&calls](const QString& t) { calls << t; };
  ops._refresh_ammo_list = [&calls](const QString&, std::optional<qint64>) { calls << QStringLiteral("list"); };
  AmmoDetailDialog dlg((*load_ammo_library())["exhibitions"]["A"]["blocks"]["b1"], ojson::object(), nullptr, ops);
  rename();
  test::ModalScript script;
  script.then(box_seen(boxes));
  dlg.cmb_dim->setCurrentText(QStringLiteral("政策"));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('/').toStdString();
  EXPECT_EQ(calls, QStringList({"list", "✅ 维度已更新，列表已刷新"}));
  EXPECT_EQ(stored_shows()["B"]["blocks"]["b1"]["dimension"], "政策");
}

// The material's delete asked before A was renamed to B and confirmed after: the material,
// under B now, is deleted, and the status line says so. One not found where its show is
// now is not said to be deleted: it stays in the list, and a box says so.
TEST_F(MaterialOfA, ADeletionAskedBeforeARenameDeletesTheMaterialUnderTheNewName) {
  for (const bool found : {true, false}) {
    SCOPED_TRACE(found);
    material_of_a();
    QWidget parent;
    AmmoWindow win(&parent);
    const auto row = std::find_if(win._src_paths.begin(), win._src_paths.end(),
                                  [](const SourceEntry& e) { return e.id == QLatin1String("s1"); });
    ASSERT_NE(row, win._src_paths.end());
    QStringList boxes;
    test::ModalScript script;
    script.then([&](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      rename();  // while the question is up
      if (!found) {  // the material leaves behind the question
        EXPECT_EQ(update_ammo_library([](ojson& lib) { return lib["exhibitions"]["B"]["sources"].erase("s1") > 0; }),
                  AmmoSave::Saved);
      }
      box->btn_ok->click();
      return true;
    });
    script.then(box_seen(boxes));
    win._delete_source(int(row - win._src_paths.begin()));
    const ojson& shows = stored_shows();
    EXPECT_FALSE(shows.contains("A")) << shows.dump();
    EXPECT_FALSE(shows["B"]["sources"].contains("s1")) << shows.dump();
    if (found) {
      EXPECT_FALSE(shows["B"]["blocks"].contains("b1")) << shows.dump();
      EXPECT_EQ(win.lbl_status->text(), QStringLiteral("已删除：价格表.pdf"));
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join('/').toStdString();
    } else {
      EXPECT_NE(win.lbl_status->text(), QStringLiteral("已删除：价格表.pdf"));
      EXPECT_EQ(boxes, QStringList{QStringLiteral("未删除|找不到「价格表.pdf」，它可能已被移走或删除，未删除。")});
    }
  }
}

}  // namespace
}  // namespace vm
