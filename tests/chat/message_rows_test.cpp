// Rows of the chat page for stored messages: user bubbles, system notes, AI rows, the
// picture strip of a message with screenshots, and the two caches behind a redraw.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cards/image_thumb.h"
#include "chat/message_images.h"
#include "chat/message_rows.h"
#include "chat/msg_html_cache.h"
#include "chat/reply_render.h"
#include "chat/thumb_cache.h"
#include "core/html_escape.h"
#include "core/themes.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Compares the HTML of stored-message rows with exact markup, fragment counts and cache keys,
// without loading a page. This helper holds the expected button block of a user row, written out
// separately from the renderer so that a change there shows as a difference. Two caches stand
// behind the drawing: a row found in the row cache is returned as it is, and only a row that has
// to be drawn reaches the thumbnail cache. Tests that need an empty cache in mid-test build their
// own, and tests that switch the theme set it back at the end.
QString buttons(int id) {
  const QString n = QString::number(id);
  return QStringLiteral("<div class='msg-actions user-actions'>"
                        "<button class='msg-action-btn' onclick=\"console.log('__VM__copy__%1')\">📋 复制</button>"
                        "<button class='msg-action-btn' onclick=\"console.log('__VM__edit_user__%1')\">✏️ 编辑</button>"
                        "<button class='msg-action-btn' onclick=\"console.log('__VM__delete_user__%1')\">🗑 删除</button>"
                        "</div>")
      .arg(n);
}

// GoogleTest builds a new fixture for each test, so both caches start empty and the size checks
// can count from zero. Picture paths are relative to the current directory, while the thumbnail
// cache lists its keys as absolute paths.
class MessageRowsTest : public test::WorkFolderTest {
 protected:
  // A PNG of w x h in the working folder; returns its relative path.
  QString png(const QString& name, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const QString path = QStringLiteral("data/uploads/") + name;
    // QImage::save() does not create folders, so the folder is made first; mkpath() also succeeds
    // when it already exists.
    QDir().mkpath(QStringLiteral("data/uploads"));
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
  }
  static QString marker(const QString& path) { return QStringLiteral("[IMAGE]") + path + QStringLiteral("[/IMAGE]"); }
  static int count(const QString& html, const QString& part) { return static_cast<int>(html.count(part)); }
  ThumbCache thumbs;
  MsgHtmlCache rows;
};

TEST_F(MessageRowsTest, UserRowEscapesItsTextAndCarriesThreeButtonsAndTheTime) {
  // content is the stored text and body is what must stand inside the bubble. A marker without its
  // end, or with its ends reversed, stays as plain text, and null and empty content both give an
  // empty bubble.
  struct Case {
    QString content;
    QString body;
  } cases[] = {
      {QStringLiteral("<b>报价</b> & 付款\n第二行"), QStringLiteral("&lt;b&gt;报价&lt;/b&gt; &amp; 付款<br>第二行")},
      {QStringLiteral("[IMAGE]data/uploads/a.png 没有结尾"), QStringLiteral("[IMAGE]data/uploads/a.png 没有结尾")},
      {QStringLiteral("[/IMAGE]x[IMAGE]"), QStringLiteral("[/IMAGE]x[IMAGE]")},
      {QString(), QString()},
      {QStringLiteral(""), QString()},
      {QStringLiteral("'><img src=x onerror=console.log('__VM__delete_user__1')>"),
       QStringLiteral("'&gt;&lt;img src=x onerror=console.log('__VM__delete_user__1')&gt;")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_render_user_msg(7, c.content, QStringLiteral("2025-03-01 09:30"), thumbs),
              QStringLiteral("<div class='row user'><div class='bubble user'>") + c.body + QStringLiteral("</div>") +
                  buttons(7) + QStringLiteral("<div class='meta'>2025-03-01 09:30</div></div>"))
        << c.content.toStdString();
  }
  // A null time still leaves an empty meta element, so the row keeps the same structure with or
  // without a time.
  EXPECT_TRUE(_render_user_msg(8, QStringLiteral("x"), QString(), thumbs).endsWith("<div class='meta'></div></div>"));
}

