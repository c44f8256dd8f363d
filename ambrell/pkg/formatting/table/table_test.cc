/*
 * Checks the table builder from the outside, through New, by comparing whole rows or error
 * messages with literal expectations. Small record types each describe their fields and tags for
 * the builder, and each one is shaped to reach certain column rules. Most of the format cases
 * share one list, Sample, whose values are picked so that omitted columns, flattened keys and
 * hidden fields show in the result. The last part uses a record with one field for each kind of
 * value to pin down the text forms.
 */
#include "ambrell/pkg/formatting/table/table.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/value/record.h"

namespace ambrell::formatting::table {
namespace {

using platform::value::RecordBuilder;
using platform::value::RecordType;
using platform::value::Value;

// Columns only the CSV output has; the table leaves the record out.
struct Owner {
  std::string team;
  std::string contact;
};
// The description is a function-local static, built on the first call and then shared by
// reference. Contact is omitempty and empty in each Sample row, so its CSV column is expected to
// vanish while team stays.
const RecordType& DescribeRecord(const Owner*) {
  static const RecordType type = RecordBuilder<Owner>("table.Owner")
                                     .Field("Team", &Owner::team, R"(csv:"team")")
                                     .Field("Contact", &Owner::contact, R"(csv:"contact,omitempty")")
                                     .Build();
  return type;
}

// The row type for most cases; its tags cover format options, labels, custom columns, a hidden
// field and an embedded record.
struct Row {
  std::string name;
  std::string status;
  std::string reason;
  int64_t replicas = 0;
  std::map<std::string, std::string> labels;
  // Tagged with a dash in both formats, so its value must not turn up in any expected row, not
  // even in the wide one.
  std::string token;
  // Has the custom option and no csv tag, so it shows only when a column list names it outside the
  // CSV format.
  std::string note;
  Owner owner;
};
// Status and replicas carry no options and so appear in both table and CSV. Labels are joined into
// one cell by the table tag but flattened by the csv tag, and they are declared before the owner
// so that moving them to the end can be seen.
const RecordType& DescribeRecord(const Row*) {
  static const RecordType type =
      RecordBuilder<Row>("table.Row")
          .Field("Name", &Row::name, R"(table:"name,name" csv:"name,name")")
          .Field("Status", &Row::status, R"(table:"status" csv:"status")")
          .Field("Reason", &Row::reason, R"(table:"reason,wide,omitempty" csv:"reason,omitempty")")
          .Field("Replicas", &Row::replicas, R"(table:"replicas" csv:"replicas")")
          .Field("Labels", &Row::labels, R"(table:"labels,labels" csv:"label_,labels,flatten")")
          .Field("Token", &Row::token, R"(table:"-,wide" csv:"-")")
          .Field("Note", &Row::note, R"(table:"note,custom")")
          .Embed(&Row::owner, R"(table:"-" csv:",flatten")")
          .Build();
  return type;
}

struct RowList {
  std::vector<Row> items;
};
const RecordType& DescribeRecord(const RowList*) {
  static const RecordType type = RecordBuilder<RowList>("table.RowList").Field("Items", &RowList::items).Build();
  return type;
}

// Only db has a reason, so clearing it empties the whole column. The first two items share the
// keys app and tier while cache alone has zone, which tests both the key order and the blank
// cells. The third team is empty but must still give a cell, since team is not omitempty.
RowList Sample() {
  return RowList{{
      {"web", "Ready", "", 3, {{"app", "web"}, {"tier", "front"}}, "s3cret", "n1", {"core", ""}},
      {"db", "Failed", "OOMKilled", 1, {{"tier", "db"}, {"app", "db"}}, "", "", {"data", ""}},
      {"cache", "Ready", "", 0, {{"zone", "b"}}, "", "", {"", ""}},
  }};
}

// Changes only ASCII letters, so the underscore in a name such as "req_memory" passes through.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The message is read only if the check fails, when there is an error to read. Empty rows are
// returned then, so the remaining cases still run.
Rows MustBuild(const Value& v, const std::vector<Option>& options) {
  auto rows = New(v, options);
  EXPECT_TRUE(rows) << rows.error().Message();
  return rows ? *rows : Rows{};
}

TEST(TableTest, FormatsPickTheirColumns) {
  RowList list = Sample();
  struct Case {
    std::string name;
    std::vector<Option> options;
    Rows want;
  };
  // In the CSV case contact is dropped as empty, and label_ moves behind team and opens into app,
  // tier and zone. Only the custom-columns format sorts by the user's list; CSV uses such a list
  // as a filter and keeps the declared order, so asking for team, status, name gives name, status,
  // team.
  std::vector<Case> cases = {
      {"table",
       {WithOutputFormat(""), WithHeader(Upper)},
       {{"NAME", "STATUS", "REPLICAS"}, {"web", "Ready", "3"}, {"db", "Failed", "1"}, {"cache", "Ready", "0"}}},
      {"wide keeps declared places",
       {WithOutputFormat("wide"), WithHeader(Upper)},
       {{"NAME", "STATUS", "REASON", "REPLICAS"},
        {"web", "Ready", "", "3"},
        {"db", "Failed", "OOMKilled", "1"},
        {"cache", "Ready", "", "0"}}},
      {"format names compare without case",
       {WithOutputFormat("WIDE")},
       {{"web", "Ready", "", "3"}, {"db", "Failed", "OOMKilled", "1"}, {"cache", "Ready", "", "0"}}},
      {"name", {WithOutputFormat("name")}, {{"web"}, {"db"}, {"cache"}}},
      {"table with labels",
       {WithOutputFormat(""), WithShowLabels(true), WithHeader(Upper)},
       {{"NAME", "STATUS", "REPLICAS", "LABELS"},
        {"web", "Ready", "3", "app=web tier=front"},
        {"db", "Failed", "1", "app=db tier=db"},
        {"cache", "Ready", "0", "zone=b"}}},
      {"name with labels",
       {WithOutputFormat("name"), WithShowLabels(true)},
       {{"web", "app=web tier=front"}, {"db", "app=db tier=db"}, {"cache", "zone=b"}}},
      {"csv flattens labels at the end, keys in order of first appearance",
       {WithOutputFormat("csv"), WithShowLabels(true), WithHeader([](std::string_view s) { return std::string(s); })},
       {{"name", "status", "reason", "replicas", "team", "label_app", "label_tier", "label_zone"},
        {"web", "Ready", "", "3", "core", "web", "front", ""},
        {"db", "Failed", "OOMKilled", "1", "data", "db", "db", ""},
        {"cache", "Ready", "", "0", "", "", "", "b"}}},
      {"custom columns in the order named",
       {WithOutputFormat("custom-columns"), WithCustomColumns({"status", "name", "note"}), WithHeader(Upper)},
       {{"STATUS", "NAME", "NOTE"}, {"Ready", "web", "n1"}, {"Failed", "db", ""}, {"Ready", "cache", ""}}},
      // The embedded record must supply a named column of its own.
      {"csv with a list keeps declaration order",
       {WithOutputFormat("csv"), WithCustomColumns({"team", "status", "name"})},
       {{"web", "Ready", "core"}, {"db", "Failed", "data"}, {"cache", "Ready", ""}}},
      // An embedded record that carries none of the chosen columns adds none.
      {"csv with a list the embedded record has no column of",
       {WithOutputFormat("csv"), WithCustomColumns({"status", "name"})},
       {{"web", "Ready"}, {"db", "Failed"}, {"cache", "Ready"}}},
  };
  for (const Case& c : cases) {
    // The case name is printed on failure, since all cases share this one line.
    EXPECT_EQ(MustBuild(platform::value::Ref(list), c.options), c.want) << c.name;
  }
}

// With db's reason cleared no row has one, so the column must leave both the header and the cells.
TEST(TableTest, EmptyOmitEmptyColumnLeavesHeaderAndRows) {
  RowList list = Sample();
  list.items[1].reason.clear();
  Rows rows = MustBuild(platform::value::Ref(list), {WithOutputFormat("wide"), WithHeader(Upper)});
  // One header row and three items; db is therefore at index 2.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"NAME", "STATUS", "REPLICAS"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"db", "Failed", "1"}));
}

// Two different ways to no rows: an empty Items list finishes a Maker that was given no item,
// while a null value returns before a Maker is made. Neither gives a header, although a transform
// is set.
TEST(TableTest, NoItemsOrNoValueGiveNoRows) {
  RowList empty;
  EXPECT_TRUE(MustBuild(platform::value::Ref(empty), {WithHeader(Upper)}).empty());
  EXPECT_TRUE(MustBuild(Value(), {WithHeader(Upper)}).empty());
}

struct Usage {
  // Optional, so that an absent map, which reads as null, can be told from a present one.
  std::optional<std::map<std::string, int>> requests;
};
// The preset list has a blank and a repeated key on purpose; it must come out as memory, cpu.
const RecordType& DescribeRecord(const Usage*) {
  static const RecordType type =
      RecordBuilder<Usage>("table.Usage")
          .Field("Requests", &Usage::requests, R"(table:"req_,flatten" tableKeys:"memory, cpu,memory")")
          .Build();
  return type;
}

// The first record brings cpu and gpu. Since cpu is already a preset, only gpu is appended, giving
// memory, cpu, gpu, and memory stays blank because the map lacks it. The second call builds its
// columns anew, so gpu from the first does not carry over.
TEST(TableTest, FlattenPresetKeysComeFirstAndHeaderTransformSeesEachKey) {
  Usage a{std::map<std::string, int>{{"gpu", 1}, {"cpu", 2}}};
  Usage b{};  // an absent map still fills its preset cells
  Rows rows = MustBuild(platform::value::Own(a), {WithHeader(Upper)});
  EXPECT_EQ(rows, (Rows{{"REQ_MEMORY", "REQ_CPU", "REQ_GPU"}, {"", "2", "1"}}));
  rows = MustBuild(platform::value::Own(b), {WithHeader(Upper)});
  EXPECT_EQ(rows, (Rows{{"REQ_MEMORY", "REQ_CPU"}, {"", ""}}));
}

// The name option sits on a time field here, so the name format must print a time's text and not
// look for a string.
struct Event {
  platform::value::TimeValue timestamp;
  std::string message;
};
const RecordType& DescribeRecord(const Event*) {
  static const RecordType type = RecordBuilder<Event>("table.Event")
                                     .Field("Timestamp", &Event::timestamp, R"(table:"timestamp,name")")
                                     .Field("Message", &Event::message, R"(table:"message")")
                                     .Build();
  return type;
}

// Its only column is omitempty, which alone would be refused. In the name format the Name method
// replaces that column, so the build succeeds.
struct Named {
  std::string id;
  std::string Name() const { return "named-" + id; }
};
const RecordType& DescribeRecord(const Named*) {
  static const RecordType type = RecordBuilder<Named>("table.Named")
                                     .Field("ID", &Named::id, R"(table:"id,omitempty")")
                                     .Method("Name", &Named::Name)
                                     .Build();
  return type;
}

// An item that stands for another record, as a wrapper of a service record.
struct Boxed {
  // The box has no column of its own; what it prints must come from the unwrapped row.
  Row row;
  Row Unwrap() const { return row; }
};
const RecordType& DescribeRecord(const Boxed*) {
  static const RecordType type = RecordBuilder<Boxed>("table.Boxed").Method("Unwrap", &Boxed::Unwrap).Build();
  return type;
}
struct BoxedList {
  std::vector<Boxed> items;
};
const RecordType& DescribeRecord(const BoxedList*) {
  static const RecordType type = RecordBuilder<BoxedList>("table.BoxedList").Field("Items", &BoxedList::items).Build();
  return type;
}

// Walks through the ways a name is found: a tagged column, a Name method, no source at all, and
// items that must be unwrapped first.
TEST(TableTest, NameColumnChoice) {
  platform::value::TimeValue t{1714571100, 0, 0, "UTC"};
  Event e{t, "started"};
  // 1714571100 seconds with a zero offset is 13:45 UTC on that day, and no fraction is printed for
  // zero nanoseconds.
  EXPECT_EQ(MustBuild(platform::value::Own(e), {WithOutputFormat("name")}), (Rows{{"2024-05-01 13:45:00 +0000 UTC"}}));
  // Without a name column a Name method decides over the first plain column.
  Named n{"7"};
  EXPECT_EQ(MustBuild(platform::value::Own(n), {WithOutputFormat("name")}), (Rows{{"named-7"}}));
  // A value without fields or methods has a name column that cannot be read.
  EXPECT_EQ(MustBuild(Value::MakeList({1, 2}), {WithOutputFormat("name")}), (Rows{{"unknown"}}));
  // Without unwrapping, a box has neither a name column nor a Name or String method, and both rows
  // would read "unknown".
  BoxedList boxed{{Boxed{Sample().items[0]}, Boxed{Sample().items[1]}}};
  EXPECT_EQ(MustBuild(platform::value::Ref(boxed), {WithOutputFormat("name")}), (Rows{{"web"}, {"db"}}));
}

// With an empty map and no preset keys, its single column has no key and therefore no cell.
struct OnlyFlatten {
  std::map<std::string, std::string> extra;
};
const RecordType& DescribeRecord(const OnlyFlatten*) {
  static const RecordType type = RecordBuilder<OnlyFlatten>("table.OnlyFlatten")
                                     .Field("Extra", &OnlyFlatten::extra, R"(table:"x_,flatten")")
                                     .Build();
  return type;
}

// Pairs each failing input with its message and its error type. The type matters to callers, as it
// separates faults in a row type's columns from plain errors.
TEST(TableTest, Errors) {
  RowList list = Sample();
  Value rows = platform::value::Ref(list);
  struct Case {
    std::string name;
    Value value;
    std::vector<Option> options;
    std::string message;
    // Whether the error must be an UnexpectedError; the check below compares both ways, so a plain
    // error must not be one.
    bool unexpected;
  };
  // Without a list, name, status and replicas make three columns against zero names. With name and
  // nope, one column stands against two names. Naming only reason passes that count, one against
  // one, and fails later because the sole column is omitempty. In the CSV case the embedded owner
  // yields nothing without complaint, and the error comes from the outer record, hence table.Row
  // in the message.
  std::vector<Case> cases = {
      {"custom columns without a list",
       rows,
       {WithOutputFormat("custom-columns")},
       "custom column specification was not valid",
       false},
      {"custom column no field carries",
       rows,
       {WithOutputFormat("custom-columns"), WithCustomColumns({"name", "nope"})},
       "custom column specification was not valid",
       false},
      {"columns that come out with no cell", platform::value::Own(OnlyFlatten{}), {}, "unsupported format", false},
      {"only omitempty columns named",
       rows,
       {WithOutputFormat("custom-columns"), WithCustomColumns({"reason"})},
       "at least one column must not have omitempty set",
       true},
      {"a bare list outside the name format",
       Value::MakeList({1, 2}),
       {},
       "unable to extract column data for []interface {}",
       true},
      {"csv list naming no column at all",
       rows,
       {WithOutputFormat("csv"), WithCustomColumns({"nope"})},
       "unable to extract column data for table.Row",
       true},
  };
  for (const Case& c : cases) {
    auto got = New(c.value, c.options);
    // Ends the test at once if a case succeeds, since the lines below read an error that would not
    // be there.
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), c.message) << c.name;
    EXPECT_EQ(platform::core::As<UnexpectedError>(got.error()) != nullptr, c.unexpected) << c.name;
  }
}

}  // namespace
}  // namespace ambrell::formatting::table

