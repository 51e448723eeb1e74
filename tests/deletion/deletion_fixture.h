/*
 * Builds the state the customer deletion tests start from and reads back what is left of it. seed
 * writes rows and upload files whose names carry a tag, so two customers in one test keep separate
 * files, and rows_of later sums the rows that one id still has. marks replaces the material
 * library and used_by reads the loaded one, so a test sees which ids a deletion took out. The
 * library is forgotten before and after a test, so marks do not reach the next one.
 */
#pragma once
// The seeded database of deleting customers: a customer with a row in every table that
// holds customers, upload files (its card, screenshots, long-image slices, a document), a
// snapshot file and a mark in the material library.
#include <QDir>

#include "ammo/ammo_snapshot.h"
#include "core/upload_files.h"
#include "snapshots/snapshot_fixture.h"

namespace vm::test {

class CustomerDeletionFixture : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    forget_ammo_library();
  }
  void TearDown() override {
    forget_ammo_library();
    SnapshotTest::TearDown();
  }
  // The content is a single byte, as the tests ask only whether a file is there.
  void file(const QString& path) { wf.write(path, "x"); }
  static bool exists(const QString& path) { return QFileInfo::exists(path); }

  // A customer with a row in every table that holds customers, uploads and a snapshot.
  qint64 seed(const QString& full_name, const QString& tag) {
    const qint64 cid = add_customer({{U("full_name"), full_name},
                                     {U("image_path"), U("data/uploads/card_") + tag + U(".png")}});
    for (const QString& p : {U("card_"), U("shot_"), U("long_")}) file(U("data/uploads/") + p + tag + U(".png"));
    // With tag a these are long_a_slice_0.png to long_a_slice_2.png, which go with long_a.png.
    for (int i = 0; i < 3; ++i) file(U("data/uploads/long_") + tag + U("_slice_%1.png").arg(i));
    // Numbers 3 to 11 are missing before this one, and the tests expect it to stay when the
    // customer goes.
    file(U("data/uploads/long_") + tag + U("_slice_12.png"));
    // Card, screenshot, long image, three slices and this document make the 7 files a deletion
    // reports.
    file(U("data/uploads/doc_") + tag + U(".pdf"));
    // One picture is named by a relative path and one by an absolute path, so a deletion has to
    // match both forms.
    exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
         {cid, U("[IMAGE]data/uploads/shot_") + tag + U(".png[/IMAGE] 和 [IMAGE]") + QDir::currentPath() +
                   U("/data/uploads/long_") + tag + U(".png[/IMAGE]")});
    // The document is named twice, as a link and with backslashes, yet counts as one file.
    exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', ?)"),
         {cid, U("【上传文件 · PDF】<a href=\"file:///") + QDir::currentPath() + U("/data/uploads/doc_") + tag +
                   U(".pdf\">doc</a> data\\uploads\\doc_") + tag + U(".pdf")});
    // The session's id is kept because roleplay_messages refers to the session and not to the
    // customer.
    const qint64 session = exec(U("INSERT INTO roleplay_sessions (customer_id, mode) VALUES (?, 'x')"), {cid});
    exec(U("INSERT INTO roleplay_messages (session_id, role, content) VALUES (?, 'user', 'hi')"), {session});
    for (const char* t : {"ammo_usage", "customer_intel", "customer_events", "enrich_queue", "customer_facts", "message_events",
                          "customer_exhibitions", "fit_judgements", "radar_feedback"}) {
      const QString table = QString::fromLatin1(t);
      // Tables that need more than the customer id get their own insert. The placeholders give
      // "(customer_id, intel_id, action) VALUES (?, 1, 'x')" for radar_feedback and leave the
      // action out for fit_judgements.
      if (table == U("customer_exhibitions"))
        exec(U("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, '展')"), {cid});
      else if (table == U("fit_judgements") || table == U("radar_feedback"))
        exec(U("INSERT INTO %1 (customer_id, intel_id%2) VALUES (?, 1%3)")
                 .arg(table, table == U("radar_feedback") ? U(", action") : QString(), table == U("radar_feedback") ? U(", 'x'") : QString()),
             {cid});
      else
        exec(U("INSERT INTO %1 (customer_id) VALUES (?)").arg(table), {cid});
    }
    exec(U("INSERT INTO build_tasks (task_key, cid) VALUES (?, ?)"), {U("k") + tag, cid});
    // The customer is found here only through the text key: id 5 is stored as cid_5, and rows_of
    // builds the same key.
    exec(U("INSERT INTO search_cache (company, result) VALUES (?, 'r')"), {U("cid_") + QString::number(cid)});
    EXPECT_TRUE(_sync_local_json(cid));
    return cid;
  }
  // For a fresh seed its own inserts add up to 16: six from the queries up front, two of them
  // messages, and ten from the loop. Tests expect 0 after a deletion and more than 10 for a kept
  // customer.
  qint64 rows_of(qint64 cid) {
    qint64 n = scalar(U("SELECT COUNT(*) FROM customers WHERE id = ?"), {cid}) +
               scalar(U("SELECT COUNT(*) FROM messages WHERE customer_id = ?"), {cid}) +
               scalar(U("SELECT COUNT(*) FROM build_tasks WHERE cid = ?"), {cid}) +
               scalar(U("SELECT COUNT(*) FROM search_cache WHERE company = ?"), {U("cid_") + QString::number(cid)}) +
               scalar(U("SELECT COUNT(*) FROM roleplay_messages WHERE session_id IN (SELECT id FROM roleplay_sessions "
                        "WHERE customer_id = ?)"),
                      {cid});
    // A table added to seed has to be added here too, or its leftover rows go unnoticed.
    for (const char* t : {"ammo_usage", "customer_intel", "customer_events", "enrich_queue", "customer_facts", "message_events",
                          "roleplay_sessions", "customer_exhibitions", "fit_judgements", "radar_feedback"})
      n += scalar(U("SELECT COUNT(*) FROM %1 WHERE customer_id = ?").arg(QString::fromLatin1(t)), {cid});
    return n;
  }
  static void marks(const QList<qint64>& ids) {
    // Block b2 has no used_by list, so a deletion also meets a block without one.
    ojson lib = ojson::parse(R"({"exhibitions":{"展":{"blocks":{"b1":{"used_by":[]},"b2":{}}}}})");
    // Repeated ids are kept as given, so a test can check that a deletion removes every mark of a
    // customer.
    for (const qint64 id : ids) lib["exhibitions"]["展"]["blocks"]["b1"]["used_by"].push_back(id);
    install_ammo_library(std::make_shared<const ojson>(lib));
  }
  // Needs the exhibition and block that marks installs; the result is a copy of the list.
  static ojson used_by() { return (*load_ammo_library())["exhibitions"]["展"]["blocks"]["b1"]["used_by"]; }
};

}  // namespace vm::test
