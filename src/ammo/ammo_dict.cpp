#include "ammo/ammo_dict.h"

#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ammo/ammo_json.h"
#include "core/stop_registry.h"
#include "db/db_pool.h"

namespace vm {

namespace {

// A column as UTF-8 text; a value of another type as its text form, a null as empty.
std::string col(const DbRowView& r, int i) {
  const QByteArrayView b = r.utf8(i);
  if (b.data()) return std::string(b.data(), std::size_t(b.size()));
  return r.text(i).toStdString();
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A list of whole numbers as the writer stores customer ids ("[12, 40]"), read without the
// parser, with the parser's number kinds; none for any other text, which the parser reads.
std::optional<ojson> whole_number_list(QByteArrayView b) {
  const qsizetype n = b.size();
  if (n < 2 || b[0] != '[' || b[n - 1] != ']') return std::nullopt;
  ojson out = ojson::array();
  qsizetype i = 1;
  auto skip = [&] {
    while (i < n - 1 && json_space(b[i])) ++i;
  };
  skip();
  if (i == n - 1) return out;
  while (true) {
    const bool negative = b[i] == '-';
    if (negative) ++i;
    const qsizetype start = i;
    std::uint64_t v = 0;
    while (i < n - 1 && b[i] >= '0' && b[i] <= '9' && i - start < 18) v = v * 10 + std::uint64_t(b[i++] - '0');
    const qsizetype digits = i - start;
    if (digits == 0 || (digits > 1 && b[start] == '0') || (negative && v == 0)) return std::nullopt;
    if (negative)
      out.push_back(-std::int64_t(v));
    else
      out.push_back(v);
    skip();
    if (i == n - 1) return out;
    if (b[i] != ',') return std::nullopt;
    ++i;
    skip();
  }
}

// A stored JSON list; anything else (empty, null, broken, another shape) is the empty list.
ojson json_list(QByteArrayView b) {
  if (b.isEmpty() || b == "[]") return ojson::array();
  if (auto ids = whole_number_list(b)) return std::move(*ids);
  auto v = parse_ammo_json(b.data(), std::size_t(b.size()));
  return v && v->is_array() ? std::move(*v) : ojson::array();
}

bool nonzero(const DbRowView& r, int i) {
  if (const auto n = r.integer(i)) return *n != 0;
  const QVariant v = r.value(i);
  if (v.isNull()) return false;
  if (v.typeId() == QMetaType::QString) return !v.toString().isEmpty();
  return v.toDouble() != 0.0;
}

// The objects of an entry are made once every row is counted, with room for all their
// members: an ordered object's members have const names, so growing one would copy every
// member whole.
struct Entry {
  std::string name;
  ojson sources;
  ojson blocks;
  ojson directory;  // null until a source has one
  std::unordered_map<std::string, std::size_t> source_at;  // source id -> position in `sources`
  std::size_t source_rows = 0, block_rows = 0;
};

// How a column's value is kept between the read and the build.
enum class Cell {
  Text,  // UTF-8 text; another type as its text form, a null as empty
  List,  // the stored text of a JSON list; a value of another type as empty
  Flag,  // "1" for a non-zero value, else empty
};

// Rows of one statement as read on the caller's connection, each cell's bytes kept in one
// buffer, so that the objects can be built on another thread once the statement has
// moved on. Column 0 of every statement is the exhibition id; a row keeps its entry.
struct Rows {
  std::vector<std::size_t> entry;
  std::string bytes;
  std::vector<std::uint32_t> end;  // each cell's end in `bytes`, row by row
  int width = 0;                   // cells per row

  std::size_t size() const { return entry.size(); }
  QByteArrayView cell(std::size_t row, int i) const {
    const std::size_t at = row * std::size_t(width) + std::size_t(i);
    const std::uint32_t from = at ? end[at - 1] : 0;
    return QByteArrayView(bytes.data() + from, qsizetype(end[at] - from));
  }
  std::string text(std::size_t row, int i) const {
    const QByteArrayView b = cell(row, i);
    return std::string(b.data(), std::size_t(b.size()));
  }
  void add(const DbRowView& r, int i, Cell kind) {
    switch (kind) {
      case Cell::Text: {
        const QByteArrayView b = r.utf8(i);
        if (b.data())
          bytes.append(b.data(), std::size_t(b.size()));
        else
          bytes += r.text(i).toStdString();
        break;
      }
      case Cell::List: {
        const QByteArrayView b = r.utf8(i);
        bytes.append(b.data() ? b.data() : "", std::size_t(b.size()));
        break;
      }
      case Cell::Flag:
        if (nonzero(r, i)) bytes += '1';
        break;
    }
    end.push_back(std::uint32_t(bytes.size()));
  }
};

// The exhibitions, read first: every later row is matched against them.
struct Shows {
  std::vector<Entry> entries;
  std::unordered_map<qint64, std::size_t> entry_of;  // exhibition id -> position in `entries`
};

struct BuiltSource {
  std::size_t entry;
  std::string id;
  ojson source;
  std::optional<ojson> directory;
};

constexpr std::size_t NO_SOURCE = std::size_t(-1);

struct BuiltBlock {
  std::size_t entry;
  std::size_t source;  // position in the entry's sources, or NO_SOURCE
  std::string id;
  ojson listed;  // the id as the source's list holds it
  ojson block;
};

// Source cells: id, title, path, industry, uploaded_at, buckets_json, mode.
std::vector<BuiltSource> build_sources(const Shows& shows, const Rows& rows) {
  std::vector<BuiltSource> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Entry& e = shows.entries[rows.entry[i]];
    std::string id = rows.text(i, 0);
    ojson s = object_with_room(8);
    append_member(s, "id", id);
    append_member(s, "title", rows.text(i, 1));
    append_member(s, "path", rows.text(i, 2));
    append_member(s, "uploaded_at", rows.text(i, 4));
    append_member(s, "blocks", ojson::array());
    append_member(s, "exhibition", e.name);
    append_member(s, "industry", rows.text(i, 3));
    append_member(s, "mode", rows.text(i, 6));
    const QByteArrayView buckets = rows.cell(i, 5);
    out.push_back({rows.entry[i], std::move(id), std::move(s),
                   buckets.isEmpty() ? std::nullopt : parse_ammo_json(buckets.data(), std::size_t(buckets.size()))});
  }
  return out;
}

// Block cells: id, source_id, industry, dimension, content, product_line, quote,
// need_check, used_by_json, reactions_json, directory_ref, created_at.
std::vector<BuiltBlock> build_blocks(const Shows& shows, const Rows& rows) {
  std::vector<BuiltBlock> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Entry& e = shows.entries[rows.entry[i]];
    std::string id = rows.text(i, 0);
    std::string source_id = rows.text(i, 1);
    const auto src = e.source_at.find(source_id);
    ojson b = object_with_room(13);
    append_member(b, "id", id);
    append_member(b, "source_id", std::move(source_id));
    append_member(b, "content", rows.text(i, 4));
    append_member(b, "dimension", rows.text(i, 3));
    append_member(b, "exhibition", e.name);
    append_member(b, "industry", rows.text(i, 2));
    append_member(b, "product_line", rows.text(i, 5));
    append_member(b, "quote", rows.text(i, 6));
    append_member(b, "need_check", !rows.cell(i, 7).isEmpty());
    append_member(b, "used_by", json_list(rows.cell(i, 8)));
    append_member(b, "reactions", json_list(rows.cell(i, 9)));
    append_member(b, "created_at", rows.text(i, 11));
    std::string ref = rows.text(i, 10);
    if (!ref.empty()) append_member(b, "directory_ref", std::move(ref));
    const bool listed = src != e.source_at.end();
    out.push_back({rows.entry[i], listed ? src->second : NO_SOURCE, id, listed ? ojson(id) : ojson(), std::move(b)});
  }
  return out;
}

// Rows are built in batches of this many on the builder threads while the statement goes on.
constexpr std::size_t BATCH_ROWS = 128;
constexpr int BUILDERS = 3;

QThreadPool& builders() {
  static QThreadPool* pool = [] {
    static QThreadPool p;
    p.setMaxThreadCount(BUILDERS);
    return &p;
  }();
  return *pool;
}

// The built batches of one statement, in row order, each built on a builder thread, or on
// the caller's when it gets to a batch no builder has started; a statement of one batch
// only is built on the caller's. Every batch is waited for before this goes away, since
// the builders read the shows.
template <typename Built>
class Batches {
 public:
  using Build = std::vector<Built> (*)(const Shows&, const Rows&);
  Batches(const Shows& shows, Build build) : shows_(shows), build_(build) {}
  ~Batches() {
    for (auto& f : running_) f.waitForFinished();
  }
  void hand_off(Rows&& rows) {
    // The builders only make rows in memory for a caller that waits for them; the close
    // waits for them too, as long as a statement has any.
    if (!hold_)
      hold_.emplace(QStringLiteral("AmmoDictBuilders"), nullptr,
                    [](QDeadlineTimer deadline) { return builders().waitForDone(remaining_ms(deadline)); });
    auto job = std::make_shared<Job>();
    job->rows = std::move(rows);
    jobs_.push_back(job);
    running_.push_back(QtConcurrent::run(&builders(), [job, &shows = shows_, build = build_] { job->run(shows, build); }));
  }
  // The rows left at the end of the statement: built here when they are all there is, else
  // handed off too, so that the caller puts the earlier batches in place meanwhile.
  void finish(Rows&& last) {
    if (jobs_.empty())
      last_ = build_(shows_, last);
    else if (last.size())
      hand_off(std::move(last));
  }
  // Every built row in order; rethrows a builder's failure.
  template <typename F>
  void each(F&& f) {
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      // A batch no builder has started yet is built here rather than waited for; while a
      // builder has it, the later batches none has started are.
      if (!jobs_[i]->run(shows_, build_)) {
        for (std::size_t j = i + 1; j < jobs_.size() && !running_[i].isFinished(); ++j) jobs_[j]->run(shows_, build_);
        running_[i].waitForFinished();
      }
      if (jobs_[i]->error) std::rethrow_exception(jobs_[i]->error);
      for (Built& b : jobs_[i]->built) f(b);
      jobs_[i].reset();
    }
    for (Built& b : last_) f(b);
  }

