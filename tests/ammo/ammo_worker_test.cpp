// The reader of one material: routes by file type, texts handed to the decomposition,
// the tiles of a large picture, the one outcome of every run, stops and scratch files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <atomic>
#include <mutex>
#include <thread>

#include "ammo/ammo_worker.h"
#include "core/text.h"
#include "core/timings.h"
#include "support/document_fixtures.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

// What one run reported and what it asked of the reading operations.
struct JobRun {
  // Whole lists are compared, so a second outcome or one sent after the thread's end fails a test
  // as surely as a wrong one.
  QStringList events;  // "done", "fail", "finished" in emission order
  QString reason, detected_ex;
  ojson blocks, buckets;
  QStringList decomposed, recognized, maps;
};

// The scripted operations and the signal slots write into run_, and run() hands back a copy once
// the worker has ended. They execute on the worker's side while the test thread waits, so m_
// guards run_.
class AmmoWorkerTest : public test::WorkFolderTest {
 protected:
  // Sources go to src and the job folders are looked for under data/tmp, which lets a test tell a
  // stray file beside the source from scratch work.
  void SetUp() override { QDir().mkpath(QStringLiteral("src")); }

  // Recognition gives "字:<file name>", a map "图:<file name>", a decomposition one block.
  AmmoReader scripted() {
    AmmoReader r;
    // The answer holds only the file name, so the text sent for decomposition shows which files
    // were read and in what order they were joined. Tiles of a large picture call this from
    // several threads at once, hence the lock.
    r._recognize_image_text = [this](const QString& p, const CancelToken*) {
      const QString name = QFileInfo(p).fileName();
      std::lock_guard g(m_);
      run_.recognized << name;
      // The name is recorded before this throw, so failed recognitions are counted too. The match
      // is by substring: ".png" hits all tiles of a PNG, "_grid_1_2." a single one.
      if (failing_tile_ && name.contains(*failing_tile_)) throw std::runtime_error("识别超时");
      return QStringLiteral("字:") + name;
    };
    r._parse_exhibition_map = [this](const QString& p, const AmmoJobFolder&, const CancelToken*) {
      std::lock_guard g(m_);
      run_.maps << QFileInfo(p).fileName();
      return QStringLiteral("图:") + QFileInfo(p).fileName();
    };
    r._decompose_to_blocks = [this](const QString& text, const CancelToken*) {
      std::lock_guard g(m_);
      // Texts are kept exactly as they arrive. An empty list after a run therefore means that the
      // decomposition was not reached.
      run_.decomposed << text;
      Decomposition d;
      // With the flag off the answer still names an exhibition and a resolution but has no blocks,
      // which the worker must report as a failure.
      if (decompose_gives_blocks_) d.blocks.push_back({{"content", "事实"}});
      d.exhibition = QStringLiteral("2026越南机械展");
      d.resolution = Resolution{QStringLiteral("2026越南机械展"), 0.99, QStringLiteral("name_exact")};
      return d;
    };
    return r;
  }