namespace ambrell::formatting::table {
namespace {

// One field for each kind of value whose default text is checked. Seen is the only omitempty one,
// so the number of cells tells whether it was kept.
struct Kinds {
  std::chrono::nanoseconds age{};
  bool ready = false;
  std::vector<std::string> nodes;
  // Absent and zero must differ in the output: first an empty cell, then "0".
  std::optional<int> limit;
  Value quantity;
  platform::value::TimeValue seen;
};
const RecordType& DescribeRecord(const Kinds*) {
  static const RecordType type = RecordBuilder<Kinds>("table.Kinds")
                                     .Field("Age", &Kinds::age, R"(table:"age")")
                                     .Field("Ready", &Kinds::ready, R"(table:"ready")")
                                     .Field("Nodes", &Kinds::nodes, R"(table:"nodes")")
                                     .Field("Limit", &Kinds::limit, R"(table:"limit")")
                                     .Field("Quantity", &Kinds::quantity, R"(table:"quantity")")
                                     .Field("Seen", &Kinds::seen, R"(table:"seen,omitempty")")
                                     .Build();
  return type;
}

// Renders the same record twice, first with limit absent and seen at zero, then with both set.
// 3723 seconds are 3600, 120 and 3, hence "1h2m3s". The first row has five cells because the seen
// column is dropped, the second has six.
TEST(TableTest, DefaultTextForms) {
  Kinds k{std::chrono::seconds(3723), true, {"a", "b"}, std::nullopt, Value::Number("1.50"), {}};
  // The zero time counts as empty for omitempty.
  EXPECT_EQ(MustBuild(platform::value::Own(k), {}), (Rows{{"1h2m3s", "true", "[a b]", "", "1.50"}}));
  k.limit = 0;
  // The offset of 7200 seconds moves 13:45 UTC to 15:45 and prints as +0200; 250000000 nanoseconds
  // print as .25 without trailing zeros.
  k.seen = platform::value::TimeValue{1714571100, 250000000, 7200, "CEST"};
  EXPECT_EQ(MustBuild(platform::value::Own(k), {}),
            (Rows{{"1h2m3s", "true", "[a b]", "0", "1.50", "2024-05-01 15:45:00.25 +0200 CEST"}}));
}

}  // namespace
}  // namespace ambrell::formatting::table