 private:
  struct Job {
    Rows rows;
    std::vector<Built> built;
    std::exception_ptr error;
    std::atomic_bool taken{false};
    // Builds the batch unless another thread took it first; whether this one did.
    bool run(const Shows& shows, Build build) {
      if (taken.exchange(true)) return false;
      try {
        built = build(shows, rows);
      } catch (...) {
        error = std::current_exception();
      }
      rows = Rows();
      return true;
    }
  };
  const Shows& shows_;
  Build build_;
  std::vector<std::shared_ptr<Job>> jobs_;
  std::vector<QFuture<void>> running_;
  std::vector<Built> last_;
  std::optional<StoppableHold> hold_;
};

// Reads one statement's rows of stored exhibitions into batches; `kinds` are the cells
// after the exhibition id; `seen` sees each kept row first, on the caller's thread.
template <typename Built, typename Seen>
void read_rows(DbConnection& conn, const QString& sql, Shows& shows, std::initializer_list<Cell> kinds, Batches<Built>& out,
               Seen&& seen) {
  const int width = int(kinds.size());
  auto fresh = [width](std::size_t bytes) {
    Rows rows;
    rows.width = width;
    rows.entry.reserve(BATCH_ROWS);
    rows.end.reserve(BATCH_ROWS * std::size_t(width));
    rows.bytes.reserve(bytes);
    return rows;
  };
  Rows rows = fresh(0);
  conn.cursor().execute_each(sql, {}, [&](const DbRowView& r) {
    const auto ex = r.integer(0);
    const auto at = ex ? shows.entry_of.find(*ex) : shows.entry_of.end();
    if (at == shows.entry_of.end()) return;
    rows.entry.push_back(at->second);
    int i = 1;
    for (const Cell k : kinds) rows.add(r, i++, k);
    seen(shows.entries[at->second], rows, rows.size() - 1);
    if (rows.size() == BATCH_ROWS) {
      const std::size_t bytes = rows.bytes.size();
      out.hand_off(std::move(rows));
      rows = fresh(bytes + bytes / 8);
    }
  });
  out.finish(std::move(rows));
}

}  // namespace

