#include "ambrell/pkg/formatting/table/table.h"

#include <algorithm>
#include <span>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "platform/value/record.h"

namespace ambrell::formatting::table {
namespace {

using platform::core::Error;
using platform::core::Fail;
using platform::core::Result;
using platform::value::Field;
using platform::value::Kind;
using platform::value::Map;
using platform::value::RecordRef;
using platform::value::RecordType;
using platform::value::Value;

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
  std::vector<std::string> keys;
  bool empty = false;

  bool synthetic() const { return path.path.empty(); }
};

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

bool HasTextMethod(const RecordType* type, std::string_view name) {
  if (!type) return false;
  const RecordType::MethodPath* m = type->FindMethod(name);
  return m && m->method && m->method->arity == 0 && !m->method->variadic;
}

// Columns of one record type, or of a non-record row (type null).
class Finder {
 public:
  explicit Finder(const Settings& s)
      : s_(s), tag_(platform::core::EqualFoldAscii(s.output_format, "csv") ? "csv" : "table") {}

  Result<std::vector<Col>> Find(const RecordType* type, std::string_view type_name,
                                const std::vector<const Field*>& prefix, bool embedded = false) const {
    std::vector<Col> cols;
    if (type) {
      for (const Field& field : type->fields()) {
        std::optional<std::string_view> tag = field.tags.Get(tag_);
        if (!tag && !field.embedded) continue;
        std::vector<std::string_view> parts = Split(tag.value_or(""), ',');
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
        for (size_t i = 1; i < parts.size() && keep; ++i) {
          std::string_view opt = parts[i];
          if (opt == "name") {
            col.flags |= kName;
          } else if (opt == "custom") {
            keep = Contains(s_.custom_columns, col.name);
          } else if (opt == "labels") {
            if (s_.show_labels)
              col.flags |= kLabels;
            else
              keep = false;
          } else if (opt == "flatten") {
            col.flags |= kFlatten;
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
    if (platform::core::EqualFoldAscii(s_.output_format, "name")) cols = NameColumns(std::move(cols), type, prefix);
    if (s_.show_labels) {
      std::stable_partition(cols.begin(), cols.end(), [](const Col& c) { return !(c.flags & kLabels); });
    }
    if (platform::core::EqualFoldAscii(s_.output_format, "custom-columns")) {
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
    if (std::all_of(cols.begin(), cols.end(), [](const Col& c) { return c.flags & kOmitEmpty; }))
      return Fail(platform::core::MakeError<UnexpectedError>("at least one column must not have omitempty set"));
    return cols;
  }

 private:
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
  std::string_view tag_;
};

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
    case Kind::kList: return v.AsList().empty();
    case Kind::kTime: return v.AsTime() == platform::value::TimeValue{};
    case Kind::kRecord: {
      const RecordRef& r = v.AsRecord();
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
    for (const char* method : {"Name", "String"}) {
      if (std::string_view(method) == "String" && !single) break;
      if (item.IsRecord() && HasTextMethod(item.AsRecord().type, method)) {
        auto r = platform::value::CallMethod(item, method, {});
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
    std::sort(pairs.begin(), pairs.end());
    std::string cell;
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i) cell += ' ';
      cell += pairs[i];
    }
    cells.push_back(std::move(cell));
    return;
  }
  if (v.IsNull()) {
    cells.emplace_back();
    return;
  }
  cells.push_back(Text(v));
}

Result<Rows> NewTable(std::vector<Col>& cols, const std::vector<Value>& items, const Settings& s) {
  for (Col& col : cols) {
    if (!(col.flags & (kOmitEmpty | kFlatten)) || col.synthetic()) continue;
    bool non_zero = false;
    for (const Value& item : items) {
      Value v = Extract(item, col);
      if (v.IsMap()) {
        std::vector<const Map::Entry*> sorted = v.AsMap().Sorted();
        for (const Map::Entry* e : sorted)
          if (!Contains(col.keys, e->first)) col.keys.push_back(e->first);
      }
      if (!IsZero(v)) non_zero = true;
    }
    if ((col.flags & kOmitEmpty) && !non_zero) col.empty = true;
  }

  Rows rows;
  rows.reserve(items.size() + 1);
  if (s.header) {
    std::vector<std::string> header;
    for (const Col& col : cols) {
      if ((col.flags & kOmitEmpty) && col.empty) continue;
      // A flattened column heads each of its key cells, omitempty or not,
      // so that the header lines up with the rows.
      if (col.flags & kFlatten) {
        for (const std::string& key : col.keys) header.push_back(s.header(col.name + key));
      } else {
        header.push_back(s.header(col.name));
      }
    }
    rows.push_back(std::move(header));
  }
  const bool single = cols.size() == 1;
  for (const Value& item : items) {
    std::vector<std::string> cells;
    cells.reserve(cols.size());
    for (const Col& col : cols) AppendCells(cells, item, col, single);
    rows.push_back(std::move(cells));
  }
  if (!rows.empty() && rows.front().empty()) return Fail("unsupported format");
  return rows;
}

Value Unwrapped(const Value& item) {
  const RecordType* type = item.IsRecord() ? item.AsRecord().type : nullptr;
  const RecordType::MethodPath* m = type ? type->FindMethod("Unwrap") : nullptr;
  if (m && m->method && m->method->arity == 0 && !m->method->variadic && !m->method->returns_error) {
    auto r = platform::value::CallMethod(item, "Unwrap", {});
    if (r) return *r;
  }
  return item;
}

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

Result<Rows> Build(const Value& v, Settings& s) {
  if (v.IsNull()) return Rows{};
  std::vector<Value> items = Expand(v);
  if (items.empty()) return Rows{};
  const Value& first = items.front();
  const RecordType* type = first.IsRecord() ? first.AsRecord().type : nullptr;
  std::string type_name = type ? type->name() : platform::value::GoTypeName(first);
  auto cols = Finder(s).Find(type, type_name, {});
  if (!cols) return Fail(cols.error());
  return NewTable(*cols, items, s);
}

}  // namespace

Option WithOutputFormat(std::string format) {
  return [format = std::move(format)](Settings& s) { s.output_format = format; };
}
Option WithCustomColumns(std::vector<std::string> columns) {
  return [columns = std::move(columns)](Settings& s) { s.custom_columns = columns; };
}
Option WithShowLabels(bool show) {
  return [show](Settings& s) { s.show_labels = show; };
}
Option WithHeader(std::function<std::string(std::string_view)> transform) {
  return [transform = std::move(transform)](Settings& s) { s.header = transform; };
}

Result<Rows> New(const Value& v, std::initializer_list<Option> options) {
  Settings s;
  for (const Option& o : options)
    if (o) o(s);
  return Build(v, s);
}

Result<Rows> New(const Value& v, const std::vector<Option>& options) {
  Settings s;
  for (const Option& o : options)
    if (o) o(s);
  return Build(v, s);
}

}  // namespace ambrell::formatting::table
