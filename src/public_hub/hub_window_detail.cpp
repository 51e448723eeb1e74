// The directory window's detail page: one card with the company's verification badge,
// its public facts, export, products and clients, intelligence, competitors and sources,
// built from the window's small widget builders. Every text from the directory is shown
// as plain text; the source links are our own markup around escaped addresses and open
// only as web addresses.
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "core/text.h"
#include "public_hub/flow_layout.h"
#include "public_hub/hub_detail.h"
#include "public_hub/hub_norm.h"
#include "public_hub/hub_window.h"
#include "widgets/external_url.h"
#include "widgets/plain_tooltip.h"

namespace vm::hub {
namespace {

using hub_db::_split;

// The format is set before the text, because a fresh QLabel guesses it from what it is given. A
// directory value such as "<b>x</b>" is therefore shown with its brackets instead of being read as
// markup.
QLabel* plain_label(const QString& text) {
  auto* l = new QLabel();
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

// A label that wraps and never asks for more width than it is given.
QLabel* wrap_line(const QString& text) {
  QLabel* l = plain_label(text);
  l->setWordWrap(true);
  // An explicit minimum takes the place of the label's own minimum size hint. Without it a long
  // unbroken word could force the page wider than the scroll area.
  l->setMinimumWidth(1);
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

QLabel* muted_line(const QString& text) {
  QLabel* l = plain_label(text);
  l->setObjectName(QStringLiteral("muted"));
  l->setWordWrap(true);
  return l;
}

// The ellipsis counts towards n: with n = 16 a text of 20 characters becomes its first 15 plus
// "…", so the result is 16 long. A text of exactly n stays whole.
QString shorten(const QString& s, int n) { return cp_len(s) <= n ? s : cp_left(s, n - 1) + QStringLiteral("…"); }

QString html_escape(const QString& s) { return s.toHtmlEscaped(); }

}  // namespace

// ---- building blocks

std::pair<QFrame*, QVBoxLayout*> PublicHubWindow::_card() {
  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("card"));
  // The layout belongs to the card, so deleting the card later takes along whatever was added to
  // it. The caller needs both halves of the pair: the layout to fill and the frame to place on the
  // page.
  auto* lay = new QVBoxLayout(card);
  lay->setContentsMargins(28, 24, 28, 28);
  lay->setSpacing(14);
  return {card, lay};
}

QLabel* PublicHubWindow::_section(const QString& text) {
  QLabel* l = plain_label(text);
  l->setObjectName(QStringLiteral("sectionTitle"));
  return l;
}

QLabel* PublicHubWindow::_label(const QString& text) {
  QLabel* l = plain_label(text);
  l->setObjectName(QStringLiteral("fieldLabel"));
  return l;
}

// The value is stripped first, so one made of spaces reads 未获取 just like an empty one. A caller
// that would rather leave out an unknown fact has to test for it before calling, as _show_detail
// does for the address and the city.
QWidget* PublicHubWindow::_field(const QString& label, const QString& value, bool accent, const QString& tip) {
  auto* box = new QWidget();
  box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);
  lay->addWidget(_label(label));
  QString text = py_strip(value);
  if (text.isEmpty()) text = QStringLiteral("未获取");
  QLabel* v = plain_label(text);
  v->setObjectName(QStringLiteral("fieldValue"));
  v->setWordWrap(true);
  v->setMinimumWidth(1);
  if (!tip.isEmpty()) v->setToolTip(plain_tooltip(tip));
  // The colour is copied into the widget's own style sheet as it is built. A later change of theme
  // reaches it only when the page is drawn again, and the same holds for the other builders that
  // read t.
  if (accent)
    v->setStyleSheet(QStringLiteral("font-size:14px;font-weight:700;color:%1;").arg(t[QStringLiteral("warn_border")]));
  v->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(v);
  return box;
}

// The unknown state is the starting point, and only an exact 是 or 否 replaces it. An empty text or
// one with a stray space stays 待确认, which is why _show_detail strips the value before passing it.
QLabel* PublicHubWindow::_export_badge(const QString& ready) {
  QString text = QStringLiteral("❓ 待确认");
  QString bg = t[QStringLiteral("warn_bg")];
  QString fg = t[QStringLiteral("warn_border")];
  if (ready == QStringLiteral("是")) {
    text = QStringLiteral("✔ 已出海");
    bg = t[QStringLiteral("success_bg")];
    fg = t[QStringLiteral("success_border")];
  } else if (ready == QStringLiteral("否")) {
    text = QStringLiteral("✖ 未出海");
    bg = t[QStringLiteral("hover")];
    fg = t[QStringLiteral("text_gray")];
  }
  QLabel* l = plain_label(text);
  l->setStyleSheet(QStringLiteral("font-size:12px;font-weight:700;border-radius:6px;padding:3px 10px;background:%1;"
                                  "color:%2;border:1px solid %3;")
                       .arg(bg, fg, fg));
  return l;
}

QWidget* PublicHubWindow::_export_facts(const QStringList& markets, const QStringList& modes, const QStringList& certs) {
  auto* box = new QWidget();
  // The QWidget selector also matches the labels inside the box, so captions and values take on
  // the same background without being styled one by one.
  box->setStyleSheet(QStringLiteral("QWidget{background:%1;border-radius:8px;}").arg(t[QStringLiteral("hover")]));
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(14, 10, 14, 10);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  // The array order is the order of the rows on the page. It holds pointers, so the lists are not
  // copied, and they need to live only until this call returns.
  const std::pair<QString, const QStringList*> rows[] = {
      {QStringLiteral("出口市场"), &markets}, {QStringLiteral("出海方式"), &modes}, {QStringLiteral("已有认证"), &certs}};
  int row = 0;
  for (const auto& [caption, list] : rows) {
    // An empty list uses up no grid row, because the counter moves on only after a row is filled.
    // With markets and certificates known but no modes, the certificates land in row 1, directly
    // under the markets.
    if (list->isEmpty()) continue;
    QLabel* c = plain_label(caption);
    c->setObjectName(QStringLiteral("fieldLabel"));
    c->setFixedWidth(84);
    c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel* v = plain_label(list->join(QStringLiteral(" · ")));
    v->setObjectName(QStringLiteral("fieldValue"));
    v->setWordWrap(true);
    grid->addWidget(c, row, 0);
    grid->addWidget(v, row, 1);
    ++row;
  }
  // The captions have a fixed width of 84, so the spare width goes to the value column, where the
  // texts wrap.
  grid->setColumnStretch(1, 1);
  return box;
}

// The kind picks both colours and shortening. A "word" or "down" chip is cut to 16 characters only
// when the caller asks for it, while a chip of another kind is always cut, to 18. A chip that may
// have been cut carries its full text as a tooltip.
QWidget* PublicHubWindow::_chips(const QStringList& values, const QString& kind, bool shorten_text) {
  QString style;
  if (kind == QStringLiteral("word")) {
    style = QStringLiteral("background:%1;color:%2;border-radius:6px;padding:6px 14px;font-size:13px;font-weight:700;")
                .arg(t[QStringLiteral("primary_light")], t[QStringLiteral("primary")]);
  } else if (kind == QStringLiteral("down")) {
    style = QStringLiteral("background:%1;color:%2;border:1px solid %3;border-radius:6px;padding:5px 12px;font-size:13px;")
                .arg(t[QStringLiteral("hover")], t[QStringLiteral("text_main")], t[QStringLiteral("border")]);
  } else {
    style = QStringLiteral("background:%1;color:%2;border-radius:6px;padding:5px 12px;font-size:13px;")
                .arg(t[QStringLiteral("danger_bg")], t[QStringLiteral("danger_border")]);
  }
  auto* box = new QWidget();
  auto* flow = new FlowLayout(box);
  // An empty list still gives a widget, a single muted 未获取. The page relies on this for the core
  // products and the downstream buyers, and tests the list itself where the whole part should
  // vanish, as for clients and competitors.
  if (values.isEmpty()) {
    QLabel* l = plain_label(QStringLiteral("未获取"));
    l->setObjectName(QStringLiteral("muted"));
    flow->addWidget(l);
    return box;
  }
  // This repeats the split of the style branches above, whose last branch takes whatever is
  // neither "word" nor "down". A new kind needs an entry in both places, or its texts are cut as
  // risk chips are.
  const bool risk = kind != QStringLiteral("word") && kind != QStringLiteral("down");
  for (const QString& v : values) {
    QString text = v;
    if (risk) {
      text = _short_pl(v, 18);
    } else if (shorten_text) {
      text = _short_pl(v);
    }
    QLabel* chip = plain_label(text);
    if (shorten_text || risk) chip->setToolTip(plain_tooltip(v));
    chip->setStyleSheet(style);
    flow->addWidget(chip);
  }
  return box;
}

// Keeps what stands before the first bracket, comma or colon, half or full width, and then limits
// the length. "数控机床（五轴）" becomes "数控机床".
QString PublicHubWindow::_short_pl(const QString& text, int n) {
  static const QRegularExpression cut = uregex(QStringLiteral("[（(，,：:]"));
  const QString s = py_strip(text);
  const QRegularExpressionMatch m = cut.match(s);
  QString head = m.hasMatch() ? py_strip(s.left(m.capturedStart())) : s;
  // A text that begins with one of these signs, such as "（进口）轴承", would leave nothing before the
  // cut, so it is kept whole and only limited in length.
  if (head.isEmpty()) head = s;
  return shorten(head, n);
}

// The warning colours are the default, so "warn" needs no branch of its own and an unknown kind is
// drawn as a warning. With `para` the lines stand as running text, otherwise each gets a bullet.
// Empty `lines` give one line reading 未获取.
QFrame* PublicHubWindow::_block(const QString& kind, const QString& title, const QStringList& lines, bool para) {
  QString bg = t[QStringLiteral("warn_bg")];
  QString fg = t[QStringLiteral("warn_border")];
  if (kind == QStringLiteral("info")) {
    bg = t[QStringLiteral("primary_light")];
    fg = t[QStringLiteral("primary")];
  } else if (kind == QStringLiteral("risk")) {
    bg = t[QStringLiteral("danger_bg")];
    fg = t[QStringLiteral("danger_border")];
  } else if (kind == QStringLiteral("ok")) {
    bg = t[QStringLiteral("success_bg")];
    fg = t[QStringLiteral("success_border")];
  }
  auto* frame = new QFrame();
  // QLabel derives from QFrame, so this selector matches the labels inside as well. That is why
  // the title and the lines below each set a transparent background and no border; without that
  // every line would get a box of its own.
  frame->setStyleSheet(QStringLiteral("QFrame{background:%1;border:1px solid %2;border-radius:8px;}").arg(bg, fg));
  frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* lay = new QVBoxLayout(frame);
  lay->setContentsMargins(18, 14, 18, 16);
  lay->setSpacing(9);
  QLabel* head = plain_label(title);
  head->setStyleSheet(
      QStringLiteral("font-size:13px;font-weight:700;color:%1;background:transparent;border:none;padding-bottom:2px;")
          .arg(fg));
  lay->addWidget(head);
  const QStringList shown = lines.isEmpty() ? QStringList{QStringLiteral("未获取")} : lines;
  for (const QString& line : shown) {
    QLabel* l = wrap_line(para ? line : QStringLiteral("· ") + line);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet(QStringLiteral("font-size:13px;color:%1;background:transparent;border:none;padding:3px 0;")
                         .arg(t[QStringLiteral("text_main")]));
    lay->addWidget(l);
  }
  return frame;
}

QString PublicHubWindow::_short_url(const QString& u, int n) { return shorten(py_strip(u), n); }

// Nothing is parsed here: the first ten characters are taken as the date, so "2024-05-01 12:30:00"
// gives "2024-05-01".
QString PublicHubWindow::_fmt_date(const QString& s) { return cp_left(py_strip(s), 10); }

// ---- the page

void PublicHubWindow::_take_out(QWidget* w) {
  // Hidden first: a widget added while its window was visible is shown by a queued call,
  // which would otherwise show it as a window of its own once it has no parent.
  w->hide();
  w->setParent(nullptr);
}

// takeAt hands the layout item over to the caller, and deleting the item does not delete the
// widget it holds, so the two are released separately. The widget goes through the event loop,
// because a signal of its own may still be running. Stretches have no widget and are simply
// deleted.
void PublicHubWindow::_clear_detail() {
  while (QLayoutItem* item = detail_lay->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      _take_out(w);
      w->deleteLater();
    }
    delete item;
  }
}

