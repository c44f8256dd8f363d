/*
 * Builds rows of text cells by walking record fields and reading the column options in their tags.
 * Columns are found once, from the first item's record type, and later items are read through
 * those same columns. Maker::Add turns an item into text at once, but a column that may vanish or
 * that grows with map keys is settled only in Maker::Finish, which lays out header and rows
 * together. New takes the same path: it expands a value into items, adds each to one Maker and
 * finishes it.
 */
#include "ambrell/pkg/formatting/table/table.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "platform/value/record.h"

namespace ambrell::formatting::table {
namespace {

using platform::core::Error;
using platform::core::Fail;
using platform::core::Result;
using platform::core::Status;
using platform::value::Field;
using platform::value::Kind;
using platform::value::Map;
using platform::value::RecordRef;
using platform::value::RecordType;
using platform::value::Value;

// Bits set from the options of a column tag; one column may carry several, as
// "label_,labels,flatten" does.
enum Flag : unsigned {
  kName = 1u << 0,
  kLabels = 1u << 1,
  kFlatten = 1u << 2,
  kOmitEmpty = 1u << 3,
};

struct Col {
  std::string name;
  // Fields from the row record to the column's field, through embedded
  // records; empty for the synthetic name column.
  RecordType::FieldPath path;
  unsigned flags = 0;
  // Map keys of a flattened column, without duplicates: tag presets first, then keys in the order
  // rows bring them. Their order is the order of the key cells, so keys are only appended.
  std::vector<std::string> keys;
  // Set in Finish for an omitempty column whose value was zero in the rows added; header and rows
  // then both skip it.
  bool empty = false;

  bool synthetic() const { return path.path.empty(); }
};

// Keeps empty pieces, and an empty text gives one empty piece, so callers may read parts[0]
// without a check. For example "-,wide" gives "-" and "wide".
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

bool Contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// True only for a method that can be called with an empty argument list, which is how AppendCells
// calls it. A null type, as a non-record row has, gives false.
bool HasTextMethod(const RecordType* type, std::string_view name) {
  if (!type) return false;
  const RecordType::MethodPath* m = type->FindMethod(name);
  return m && m->method && m->method->arity == 0 && !m->method->variadic;
}

// Columns of one record type, or of a non-record row (type null).
class Finder {
 public:
  // Keeps a reference to the settings, which must outlive the Finder. The tag name is chosen here
  // once, so a field without a csv tag has no column of its own in the CSV format even if it has a
  // table tag.
  explicit Finder(const Settings& s)
      : s_(s), tag_(platform::core::EqualFoldAscii(s.output_format, "csv") ? "csv" : "table") {}

