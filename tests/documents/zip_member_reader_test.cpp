#include <gtest/gtest.h>

#include <QFile>

#include "documents/zip_member_reader.h"
#include "support/document_fixtures.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::WorkFolderTest;

namespace {

class ZipMemberReaderTest : public WorkFolderTest {
 protected:
  QString path(const char* name) const { return wf.work() + QLatin1Char('/') + QLatin1String(name); }
};

constexpr std::int64_t GIB = std::int64_t(1) << 30;
constexpr std::int64_t MIB = std::int64_t(1) << 20;

// The message of the DocumentError that `f` throws, and whether it was a cap.
template <typename F>
std::pair<QString, bool> error_of(F f) {
  try {
    f();
  } catch (const DocumentCapError& e) {
    return {e.message(), true};
  } catch (const DocumentError& e) {
    return {e.message(), false};
  }
  return {QString(), false};
}

}  // namespace

TEST_F(ZipMemberReaderTest, ReadsMembersWithoutLetterCaseAndNoFolderEntries) {
  vm::test::write_zip(path("a.zip"), {{"xl/Workbook.xml", "<a/>"}, {"empty.xml", ""}, {"word/document.xml/", ""}});
  ZipMemberReader zip(path("a.zip"), DocumentCaps{});
  EXPECT_TRUE(zip.has("xl/workbook.xml"));
  EXPECT_EQ(zip.read("XL/WORKBOOK.XML"), "<a/>");
  EXPECT_EQ(zip.read("empty.xml"), "");
  // A folder entry named like a member is no member.
  EXPECT_FALSE(zip.has("word/document.xml"));
  EXPECT_FALSE(error_of([&] { zip.read("word/document.xml"); }).first.isEmpty());
  EXPECT_EQ(zip.total_bytes(), 4);
}

