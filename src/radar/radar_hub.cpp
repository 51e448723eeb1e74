/*
 * Reads the latest radar runs and shows them under three command buttons. The query and the dialog
 * don't call each other: the opener fetches the runs first and hands them to the constructor,
 * which copies them into labels and keeps no list. A click stores its command and then accepts the
 * dialog, so the opener reads the choice once the dialog has closed. Colours are written into
 * style strings during construction, so a dialog already open keeps the ones it was built with.
 */
#include "radar/radar_hub.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text.h"
#include "core/themes.h"

namespace vm {
namespace {

QString colour(const char* key) { return T()[QString::fromLatin1(key)]; }

// Plain text is forced because a QLabel otherwise guesses the format, and a show or industry name
// from the database that looks like HTML would be rendered as markup. The label has no parent, so
// the caller must put it in a widget's layout, which then owns it.
QLabel* plain_label(const QString& text, const QString& style) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(style);
  return l;
}

}  // namespace

QList<RadarHubRun> radar_hub_recent_runs(DbConnection& conn, const QString& since) {
  QList<RadarHubRun> out;
  // Dates are compared and sorted as text, which follows the calendar while each is zero-padded:
  // "2025-01-09" comes before "2025-01-10", but "2025-1-9" would come after both. The limit counts
  // groups, not rows.
  conn.cursor().execute_each(
      QStringLiteral("SELECT intel_date, target_exhibition, industry, COUNT(*) FROM daily_intel WHERE intel_date >= ? "
                     "GROUP BY intel_date, target_exhibition, industry ORDER BY intel_date DESC, MAX(id) DESC LIMIT 6"),
      {since}, [&](const DbRowView& r) { out.append({r.text(0), r.text(1), r.text(2), r.integer(3).value_or(0)}); });
  return out;
}

QString radar_hub_run_line(const RadarHubRun& run) {
  // The cuts touch the displayed line alone and leave no mark; the run keeps its full names.
  return run.intel_date + QStringLiteral("  ") + cp_left(run.exhibition, 14) + QStringLiteral(" · ") +
         cp_left(run.industry, 9) + QStringLiteral(" · ") + QString::number(run.count) + QStringLiteral(" 条");
}

// The button's own text stays empty, since it can't wrap or mix two font styles; two labels inside
// carry the words. Plain-text labels ignore mouse presses, so a click on the words still reaches
// the button. The caller's layout takes ownership.
QPushButton* RadarHubDialog::_create_card(const QString& icon, const QString& title_text, const QString& desc_text,
                                          const QString& hover_color) {
  auto* btn = new QPushButton();
  btn->setCursor(Qt::PointingHandCursor);
  btn->setFixedHeight(70);
  btn->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; border-radius: 10px; "
                                    "text-align: left; padding-left: 16px; } "
                                    "QPushButton:hover { border: 1px solid %3; background-color: %4; }")
                         .arg(colour("bg_left"), colour("border"), hover_color, colour("hover")));
  auto* layout = new QVBoxLayout(btn);
  layout->setContentsMargins(16, 10, 16, 10);
  layout->setSpacing(4);
  // The transparent background lets the card's hover colour show behind the words.
  layout->addWidget(plain_label(icon + QStringLiteral("  ") + title_text,
                                QStringLiteral("font-size:14px; font-weight:bold; color:") + colour("text_main") +
                                    QStringLiteral("; background: transparent; border: none;")));
  QLabel* desc = plain_label(desc_text, QStringLiteral("font-size:12px; color:") + colour("text_light") +
                                            QStringLiteral("; background: transparent; border: none;"));
  desc->setWordWrap(true);
  layout->addWidget(desc);
  return btn;
}

RadarHubDialog::RadarHubDialog(const QList<RadarHubRun>& runs, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("⚡️ 雷达中枢"));
  setFixedSize(460, 500);
  setStyleSheet(QStringLiteral("QDialog { background-color: ") + colour("bg_main") +
                QStringLiteral("; border-radius: 12px; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  layout->addWidget(plain_label(QStringLiteral("请选择您的指令："), QStringLiteral("font-size:15px; font-weight:bold; color:") +
                                                                    colour("text_main") +
                                                                    QStringLiteral("; margin-bottom: 4px;")));
  scan_card = _create_card(QStringLiteral("📡"), QStringLiteral("自动深度扫描全网"),
                           QStringLiteral("调用 AI 算力扫描当前展会与行业的最新动态（将消耗少量 API）"), colour("primary"));
  parse_card = _create_card(QStringLiteral("📥"), QStringLiteral("粘贴公众号/长文解析"),
                            QStringLiteral("复制竞对动态、政策长文，AI 为您提取核心动作并生成弹药"), colour("warn_border"));
  recommend_card = _create_card(QStringLiteral("⭐"), QStringLiteral("推荐关注的情报源"),
                                QStringLiteral("获取当前行业最值得关注的竞品品牌、行业协会与官方政策公众号"),
                                colour("success_border"));
  layout->addWidget(scan_card);
  layout->addWidget(parse_card);
  layout->addWidget(recommend_card);
  // With no runs the heading is left out too, so it can't stand over an empty list.
  if (!runs.isEmpty()) {
    layout->addWidget(plain_label(QStringLiteral("最近 3 天跑过的"), QStringLiteral("font-size:12px; color:") +
                                                                  colour("text_light") + QStringLiteral("; margin-top:6px;")));
    for (const RadarHubRun& run : runs)
      layout->addWidget(plain_label(radar_hub_run_line(run), QStringLiteral("font-size:11px; color:") + colour("text_main") +
                                                                 QStringLiteral("; background: transparent;")));
  }
  // The fixed height leaves room below the list, not between the heading and the cards.
  layout->addStretch();
  // Each closure copies its command, because `c` is gone once `pick` returns. The command is set
  // before accept(), which may wake code that reads it at once.
  const auto pick = [this](Command c) {
    return [this, c] {
      command_ = c;
      accept();
    };
  };
  connect(scan_card, &QPushButton::clicked, this, pick(Command::Scan));
  connect(parse_card, &QPushButton::clicked, this, pick(Command::Parse));
  connect(recommend_card, &QPushButton::clicked, this, pick(Command::Recommend));
}

}  // namespace vm