  // Collects the columns of one record type and calls itself for embedded records. The prefix
  // holds the fields walked so far, so each path starts at the row record whatever the depth. The
  // name, label and order steps after the loop run for embedded records too, and an error found
  // there ends the whole search.
  Result<std::vector<Col>> Find(const RecordType* type, std::string_view type_name,
                                const std::vector<const Field*>& prefix, bool embedded = false) const {
    std::vector<Col> cols;
    if (type) {
      for (const Field& field : type->fields()) {
        std::optional<std::string_view> tag = field.tags.Get(tag_);
        // An embedded record needs no tag to be walked; it is then read as if its tag were empty.
        if (!tag && !field.embedded) continue;
        std::vector<std::string_view> parts = Split(tag.value_or(""), ',');
        // A dash drops the field before its options are read, so "-,wide" stays hidden in the wide
        // format too.
        if (parts[0] == "-") continue;
        std::vector<const Field*> path = prefix;
        path.push_back(&field);
        if (field.embedded) {
          if (!EmbeddedPasses(parts)) continue;
          const RecordType* inner = field.record_type();
          // Only a record embedded by value contributes; an embedded
          // reference may be absent, and Go's reflection skips it too.
          if (!inner || field.access->GoType().starts_with("*")) continue;
          auto sub = Find(inner, inner->name(), path, /*embedded=*/true);
          if (!sub) return sub;
          for (Col& c : *sub) cols.push_back(std::move(c));
          continue;
        }
        Col col;
        col.name = std::string(parts[0]);
        col.path.path = std::move(path);
        bool keep = true;
        // The first option that rejects the column ends the loop. In the default format
        // "reason,wide,omitempty" stops at "wide".
        for (size_t i = 1; i < parts.size() && keep; ++i) {
          std::string_view opt = parts[i];
          if (opt == "name") {
            col.flags |= kName;
          } else if (opt == "custom") {
            keep = Contains(s_.custom_columns, col.name);
          } else if (opt == "labels") {
            // Labels depend on show_labels alone; the custom column filter below lets them
            // through.
            if (s_.show_labels)
              col.flags |= kLabels;
            else
              keep = false;
          } else if (opt == "flatten") {
            col.flags |= kFlatten;
            // Presets come from a second tag, "tableKeys" or "csvKeys". The value "memory,
            // cpu,memory" gives the keys memory and cpu: blanks are trimmed and the repeat is
            // dropped.
            std::string key_tag = std::string(tag_) + "Keys";
            if (auto preset = field.tags.Get(key_tag)) {
              for (std::string_view k : Split(*preset, ',')) {
                k = platform::core::TrimBlanks(k);
                if (!k.empty() && !Contains(col.keys, k)) col.keys.emplace_back(k);
              }
            }
          } else if (opt == "omitempty") {
            col.flags |= kOmitEmpty;
          } else {
            // An unknown option is taken as the name of the format the column belongs to. With a
            // custom column list the format no longer matters, since the list itself filters by
            // name below.
            keep = platform::core::EqualFoldAscii(opt, s_.output_format) || !s_.custom_columns.empty();
          }
        }
        if (!keep) continue;
        if (!s_.custom_columns.empty() && !Contains(s_.custom_columns, col.name) && !(col.flags & kLabels)) continue;
        cols.push_back(std::move(col));
      }
    }

    // Chosen columns that an embedded record does not carry leave it out,
    // as "csv=name,cluster" leaves out the impact record of a workload row.
    if (embedded && cols.empty() && !s_.custom_columns.empty()) return cols;
    // Runs after the filters above, so the name is chosen only among columns that this format and
    // these settings kept.
    if (platform::core::EqualFoldAscii(s_.output_format, "name")) cols = NameColumns(std::move(cols), type, prefix);
    // Labels go last and the other columns keep their order. In CSV this puts the label cells
    // after those of an embedded record declared behind them.
    if (s_.show_labels) {
      std::stable_partition(cols.begin(), cols.end(), [](const Col& c) { return !(c.flags & kLabels); });
    }
    if (platform::core::EqualFoldAscii(s_.output_format, "custom-columns")) {
      // A column's rank is its place in the user's list, so declared name, status, note become
      // status, name, note when they were asked for in that order.
      auto rank = [&](const Col& c) -> ptrdiff_t {
        auto it = std::find(s_.custom_columns.begin(), s_.custom_columns.end(), c.name);
        return it == s_.custom_columns.end() ? -1 : it - s_.custom_columns.begin();
      };
      std::stable_sort(cols.begin(), cols.end(), [&](const Col& a, const Col& b) { return rank(a) < rank(b); });
      if (cols.empty() || cols.size() != s_.custom_columns.size())
        return Fail("custom column specification was not valid");
    }
    if (cols.empty())
      return Fail(
          platform::core::MakeError<UnexpectedError>("unable to extract column data for " + std::string(type_name)));
    // If each column could be omitted, a row might end up with no cells at all, so one column has
    // to be certain.
    if (std::all_of(cols.begin(), cols.end(), [](const Col& c) { return c.flags & kOmitEmpty; }))
      return Fail(platform::core::MakeError<UnexpectedError>("at least one column must not have omitempty set"));
    return cols;
  }

 private:
  // Decides whether an embedded record is entered at all. The loop starts at 1 because the first
  // part is the name, which is not used for embedded records. With custom columns the record is
  // entered regardless, and its own columns are filtered by name instead.
  bool EmbeddedPasses(const std::vector<std::string_view>& parts) const {
    if (!s_.custom_columns.empty()) return true;
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string_view opt = parts[i];
      if (opt != "labels" && opt != "flatten" && opt != "omitempty" &&
          !platform::core::EqualFoldAscii(opt, s_.output_format))
        return false;
    }
    return true;
  }

  // Reduces the columns to one name column followed by the label columns. A column with the name
  // option wins; failing that, a Name method on the type leads to the synthetic column; failing
  // that, the first column without flatten, omitempty or labels is used. If nothing fits, the
  // column is synthetic as well.
  std::vector<Col> NameColumns(std::vector<Col> cols, const RecordType* type,
                               const std::vector<const Field*>& prefix) const {
    std::vector<Col> out;
    const Col* name = nullptr;
    for (const Col& c : cols)
      if (c.flags & kName) name = &c;
    if (!name && !HasTextMethod(type, "Name")) {
      for (const Col& c : cols) {
        if (!(c.flags & (kFlatten | kOmitEmpty | kLabels))) {
          name = &c;
          break;
        }
      }
    }
    if (name) {
      // Copied rather than moved, because the pointer leads into cols, which the label loop below
      // still walks.
      out.push_back(*name);
      out.back().flags |= kName;
    } else {
      Col synthetic;
      synthetic.name = "name";
      synthetic.flags = kName;
      out.push_back(std::move(synthetic));
    }
    for (Col& c : cols)
      if (c.flags & kLabels) out.push_back(std::move(c));
    return out;
  }

