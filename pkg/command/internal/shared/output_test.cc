/*
 * Exercises columns, sorting and filtering on test records wrapped in ItemsOutput. The wrapper
 * keeps a reference to the vector, so the tests change the list through it and then read the
 * result back from the vector itself, mostly through Names. A Status is true when it holds an
 * error, which is why success is asserted with ASSERT_FALSE.
 */
#include "pkg/command/internal/shared/output.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/value/format.h"

namespace veltrane::command::internal::shared {
namespace {

namespace value = platform::value;

// Embedded in WorkloadRow to show that a column of an inner record does not become one of the
// outer row.
struct Owner {
  std::string team;
};

// The fields cover types that sort (text, int64 and optional time), types that do not (bool and
// double), and fields that are no columns.
struct WorkloadRow {
  Owner owner;
  std::string name;
  std::string status;
  std::string cluster;
  int64_t impact = 0;
  bool ready = false;
  double score = 0;
  std::map<std::string, std::string> labels;
  std::optional<value::TimeValue> seen;
  std::string secret;
};

const value::RecordType& DescribeRecord(const Owner*) {
  // A function-local static builds the description once and lets callers hold a reference to it
  // after the call returns.
  static const value::RecordType type =
      value::RecordBuilder<Owner>("test.Owner").Field("Team", &Owner::team, R"(table:"team")").Build();
  return type;
}

const value::RecordType& DescribeRecord(const WorkloadRow*) {
  // The embedded owner is tagged "-", labels carries a reserved name and secret has no table tag;
  // each ends as "-" in FieldName for a different reason.
  static const value::RecordType type =
      value::RecordBuilder<WorkloadRow>("test.WorkloadRow")
          .Embed(&WorkloadRow::owner, R"(table:"-")")
          .Field("Name", &WorkloadRow::name, R"(table:"name,name")")
          .Field("Status", &WorkloadRow::status, R"(table:"status")")
          .Field("Cluster", &WorkloadRow::cluster, R"(table:"cluster,wide")")
          .Field("Impact", &WorkloadRow::impact, R"x(table:"impact_(cpu/memory),wide")x")
          .Field("Ready", &WorkloadRow::ready, R"(table:"ready")")
          .Field("Score", &WorkloadRow::score, R"(table:"obs_heap_%")")
          .Field("Labels", &WorkloadRow::labels, R"(table:"labels,labels")")
          .Field("Seen", &WorkloadRow::seen, R"(table:"seen")")
          .Field("Secret", &WorkloadRow::secret, R"(json:"secret")")
          .Build();
  return type;
}

std::vector<std::string> Names(const std::vector<WorkloadRow>& rows) {
  std::vector<std::string> out;
  for (const WorkloadRow& r : rows) out.push_back(r.name);
  return out;
}

// Fills only the four values given; ready, score and seen keep their defaults, so seen is absent
// unless a test sets it.
std::vector<WorkloadRow> Rows(std::initializer_list<std::tuple<const char*, const char*, const char*, int64_t>> rows) {
  std::vector<WorkloadRow> out;
  for (auto [name, status, cluster, impact] : rows) {
    WorkloadRow r;
    r.name = name;
    r.status = status;
    r.cluster = cluster;
    r.impact = impact;
    out.push_back(std::move(r));
  }
  return out;
}

TEST(TableRowTest, ColumnsAreTheOwnTaggedFieldsByTagName) {
  WorkloadRow row;
  // Embedded records, labels and untagged fields are no columns; a unit in
  // parentheses is cut off, other underscores stay.
  EXPECT_EQ(TableRow::FieldNames(value::Ref(row)),
            (std::vector<std::string>{"name", "status", "cluster", "impact", "ready", "obs_heap_%", "seen"}));
  EXPECT_TRUE(TableRow::FieldNames(value::Value("text")).empty());

  row.impact = 42;
  row.owner.team = "core";
  TableRow r(value::Ref(row));
  EXPECT_TRUE(r.Has("impact"));
  EXPECT_EQ(r.Get("impact"), "42");
  EXPECT_EQ(r.Get("ready"), "false");
  // Lookup compares case exactly; it is SortBy that lower-cases the name it is given.
  EXPECT_FALSE(r.Has("Impact"));
  EXPECT_FALSE(r.Has("team"));
  EXPECT_FALSE(r.Has("impact_(cpu/memory)"));
  EXPECT_EQ(r.Get("team"), "");
}

TEST(SortByTest, SortsByCollatedKeys) {
  struct Case {
    std::string column;
    std::vector<WorkloadRow> rows;
    std::vector<std::string> want;  // names in order
  };
  const Case cases[] = {
      // Digit runs compare by value; case and accents are ignored.
      {"name", Rows({{"a10", "", "", 0}, {"a2", "", "", 0}, {"a1", "", "", 0}}), {"a1", "a2", "a10"}},
      {"Name", Rows({{"b", "", "", 0}, {"Ápple", "", "", 0}, {"apricot", "", "", 0}}), {"Ápple", "apricot", "b"}},
      // Integers sort numerically through their text; names are lower-cased.
      {"Impact", Rows({{"x", "", "", 100}, {"y", "", "", 9}, {"z", "", "", 20}}), {"y", "z", "x"}},
      {"", Rows({{"c", "", "", 0}, {"a", "", "", 0}}), {"c", "a"}},
  };
  for (const Case& c : cases) {
    // Sorting works in place, so each round runs on a copy of the const case.
    std::vector<WorkloadRow> rows = c.rows;
    ItemsOutput<WorkloadRow> out(rows);
    ASSERT_FALSE(SortBy(out, c.column)) << c.column;
    EXPECT_EQ(Names(rows), c.want) << c.column;
  }
}

TEST(SortByTest, EqualKeysForCaseVariants) {
  Collator collator;
  std::string buffer;
  EXPECT_EQ(collator.Key("Apple", buffer), collator.Key("apple", buffer));
  // As plain text "10" would come before "9"; the key has to order digit runs by value.
  EXPECT_LT(collator.Key("9", buffer), collator.Key("10", buffer));
}

TEST(SortByTest, LongListsEndInOrder) {
  // Enough rows that the swaps form long cycles.
  std::vector<WorkloadRow> rows;
  for (int i = 0; i < 200; ++i) {
    WorkloadRow r;
    // 73 and 200 share no factor, so each impact from 0 to 199 occurs once, scattered: 0, 73, 146,
    // 19 and so on. Checking the name as well shows that whole rows moved.
    r.impact = (i * 73) % 200;
    r.name = std::to_string(r.impact);
    rows.push_back(r);
  }
  ItemsOutput<WorkloadRow> out(rows);
  ASSERT_FALSE(SortBy(out, "impact"));
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(rows[static_cast<size_t>(i)].impact, i);
    ASSERT_EQ(rows[static_cast<size_t>(i)].name, std::to_string(i));
  }
}

TEST(SortByTest, TimesSortLaterFirstAfterTheEpoch) {
  std::vector<WorkloadRow> rows = Rows({{"old", "", "", 0}, {"new", "", "", 0}, {"none", "", "", 0}});
  // The row "none" keeps an absent seen, which still gets a key because the declared type of the
  // field is a time.
  rows[0].seen = value::TimeValue{1'000, 0, 0, "UTC"};
  rows[1].seen = value::TimeValue{2'000, 0, 0, "UTC"};
  ItemsOutput<WorkloadRow> out(rows);
  ASSERT_FALSE(SortBy(out, "seen"));
  // The minus sign of the keys sorts before digits, and "-1000" before
  // "-2000"; an absent time sorts as empty text, first of all.
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"none", "old", "new"}));
}