TEST_F(MessageRowsTest, SystemNoteIsAGreyNoteWithoutButtons) {
  for (const Theme& theme : THEMES()) {
    pick_theme(theme.key);
    const QString html = _render_system_msg(QStringLiteral("【线下跟进记录】见面<聊>\n下周回访"));
    // The renderer gets no theme argument, so the three colours must follow the theme picked just
    // before the call. The whole string is compared, which also shows that the note has no
    // buttons.
    EXPECT_EQ(html, QStringLiteral("<div class='row ai'><div style='display:inline-block;background:%1;color:%2;"
                                   "padding:12px;border-radius:8px;font-size:13px;border-left:3px solid %3;"
                                   "max-width:80%;margin-top:10px;'>📝 【线下跟进记录】见面&lt;聊&gt;<br>下周回访"
                                   "</div></div>")
                        .arg(theme[QStringLiteral("bg_left")], theme[QStringLiteral("text_gray")],
                             theme[QStringLiteral("primary")]));
  }
  // The picked theme is not part of the fixture, so it is set back here for the checks and tests
  // that follow.
  pick_theme(QStringLiteral("classic_blue"));
  // Null content still draws the note, with the icon and nothing after it.
  EXPECT_EQ(_render_system_msg(QString()).count(QStringLiteral("📝 </div>")), 1);
}

TEST_F(MessageRowsTest, MessageIsDrawnByItsRole) {
  ChatMessage m{5, QStringLiteral("assistant"), QStringLiteral("## 好的\n王总您好"), QStringLiteral("想了想"),
                QStringLiteral("搜索记录"), QStringLiteral("web"), QStringLiteral("2025-03-01 10:00"), 3.5};
  // The expected side calls the renderer of the role directly, so this checks that the role picks
  // the right one and that each field reaches its place.
  EXPECT_EQ(_render_message(m, rows, thumbs),
            _render_ai_msg(AiMessage{5, m.content, m.thinking, m.search_text, m.search_source, m.created_at, 3.5}));
  // Id and content stay the same while the role changes, and the same row cache is used. If the
  // cache ignored the role, the assistant row would come back here.
  m.role = QStringLiteral("system");
  EXPECT_EQ(_render_message(m, rows, thumbs), _render_system_msg(m.content));
  m.role = QStringLiteral("user");
  EXPECT_EQ(_render_message(m, rows, thumbs), _render_user_msg(5, m.content, m.created_at, thumbs));
  // Rows depend on the message alone: a fresh window draws the same text.
  MsgHtmlCache other_rows;
  // Rows already held by the first cache are compared with rows drawn from nothing, so any
  // dependence on earlier drawing would show up.
  ThumbCache other_thumbs;
  for (const char* role : {"assistant", "system", "user"}) {
    m.role = QString::fromLatin1(role);
    EXPECT_EQ(_render_message(m, rows, thumbs), _render_message(m, other_rows, other_thumbs)) << role;
  }
}

TEST_F(MessageRowsTest, RowCacheKeepsARowUntilWhatItShowsChanges) {
  const ChatMessage base{3, QStringLiteral("assistant"), QStringLiteral("正文"), QStringLiteral("思考"),
                         QStringLiteral("搜索"), QStringLiteral("web"), QStringLiteral("2025-03-01 10:00"), 2.0};
  // Each case changes one field between two renders, and redraws says whether the second must draw
  // again. Time stamp, search source and thinking time do not cause a redraw: the first row comes
  // back as it was, so code that changes only those fields cannot count on a new row.
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(ChatMessage&);
    bool redraws;
  } cases[] = {
      {"nothing", [](ChatMessage&) {}, false},
      {"time stamp", [](ChatMessage& m) { m.created_at = QStringLiteral("2025-03-02 11:00"); }, false},
      {"search source", [](ChatMessage& m) { m.search_source = QStringLiteral("cache"); }, false},
      {"thinking time", [](ChatMessage& m) { m.thinking_time = 9.0; }, false},
      {"content same length", [](ChatMessage& m) { m.content = QStringLiteral("正常"); }, true},
      {"content longer", [](ChatMessage& m) { m.content += QStringLiteral("😀"); }, true},
      {"thinking", [](ChatMessage& m) { m.thinking = QStringLiteral("再想"); }, true},
      {"search length", [](ChatMessage& m) { m.search_text += QStringLiteral("。"); }, true},
      {"role", [](ChatMessage& m) { m.role = QStringLiteral("user"); }, true},
      {"id", [](ChatMessage& m) { m.id = 4; }, true},
  };
  for (const Case& c : cases) {
    // A new cache for each case, since the unchanged base message would otherwise be found from
    // the case before.
    MsgHtmlCache cache;
    int draws = 0;
    // The number in the markup tells the drawings apart: a kept row is <div>1</div> both times, a
    // redrawn one becomes <div>2</div>.
    const auto draw = [&] { return QStringLiteral("<div>%1</div>").arg(++draws); };
    ChatMessage m = base;
    const QString first = cache.render(m, draw);
    c.change(m);
    const QString second = cache.render(m, draw);
    // The drawing count catches a needless redraw, and the comparison below it catches an old row
    // handed back after a real change.
    EXPECT_EQ(draws, c.redraws ? 2 : 1) << c.name;
    EXPECT_EQ(second == first, !c.redraws) << c.name;
  }
}