  const Settings& s_;
  // Views a string literal, so it owns nothing and cannot dangle.
  std::string_view tag_;
};

// Gives null for a row that is no record, which later renders as an empty cell.
Value Extract(const Value& row, const Col& col) {
  if (!row.IsRecord()) return Value();
  return platform::value::GetPath(row.AsRecord(), col.path);
}

// Go's reflect zero: also a time at the zero instant and a record whose
// fields are all zero; a present but empty map is not zero.
bool IsZero(const Value& v, int depth = 0) {
  // Shared records may form cycles; so deep a record is taken as set.
  if (depth > 32) return false;
  switch (v.kind()) {
    case Kind::kMap: return false;
    // A present but empty list counts as zero here, unlike an empty map.
    case Kind::kList: return v.AsList().empty();
    case Kind::kTime: return v.AsTime() == platform::value::TimeValue{};
    case Kind::kRecord: {
      const RecordRef& r = v.AsRecord();
      // The first field that is set decides; the depth grows by one for each nested record so that
      // the limit above can end a cycle.
      for (const Field& f : r.type->fields())
        if (!IsZero(f.Get(r), depth + 1)) return false;
      return true;
    }
    default: return v.IsZero();
  }
}

std::string Text(const Value& v) { return platform::value::GoText(v); }

void AppendCells(std::vector<std::string>& cells, const Value& item, const Col& col, bool single) {
  if ((col.flags & kOmitEmpty) && col.empty) return;
  if (col.synthetic()) {
    // Name is tried first. String is a fallback only when the name is the sole column, so with
    // labels shown an item without Name reads "unknown".
    for (const char* method : {"Name", "String"}) {
      if (std::string_view(method) == "String" && !single) break;
      if (item.IsRecord() && HasTextMethod(item.AsRecord().type, method)) {
        auto r = platform::value::CallMethod(item, method, {});
        // A failing call also gives "unknown" and does not go on to String, so the row still has
        // its cell.
        cells.push_back(r ? Text(*r) : std::string("unknown"));
        return;
      }
    }
    cells.emplace_back("unknown");
    return;
  }
  Value v = Extract(item, col);
  if (col.flags & kFlatten) {
    // An absent map still fills its key cells, so that rows stay aligned
    // with the header.
    if (v.IsMap() || v.IsNull()) {
      const Map& m = v.AsMap();
      for (const std::string& key : col.keys) {
        const Value* entry = m.Find(key);
        cells.push_back(entry ? Text(*entry) : std::string());
      }
      return;
    }
  }
  if ((col.flags & kLabels) && v.IsMap()) {
    std::vector<std::string> pairs;
    pairs.reserve(v.AsMap().size());
    for (const auto& [key, entry] : v.AsMap()) pairs.push_back(key + "=" + Text(entry));
    // Sorting the finished "key=value" texts makes the cell independent of the map's own order, as
    // in "app=web tier=front".
    std::sort(pairs.begin(), pairs.end());
    std::string cell;
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i) cell += ' ';
      cell += pairs[i];
    }
    cells.push_back(std::move(cell));
    return;
  }
  // Null gives an empty cell, while a present zero is printed: an absent number shows nothing and
  // 0 shows "0".
  if (v.IsNull()) {
    cells.emplace_back();
    return;
  }
  cells.push_back(Text(v));
}

// A flattened map's entries as its key cells read them.
using Entries = std::vector<std::pair<std::string, std::string>>;

// A kept row: one text per column, and for each flattened column (in
// column order) its map's entries, or none when the value was no map
// and its text is the column's.
struct Kept {
  std::vector<std::string> cells;
  std::vector<std::optional<Entries>> maps;
};

}  // namespace

// Only an Unwrap without arguments and without an error result is used. If there is none, or the
// call fails, the item itself is returned. One layer is taken off; the result is not unwrapped
// again.
Value Unwrapped(const Value& item) {
  const RecordType* type = item.IsRecord() ? item.AsRecord().type : nullptr;
  const RecordType::MethodPath* m = type ? type->FindMethod("Unwrap") : nullptr;
  if (m && m->method && m->method->arity == 0 && !m->method->variadic && !m->method->returns_error) {
    auto r = platform::value::CallMethod(item, "Unwrap", {});
    if (r) return *r;
  }
  return item;
}

