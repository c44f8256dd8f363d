/*
 * Turns the service's experiments and trials into printable rows, sorts lists of them, and parses
 * label selectors. A row is filled with flat text columns first and then takes over the record
 * they came from; the DescribeRecord tables decide which of the two each output format shows.
 * Sorting asks each row's Lookup for the column, so a column can be sorted on only if Lookup knows
 * it. The completion walk here shares the API's lister with the commands but drops its errors.
 */
#include "benchvale-sdk/pkg/command/rows.h"

#include <algorithm>
#include <numeric>

#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"
#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/core/format_float.h"
#include "platform/core/strings.h"
#include "platform/unicode/collator.h"

namespace benchvale_sdk::command {

namespace core = platform::core;
namespace value = platform::value;

// The columns are copied out before the item is moved into the row; moving first would leave them
// empty.
ExperimentRow NewExperimentRow(v1alpha1::ExperimentItem item) {
  ExperimentRow row;
  row.name = item.experiment.name;
  row.display_name = item.experiment.display_name;
  row.observations = item.experiment.observations;
  row.labels = item.experiment.labels;
  row.item = std::move(item);
  return row;
}

TrialRow NewTrialRow(v1alpha1::TrialItem trial) {
  TrialRow row;
  if (trial.experiment && !trial.experiment->name.empty()) {
    // The number is padded to at least three digits and never cut: 7 in "web" gives "web/007" and
    // 1234 gives "web/1234". Without a named experiment the row is just "007".
    row.name = core::Sprintf("%s/%03d", trial.experiment->name, trial.number);
  } else {
    row.name = core::Sprintf("%03d", trial.number);
  }
  // The experiment column shows the display name, while the row's name above is built from the
  // experiment's own name.
  if (trial.experiment) row.experiment = trial.experiment->display_name;
  row.number = trial.number;
  row.status = platform::unicode::Title(trial.status);
  for (const v1alpha1::Assignment& a : trial.assignments) row.assignments[a.parameter_name] = a.value.ToString();
  // Format 'f' with precision -1 writes the fewest digits that read back as the same double, with
  // no exponent: 0.5 stays "0.5" and 1e21 becomes a 1 and 21 zeros. A metric listed twice keeps
  // its last value.
  for (const v1alpha1::Value& v : trial.values) row.values[v.metric_name] = core::FormatFloat(v.value, 'f', -1, 64);
  row.failure_reason = trial.failure_reason;
  row.failure_message = trial.failure_message;
  row.labels = trial.labels;
  row.item = std::move(trial);
  return row;
}

// Lets a column be named as a table heading shows it: "Failure Reason" becomes "failure_reason".
// Only the space character is replaced.
std::string SortByKey(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c == ' ') c = '_';
  }
  return core::ToLowerAscii(out);
}

// The sortable columns are just these two. Another key, even one for a printed column such as the
// labels, gives nullopt, which SortRows reports as an unknown key.
std::optional<RowValue> ExperimentRow::Lookup(std::string_view key) const {
  const std::string k = SortByKey(key);
  if (k == "name") return RowValue(name);
  if (k == "observations") return RowValue(observations);
  return std::nullopt;
}

// The number is not a key of its own; sorting by name orders the trials of one experiment by
// number, since the name ends in it.
std::optional<RowValue> TrialRow::Lookup(std::string_view key) const {
  const std::string k = SortByKey(key);
  if (k == "name") return RowValue(name);
  if (k == "status") return RowValue(status);
  if (k == "failure_reason") return RowValue(failure_reason);
  return std::nullopt;
}

namespace {

// Sorts the rows by their collation keys, computed once per row.
template <class R>
core::Status SortRows(std::vector<R>& rows, std::string_view key) {
  if (key.empty()) return {};
  platform::unicode::Collator collator;
  std::string buffer;
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const R& row : rows) {
    std::optional<RowValue> v = row.Lookup(key);
    // The key is checked against rows, so an unknown key on an empty list passes. The return comes
    // before a row has moved, leaving the list as it was.
    if (!v) return core::New(core::Sprintf("unknown sort-by key: %q", key));
    const std::string* text = std::get_if<std::string>(&*v);
    // Integers are collated as their digits. The collator compares runs of digits by value, so 9
    // comes before 10, and "exp-2" before "exp-10".
    keys.push_back(text ? collator.Key(*text, buffer) : collator.Key(std::to_string(std::get<int64_t>(*v)), buffer));
  }
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  // Indices are sorted instead of rows so that keys[i] keeps belonging to rows[i]. The sort is not
  // stable: rows with equal keys may come out in either order.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<R> sorted;
  sorted.reserve(rows.size());
  // Each index occurs once in the order, so no row is read after it has been moved from.
  for (size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
  return {};
}

bool Alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Keys may hold a slash, as in "app.kubernetes.io/name"; values may not.
bool LabelKeyChar(char c) { return Alnum(c) || c == '-' || c == '_' || c == '.' || c == '/'; }
bool LabelValueChar(char c) { return Alnum(c) || c == '-' || c == '_' || c == '.'; }

}  // namespace

