/*
 * Turns text templates into finished Qt style sheets, applies them to buttons, and paints or
 * locates the pictures of the window. A sheet function picks its template, the shared filler swaps
 * each named placeholder for the theme's colour, and a setter hands the resulting string to the
 * button. No button or sheet is remembered here, so a sheet already set keeps its old colours
 * until its setter is called again after a theme switch. The icons and the window size depend on
 * their arguments alone.
 */
#include "window/window_style.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QtMath>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"

namespace vm {

namespace {
// Fills %{role} with the current theme's colour of that role.
QString themed(QString sheet) {
  const Theme& t = T();
  // A sheet may use only the roles listed here. Any other placeholder stays in the text as a
  // literal %{...}, which is no colour to Qt, so a new role in a template needs an entry here as
  // well.
  static const char* const roles[] = {"bg_main", "bg_left",      "bg_chat",      "border",    "hover",
                                      "text_main", "text_gray",  "text_light",   "primary",   "primary_dark",
                                      "primary_light", "danger_border"};
  for (const char* r : roles) {
    // The closing brace is part of the search key, so "%{primary}" cannot match inside
    // "%{primary_dark}" and the order of the list does not matter.
    const QString key = QStringLiteral("%{") + QLatin1String(r) + QLatin1Char('}');
    if (sheet.contains(key)) sheet.replace(key, t[QLatin1String(r)]);
  }
  return sheet;
}
}  // namespace

QString _build_stylesheet() {
  // These rules select by widget type and reach the children of whatever carries the sheet; a
  // sheet set on a single widget wins over them. The tooltip colours are fixed values and do not
  // follow the theme.
  return themed(QStringLiteral(
      "QToolTip { background-color: #1A1D2E; color: white; border-radius: 6px; padding: 6px 10px; "
      "font-size: 12px; font-family: \"PingFang SC\", \"Microsoft YaHei\"; }\n"
      "QMenu { background-color: %{bg_main}; border: 1px solid %{border}; border-radius: 8px; padding: 6px; "
      "font-family: \"Microsoft YaHei\", \"PingFang SC\", sans-serif; font-size: 13px; }\n"
      "QMenu::item { padding: 6px 24px 6px 12px; border-radius: 4px; color: %{text_main}; }\n"
      "QMenu::item:selected { background-color: %{primary_light}; color: %{primary_dark}; }\n"
      "QMenu::separator { height: 1px; background: %{border}; margin: 4px 8px; }\n"
      "QComboBox QAbstractItemView { background-color: %{bg_main}; border: 1px solid %{border}; "
      "border-radius: 8px; padding: 6px; outline: none; selection-background-color: %{primary_light}; "
      "selection-color: %{primary_dark}; font-size: 13px; }\n"
      "QMainWindow { background-color: %{bg_main}; }\n"
      "QWidget { font-family: \"Microsoft YaHei\", \"PingFang SC\", sans-serif; }\n"
      "QLabel { color: %{text_main}; font-size: 13px; }\n"
      "QLineEdit { border: 1px solid %{border}; border-radius: 20px; padding: 10px 16px; font-size: 14px; "
      "background-color: %{bg_main}; color: %{text_main}; }\n"
      "QLineEdit:focus { border: 1px solid %{primary}; }\n"
      "QPushButton { background-color: %{primary}; color: white; border: none; border-radius: 16px; "
      "padding: 6px 14px; font-size: 13px; font-weight: 500; }\n"
      "QPushButton:hover { background-color: %{primary_dark}; }\n"
      "QDialog { background-color: %{bg_main}; }\n"
      "QComboBox { border: 1px solid %{border}; border-radius: 6px; padding: 6px 10px; font-size: 13px; "
      "background-color: %{bg_main}; color: %{text_main}; }\n"
      "QPlainTextEdit { border: 1px solid %{border}; border-radius: 6px; padding: 6px 10px; font-size: 12px; "
      "background-color: %{bg_main}; color: %{text_main}; }\n"));
}

// Both states have a 1 px border, in the active one of the same colour as the fill, so switching
// between them does not change the button's size.
QString tool_btn_sheet(bool active) {
  return themed(active ? QStringLiteral(
                             "QPushButton { background-color: %{primary}; color: white; border: 1px solid %{primary}; "
                             "border-radius: 16px; font-size: 13px; padding: 6px 12px; }\n"
                             "QPushButton:hover { background-color: %{primary_dark}; }")
                       : QStringLiteral(
                             "QPushButton { background-color: transparent; color: %{text_gray}; border: 1px solid "
                             "%{border}; border-radius: 16px; font-size: 13px; padding: 6px 12px; }\n"
                             "QPushButton:hover { background-color: %{bg_left}; color: %{text_main}; }"));
}

// The vertical padding is 0, so the height has to come from the button's own size rather than from
// this sheet.
QString pill_small_sheet(bool active) {
  return themed(active ? QStringLiteral(
                             "QPushButton { background-color: %{primary}; color: white; border: 1px solid %{primary}; "
                             "border-radius: 15px; font-size: 12px; padding: 0px 10px; }\n"
                             "QPushButton:hover { background-color: %{primary_dark}; }")
                       : QStringLiteral(
                             "QPushButton { background-color: transparent; color: %{text_gray}; border: 1px solid "
                             "%{border}; border-radius: 15px; font-size: 12px; padding: 0px 10px; }\n"
                             "QPushButton:hover { background-color: %{bg_left}; color: %{text_main}; }"));
}

// The active hover rule repeats the normal background, so pointing at an active button changes
// nothing; only the inactive state reacts.
QString ghost_btn_sheet(bool active) {
  return themed(active ? QStringLiteral(
                             "QPushButton { background-color: %{primary_light}; color: %{primary}; border: none; "
                             "border-radius: 14px; font-size: 12px; font-weight: 500; padding: 0px 12px; }\n"
                             "QPushButton:hover { background-color: %{primary_light}; }")
                       : QStringLiteral(
                             "QPushButton { background-color: transparent; color: %{text_gray}; border: 1px solid "
                             "%{border}; border-radius: 14px; font-size: 12px; padding: 0px 12px; }\n"
                             "QPushButton:hover { background-color: %{hover}; color: %{text_main}; }"));
}

// The hover colour reaches the button's text only. A pixmap icon keeps the colour it was painted
// with.
QString icon_only_sheet() {
  return themed(QStringLiteral(
      "QPushButton { background-color: transparent; color: %{text_gray}; border: none; font-size: 16px; "
      "padding: 0px; }\n"
      "QPushButton:hover { color: %{text_main}; }"));
}

QString send_btn_sheet() {
  return themed(QStringLiteral(
      "QPushButton { background-color: %{primary}; color: white; border: none; border-radius: 15px; "
      "font-size: 16px; font-weight: bold; padding: 0px; }\n"
      "QPushButton:hover { background-color: %{primary_dark}; }"));
}

// The setters of this group use the button unchecked, so it must exist; only the send button's
// setter accepts null and then does nothing.
void _set_tool_btn_style(QPushButton* btn, bool active) { btn->setStyleSheet(tool_btn_sheet(active)); }
void _set_pill_small_style(QPushButton* btn, bool active) { btn->setStyleSheet(pill_small_sheet(active)); }
void _set_ghost_btn_style(QPushButton* btn, bool active) { btn->setStyleSheet(ghost_btn_sheet(active)); }
void _set_icon_only_style(QPushButton* btn) { btn->setStyleSheet(icon_only_sheet()); }
void set_send_btn_style(QPushButton* btn_send) {
  if (btn_send) btn_send->setStyleSheet(send_btn_sheet());
}

QString thin_scrollbar_rules(const QString& prefix) {
  const Theme& t = T();
  // The prefix is repeated after each comma because a comma starts a new selector; without it the
  // second half would match scroll bars outside the intended widget. The prefix must bring its own
  // trailing space: "QTreeWidget " gives "QTreeWidget QScrollBar:vertical".
  return QStringLiteral(
             "%1QScrollBar:vertical { background: transparent; width: 6px; margin: 0px; border: none; }\n"
             "%1QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 20px; }\n"
             "%1QScrollBar::handle:vertical:hover { background: %3; }\n"
             "%1QScrollBar::add-line:vertical, %1QScrollBar::sub-line:vertical { height: 0px; background: none; "
             "border: none; }\n"
             "%1QScrollBar::add-page:vertical, %1QScrollBar::sub-page:vertical { background: transparent; }\n")
      .arg(prefix, t["border"], t["text_light"]);
}

std::pair<QString, QString> logo_files_for_theme(const QString& theme) {
  static const QStringList known = {QStringLiteral("classic_blue"), QStringLiteral("dark"),
                                    QStringLiteral("forest_green")};
  // The name goes into a file path, so only listed names pass: "dark" gives assets/logo_dark.png
  // and assets/logo_small_dark.png, while an unlisted "ocean" gives the classic_blue files. A
  // theme with its own logo needs an entry above and both pictures.
  const QString key = known.contains(theme) ? theme : QStringLiteral("classic_blue");
  return {QStringLiteral("assets/logo_%1.png").arg(key), QStringLiteral("assets/logo_small_%1.png").arg(key)};
}

QString _load_logo_b64(const QString& path) {
  try {
    const QFileInfo fi(path);
    // A logo that is not there is an ordinary case and returns before anything is logged.
    if (path.isEmpty() || !fi.exists()) return {};
    QFile f(path);
    // A folder passes the existence test above, so it is caught here before any attempt to open
    // it, and gets its own wording in the message.
    if (!fi.isFile() || !f.open(QIODevice::ReadOnly))
      throw std::runtime_error((QStringLiteral("无法读取 ") + path + QStringLiteral("：") +
                                (fi.isFile() ? f.errorString() : QStringLiteral("不是文件")))
                                   .toStdString());
    const QByteArray bytes = f.readAll();
    // readAll reports no failure itself and may return only part of the file; without this check a
    // cut-off picture would be encoded as if complete.
    if (f.error() != QFileDevice::NoError) throw std::runtime_error(f.errorString().toStdString());
    return QString::fromLatin1(bytes.toBase64());
  } catch (const std::exception& e) {
    // Both throws above end here, so a caller sees an unreadable file as an empty string and needs
    // no handler.
    log_line(QStringLiteral("[logo读取失败] ") + error_text(e));
  }
  return {};
}

QSize window_size_for(std::optional<QSize> available) {
  if (!available) return {1200, 800};
  // Takes 85 % of the screen within fixed limits. 1920 x 1080 gives 1632 x 918, cut to 1400 x 900;
  // 1366 x 728 gives 1161 x 618, raised to 1161 x 700.
  const int w = qBound(1000, static_cast<int>(available->width() * 0.85), 1400);
  const int h = qBound(700, static_cast<int>(available->height() * 0.85), 900);
  return {w, h};
}

QPixmap paint_gear_pixmap(const QString& pen_color) {
  QPixmap pm(24, 24);
  // A new pixmap's content is undefined, so it is cleared to transparent before painting.
  pm.fill(QColor(0, 0, 0, 0));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen{QColor(pen_color)};
  pen.setWidthF(1.8);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(7, 7, 10, 10);
  p.drawEllipse(5, 5, 14, 14);
  for (int i = 0; i < 6; ++i) {
    // Subtracting 90 degrees puts the first tooth at the top, since y grows downwards: i = 0 runs
    // from (12, 5) to (12, 1.5). The teeth start on the outer ring's radius of 7, and the round
    // cap ends at 10.5 + 0.9 = 11.4, inside the 12 px half width.
    const double a = qDegreesToRadians(60.0 * i - 90.0);
    p.drawLine(QPointF(12 + 7.0 * std::cos(a), 12 + 7.0 * std::sin(a)),
               QPointF(12 + 10.5 * std::cos(a), 12 + 10.5 * std::sin(a)));
  }
  // Ended by hand because the painter would otherwise still be active on the pixmap while the
  // return value is made.
  p.end();
  return pm;
}

QPixmap paint_fold_pixmap(bool left_visible, const QString& pen_color) {
  QPixmap pm(22, 22);
  pm.fill(QColor(0, 0, 0, 0));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen{QColor(pen_color)};
  pen.setWidthF(1.9);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(2, 3, 18, 16), 3, 3);
  // The divider spans the frame from its top edge at y = 3 to its bottom edge at 3 + 16 = 19, so
  // both ends meet the outline.
  if (left_visible) p.drawLine(QPointF(8, 3), QPointF(8, 19));
  p.end();
  return pm;
}

}  // namespace vm