struct Maker::State {
  Settings settings;
  // Turns true only once columns were found. After a failed first Add, the next Add searches again
  // from its own item.
  bool started = false;
  std::vector<Col> cols;
  // Whether some column shows text (omitempty), by column.
  std::vector<bool> non_zero;
  bool final = true;
  // Filled only when the rows are final; otherwise Finish makes the header from the settled
  // columns.
  std::vector<std::string> header;
  std::vector<Kept> kept;
};

// Runs the options in order, so a later one overrides an earlier one for the same setting. Empty
// functions are skipped.
Maker::Maker(const std::vector<Option>& options) : s_(std::make_unique<State>()) {
  for (const Option& o : options)
    if (o) o(s_->settings);
}
// Defaulted here, not in the class, because unique_ptr needs the complete State to destroy it. The
// same holds for the move assignment. A moved-from Maker has no State and may only be destroyed or
// assigned to.
Maker::~Maker() = default;
Maker::Maker(Maker&&) noexcept = default;
Maker& Maker::operator=(Maker&&) noexcept = default;

bool Maker::Final() const { return s_->final; }
std::span<const std::string> Maker::Header() const { return s_->header; }
std::span<const std::string> Maker::Last() const {
  if (s_->kept.empty()) return {};
  return s_->kept.back().cells;
}
// Destroys the cells that Last refers to, so they must be used before this call. A later Finish
// still puts the header row first when a transform is set.
void Maker::Drop() { s_->kept.clear(); }

Status Maker::Add(const Value& item) {
  State& s = *s_;
  if (!s.started) {
    const RecordType* type = item.IsRecord() ? item.AsRecord().type : nullptr;
    std::string type_name = type ? type->name() : platform::value::GoTypeName(item);
    auto cols = Finder(s.settings).Find(type, type_name, {});
    if (!cols) return cols.error();
    // The paths point to fields of the first item's record type, so that type must outlive the
    // Maker. Later items should be records of the same type.
    s.cols = std::move(*cols);
    s.started = true;
    s.non_zero.assign(s.cols.size(), false);
    for (const Col& col : s.cols) {
      // One such column is enough to hold back the rows: omitempty may remove its cell, and
      // flatten may add cells when a later row brings a new key.
      if (!col.synthetic() && (col.flags & (kOmitEmpty | kFlatten))) s.final = false;
    }
    if (s.final && s.settings.header) {
      for (const Col& col : s.cols) s.header.push_back(s.settings.header(col.name));
    }
  }
  const bool single = s.cols.size() == 1;
  Kept& row = s.kept.emplace_back();
  row.cells.reserve(s.cols.size());
  if (s.final) {
    for (const Col& col : s.cols) AppendCells(row.cells, item, col, single);
    return {};
  }
  for (size_t c = 0; c < s.cols.size(); ++c) {
    Col& col = s.cols[c];
    if (col.synthetic() || !(col.flags & (kOmitEmpty | kFlatten))) {
      AppendCells(row.cells, item, col, single);
      continue;
    }
    Value v = Extract(item, col);
    if (v.IsMap()) {
      std::vector<const Map::Entry*> sorted = v.AsMap().Sorted();
      // Only keys new to the column are appended. If one row brings app and tier and a later one
      // zone, the earlier row gets a blank zone cell in Finish.
      for (const Map::Entry* e : sorted)
        if (!Contains(col.keys, e->first)) col.keys.push_back(e->first);
    }
    // Set by the first non-zero value and not cleared by later rows. A present empty map counts as
    // set.
    if (!IsZero(v)) s.non_zero[c] = true;
    if ((col.flags & kFlatten) && (v.IsMap() || v.IsNull())) {
      Entries entries;
      // The values become text now, so the item can go, but their cells must wait until the keys
      // of the later rows are known.
      for (const auto& [key, entry] : v.AsMap()) entries.emplace_back(key, Text(entry));
      // An empty placeholder keeps cells[c] in step with column c, which Finish relies on.
      row.cells.emplace_back();
      row.maps.emplace_back(std::move(entries));
      continue;
    }
    // An empty optional marks a flattened column whose value was no map. It must be added all the
    // same, since Finish takes one entry of maps for each flattened column.
    if (col.flags & kFlatten) row.maps.emplace_back();
    AppendCells(row.cells, item, col, single);
  }
  return {};
}