TEST_F(MessageRowsTest, RowCacheSkipsEmptyRowsAndEmptiesWholeAtItsLimit) {
  int draws = 0;
  ChatMessage m{1, QStringLiteral("user"), QStringLiteral("x"), {}, {}, {}, {}, {}};
  // An empty drawing is returned but not kept, so the next render of the same message draws again.
  // That is why two draws leave one entry.
  EXPECT_EQ(rows.render(m, [&] { ++draws; return QString(); }), QString());
  EXPECT_EQ(rows.render(m, [&] { ++draws; return QStringLiteral("<div></div>"); }), QStringLiteral("<div></div>"));
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(rows.size(), 1);
  // Message 1 is already held, so ids 2 to LIMIT bring the cache to exactly LIMIT entries, which
  // must still fit.
  for (int id = 2; id <= MsgHtmlCache::LIMIT; ++id) {
    m.id = id;
    rows.render(m, [] { return QStringLiteral("<div></div>"); });
  }
  EXPECT_EQ(rows.size(), MsgHtmlCache::LIMIT);
  // One new id beyond the limit drops all held rows before its own is stored, so the size becomes
  // 1 and not LIMIT. Evicting just the oldest row would fail here.
  m.id = 1000;
  rows.render(m, [] { return QStringLiteral("<div></div>"); });
  EXPECT_EQ(rows.size(), 1);
  // A failing drawing reaches the caller and leaves nothing behind.
  m.id = 1001;
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  EXPECT_THROW(rows.render(m, []() -> QString { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(rows.holds(m));
}

TEST_F(MessageRowsTest, ImageListAndTextPartFollowTheMarkers) {
  // images holds the expected paths in order, and text what remains once the markers are cut out
  // and the ends trimmed. A blank marker gives no path yet still vanishes from the text. An
  // opening mark pairs with the first closing mark after it, so a second opening mark in between
  // becomes part of the path, and a closing mark left over stays in the text.
  struct Case {
    QString content;
    QStringList images;
    QString text;
  } cases[] = {
      {QStringLiteral("看图[IMAGE] a.png [/IMAGE]中间[IMAGE]b.png[/IMAGE] 结尾 "), {"a.png", "b.png"}, "看图中间 结尾"},
      {QStringLiteral("[IMAGE]   [/IMAGE]只有文字"), {}, "只有文字"},
      {QStringLiteral("[IMAGE][/IMAGE][IMAGE]c.png[/IMAGE]"), {"c.png"}, ""},
      {QStringLiteral("[IMAGE]d1.png[IMAGE]d2.png[/IMAGE]"), {"d1.png[IMAGE]d2.png"}, ""},
      {QStringLiteral("[IMAGE]\n 第一\n行.png \n[/IMAGE]说明\n"), {"第一\n行.png"}, "说明"},
      {QStringLiteral("[IMAGE]😀/截图.png[/IMAGE][/IMAGE]"), {"😀/截图.png"}, "[/IMAGE]"},
      {QStringLiteral("[IMAGE]没有结尾"), {}, "[IMAGE]没有结尾"},
      {QString(), {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_image_paths(c.content), c.images) << c.content.toStdString();
    EXPECT_EQ(message_text_part(c.content), c.text) << c.content.toStdString();
  }
  // The list is not capped at the three tiles a row shows: 200 markers give 200 paths and no text.
  QString many;
  for (int i = 0; i < 200; ++i) many += marker(QStringLiteral("p%1.png").arg(i));
  EXPECT_EQ(message_image_paths(many).size(), 200);
  EXPECT_EQ(message_text_part(many), QString());
}

TEST_F(MessageRowsTest, StripShowsThreeTilesAndVeilsTheThirdWhenThereAreMore) {
  const QString a = png("a.png", 300, 300), b = png("b.png", 300, 300), c = png("c.png", 300, 300);
  // Five markers for three tiles, so the third is veiled with 5 - 3 = +2. Text stands on both
  // sides of the markers to show that it is joined below the strip.
  const QString five = QStringLiteral("截图如下\n") + marker(a) + marker(b) + marker(c) + marker(a) + marker(b) +
                       QStringLiteral("\n<看这里>");
  const QString html = _build_image_content_html(12, five, thumbs);
  // Made directly from the absolute path, apart from the cache. The check for an empty result
  // matters because an empty string on both sides would match without proving that a picture was
  // drawn.
  const QString b64 = make_thumb_b64(QDir::current().absoluteFilePath(c));
  ASSERT_FALSE(b64.isEmpty());
  const QString third =
      QStringLiteral("<div style=\"position:relative;width:120px;\"><img src=\"data:image/jpeg;base64,") + b64 +
      QStringLiteral("\" loading=\"lazy\" title=\"点击查看原图\" style=\"width:120px;height:120px;object-fit:cover;"
                     "border-radius:8px;display:block;cursor:pointer;\" onclick=\"console.log('__VM__view_img__12|2')\"/>"
                     "<div style=\"position:absolute;inset:0;background:rgba(0,0,0,.45);color:#fff;font-size:14px;"
                     "font-weight:bold;display:flex;align-items:center;justify-content:center;\">+2</div></div>");
  EXPECT_TRUE(html.startsWith(
      "<div style=\"display:flex;gap:6px;flex-wrap:wrap;justify-content:flex-end;margin-bottom:6px;\">"
      "<div style=\"position:relative;width:120px;\"><img src=\"data:image/jpeg;base64,"));
  // Cutting out the markers leaves two line breaks in a row, one from each side, hence <br><br>
  // between the two pieces of text.
  EXPECT_TRUE(html.endsWith(third + QStringLiteral("</div>截图如下<br><br>&lt;看这里&gt;")));
  EXPECT_EQ(count(html, "<img "), 3);
  EXPECT_EQ(count(html, "+2</div>"), 1);
  // The closing quote is part of the pattern, so index 1 cannot match a longer number such as 10.
  // Each shown tile must carry its own index once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(count(html, QStringLiteral("view_img__12|%1'").arg(i)), 1);

  // Three pictures are the edge: all are shown, nothing is hidden, so there is no veil. The two
  // closing tags at the end are the last tile and the strip, with no text after them.
  const QString exactly_three = _build_image_content_html(12, marker(a) + marker(b) + marker(c), thumbs);
  EXPECT_EQ(count(exactly_three, "<img "), 3);
  EXPECT_EQ(count(exactly_three, "rgba(0,0,0,.45)"), 0);
  EXPECT_TRUE(exactly_three.endsWith("</div></div>"));

  // The same picture twice: two tiles sharing one cache entry.
  ThumbCache fresh;
  // The space before the second path is trimmed, so both markers name one file and share one key.
  // The tiles still keep separate indexes, 0 and 1.
  const QString twice = _build_image_content_html(3, marker(a) + marker(QStringLiteral(" ") + a), fresh);
  EXPECT_EQ(count(twice, "view_img__3|0'"), 1);
  EXPECT_EQ(count(twice, "view_img__3|1'"), 1);
  EXPECT_EQ(fresh.size(), 1);
}

TEST_F(MessageRowsTest, TileStyleAndMissingTilesFollowTheFiles) {
  QDir().mkpath(QStringLiteral("data/uploads"));
  wf.write(QStringLiteral("data/uploads/empty.png"), {});
  QByteArray cut;
  {
    // The first 60 bytes cover the PNG signature (8) and header chunk (25) but not the picture
    // data, so the file passes for a PNG until it is decoded. The block closes the file before the
    // cut copy is written.
    QFile f(png("whole.png", 400, 400));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    cut = f.read(60);
  }
  wf.write(QStringLiteral("data/uploads/cut.png"), cut);
  // Opening a pipe for reading normally blocks until a writer appears, so code that opened it as a
  // plain file would hang here rather than show a missing tile.
  ASSERT_EQ(::mkfifo("data/uploads/pipe.png", 0600), 0);
  const QString outside = wf.root() + QStringLiteral("/outside.png");
  QImage(50, 50, QImage::Format_RGB32).save(outside, "PNG");
  // The link lies inside the uploads folder and points to a valid picture outside the working
  // folder, so a check of the path text alone would let it through.
  ASSERT_TRUE(QFile::link(outside, QStringLiteral("data/uploads/link.png")));
  // The three looks a tile can have. The cases put the edge between square and tall at a height of
  // 1.8 times the width: 100 x 180 is tall, 100 x 179 is square. A wide picture is square too.
  enum Look { SQUARE, TALL, MISSING };
  struct Case {
    QString path;
    Look look;
  } cases[] = {
      {png("r180.png", 100, 180), TALL},
      {png("r179.png", 100, 179), SQUARE},
      {png("long.png", 1080, 40000), TALL},
      {png("wide.png", 1600, 200), SQUARE},
      {QStringLiteral("data/uploads/gone.png"), MISSING},
      {QStringLiteral("data/uploads/empty.png"), MISSING},
      {QStringLiteral("data/uploads/cut.png"), MISSING},
      {QStringLiteral("data/uploads/pipe.png"), MISSING},
      {QStringLiteral("data/uploads/link.png"), MISSING},
      {outside, MISSING},
      {QStringLiteral("/dev/zero"), MISSING},
      {QStringLiteral("data/uploads"), MISSING},
      {QStringLiteral("data/uploads/../uploads/r180.png"), TALL},
  };
  // Each path is tested for all three looks, so a tile that mixed two styles or showed none would
  // fail. The last path goes through ".." but ends at a file inside the folder, so it is drawn.
  for (const Case& c : cases) {
    const QString html = _build_image_content_html(4, marker(c.path), thumbs);
    const char* name = qPrintable(c.path);
    EXPECT_EQ(count(html, "图片丢失"), c.look == MISSING ? 1 : 0) << name;
    EXPECT_EQ(count(html, "max-height:200px"), c.look == TALL ? 1 : 0) << name;
    EXPECT_EQ(count(html, "height:120px;object-fit:cover;"), c.look == SQUARE ? 1 : 0) << name;
    if (c.look == MISSING) {
      // A missing tile must not be clickable, as there is no picture to open.
      EXPECT_EQ(count(html, "onclick"), 0) << name;
    }
  }
  // The third of five missing: the missing tile stands third and no veil is shown.
  const QString p = png("p.png", 200, 200);
  // A missing file still takes up its place among the three tiles. The tile with index 1 is
  // followed directly by the missing box, and although two more pictures are hidden, the veil is
  // left out.
  const QString html = _build_image_content_html(
      9, marker(p) + marker(p) + marker(QStringLiteral("nope.png")) + marker(p) + marker(p), thumbs);
  EXPECT_TRUE(html.contains(QStringLiteral("view_img__9|1')\"/></div><div style=\"width:120px;height:120px;")));
  EXPECT_EQ(count(html, "rgba(0,0,0,.45)"), 0);
}

TEST_F(MessageRowsTest, CachedThumbnailOutlivesItsFileInTheSquareStyle) {
  const QString tall = png("tall.png", 100, 400);
  const QString before = _build_image_content_html(1, marker(tall), thumbs);
  ASSERT_EQ(count(before, "max-height:200px"), 1);
  // With the file gone, only the cached thumbnail can supply the picture. The tall look is not
  // kept with it, so the tile falls back to the square style.
  ASSERT_TRUE(QFile::remove(tall));
  const QString after = _build_image_content_html(1, marker(tall), thumbs);
  EXPECT_EQ(count(after, "图片丢失"), 0);
  EXPECT_EQ(count(after, "height:120px;object-fit:cover;"), 1);
  // The text after the first "base64," is cut at the next quote, leaving the picture data alone.
  // Both draws must carry the same bytes even though their styles differ.
  EXPECT_EQ(before.section(QStringLiteral("base64,"), 1).section('"', 0, 0),
            after.section(QStringLiteral("base64,"), 1).section('"', 0, 0));
}

TEST_F(MessageRowsTest, ThumbnailCacheEvictsTheOldestOfFortyInDrawingOrder) {
  // 15 rows of three pictures each, drawn in one redraw: the thumbnails are made ahead,
  // but enter the cache as the tiles are drawn, so the first five are out again.
  QList<ChatMessage> msgs;
  QStringList order;
  for (int r = 0; r < 15; ++r) {
    QString content;
    for (int i = 0; i < 3; ++i) {
      // The size varies with row and column, so all 45 pictures differ. order records absolute
      // paths in drawing order, the form in which the cache lists its keys.
      const QString path = png(QStringLiteral("%1_%2.png").arg(r).arg(i), 40 + r, 40 + i);
      content += marker(path);
      order << QDir::current().absoluteFilePath(path);
    }
    msgs << ChatMessage{r + 1, QStringLiteral("user"), content, {}, {}, {}, {}, {}};
  }
  const QStringList html = render_message_rows(msgs, rows, thumbs);
  ASSERT_EQ(html.size(), 15);
  // The row HTML holds the picture data itself, so rows stay complete even when their thumbnails
  // have already left the cache.
  for (const QString& row : html) EXPECT_EQ(count(row, "图片丢失"), 0);
  // keys() runs from oldest to newest. Of 45 thumbnails the last 40 remain, so the expected list
  // starts at order[5].
  EXPECT_EQ(thumbs.keys(), order.mid(order.size() - ThumbCache::LIMIT));
  // A redraw of unchanged rows takes them from the row cache and touches no thumbnail.
  EXPECT_EQ(render_message_rows(msgs, rows, thumbs), html);
  EXPECT_EQ(thumbs.keys(), order.mid(order.size() - ThumbCache::LIMIT));
  // Making one more evicts the oldest.
  const QString extra = png("extra.png", 30, 30);
  // Calls the strip builder directly, past the row cache, so exactly one new thumbnail enters.
  _build_image_content_html(99, marker(extra), thumbs);
  // The list started at order[5]; one eviction moves the start to order[6], which is 45 - 40 + 1.
  EXPECT_EQ(thumbs.keys().first(), order[order.size() - ThumbCache::LIMIT + 1]);
  EXPECT_EQ(thumbs.keys().last(), QDir::current().absoluteFilePath(extra));
}

TEST_F(MessageRowsTest, PrefetchedThumbnailEntersTheCacheWhenShown) {
  const QString path = png("paste_1.png", 1080, 4000);
  const QString abs = QDir::current().absoluteFilePath(path);
  // Prefetching must not add an entry by itself. The size stays 0 until a tile is drawn, so
  // pictures prepared but never shown push nothing out of the cache.
  thumbs.prefetch(path);
  thumbs.prefetch(wf.root() + QStringLiteral("/elsewhere.png"));  // refused: outside the working folder
  EXPECT_EQ(thumbs.size(), 0);
  const QStringList html =
      render_message_rows({ChatMessage{1, QStringLiteral("user"), marker(path), {}, {}, {}, {}, {}}}, rows, thumbs);
  EXPECT_EQ(thumbs.keys(), QStringList{abs});
  // Whichever way the thumbnail was made, the cached data must equal one made directly from the
  // file.
  EXPECT_EQ(thumbs.cached(abs), make_thumb_b64(abs));
  // 4000 / 1080 is about 3.7, well past the tall edge, so a prefetched picture also gets its style
  // from its real shape.
  EXPECT_EQ(count(html[0], "max-height:200px"), 1);
}

}  // namespace
}  // namespace vm