TEST_F(ZipMemberReaderTest, FilesThatAreNoZipArchive) {
  wf.write(path("empty.xlsx"), QByteArray());
  wf.write(path("text.xlsx"), "just some text, no archive");
  wf.write(path("legacy.xls"), QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0'));
  vm::test::write_zip(path("whole.zip"), {{"a.xml", std::string(5000, 'x')}});
  QFile whole(path("whole.zip"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  wf.write(path("cut.zip"), whole.readAll().left(60));
  for (const char* name : {"empty.xlsx", "text.xlsx", "legacy.xls", "cut.zip", "missing.xlsx"}) {
    const auto [message, cap] = error_of([&] { ZipMemberReader zip(path(name), DocumentCaps{}); });
    EXPECT_FALSE(message.isEmpty()) << name;
    EXPECT_FALSE(cap) << name;
  }
  EXPECT_TRUE(error_of([&] { ZipMemberReader zip(path("legacy.xls"), DocumentCaps{}); }).first.contains(".xls"));
}

TEST_F(ZipMemberReaderTest, DamagedPackedDataIsABrokenMember) {
  // A member whose deflate stream breaks off: the bomb maker with its tail cut.
  vm::test::write_deflate_bomb(path("bomb.zip"), "a.xml", 4 * MIB);
  QFile f(path("bomb.zip"));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  // Overwrite the packed data after its first bytes with garbage.
  for (int i = 200; i < 400; ++i) bytes[30 + 5 + i] = char(0xff);
  f.seek(0);
  f.write(bytes);
  f.close();
  DocumentCaps caps;
  caps.zip_max_ratio = 1 << 30;
  ZipMemberReader zip(path("bomb.zip"), caps);
  const auto [message, cap] = error_of([&] { zip.read("a.xml"); });
  EXPECT_FALSE(message.isEmpty());
  EXPECT_FALSE(cap);
}

TEST_F(ZipMemberReaderTest, EachCapStopsTheReadingAndNamesItself) {
  const std::string kib400(400 * 1024, 'x');
  std::string mixed;  // barely packable: a member of 2 MiB at a low ratio
  for (std::uint32_t x = 1; mixed.size() < 2 * MIB;) {
    x = x * 1103515245u + 12345u;
    mixed += char('a' + (x >> 24) % 26);
  }
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;
    DocumentCaps caps;
    const char* expected;  // part of the message
  };
  DocumentCaps few;
  few.zip_max_members = 5;
  DocumentCaps small_member;
  small_member.zip_max_member_bytes = 1 * MIB;
  DocumentCaps small_total;
  small_total.zip_max_total_bytes = 1 * MIB;
  const Case cases[] = {
      {"members", {{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}, {"5", ""}, {"6", ""}}, few, "5 个上限"},
      {"member", {{"big.xml", mixed}}, small_member, "1 MiB 上限"},
      {"total", {{"a", kib400}, {"b", kib400}, {"c", kib400}}, small_total, "合计超过 1 MiB 上限"},
  };
  for (const Case& c : cases) {
    vm::test::write_zip(path("caps.zip"), c.members);
    const auto [message, cap] = error_of([&] {
      ZipMemberReader zip(path("caps.zip"), c.caps);
      for (const auto& m : c.members) zip.read(m.first);
    });
    EXPECT_TRUE(cap) << c.name;
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << c.name << ": " << message.toStdString();
  }
  // Under the caps the same members read whole.
  vm::test::write_zip(path("ok.zip"), {{"a", kib400}, {"b", kib400}, {"big.xml", mixed}});
  ZipMemberReader zip(path("ok.zip"), DocumentCaps{});
  EXPECT_EQ(zip.read("big.xml"), mixed);
  EXPECT_EQ(zip.read("a"), kib400);
}

TEST_F(ZipMemberReaderTest, TenGigabyteBombIsRefusedEarly) {
  // 10 GiB of zeros packed into about 10 MB, whose header claims 1,000 bytes.
  vm::test::write_deflate_bomb(path("bomb.zip"), "xl/worksheets/sheet1.xml", 10 * GIB);
  EXPECT_LT(QFile(path("bomb.zip")).size(), 20 * MIB);
  {
    // The default caps: past 1 MiB its ratio gives it away.
    ZipMemberReader zip(path("bomb.zip"), DocumentCaps{});
    const auto [message, cap] = error_of([&] { zip.read("xl/worksheets/sheet1.xml"); });
    EXPECT_TRUE(cap);
    EXPECT_TRUE(message.contains(QStringLiteral("100 倍上限"))) << message.toStdString();
    // Refused about where its ratio passed the cap: at most the first MiB was handed out.
    EXPECT_LE(zip.total_bytes(), 1 * MIB);
  }
  {
    // Without the ratio cap, the member cap (shrunk to 8 MiB) stops it.
    DocumentCaps caps;
    caps.zip_max_ratio = std::int64_t(1) << 40;
    caps.zip_max_member_bytes = 8 * MIB;
    ZipMemberReader zip(path("bomb.zip"), caps);
    const auto [message, cap] = error_of([&] { zip.read("xl/worksheets/sheet1.xml"); });
    EXPECT_TRUE(cap);
    EXPECT_TRUE(message.contains(QStringLiteral("8 MiB 上限"))) << message.toStdString();
  }
}

TEST_F(ZipMemberReaderTest, SmallBombInflatesWholeUnderRaisedCaps) {
  // The bomb maker's stream is sound: with the caps raised it inflates to its size.
  vm::test::write_deflate_bomb(path("bomb.zip"), "a", 5 * MIB, {{"b", "hello"}}, 'z', "<x>");
  DocumentCaps caps;
  caps.zip_max_ratio = std::int64_t(1) << 40;
  ZipMemberReader zip(path("bomb.zip"), caps);
  const std::string a = zip.read("a");
  EXPECT_EQ(a.size(), 5 * MIB + 3);
  EXPECT_EQ(a.substr(0, 4), "<x>z");
  EXPECT_EQ(a.find_first_not_of('z', 3), std::string::npos);
  EXPECT_EQ(zip.read("b"), "hello");
}

TEST(ZipResolve, TargetsOfRelationships) {
  const struct {
    const char *base, *target, *out;
  } cases[] = {
      {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "../docProps/app.xml", "docProps/app.xml"},
      {"xl/workbook.xml", "../../../../etc/passwd", "etc/passwd"},
      {"", "xl/workbook.xml", "xl/workbook.xml"},
      {"word/document.xml", "./media/./a.png", "word/media/a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(zip_resolve(c.base, c.target), c.out) << c.target;
}

TEST_F(ZipMemberReaderTest, AStreamEndsCleanlyWhenAPullFillsItsRoomExactly) {
  // A member pulled in pieces whose last piece fills the room asked for to the byte: the
  // end of its deflate stream may still sit in zlib's bits, and is no broken member.
  for (const std::size_t size : {std::size_t(1) << 16, std::size_t(3) << 16, std::size_t(100000)}) {
    std::string data;
    for (std::size_t i = 0; data.size() < size; ++i) data += std::to_string(i * 7919 % 100003) + ",";
    data.resize(size);
    vm::test::write_zip(path("exact.zip"), {{"a.xml", data}});
    for (const std::size_t piece : {size, std::size_t(1) << 16, std::size_t(4096)}) {
      ZipMemberReader zip(path("exact.zip"), DocumentCaps{});
      ZipMemberStream stream = zip.open("a.xml");
      std::string got;
      const auto [message, cap] = error_of([&] {
        while (stream.pull(got, piece)) {
        }
      });
      EXPECT_TRUE(message.isEmpty()) << size << "/" << piece << ": " << message.toStdString();
      EXPECT_EQ(got, data) << size << "/" << piece;
    }
  }
}
