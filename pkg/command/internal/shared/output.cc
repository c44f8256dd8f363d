/*
 * Exposes tagged record fields as named columns and uses them to sort or filter a list in place.
 * FieldName alone decides what a column is called, and Lookup compares against it for Get, Has and
 * KeyForField. SortBy collects a key for every row before it moves one, then reorders through
 * Swap. FilterBy compares column text and removes rows through Del.
 */
#include "pkg/command/internal/shared/output.h"

#include <algorithm>
#include <numeric>

#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/kube/fields.h"
#include "platform/value/format.h"

namespace veltrane::command::internal::shared {

namespace core = platform::core;
namespace value = platform::value;

// Only the text before the first comma names the column: "impact_(cpu/memory),wide" loses ",wide",
// then its unit, and becomes "impact". "obs_heap_%" stays whole because "%" is not wrapped in
// parentheses.
std::string TableRow::FieldName(const value::Field& field) {
  std::string_view name = field.tags.Get("table").value_or("");
  name = name.substr(0, name.find(','));
  if (name.empty() || name == "labels") return "-";
  // A unit in parentheses after the last "_" is not part of the name.
  const size_t last = name.rfind('_');
  if (last != std::string_view::npos) {
    std::string_view unit = name.substr(last + 1);
    if (unit.size() >= 2 && unit.front() == '(' && unit.back() == ')') return std::string(name.substr(0, last));
  }
  return std::string(name);
}

std::vector<std::string> TableRow::FieldNames(const value::Value& row) {
  std::vector<std::string> names;
  if (!row.IsRecord()) return names;
  for (const value::Field& field : row.AsRecord().type->fields()) {
    std::string name = FieldName(field);
    if (name != "-") names.push_back(std::move(name));
  }
  return names;
}

const value::Field* TableRow::Lookup(std::string_view column) const {
  if (!value_.IsRecord()) return nullptr;
  for (const value::Field& field : value_.AsRecord().type->fields()) {
    if (FieldName(field) == column) return &field;
  }
  return nullptr;
}

std::string TableRow::Get(std::string_view column) const {
  const value::Field* field = Lookup(column);
  if (!field) return {};
  const value::Value v = field->Get(value_.AsRecord());
  return value::SprintValues(std::span<const value::Value>(&v, 1));
}

bool TableRow::Has(std::string_view column) const { return Lookup(column) != nullptr; }

core::Result<std::optional<std::string>> TableRow::KeyForField(Collator& collator, std::string& buffer,
                                                               std::string_view column) const {
  const value::Field* field = Lookup(column);
  if (!field) return std::optional<std::string>();
  const value::Value v = field->Get(value_.AsRecord());
  // An absent time gives a value that is not a time, so the declared type of the field has to
  // decide that case.
  const std::string go_type = field->access->GoType();
  std::string text;
  if (v.IsInt() && (v.num_type() == value::NumType::kInt64 || v.num_type() == value::NumType::kInt)) {
    text = std::to_string(v.AsInt());
  } else if (v.IsNumberText() || v.IsString()) {
    text = std::string(v.AsString());
  } else if (go_type == "*time.Time") {
    // Later times get smaller keys. An absent time sorts as empty text.
    if (v.IsTime()) text = std::to_string(-value::ToCoreTime(v.AsTime()).Unix());
  } else {
    return core::Fail(
        core::Sprintf("unknown sort type %s on %s for %s", value::GoTypeName(v), value::GoTypeName(value_), column));
  }
  return std::optional<std::string>(collator.Key(text, buffer));
}

core::Status SortBy(Output& out, std::string_view column) {
  if (column.empty()) return {};
  std::string name(column);
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  name = core::ToLowerAscii(name);

  Collator collator;
  std::string buffer;
  const size_t n = out.Len();
  std::vector<std::string> keys;
  keys.reserve(n);
  // All keys are built first, so an unknown column or a type that does not sort returns before a
  // row has moved. With no rows the loop is skipped and any column name succeeds.
  for (size_t i = 0; i < n; ++i) {
    auto key = out.Item(i)->KeyForField(collator, buffer, name);
    if (!key) return key.error();
    if (!*key) return core::New(core::Sprintf("unknown sort-by key: %q", name));
    keys.push_back(**std::move(key));
  }

  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  // Bring each row to its place with the list's own Swap: at[p] is the
  // original index of the row now at p, pos[i] where original row i is.
  std::vector<size_t> at(n), pos(n);
  std::iota(at.begin(), at.end(), 0);
  std::iota(pos.begin(), pos.end(), 0);
  // For impacts 100, 9, 20 the order is 1, 2, 0. Step 0 swaps places 0 and 1, giving 9, 100, 20;
  // step 1 finds row 2 at place 2 and swaps it into place 1; step 2 finds row 0 already home.
  // Earlier swaps may have moved a row, hence the lookup in pos.
  for (size_t i = 0; i < n; ++i) {
    const size_t p = pos[order[i]];
    if (p == i) continue;
    out.Swap(i, p);
    std::swap(at[i], at[p]);
    pos[at[i]] = i;
    pos[at[p]] = p;
  }
  return {};
}

core::Status FilterBy(Output& out, std::string_view selector) {
  auto parsed = platform::kube::ParseFieldSelector(selector);
  if (!parsed) return parsed.error();
  if (parsed->Empty()) return {};
  // Deleting moves the next row into place i, so the index advances only when a row is kept.
  for (size_t i = 0; i < out.Len();) {
    const std::unique_ptr<Row> row = out.Item(i);
    bool keep = true;
    for (const platform::kube::FieldTerm& term : parsed->terms()) {
      // For a plain term a mismatch gives false == false and drops the row; for a negated one a
      // match gives true == true and drops it.
      if ((row->Get(term.field) == term.value) == term.negated) {
        keep = false;
        break;
      }
    }
    if (keep)
      ++i;
    else
      out.Del(i);
  }
  return {};
}

}  // namespace veltrane::command::internal::shared
