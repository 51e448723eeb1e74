#pragma once
// The window's looks: the window-wide style sheet, the five button presets, the painted
// icons of the top bar, the logo files by theme, the logo as Base64 and the first window
// size. Every colour is a role of the current theme, read when a sheet is built.
#include <QPixmap>
#include <QSize>
#include <QString>
#include <optional>
#include <utility>

class QPushButton;

namespace vm {

QString _build_stylesheet();

// The preset sheets; each is two rules, QPushButton and QPushButton:hover.
QString tool_btn_sheet(bool active);
QString pill_small_sheet(bool active);
QString ghost_btn_sheet(bool active);
QString icon_only_sheet();
QString send_btn_sheet();

// Set a preset's sheet on one button, replacing its own sheet.
void _set_tool_btn_style(QPushButton* btn, bool active = false);
void _set_pill_small_style(QPushButton* btn, bool active = false);
void _set_ghost_btn_style(QPushButton* btn, bool active = false);
void _set_icon_only_style(QPushButton* btn);
void set_send_btn_style(QPushButton* btn_send);

// A thin vertical scroll bar's rules, each selector behind `prefix` (e.g. "QTreeWidget ").
QString thin_scrollbar_rules(const QString& prefix);


// The full and the small logo of a theme, relative to the shipped files; any other theme
// gets the classic blue pair.
std::pair<QString, QString> logo_files_for_theme(const QString& theme);

// The small logo file in standard Base64 without line breaks; "" for a missing or empty
// file, "" and the line "[logo读取失败] ..." for one that cannot be read.
QString _load_logo_b64(const QString& path);

// The first size of the window for the primary screen's available area (none: no screen).
QSize window_size_for(std::optional<QSize> available);

// The 24 x 24 gear of the settings button, in `pen_color`.
QPixmap paint_gear_pixmap(const QString& pen_color);
// The 22 x 22 fold icon: a frame, with the side bar's divider while the column shows.
QPixmap paint_fold_pixmap(bool left_visible, const QString& pen_color);

}  // namespace vm