bool _is_written_mode(QByteArrayView mode) {
  const char c = mode.isEmpty() ? '\0' : mode[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

ojson to_dict(DbConnection& conn, bool* every_source_has_mode) {
  bool every_mode = true;
  Shows shows;
  conn.cursor().execute_each(QStringLiteral("SELECT id, name FROM vm_exhibition ORDER BY id"), {}, [&](const DbRowView& r) {
    shows.entry_of.emplace(r.integer(0).value_or(0), shows.entries.size());
    shows.entries.emplace_back();
    shows.entries.back().name = col(r, 1);
  });

  // The sources' positions are known as they are read: the block rows are matched to them.
  Batches<BuiltSource> sources(shows, build_sources);
  read_rows(conn,
            QStringLiteral("SELECT exhibition_id, id, title, path, industry, uploaded_at, buckets_json, mode "
                           "FROM vm_source ORDER BY rowid"),
            shows, {Cell::Text, Cell::Text, Cell::Text, Cell::Text, Cell::Text, Cell::Text, Cell::Text}, sources,
            [&every_mode](Entry& e, const Rows& rows, std::size_t row) {
              e.source_at.emplace(rows.text(row, 0), e.source_rows++);
              if (!_is_written_mode(rows.cell(row, 6))) every_mode = false;
            });
  Batches<BuiltBlock> blocks(shows, build_blocks);
  read_rows(conn,
            QStringLiteral("SELECT exhibition_id, id, source_id, industry, dimension, content, product_line, quote, need_check, "
                           "used_by_json, reactions_json, directory_ref, created_at FROM vm_block ORDER BY rowid"),
            shows,
            {Cell::Text, Cell::Text, Cell::Text, Cell::Text, Cell::Text, Cell::Text, Cell::Text, Cell::Flag, Cell::List,
             Cell::List, Cell::Text, Cell::Text},
            blocks, [](Entry& e, const Rows&, std::size_t) { ++e.block_rows; });

  for (Entry& e : shows.entries) {
    e.sources = object_with_room(e.source_rows);
    e.blocks = object_with_room(e.block_rows);
  }
  sources.each([&](BuiltSource& s) {
    Entry& e = shows.entries[s.entry];
    if (s.directory) {
      if (e.directory.is_null()) e.directory = ojson::object();
      append_member(e.directory, s.id, std::move(*s.directory));
    }
    append_member(e.sources, std::move(s.id), std::move(s.source));
  });
  constexpr std::size_t SOURCE_BLOCKS = 4;  // the position of "blocks" in a source
  blocks.each([&](BuiltBlock& b) {
    Entry& e = shows.entries[b.entry];
    if (b.source != NO_SOURCE) member_value(member_value(e.sources, b.source), SOURCE_BLOCKS).push_back(std::move(b.listed));
    append_member(e.blocks, std::move(b.id), std::move(b.block));
  });

  ojson exhibitions = object_with_room(shows.entries.size());
  for (Entry& e : shows.entries) {
    ojson entry = object_with_room(3);
    append_member(entry, "sources", std::move(e.sources));
    append_member(entry, "blocks", std::move(e.blocks));
    if (!e.directory.is_null()) append_member(entry, "directory_index", std::move(e.directory));
    append_member(exhibitions, std::move(e.name), std::move(entry));
  }
  ojson lib = ojson::object();
  append_member(lib, "exhibitions", std::move(exhibitions));
  if (every_source_has_mode) *every_source_has_mode = every_mode;
  return lib;
}

}  // namespace vm
