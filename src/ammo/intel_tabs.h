#pragma once
// The material window's two intel tabs without their widgets: the rows of "每日情报"
// (the working show's recent unstarred intel) and of "我的收藏" (every starred item),
// the look of one row, and the star of an item.
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace vm {

// The most rows the daily tab lists.
inline constexpr int DAILY_INTEL_TAB_LIMIT = 50;

struct IntelTabRow {
  qint64 id = 0;
  QString content;  // a stored NULL reads as ""
  QString tags;     // a stored NULL reads as ""
  QString intel_date;
};

// The working show's intel of the last eight days (Beijing today and the seven days
// before), unstarred, of the show's industry key when it has one, of this edition or of
// none; newest first. Read errors reach the caller.
std::vector<IntelTabRow> daily_intel_rows();
// Every starred item, newest first, without a limit.
std::vector<IntelTabRow> fav_intel_rows();

// What a row shows: "MM-DD" (or "--"), the dimension tag and its theme colour key, and
// the statement without its leading tag and filler word, cut to 22 characters.
struct IntelRowLook {
  QString date;
  QString tag;
  QString colour_key;
  QString statement;
  bool operator==(const IntelRowLook&) const = default;
};
IntelRowLook intel_row_look(const QString& content, const QString& tags, const QString& intel_date);

// The stored star of an item; 0 when the row no longer exists. Read errors reach the caller.
int intel_star_flag(qint64 id);

enum class StarFlip { Starred, Unstarred, Gone, Failed };
// Flips the stored star under the write lock, read again under it. A failed write is
// rolled back and logged; a row that is gone is left alone.
StarFlip toggle_intel_star(qint64 id);

}  // namespace vm