// The row argument is not read; _current() decides which company is shown. The record is fetched
// again by its name, so the page is built from its own copy and not from the list's row. With
// nothing selected, or no record found under that name, the page falls back to the welcome view.
void PublicHubWindow::_show_detail(int) {
  std::optional<hub_db::Record> full;
  if (const hub_db::Record* row = _current(); row && !row->empty())
    full = hub_db::get_company(row->value(QStringLiteral("company_name")));
  const bool none = !full || full->empty();
  // The filter panel and the detail card take turns: the panel is visible exactly when there is no
  // company to show.
  _set_filter_visible(none);
  _clear_detail();
  if (none) {
    _show_welcome();
    return;
  }
  _set_back_hint(true);
  const hub_db::Record& r = *full;
  // These helpers refer to the local record and must not outlive this call, so no signal handler
  // below captures them. `blank` counts a value of spaces as missing.
  const auto val = [&](const char* c) { return r.value(QLatin1String(c)); };
  const auto list = [&](const char* c) { return _split(val(c)); };
  const auto blank = [&](const char* c) { return py_strip(val(c)).isEmpty(); };
  const hub_db::Verdict verdict = hub_db::verify(r);
  auto [card, lay] = _card();

  // The verification badge, at the right.
  QLabel* badge = plain_label(verdict.ok ? QStringLiteral("✔ 已核验")
                                         : QStringLiteral("⛔ 未核验：") + verdict.reasons.join(QStringLiteral("；")));
  badge->setStyleSheet(QStringLiteral("font-size:12px;border-radius:6px;padding:3px 10px;background:%1;color:%2;")
                           .arg(t[verdict.ok ? QStringLiteral("success_bg") : QStringLiteral("danger_bg")],
                                t[verdict.ok ? QStringLiteral("success_border") : QStringLiteral("danger_border")]));
  auto* badge_row = new QHBoxLayout();
  badge_row->addStretch(1);
  badge_row->addWidget(badge);
  lay->addLayout(badge_row);

  // Public facts, two to a row.
  lay->addWidget(_section(QStringLiteral("🏢 公共事实")));
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(16);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  // The raw industry text is preferred and the category stands in when it is empty. The field
  // shows the normalised form, and the tooltip keeps the text it was derived from.
  const QString ind_src = !val("industry_raw").isEmpty() ? val("industry_raw") : val("industry_category");
  // These four facts are always shown, with 未获取 when they are blank. The three after them are
  // added only when known, so the grid has between four and seven entries.
  QList<QWidget*> facts = {_field(QStringLiteral("企业全称"), val("company_name")),
                           _field(QStringLiteral("身份类型"), val("identity_type"), true),
                           _field(QStringLiteral("工商行业（备查）"), hub_db::norm_industry(ind_src), false, ind_src),
                           _field(QStringLiteral("资本与规模"), val("capital_and_scale"))};
  if (!blank("registration")) facts << _field(QStringLiteral("统一社会信用代码"), val("registration"));
  if (!blank("address")) facts << _field(QStringLiteral("注册地址"), val("address"));
  if (!blank("city")) facts << _field(QStringLiteral("城市"), val("city"));
  // Fills the grid from left to right and then down: the fifth fact has n = 4 and goes to row 2,
  // column 0, the sixth to row 2, column 1.
  for (int n = 0; n < facts.size(); ++n) grid->addWidget(facts[n], n / 2, n % 2);
  lay->addLayout(grid);

  // Export, left out whole when nothing of it is known.
  const QString ready = py_strip(val("export_ready"));
  const QStringList markets = list("export_markets"), modes = list("export_mode"), certs = list("export_certs");
  if (!ready.isEmpty() || !markets.isEmpty() || !modes.isEmpty() || !certs.isEmpty()) {
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(_section(QStringLiteral("🌍 出海")), 1);
    head->addWidget(_export_badge(ready));
    lay->addLayout(head);
    lay->addWidget(_export_facts(markets, modes, certs));
    // The wording decides the colour. A text starting with 无 is good news, one starting with 未知 is
    // a warning, and anything else counts as a risk. This block and the certificate gaps are
    // reached only when at least one of the four export values above is known.
    const QString risk = py_strip(val("origin_label_risk"));
    if (!risk.isEmpty()) {
      QString icon = QStringLiteral("🚨"), kind = QStringLiteral("risk");
      if (risk.startsWith(QStringLiteral("无"))) {
        icon = QStringLiteral("✅");
        kind = QStringLiteral("ok");
      } else if (risk.startsWith(QStringLiteral("未知"))) {
        icon = QStringLiteral("❓");
        kind = QStringLiteral("warn");
      }
      lay->addWidget(_block(kind, QStringLiteral("%1 原产地标签风险").arg(icon), {risk}, true));
    }
    const QStringList gaps = list("overseas_cert_gap");
    if (!gaps.isEmpty()) lay->addWidget(_block(QStringLiteral("risk"), QStringLiteral("🌍 海外认证缺口"), gaps));
  }

  // Products and clients.
  lay->addWidget(_section(QStringLiteral("🧩 产品与客户")));
  const QStringList pls = list("product_lines");
  const QString main_business = py_strip(val("main_business"));
  // With product lines known they become chips and the main business is a muted line under them.
  // Without them the main business takes their place under the same caption, and with neither the
  // caption is left out too.
  if (!pls.isEmpty()) {
    lay->addWidget(_label(QStringLiteral("产品线（展品）")));
    lay->addWidget(_chips(pls, QStringLiteral("word"), true));
    if (!main_business.isEmpty()) lay->addWidget(muted_line(QStringLiteral("主营：") + main_business));
  } else if (!main_business.isEmpty()) {
    lay->addWidget(_field(QStringLiteral("产品线（展品）"), val("main_business")));
  }
  const QStringList families = list("product_families");
  if (!families.isEmpty()) lay->addWidget(muted_line(QStringLiteral("归类：") + families.join(QStringLiteral(" · "))));
  lay->addWidget(_label(QStringLiteral("核心产品 / 行业黑话")));
  lay->addWidget(_chips(list("core_black_words"), QStringLiteral("word")));
  lay->addWidget(_label(QStringLiteral("下游买家行业")));
  lay->addWidget(_chips(list("downstream_industries"), QStringLiteral("down")));
  const QStringList clients = list("key_customers");
  if (!clients.isEmpty()) {
    lay->addWidget(_label(QStringLiteral("代表客户")));
    lay->addWidget(_chips(clients, QStringLiteral("word")));
  }
  const QStringList dms = list("decision_makers");
  if (!dms.isEmpty()) {
    lay->addWidget(_label(QStringLiteral("决策人")));
    for (const QString& d : dms) {
      // A writable copy is needed because replace works in place. An entry "A｜B｜C" is shown as "·
      // A · B · C".
      QString text = QStringLiteral("· ") + d;
      QLabel* l = wrap_line(py_strip(text.replace(QStringLiteral("｜"), QStringLiteral(" · "))));
      l->setStyleSheet(QStringLiteral("font-size:13px;color:%1;padding:3px 0;").arg(t[QStringLiteral("text_gray")]));
      lay->addWidget(l);
    }
  }

  // Business intelligence.
  lay->addSpacing(6);
  lay->addWidget(_section(QStringLiteral("🕵️ 商业情报与推演")));
  const QStringList moves = list("recent_moves");
  if (!moves.isEmpty()) lay->addWidget(_block(QStringLiteral("warn"), QStringLiteral("📈 近期商业动作"), moves));
  if (!blank("bottleneck"))
    lay->addWidget(_block(QStringLiteral("info"), QStringLiteral("🎯 瓶颈与切入点推演"), {val("bottleneck")}, true));
  const QStringList shows = list("past_exhibitions");
  if (!shows.isEmpty()) {
    // Only a leading 海外 tag, in square or in 【】 brackets, sends an entry to the overseas group;
    // one tagged 国内 or not tagged at all counts as domestic. "【海外】A展" is listed overseas as "A展".
    // The test reads `s`, since `shown` has already lost its tag.
    static const QRegularExpression abroad = uregex(QStringLiteral("^\\s*[\\[【]海外[\\]】]"));
    static const QRegularExpression tag = uregex(QStringLiteral("^\\s*[\\[【](国内|海外)[\\]】]\\s*"));
    QStringList home, overseas;
    for (const QString& e : shows) {
      const QString s = py_strip(e);
      QString shown = s;
      shown.remove(tag);
      (abroad.match(s).hasMatch() ? overseas : home).append(shown);
    }
    auto* frame = new QFrame();
    frame->setStyleSheet(QStringLiteral("QFrame{background:%1;border:1px solid %2;border-radius:8px;}")
                             .arg(t[QStringLiteral("hover")], t[QStringLiteral("border")]));
    auto* fl = new QVBoxLayout(frame);
    fl->setContentsMargins(18, 14, 18, 16);
    fl->setSpacing(8);
    QLabel* h = plain_label(QStringLiteral("🏛 历史参展记录"));
    h->setStyleSheet(QStringLiteral("font-size:13px;font-weight:700;color:%1;background:transparent;border:none;")
                         .arg(t[QStringLiteral("text_gray")]));
    fl->addWidget(h);
    for (const auto& [group, entries] : {std::pair{QStringLiteral("国内"), home}, std::pair{QStringLiteral("海外"), overseas}}) {
      if (entries.isEmpty()) continue;
      QLabel* g = plain_label(group);
      g->setStyleSheet(
          QStringLiteral("font-size:12px;font-weight:700;color:%1;background:transparent;border:none;padding-top:2px;")
              .arg(t[QStringLiteral("text_gray")]));
      fl->addWidget(g);
      // The numbering starts again at 1 in each group, as it follows the position within the group
      // and not within the stored list.
      for (int i = 0; i < entries.size(); ++i) {
        // The number is filled in first and the entry last, so a "%1" inside an entry's own text
        // is not taken for a placeholder.
        QLabel* l = wrap_line(QStringLiteral("%1. %2").arg(i + 1).arg(entries[i]));
        l->setStyleSheet(QStringLiteral("font-size:13px;color:%1;background:transparent;border:none;padding-left:8px;")
                             .arg(t[QStringLiteral("text_gray")]));
        fl->addWidget(l);
      }
    }
    lay->addWidget(frame);
  }

  // Competition.
  lay->addSpacing(6);
  lay->addWidget(_section(QStringLiteral("⚔️ 竞争")));
  const QStringList rivals = list("competitors");
  if (!rivals.isEmpty()) {
    lay->addWidget(_label(QStringLiteral("已知竞争对手")));
    lay->addWidget(_chips(rivals, QStringLiteral("risk")));
  }

  // Sources and the update line.
  lay->addSpacing(6);
  lay->addWidget(_section(QStringLiteral("📎 出处")));
  const QStringList urls = list("source_urls");
  if (urls.isEmpty()) lay->addWidget(muted_line(QStringLiteral("没有登记出处链接")));
  for (const QString& u : urls) {
    auto* l = new QLabel();
    l->setWordWrap(true);
    l->setMinimumWidth(1);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setTextFormat(Qt::RichText);
    // With this off, a click arrives as linkActivated and goes through open_web_url. Turned on,
    // the label would open the link itself and that handler would not be called.
    l->setOpenExternalLinks(false);
    l->setStyleSheet(QStringLiteral("font-size:12px;"));
    // The address is shortened before it is escaped, as a cut made afterwards could fall inside an
    // entity such as "&amp;". Both values go into one arg call, which fills the placeholders in a
    // single pass. Two chained calls would find a "%2" in an address containing "%20" and put the
    // link text there.
    l->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(html_escape(u), html_escape(_short_url(u))));
    connect(l, &QLabel::linkActivated, l, [](const QString& link) { open_web_url(QUrl(link)); });
    lay->addWidget(l);
  }
  const QString updated = val("updated_at");
  QLabel* up = plain_label(QStringLiteral("更新：%1").arg(updated.isEmpty() ? QStringLiteral("—") : updated));
  up->setObjectName(QStringLiteral("muted"));
  lay->addWidget(up);

  // The card joins the page only once it is filled. The stretch below it keeps a short card at the
  // top instead of letting it spread over the height.
  detail_lay->addWidget(card);
  detail_lay->addStretch(1);
  // The scroll area outlives the cards, so without this a new company would open at the position
  // where the last one was left.
  scroll->verticalScrollBar()->setValue(0);
}

}  // namespace vm::hub