  // Runs one worker to its end on the calling thread. It uses the shared run_ and title_, so runs
  // follow one another and do not overlap.
  JobRun run(const QString& path, const QString& title, AmmoReader reader) {
    // Tests call run() several times, and without this reset the events and texts of the earlier
    // run would be added to the next one.
    run_ = {};
    AmmoWorker w(7, path, title, std::move(reader));
    // The worker object belongs to the test thread, which blocks in wait() without an event loop.
    // A queued slot would not be delivered in time, so the connection is direct and the slot runs
    // in the emitting thread.
    QObject::connect(&w, &AmmoWorker::done, &w,
                     [this](int idx, const QString& t, const ojson& blocks, const ojson& buckets, const QString& ex,
                            const std::optional<Resolution>&) {
                       // The index 7 has no meaning of its own; it only has to come back unchanged
                       // in either outcome.
                       EXPECT_EQ(idx, 7);
                       EXPECT_EQ(t, title_);
                       std::lock_guard g(m_);
                       run_.events << QStringLiteral("done");
                       run_.blocks = blocks;
                       run_.buckets = buckets;
                       run_.detected_ex = ex;
                     },
                     Qt::DirectConnection);
    QObject::connect(&w, &AmmoWorker::fail, &w,
                     [this](int idx, const QString& t, const QString& reason) {
                       EXPECT_EQ(idx, 7);
                       EXPECT_EQ(t, title_);
                       std::lock_guard g(m_);
                       run_.events << QStringLiteral("fail");
                       run_.reason = reason;
                     },
                     Qt::DirectConnection);
    // Qt emits finished from the ending thread before wait() returns, so this entry is already in
    // the list when the events are compared, and its place shows that the outcome came first.
    QObject::connect(&w, &QThread::finished, &w, [this] {
      std::lock_guard g(m_);
      run_.events << QStringLiteral("finished");
    }, Qt::DirectConnection);
    // Set before start(), because the slots compare against it from the worker's side.
    title_ = title;
    w.start();
    w.wait();
    // Checked after success and failure alike. A data/tmp that does not exist also gives an empty
    // list, so runs that need no scratch folder pass as well.
    EXPECT_TRUE(QDir(QStringLiteral("data/tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "the job's folder is gone";
    return run_;
  }
  JobRun run(const QString& path, const QString& title = QStringLiteral("素材")) { return run(path, title, scripted()); }

  // The file extension selects the format written. ASSERT_TRUE needs a void function and ends only
  // this helper, not the test that called it.
  static void picture(const QString& path, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    ASSERT_TRUE(img.save(path));
  }
  // The list comes back sorted by name, which is why the expected lists are written in that order.
  QStringList beside_source() { return QDir(QStringLiteral("src")).entryList(QDir::Files); }

  std::mutex m_;
  JobRun run_;
  QString title_;
  // Unset means that recognition succeeds for all files. It is read at call time, so it may be set
  // after scripted() has built the reader.
  std::optional<QString> failing_tile_;
  bool decompose_gives_blocks_ = true;
};

const QStringList DONE = {"done", "finished"};
const QStringList FAIL = {"fail", "finished"};

TEST_F(AmmoWorkerTest, TextFilesByTheirExtension) {
  // An empty file fails, while one of blanks and newlines is sent as it is. CRLF and a lone CR
  // both become LF, and a byte order mark stays in the text as U+FEFF. E4 BD is two thirds of a
  // three-byte character, so that file counts as not UTF-8. An unknown or absent extension gives
  // the default failure.
  const struct {
    const char* name;
    QByteArray bytes;
    std::optional<QString> decomposed;  // none: fails with `failure`, and nothing is sent
    const char* failure = "读不出文字";
  } cases[] = {
      {"a.txt", "", std::nullopt},
      {"blank.txt", "\n\n  \n", QStringLiteral("\n\n  \n")},
      {"ends.md", "a\r\nb\rc\n", QStringLiteral("a\nb\nc\n")},
      {"bom.txt", "\xEF\xBB\xBF" "首行", QStringLiteral("\uFEFF首行")},
      {"CAPS.TXT", "大写扩展名", QStringLiteral("大写扩展名")},
      {"gbk.txt", "\xC4\xE3\xBA\xC3", std::nullopt, "文件不是 UTF-8 编码的文本"},
      {"cut.txt", "\xE4\xBD", std::nullopt, "文件不是 UTF-8 编码的文本"},
      {"old.doc", "anything", std::nullopt},
      {"pic.bmp", "BM", std::nullopt},
      {"noext", "text", std::nullopt},
      {".txt", "only a leading dot", std::nullopt},
  };
  for (const auto& c : cases) {
    const QString path = QStringLiteral("src/") + QString::fromUtf8(c.name);
    wf.write(path, c.bytes);
    const JobRun r = run(path);
    if (!c.decomposed) {
      EXPECT_EQ(r.events, FAIL) << c.name;
      EXPECT_EQ(r.reason, c.failure) << c.name;
      EXPECT_TRUE(r.decomposed.isEmpty()) << c.name;
    } else {
      EXPECT_EQ(r.events, DONE) << c.name;
      EXPECT_EQ(r.decomposed, QStringList{*c.decomposed}) << c.name;
      EXPECT_EQ(r.detected_ex, "2026越南机械展");
      // Without a bucketed list the buckets are an empty object, not null.
      EXPECT_EQ(r.buckets, ojson::object()) << c.name;
    }
  }
  // Only the file name counts, not the dot in the folder a.b. Its leading dots are skipped and the
  // last suffix is lower-cased, so "..c.TXT" gives ".txt" and "..." gives nothing.
  EXPECT_EQ(ammo_extension(QStringLiteral("/x/a.b/..c.TXT")), ".txt");
  EXPECT_EQ(ammo_extension(QStringLiteral("/x/a.b/...")), "");
}

TEST_F(AmmoWorkerTest, ALargeTextFileIsReadUpToItsCapAndAHugeFileNotAtAll) {
  // The cap falls inside a three-byte character: what came before it is read.
  QByteArray big(AMMO_MAX_TEXT_BYTES - 1, 'a');
  // The letters fill all but one byte of the cap, so the cap keeps just the first of the three
  // bytes of the next character. That fragment is dropped instead of making the file count as not
  // UTF-8, unlike cut.txt above.
  big += "字尾巴";
  wf.write(QStringLiteral("src/big.txt"), big);
  test::LogCapture log;
  JobRun r = run(QStringLiteral("src/big.txt"));
  // An assertion that ends the test, because the next line indexes the list of texts.
  ASSERT_EQ(r.events, DONE);
  EXPECT_EQ(r.decomposed[0].size(), AMMO_MAX_TEXT_BYTES - 1);
  EXPECT_TRUE(log.contains(QStringLiteral("[弹药库] 文本文件超过 8 MiB，只读前面部分：big.txt")));

  QFile huge(QStringLiteral("src/huge.txt"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // One byte over the limit is enough for refusal. The text cap shortens a file and goes on,
  // whereas this limit fails the run.
  ASSERT_TRUE(huge.resize(AMMO_MAX_FILE_BYTES + 1));  // sparse
  huge.close();
  r = run(QStringLiteral("src/huge.txt"));
  EXPECT_EQ(r.events, FAIL);
  EXPECT_EQ(r.reason, "文件过大，未拆解");
  EXPECT_TRUE(r.decomposed.isEmpty());
}

TEST_F(AmmoWorkerTest, WordDocumentsAndPdfs) {
  // Paragraphs are joined by a newline and an empty one keeps its place, which gives the two
  // newlines in a row. The two pieces of the last paragraph are joined with nothing between them.
  test::write_docx(QStringLiteral("src/a.docx"), test::docx_paragraph({"第一段"}) + test::docx_paragraph({}) +
                                                     test::docx_paragraph({"第三", "段"}));
  JobRun r = run(QStringLiteral("src/a.docx"));
  EXPECT_EQ(r.decomposed, QStringList{"第一段\n\n第三段"});

  const QString page = QStringLiteral("展会规模与观众数据说明，本届展会共有来自三十个国家的展商参加，") + QString(80, QChar(0x5B57));
  test::write_pdf(QStringLiteral("src/a.pdf"), {page});
  r = run(QStringLiteral("src/a.pdf"));
  ASSERT_EQ(r.events, DONE);
  // The page text is preceded by a header line carrying the page number, counted from 1.
  EXPECT_TRUE(r.decomposed[0].startsWith("===== 第 1 页 =====\n")) << r.decomposed[0].toStdString();

  // A file that cannot be read fails with the reason, before anything is sent.
  QByteArray noise(4096, '\0');
  // The fixed seed gives the same bytes on each run. fillRange writes 32-bit words, so 4096 bytes
  // take 1024 of them.
  QRandomGenerator(124).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  wf.write(QStringLiteral("src/noise.docx"), noise);
  wf.write(QStringLiteral("src/fake.pdf"), "%PDF- broken");
  test::write_lying_pdf(QStringLiteral("src/lying.pdf"), {page, page}, 999999999);
  const struct {
    const char* file;
    // Only the beginning is compared, which leaves room for details after it, such as those
    // following the open bracket in the zip message.
    QString reason;  // the start of the failure
  } unreadable[] = {
      {"noise.docx", QStringLiteral("无法作为 zip 压缩包打开（")},
      {"fake.pdf", QStringLiteral("打不开 PDF")},
      {"lying.pdf", QStringLiteral("打不开 PDF：页数记录已损坏，一页也打不开")},
  };
  for (const auto& c : unreadable) {
    r = run(QStringLiteral("src/") + QLatin1String(c.file));
    EXPECT_EQ(r.events, FAIL) << c.file;
    EXPECT_TRUE(r.decomposed.isEmpty()) << c.file;
    EXPECT_TRUE(r.recognized.isEmpty()) << c.file;
    EXPECT_TRUE(r.reason.startsWith(c.reason)) << c.file << ": " << r.reason.toStdString();
  }
}

TEST_F(AmmoWorkerTest, SpreadsheetsOfTwentyRowsAreBucketedAndSmallerOnesRead) {
  // The header comes on top of the requested rows. sheet(19) thus holds 20 rows and is still read
  // as text, so the limit of twenty counts data rows only.
  const auto sheet = [](int rows) {
    test::FixtureSheet s{QStringLiteral("展商"), {{QStringLiteral("公司名称"), QStringLiteral("主营产品")}}};
    for (int i = 0; i < rows; ++i)
      s.rows.push_back({QStringLiteral("展商公司%1号").arg(i), QStringLiteral("激光切割机")});
    return s;
  };
  test::write_workbook(QStringLiteral("src/20.xlsx"), {sheet(20)});
  JobRun r = run(QStringLiteral("src/20.xlsx"));
  ASSERT_EQ(r.events, DONE);
  EXPECT_TRUE(r.decomposed.isEmpty()) << "no AI call for a long list";
  ASSERT_FALSE(r.blocks.empty());
  EXPECT_EQ(r.blocks[0]["dimension"], "同行");
  // No decomposition ran, so there is no exhibition to report.
  EXPECT_EQ(r.detected_ex, "");
  // The sum over all buckets shows that no company was lost or listed twice, without fixing which
  // bucket each one lands in. The numbered names keep the twenty distinct.
  std::size_t names = 0;
  for (const auto& [bucket, list] : r.buckets.items()) names += list.size();
  EXPECT_EQ(names, 20u);

  // One row fewer takes the other road: the sheet becomes text opening with its name and goes to
  // the decomposition. The upper-case extension is accepted too.
  test::write_workbook(QStringLiteral("src/19.XLSX"), {sheet(19)});
  r = run(QStringLiteral("src/19.XLSX"));
  ASSERT_EQ(r.events, DONE);
  ASSERT_EQ(r.decomposed.size(), 1);
  EXPECT_TRUE(r.decomposed[0].startsWith("【工作表：展商】")) << r.decomposed[0].toStdString();
  EXPECT_EQ(r.buckets, ojson::object());

  // A workbook that cannot be read fails with the reason, before anything is sent.
  wf.write(QStringLiteral("src/broken.xls"), "not a workbook");
  r = run(QStringLiteral("src/broken.xls"));
  EXPECT_EQ(r.events, FAIL);
  EXPECT_TRUE(r.decomposed.isEmpty());
  EXPECT_FALSE(r.reason.isEmpty());
  // The marker belongs to text form and must not leak into the reason shown for the failure.
  EXPECT_FALSE(r.reason.contains("【Excel解析失败】")) << r.reason.toStdString();
}

TEST_F(AmmoWorkerTest, DecompositionOutcomes) {
  wf.write(QStringLiteral("src/a.txt"), QByteArray(5000, 'x'));
  // An answer without blocks is a failure even though the decomposition itself returned normally.
  decompose_gives_blocks_ = false;
  JobRun r = run(QStringLiteral("src/a.txt"));
  EXPECT_EQ(r.events, FAIL);
  EXPECT_EQ(r.reason, "拆解失败");

  // An exception from an operation must be caught inside the worker, and its message becomes the
  // reason word for word. The replacement lambda records nothing, so only the events and the
  // reason are checked here.
  AmmoReader throwing = scripted();
  throwing._decompose_to_blocks = [](const QString&, const CancelToken*) -> Decomposition {
    throw std::runtime_error("设置 exhibitions 不是列表");
  };
  r = run(QStringLiteral("src/a.txt"), QStringLiteral("素材"), throwing);
  EXPECT_EQ(r.events, FAIL);
  EXPECT_EQ(r.reason, "设置 exhibitions 不是列表");
}

TEST_F(AmmoWorkerTest, PicturesBoothMapsAndTiles) {
  picture(QStringLiteral("src/small.PNG"), 800, 600);
  picture(QStringLiteral("src/big.jpg"), 2000, 1600);
  // The title picks the road for one and the same file: "HALL 3" is a booth map and "hall map" is
  // not. The 2000 by 1600 picture is cut into 4 by 4 tiles, hence 16 recognitions, while the 800
  // by 600 one is read whole.
  const struct {
    const char* file;
    const char* title;
    int maps, recognitions;
  } cases[] = {
      {"small.PNG", "展馆平面图", 1, 0},
      {"small.PNG", "HALL 3", 1, 0},
      {"small.PNG", "hall map", 0, 1},
      {"small.PNG", "报价单", 0, 1},
      {"big.jpg", "hall map", 0, 16},
  };
  for (const auto& c : cases) {
    const JobRun r = run(QStringLiteral("src/") + QLatin1String(c.file), QString::fromUtf8(c.title));
    EXPECT_EQ(r.events, DONE) << c.title;
    EXPECT_EQ(r.maps.size(), c.maps) << c.title;
    EXPECT_EQ(r.recognized.size(), c.recognitions) << c.title;
    // A picture read whole reaches the recogniser under its own file name, not a tile name.
    if (c.recognitions == 1) {
      EXPECT_EQ(r.decomposed, QStringList{QStringLiteral("字:") + QLatin1String(c.file)});
    }
  }
  EXPECT_EQ(beside_source(), (QStringList{"big.jpg", "small.PNG"})) << "nothing written beside the user's file";
}

// A picture nothing could be recognised in fails with the reason, and nothing is sent.
TEST_F(AmmoWorkerTest, APictureWithoutAnyRecognisedTextFails) {
  picture(QStringLiteral("src/small.png"), 800, 600);
  picture(QStringLiteral("src/big.png"), 2000, 1600);
  failing_tile_ = QStringLiteral(".png");  // every recognition
  AmmoReader r = scripted();
  // This message must arrive unchanged, whereas a failed recognition gets the prefix 识别失败： in
  // front of its cause.
  r._parse_exhibition_map = [](const QString&, const AmmoJobFolder&, const CancelToken*) -> QString {
    throw std::runtime_error("展位图视觉解析失败：deepseek-flash 回答没写完：回答写到了服务商的长度上限");
  };
  // Sixteen failing tiles give one reason, the same as a single failing picture. If only some
  // tiles fail, the run goes on with a marker in their place.
  const struct {
    const char* file;
    const char* title;
    const char* reason;
  } cases[] = {
      {"small.png", "报价单", "识别失败：识别超时"},
      {"big.png", "报价单", "识别失败：识别超时"},
      {"small.png", "展馆平面图", "展位图视觉解析失败：deepseek-flash 回答没写完：回答写到了服务商的长度上限"},
  };
  for (const auto& c : cases) {
    const JobRun out = run(QStringLiteral("src/") + QLatin1String(c.file), QString::fromUtf8(c.title), r);
    EXPECT_EQ(out.events, FAIL) << c.file;
    EXPECT_EQ(out.reason, QString::fromUtf8(c.reason)) << c.file;
    EXPECT_TRUE(out.decomposed.isEmpty()) << c.file;
  }
  EXPECT_EQ(beside_source(), (QStringList{"big.png", "small.png"}));
}

// A file named as a picture that is none fails before anything is sent, on the booth-map
// road too.
TEST_F(AmmoWorkerTest, AFileThatIsNoPictureAsksNoVendor) {
  QByteArray noise(4096, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = char(QRandomGenerator::global()->bounded(256));
  wf.write(QStringLiteral("src/noise.png"), noise);
  wf.write(QStringLiteral("src/empty.jpg"), QByteArray());
  // The same noise is tried with an ordinary title and a booth-map title, so the picture must be
  // checked before either operation is called.
  const struct {
    const char* file;
    const char* title;
  } cases[] = {{"noise.png", "报价单"}, {"noise.png", "展馆平面图"}, {"empty.jpg", "报价单"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.title);
    const JobRun r = run(QStringLiteral("src/") + QLatin1String(c.file), QString::fromUtf8(c.title));
    EXPECT_EQ(r.events, FAIL);
    EXPECT_EQ(r.reason, QStringLiteral("打不开图片：文件不是图片或已损坏"));
    EXPECT_TRUE(r.recognized.isEmpty());
    EXPECT_TRUE(r.maps.isEmpty());
    EXPECT_TRUE(r.decomposed.isEmpty());
  }
}

TEST_F(AmmoWorkerTest, TilesFinishingInAnyOrderJoinInTileOrder) {
  picture(QStringLiteral("src/big.png"), 2000, 1600);
  AmmoReader r = scripted();
  // The scripted operation is copied out first, so that the wrapper calls it and not itself.
  auto inner = r._recognize_image_text;
  r._recognize_image_text = [inner](const QString& p, const CancelToken* c) {
    // Random pauses of 0 to 19 ms shuffle the finishing order, so a join in order of completion
    // would show up as a wrong text.
    std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(20)));
    // A tile's file has to exist while its recognition is running, so the job folder may go only
    // after the tiles are done.
    EXPECT_TRUE(QFile::exists(p));
    return inner(p, c) + QStringLiteral("\n重复的边缘行");
  };
  // Row 1, column 2 is tile 6 of the sixteen. The scripted operation throws, so this tile does not
  // add the repeated line either.
  failing_tile_ = QStringLiteral("_grid_1_2.");
  const JobRun out = run(QStringLiteral("src/big.png"), QStringLiteral("报价单"), r);
  ASSERT_EQ(out.events, DONE);
  QStringList expected;
  // Tile i lies in row i / 4 and column i % 4, so 6 gives 1_2. The repeated line survives only
  // after tile 0. It is dropped even from tile 7, whose predecessor failed, so the comparison
  // reaches further back than the tile just before. The result has 17 lines.
  for (int i = 0; i < 16; ++i) {
    const QString tile = QStringLiteral("big_grid_%1_%2.png").arg(i / 4).arg(i % 4);
    expected << (i == 6 ? QStringLiteral("[局部识别失败] 识别超时") : QStringLiteral("字:") + tile);
    if (i == 0) expected << QStringLiteral("重复的边缘行");
  }
  EXPECT_EQ(out.decomposed, QStringList{expected.join(QLatin1Char('\n'))});
  EXPECT_EQ(beside_source(), QStringList{"big.png"});
}

TEST_F(AmmoWorkerTest, AStopEndsTheTilesAndTheRunWithOneFailure) {
  picture(QStringLiteral("src/big.png"), 2000, 1600);
  std::atomic<int> started{0};
  AmmoReader r = scripted();
  // Holds each tile until the stop is seen and then throws as a cancelled request would. The run
  // must still report 已停止 and not this message.
  r._recognize_image_text = [&started](const QString&, const CancelToken* c) -> QString {
    ++started;
    while (!is_cancelled(c)) std::this_thread::sleep_for(1ms);
    throw std::runtime_error("请求已取消");
  };
  // The worker is built by hand because run() would wait for its end, while here the stop has to
  // come in the middle. The shared record is therefore reset here.
  run_ = {};
  title_ = QStringLiteral("报价单");
  AmmoWorker w(7, QStringLiteral("src/big.png"), title_, r);
  QStringList events;
  std::mutex m;
  QObject::connect(&w, &AmmoWorker::fail, &w, [&](int, const QString&, const QString& reason) {
    std::lock_guard g(m);
    events << QStringLiteral("fail:") + reason;
  }, Qt::DirectConnection);
  QObject::connect(&w, &AmmoWorker::done, &w, [&] {
    std::lock_guard g(m);
    events << QStringLiteral("done");
  }, Qt::DirectConnection);
  w.start();
  while (started.load() < AMMO_TILE_THREADS) std::this_thread::sleep_for(1ms);
  // With all started tiles held in the loop, the count cannot grow unless the limit is broken. It
  // also ensures that the stop meets a full set of busy tiles.
  EXPECT_EQ(started.load(), AMMO_TILE_THREADS) << "four tiles at a time";
  w.request_stop();
  // The time limit turns a worker that ignores the stop into a failed assertion instead of an
  // endless wait.
  ASSERT_TRUE(w.wait(QDeadlineTimer(60000)));
  EXPECT_EQ(events, QStringList{"fail:已停止"});
  // Twelve of the sixteen tiles were still waiting, and none of them may begin once the stop is
  // requested.
  EXPECT_EQ(started.load(), AMMO_TILE_THREADS) << "no tile starts after the stop";
  EXPECT_TRUE(run_.decomposed.isEmpty());
  EXPECT_TRUE(QDir(QStringLiteral("data/tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_EQ(beside_source(), QStringList{"big.png"});
}

// The landed recognisers and decomposition behind the worker, against fake vendors.
TEST_F(AmmoWorkerTest, ThroughTheVendors) {
  // Short pauses keep the retry roads from slowing the test. The defaults are put back at the end
  // so that later tests do not inherit these values.
  Timings t;
  t.material_ocr_busy_pause = 5ms;
  t.material_ocr_error_pause = 5ms;
  t.ds_error_pause = 5ms;
  set_timings(t);
  test::FakeVendor zp, ds;
  zp.start();
  ds.start();
  CONFIG.set("zhipu_api_key", "zp-key-0123456789");
  CONFIG.set("deepseek_api_key", "sk-key-0123456789");
  // Both vendors and the network probe point at the local fakes, so no request leaves the machine.
  CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  CONFIG.set("network_probe_url", (zp.base_url() + "/probe").toStdString());
  CONFIG.set("exhibitions", ojson::array({"2026越南机械展"}));
  // The quote in the decomposition answer below appears literally in this text, as does the
  // exhibition's name.
  const QString rich = QStringLiteral("2026越南机械展 展位价格 12,800 元 ") + QString(120, QChar(0x5B57));
  zp.set_default("/api/paas/v4/chat/completions", test::chat_reply(rich.toStdString()));
  const ojson answer = {{"exhibition", "2026越南机械展"},
                        {"blocks", ojson::array({{{"content", "展位价格12,800元"}, {"dimension", "价格"},
                                                  {"product_line", ""}, {"industry", "机械"},
                                                  {"quote", "展位价格 12,800 元"}}})}};
  ds.set_default("/chat/completions", test::chat_reply(answer.dump()));
  picture(QStringLiteral("src/price.png"), 2000, 1600);
  // ammo_reader() replaces the scripted operations, so the record's own lists stay empty and the
  // calls are counted at the fakes.
  const JobRun r = run(QStringLiteral("src/price.png"), QStringLiteral("价格单"), ammo_reader());
  ASSERT_EQ(r.events, DONE) << r.reason.toStdString();
  // One request per tile, with no repeats after a good answer.
  EXPECT_EQ(zp.requests("/api/paas/v4/chat/completions").size(), 16u);
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0]["content"], "展位价格12,800元");
  EXPECT_EQ(r.detected_ex, "2026越南机械展");
  EXPECT_EQ(beside_source(), QStringList{"price.png"});

  // Every recognition cut at the cap: the picture is told as not recognised and nothing
  // is sent for decomposition.
  zp.set_default("/api/paas/v4/chat/completions", test::ended_reply(rich.toStdString(), "length"));
  // These replies still carry readable text, but ending with "length" marks them as incomplete.
  // The second vendor is cut as well, so falling back to it does not rescue the picture.
  ds.set_default_for("deepseek-flash", "", test::ended_reply(rich.toStdString(), "length"));
  const JobRun cut = run(QStringLiteral("src/price.png"), QStringLiteral("价格单"), ammo_reader());
  EXPECT_EQ(cut.events, FAIL);
  EXPECT_EQ(cut.reason, QStringLiteral("识别失败：两家都失败：deepseek 回答没写完：回答写到了服务商的长度上限"));
  // The fake counts across both runs, so a total of 1 means that the second run sent no
  // decomposition.
  EXPECT_EQ(ds.count_for("", "你是展会销售的弹药拆解助手"), 1) << "only the first run's";
  zp.stop();
  ds.stop();
  set_timings(Timings{});
}

}  // namespace
}  // namespace vm