core::Status ExperimentOutput::SortBy(std::string_view key) { return SortRows(items, key); }
core::Status TrialOutput::SortBy(std::string_view key) { return SortRows(items, key); }

// Cuts the text at commas and each item at its first "=", trimming around both halves: "a=1, b =
// 2" gives a→1 and b→2. No map and a map with entries are kept apart so that callers can leave the
// label filter out of the query.
core::Result<std::optional<std::map<std::string, std::string>>> ParseLabelSelector(std::string_view text) {
  if (text.empty()) return std::optional<std::map<std::string, std::string>>();
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view item =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    size_t eq = item.find('=');
    std::string_view key = core::TrimAsciiSpace(item.substr(0, eq));
    // Without "=" the whole item is the key and the value is empty. The test is needed because
    // npos + 1 wraps to 0, which would make the value the whole item too.
    std::string_view val =
        eq == std::string_view::npos ? std::string_view() : core::TrimAsciiSpace(item.substr(eq + 1));
    // Only key=value pairs are understood: set-based terms and negations
    // would be cut into pairs that select something else.
    if (!std::all_of(key.begin(), key.end(), LabelKeyChar) || !std::all_of(val.begin(), val.end(), LabelValueChar)) {
      return core::Fail(core::Sprintf("unable to parse the selector %q: only key=value pairs are understood, not %q",
                                      text, core::TrimAsciiSpace(item)));
    }
    // A key given twice keeps its last value: "a=1,a=2" asks for a=2.
    out[std::string(key)] = std::string(val);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::optional<std::map<std::string, std::string>>(std::move(out));
}

void CompletionLister::ForAllExperiments(const std::function<void(v1alpha1::ExperimentItem&)>& visit) const {
  v1alpha1::Lister lister{v1alpha1::NewAPI(client, endpoint_override), 0};
  // A failed listing only shortens the candidates.
  (void)lister.ForEachExperiment(ctx, {}, [&visit](v1alpha1::ExperimentItem& item) -> core::Status {
    visit(item);
    return {};
  });
}

// The pointer only selects the overload and is not read. The type is built on the first call and
// shared afterwards. The flat columns are marked json:"-" and the item is inlined, so JSON shows
// the service's record without the columns repeated beside it.
const value::RecordType& DescribeRecord(const ExperimentRow*) {
  static const value::RecordType type =
      value::RecordBuilder<ExperimentRow>("command.ExperimentRow")
          .Field("Name", &ExperimentRow::name, R"(table:"name" csv:"name" json:"-")")
          .Field("DisplayName", &ExperimentRow::display_name, R"(table:"Name,custom" json:"-")")
          .Field("Observations", &ExperimentRow::observations,
                 R"(table:"observations,wide" csv:"observations" json:"-")")
          .Field("Labels", &ExperimentRow::labels, R"(table:"labels,labels" csv:"label_,labels,flatten" json:"-")")
          .Embed(&ExperimentRow::item, R"(table:"-" csv:"-" json:",inline")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const TrialRow*) {
  static const value::RecordType type =
      value::RecordBuilder<TrialRow>("command.TrialRow")
          .Field("Experiment", &TrialRow::experiment, R"(table:"experiment,custom" csv:"experiment" json:"-")")
          .Field("Name", &TrialRow::name, R"(table:"name" json:"-")")
          .Field("Number", &TrialRow::number, R"(table:"number,custom" csv:"number" json:"-")")
          .Field("Status", &TrialRow::status, R"(table:"status" csv:"status" json:"-")")
          .Field("Assignments", &TrialRow::assignments, R"(csv:"parameter_,flatten" json:"-")")
          .Field("Values", &TrialRow::values, R"(csv:"metric_,flatten" json:"-")")
          .Field("FailureReason", &TrialRow::failure_reason,
                 R"(table:"failure_reason,wide" csv:"failure_reason" json:"-")")
          .Field("FailureMessage", &TrialRow::failure_message,
                 R"(table:"failure_message,wide" csv:"failure_message" json:"-")")
          .Field("Labels", &TrialRow::labels, R"(table:"labels,labels" csv:"label_,labels,flatten" json:"-")")
          .Embed(&TrialRow::item, R"(table:"-" csv:"-" json:",inline")")
          .Build();
  return type;
}

// Only the items are described, so the "records" switch does not appear in the output.
const value::RecordType& DescribeRecord(const ExperimentOutput*) {
  static const value::RecordType type = value::RecordBuilder<ExperimentOutput>("command.ExperimentOutput")
                                            .Field("Items", &ExperimentOutput::items, R"(json:"items")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const TrialOutput*) {
  static const value::RecordType type = value::RecordBuilder<TrialOutput>("command.TrialOutput")
                                            .Field("Items", &TrialOutput::items, R"(json:"items")")
                                            .Build();
  return type;
}

}  // namespace benchvale_sdk::command