// Settles the omitempty columns first, then builds the header and the rows by the same rules so
// that their cells line up. The kept rows are moved out and cleared.
Result<Rows> Maker::Finish() {
  State& s = *s_;
  // Without an item no columns are known, so there is no header row either, even with a transform.
  if (!s.started) return Rows{};
  for (size_t c = 0; c < s.cols.size(); ++c) {
    Col& col = s.cols[c];
    if ((col.flags & kOmitEmpty) && !col.synthetic() && !s.non_zero[c]) col.empty = true;
  }
  Rows rows;
  rows.reserve(s.kept.size() + 1);
  if (s.settings.header) {
    std::vector<std::string> header;
    for (const Col& col : s.cols) {
      if ((col.flags & kOmitEmpty) && col.empty) continue;
      // A flattened column heads each of its key cells, omitempty or not,
      // so that the header lines up with the rows.
      if (col.flags & kFlatten) {
        // The transform sees name and key joined: "req_" and "memory" reach it as "req_memory".
        for (const std::string& key : col.keys) header.push_back(s.settings.header(col.name + key));
      } else {
        header.push_back(s.settings.header(col.name));
      }
    }
    rows.push_back(std::move(header));
  }
  for (Kept& row : s.kept) {
    if (s.final) {
      rows.push_back(std::move(row.cells));
      continue;
    }
    std::vector<std::string> cells;
    cells.reserve(s.cols.size());
    size_t flat = 0;
    for (size_t c = 0; c < s.cols.size(); ++c) {
      const Col& col = s.cols[c];
      const bool flattened = (col.flags & kFlatten) && !col.synthetic();
      // The counter must advance before the omitted column is skipped; otherwise the next
      // flattened column would read this one's map.
      std::optional<Entries>* entries = flattened ? &row.maps[flat++] : nullptr;
      if ((col.flags & kOmitEmpty) && col.empty) continue;
      if (entries && *entries) {
        for (const std::string& key : col.keys) {
          auto it =
              std::find_if((*entries)->begin(), (*entries)->end(), [&key](const auto& e) { return e.first == key; });
          // Moving the text out is fine because a key occurs once in col.keys, so no entry is read
          // twice.
          cells.push_back(it == (*entries)->end() ? std::string() : std::move(it->second));
        }
        continue;
      }
      cells.push_back(std::move(row.cells[c]));
    }
    rows.push_back(std::move(cells));
  }
  s.kept.clear();
  // An empty first row means the columns gave no cell, as when the only column is a flattened map
  // without any key. With a header, that first row is the header.
  if (!rows.empty() && rows.front().empty()) return Fail("unsupported format");
  return rows;
}

namespace {

// Yields the values that become rows. Only a record's Items list is spread out; a bare list, or a
// record without such a list, is one row and is not unwrapped.
std::vector<Value> Expand(const Value& v) {
  if (v.IsRecord()) {
    const RecordRef& r = v.AsRecord();
    if (const RecordType::FieldPath* p = r.type->FindField("Items")) {
      Value items = platform::value::GetPath(r, *p);
      // An absent list is a list of no items, as a nil slice is.
      if (items.IsNull()) return {};
      if (items.IsList()) {
        std::vector<Value> out;
        out.reserve(items.AsList().size());
        for (const Value& item : items.AsList()) out.push_back(Unwrapped(item));
        return out;
      }
    }
  }
  return {v};
}

Result<Rows> Build(const Value& v, const std::vector<Option>& options) {
  // Null is no row at all, not a row of blank cells.
  if (v.IsNull()) return Rows{};
  std::vector<Value> items = Expand(v);
  Maker maker(options);
  for (const Value& item : items) {
    if (Status err = maker.Add(item)) return Fail(err);
  }
  return maker.Finish();
}

}  // namespace

// Each option owns a copy of its argument and copies it into the settings, so the same option can
// serve several Makers.
Option WithOutputFormat(std::string format) {
  return [format = std::move(format)](Settings& s) { s.output_format = format; };
}
Option WithCustomColumns(std::vector<std::string> columns) {
  return [columns = std::move(columns)](Settings& s) { s.custom_columns = columns; };
}
Option WithShowLabels(bool show) {
  return [show](Settings& s) { s.show_labels = show; };
}
// An empty transform counts as absent, so no header row is made.
Option WithHeader(std::function<std::string(std::string_view)> transform) {
  return [transform = std::move(transform)](Settings& s) { s.header = transform; };
}

Result<Rows> New(const Value& v, std::initializer_list<Option> options) {
  return Build(v, std::vector<Option>(options));
}

Result<Rows> New(const Value& v, const std::vector<Option>& options) { return Build(v, options); }

}  // namespace ambrell::formatting::table
