/*
 * Builds the dialog that shows the enrichment's state, two count cards, a usage line and the queue
 * as links. The constructor makes the widgets before it fills them, since the refresh methods
 * return early while theirs are null. A timer renews the peer card and the pill text; the list is
 * read on opening and after a pause toggle. The pause and running flags live in the answer state
 * shared with the controller, so they outlast the dialog.
 */
#include "enrichment/archive_centre.h"

#include <QDir>
#include <QGuiApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "chat/answer_ops.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "enrichment/enrich_controller.h"
#include "enrichment/enrich_list_html.h"
#include "enrichment/peer_topup.h"

namespace vm {

namespace {

// A failed query counts as 0, so it doesn't cost the caller the whole usage line.
int count_today(PooledConnection& c, const QString& sql, const QString& today) {
  try {
    const auto row = c.execute(sql, {today}).fetchone();
    return row ? (*row)[0].toInt() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// The frame comes back without a parent; adding it to a window's layout gives it an owner. The two
// labels belong to the frame and are returned for later updates.
std::tuple<QFrame*, QLabel*, QLabel*> _enrich_make_card(const QString& title, const QString& bg, const QString& bd) {
  const Theme& t = T();
  auto* frame = new QFrame();
  frame->setStyleSheet(QStringLiteral("QFrame { background:") + (bg.isEmpty() ? t["bg_main"] : bg) +
                       QStringLiteral("; border:1px solid ") + (bd.isEmpty() ? t["border"] : bd) +
                       QStringLiteral("; border-radius:10px; }"));
  auto* v = new QVBoxLayout(frame);
  v->setContentsMargins(12, 8, 12, 8);
  v->setSpacing(0);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* lbl_title = new QLabel(title);
  auto* big = new QLabel(QStringLiteral("—"));
  auto* small = new QLabel();
  lbl_title->setTextFormat(Qt::PlainText);
  // QLabel is a QFrame, so the frame's style rule reaches the labels inside it. Border and
  // background are switched off here, or each text would get its own box.
  lbl_title->setStyleSheet(QStringLiteral("font-size:12px; color:") + t["text_gray"] + QStringLiteral("; border:none; background:transparent;"));
  big->setStyleSheet(QStringLiteral("font-size:17px; font-weight:bold; color:") + t["text_main"] +
                     QStringLiteral("; border:none; background:transparent;"));
  small->setStyleSheet(QStringLiteral("font-size:11px; color:") + t["text_light"] + QStringLiteral("; border:none; background:transparent;"));
  big->setTextFormat(Qt::PlainText);
  small->setTextFormat(Qt::PlainText);
  row->addWidget(lbl_title);
  row->addWidget(big);
  row->addStretch();
  v->addLayout(row);
  v->addWidget(small);
  return {frame, big, small};
}

// Compares the first ten characters of `created_at` with `today`, which must have the same date
// form. The cached number covers the .json files of the whole cache folder, not just today's, and
// a missing folder leaves it at 0.
void _enrich_add_usage(QVBoxLayout* v, const QString& today) {
  try {
    int reports = 0, images = 0, cached = 0;
    auto conn = get_connection();
    reports = count_today(*conn,
                          QStringLiteral("SELECT COUNT(*) FROM customer_events WHERE event_type = 'AI建档报告' "
                                         "AND substr(created_at,1,10) = ?"),
                          today);
    images = count_today(*conn,
                         QStringLiteral("SELECT COUNT(*) FROM messages WHERE content LIKE '%[IMAGE]%' "
                                        "AND substr(created_at,1,10) = ?"),
                         today);
    conn->close();
    try {
      const QDir cache(QStringLiteral("config/cache_ocr"));
      if (cache.exists())
        for (const QString& name : cache.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
          if (name.endsWith(QLatin1String(".json"), Qt::CaseSensitive)) ++cached;
    } catch (...) {
      cached = 0;
    }
    const QString gap = QStringLiteral("\u3000·\u3000");
    auto* lbl = new QLabel(QStringLiteral("今日用量：深挖报告 ") + QString::number(reports) + QStringLiteral(" 次") + gap +
                           QStringLiteral("识图 ") + QString::number(images) + QStringLiteral(" 张") + gap +
                           QStringLiteral("已缓存 ") + QString::number(cached) + QStringLiteral(" 张（重复图不再计费）"));
    lbl->setObjectName(QStringLiteral("enrich_usage"));
    lbl->setStyleSheet(QStringLiteral("font-size:11px; color:") + T()["text_gray"] + QStringLiteral(";"));
    v->addWidget(lbl);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[算力用量] ") + error_text(e));
  }
}

// Splits the digits into three pairs and weights them as red, green and blue: "#ff0000" gives
// 0.299 * 255 = 76.245. "#fff" splits into "ff", "f" and an empty part, which throws.
double ArchiveCentre::_lum(const QString& colour) {
  QString c = colour;
  while (c.startsWith(QLatin1Char('#'))) c.remove(0, 1);
  int rgb[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    const QString part = c.mid(i * 2, 2);
    rgb[i] = part.isEmpty() ? 0 : part.toInt(&ok, 16);
    if (part.isEmpty() || !ok) throw std::invalid_argument("not a colour: " + colour.toStdString());
  }
  return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
}

ArchiveCentre::ArchiveCentre(EnrichController& enrich, int quota, QWidget* parent) : QDialog(parent), enrich_(enrich) {
  const Theme& t = T();
  try {
    // A theme whose `bg_main` is darker than its `bg_left` counts as dark. If either colour can't
    // be parsed, _lum throws and the light look is used.
    _dark = _lum(t["bg_main"]) < _lum(t["bg_left"]);
  } catch (const std::exception&) {
    _dark = false;
  }
  const QString card_bg = _dark ? QStringLiteral("rgba(255,255,255,0.05)") : t["bg_main"];
  const QString card_bd = _dark ? QStringLiteral("rgba(255,255,255,0.09)") : t["border"];
  setWindowTitle(QStringLiteral("档案中心"));
  QSize size(900, 660);
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    // A share of the available screen with a floor: 1920 x 1040 gives 998 x 769, while 1366 x 728
    // gives 880 x 620. Without a screen the 900 x 660 above stays.
    size = QSize(std::max(880, static_cast<int>(avail.width() * 0.52)), std::max(620, static_cast<int>(avail.height() * 0.74)));
  }
  resize(size);
  setStyleSheet(QStringLiteral("QDialog { background-color: ") + t["bg_left"] + QStringLiteral("; }"));

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 20, 24, 18);
  v->setSpacing(12);
  auto* head = new QHBoxLayout();
  auto* head_box = new QVBoxLayout();
  head_box->setSpacing(2);
  auto* title_row = new QHBoxLayout();
  title_row->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("档案中心"));
  title->setStyleSheet(QStringLiteral("font-size:17px; font-weight:bold; color:") + t["text_main"] + QStringLiteral(";"));
  _pill = new QPushButton(_state_txt());
  _pill->setFixedHeight(22);
  _pill->setCursor(Qt::PointingHandCursor);
  _pill->setToolTip(QStringLiteral("点一下暂停 / 继续自动补全"));
  _pill->setStyleSheet(QStringLiteral("QPushButton { background:") + t["primary_light"] + QStringLiteral("; color:") +
                       t["primary_dark"] +
                       QStringLiteral("; border:none; border-radius:11px; padding:0px 10px; font-size:11px; }"));
  title_row->addWidget(title);
  title_row->addWidget(_pill);
  title_row->addStretch();
  head_box->addLayout(title_row);
  head->addLayout(head_box);
  head->addStretch();
  v->addLayout(head);

  QFrame* c_card = nullptr;
  QFrame* p_card = nullptr;
  std::tie(c_card, _c_big, _c_small) = _enrich_make_card(QStringLiteral("客户档案"), card_bg, card_bd);
  std::tie(p_card, _p_big, _p_small) = _enrich_make_card(QStringLiteral("同行档案"), card_bg, card_bd);
  _c_small->setText(QStringLiteral("A/B 自动 · 每天最多 ") + QString::number(quota) + QStringLiteral(" 家"));
  _p_small->setText(QStringLiteral("正在读取…"));
  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  cards->addWidget(c_card, 1);
  cards->addWidget(p_card, 1);
  v->addLayout(cards);

  _enrich_add_usage(v, enrich_.host().clock.today());
  // Needs the pill and both peer labels in place. It is called here because the timer first fires
  // a full interval later.
  _refresh_peer_box();
  try {
    _ptimer = new QTimer(this);
    connect(_ptimer, &QTimer::timeout, this, [this] { _refresh_peer_box(); });
    _ptimer->start(timings().enrich_peer_refresh);
    connect(this, &QDialog::finished, this, [this] {
      if (_ptimer) _ptimer->stop();
    });
  } catch (...) {
  }

  _tb = new QTextBrowser();
  _tb->setOpenLinks(false);
  _tb->setOpenExternalLinks(false);
  connect(_tb, &QTextBrowser::anchorClicked, this, &ArchiveCentre::_on_anchor);
  _tb->setStyleSheet(QStringLiteral("QTextBrowser { background:") + card_bg + QStringLiteral("; border:1px solid ") + card_bd +
                     QStringLiteral("; border-radius:10px; padding:12px 14px; font-size:13px; }"));
  v->addWidget(_tb, 1);
  connect(_pill, &QPushButton::clicked, this, [this] { _toggle_pause(); });
  _render();
}

QString ArchiveCentre::_state_txt() const {
  const AnswerState& a = *enrich_.host().answers;
  // Toggling the pause leaves the running flag as it is, so both can be set, and then paused wins.
  if (a._enrich_paused) return QStringLiteral("已暂停");
  if (a._enrich_running) return QStringLiteral("正在补全");
  return QStringLiteral("空闲");
}

void ArchiveCentre::_refresh_peer_box() {
  if (!_p_big || !_p_small || !_pill) return;
  const auto [big, small] = _enrich_peer_text();
  _p_big->setText(big);
  _p_small->setText(small);
  _pill->setText(_state_txt());
}

void ArchiveCentre::_render() {
  if (!_tb || !_c_big) return;
  try {
    // The HTML and `listed_` come from the same read, so clicked links are checked against the
    // rows on screen. The rows are moved out after the HTML is built. If the read throws, neither
    // has changed and the old list stays.
    EnrichQueueRead q = enrich_read_queue(enrich_.host().clock);
    _tb->setHtml(_enrich_rows_html(q.rows, q.total));
    listed_ = std::move(q.rows);
    _c_big->setText(QString::number(q.done) + QStringLiteral("/") + QString::number(q.quota));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[队列刷新失败] ") + error_text(e));
  }
}

void ArchiveCentre::_on_anchor(const QUrl& url) {
  const QString link = url.toString();
  if (!link.startsWith(QLatin1String("vm://c/"))) return;
  // The customer must be among the rows shown. Otherwise the link is logged, cut to 60 characters,
  // and the dialog stays open.
  const std::optional<qint64> cid = enrich_link_customer(link, listed_);
  if (!cid) {
    log_line(QStringLiteral("[队列跳转失败] 不是列表中的客户：") + link.left(60));
    return;
  }
  // Closes the dialog before the customer is opened in the window behind it. accept() ends the
  // modal loop but returns here first, so this object is still alive for the call below.
  accept();
  try {
    enrich_.host().ops->select_customer_by_id(*cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[队列跳转失败] ") + error_text(e));
  }
}

void ArchiveCentre::_toggle_pause() {
  AnswerState& a = *enrich_.host().answers;
  // Flips a flag that the gate's next snapshot picks up; nothing here starts or stops a run. The
  // controller's pill and this dialog's are separate buttons, so both are updated.
  a._enrich_paused = !a._enrich_paused;
  log_line(QStringLiteral("[自动补全] ") + (a._enrich_paused ? QStringLiteral("已暂停") : QStringLiteral("已继续")));
  enrich_._update_enrich_pill();
  _pill->setText(_state_txt());
  _render();
}

}  // namespace vm