TEST(SortByTest, FailuresLeaveTheListAlone) {
  struct Case {
    std::string column;
    std::string error;
  };
  const Case cases[] = {
      // A blank becomes "_", and no column keeps its unit.
      {"impact (cpu/memory)", R"x(unknown sort-by key: "impact_(cpu/memory)")x"},
      {"team", R"(unknown sort-by key: "team")"},
      {"ready", "unknown sort type bool on *test.WorkloadRow for ready"},
      {"obs_heap_%", "unknown sort type float64 on *test.WorkloadRow for obs_heap_%"},
  };
  for (const Case& c : cases) {
    // The rows start out of order in both name and impact, so a sort that ran before failing would
    // show.
    std::vector<WorkloadRow> rows = Rows({{"b", "", "", 2}, {"a", "", "", 1}});
    ItemsOutput<WorkloadRow> out(rows);
    platform::core::Status err = SortBy(out, c.column);
    ASSERT_TRUE(err) << c.column;
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"b", "a"}));
  }
}

TEST(FilterByTest, KeepsRowsThatSatisfyEveryTerm) {
  struct Case {
    std::string selector;
    std::vector<std::string> want;
  };
  // Values are compared as printed text, so "impact=7" matches the integer 7. The escaped comma in
  // the last case stays inside the value; were it a separator, "x" would be a term with no
  // operator, which is a parse error.
  const Case cases[] = {
      {"", {"w1", "w2", "w3", "w4"}},
      {"status=Ready", {"w1", "w3"}},
      {"status==Ready", {"w1", "w3"}},
      {"status!=Ready", {"w2", "w4"}},
      {"status=Ready,cluster=a", {"w1"}},
      // Names are exact, and a missing column reads as empty text.
      {"Status=Ready", {}},
      {"team=", {"w1", "w2", "w3", "w4"}},
      {"impact=7", {"w4"}},
      {"name=w\\,x", {}},
  };
  for (const Case& c : cases) {
    std::vector<WorkloadRow> rows =
        Rows({{"w1", "Ready", "a", 1}, {"w2", "Failed", "a", 2}, {"w3", "Ready", "b", 3}, {"w4", "Failed", "b", 7}});
    ItemsOutput<WorkloadRow> out(rows);
    ASSERT_FALSE(FilterBy(out, c.selector)) << c.selector;
    EXPECT_EQ(Names(rows), c.want) << c.selector;
  }
}

TEST(FilterByTest, ASelectorThatDoesNotParseIsAnError) {
  std::vector<WorkloadRow> rows = Rows({{"w1", "Ready", "a", 1}});
  ItemsOutput<WorkloadRow> out(rows);
  EXPECT_TRUE(FilterBy(out, "status"));
  // The selector is parsed before the first deletion, so the row survives.
  EXPECT_EQ(rows.size(), 1u);
}

}  // namespace
}  // namespace veltrane::command::internal::shared
