/*
 * Checks how environment variables fill a record and how $ references are expanded. The
 * DescribeRecord overloads pair the fields of Endpoint and Options with their tags, and the
 * ReadEnvironment tests read into an Options by those tags. The variables are set in the real
 * process environment through ScopedEnv guards, so a guard has to be alive when
 * core::Environment::FromProcess() is called. A Status that converts to true is a failure, hence
 * ASSERT_FALSE around reads that should succeed.
 */
#include "ambrell/pkg/config/env.h"
#include "platform/testutil/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ambrell::config {
namespace {

using namespace std::chrono_literals;

// Used for both api and backup, so its tags hold bare names and the prefix of the outer field
// tells the two apart: "ENV_TEST_API_" + "PORT" gives ENV_TEST_API_PORT.
struct Endpoint {
  std::string url;
  int port = 0;
};
// The "keep" values differ from an empty string, so a field that was wrongly overwritten shows up.
struct Options {
  std::string name = "keep";
  bool verbose = false;
  int64_t retries = 0;
  uint16_t small = 0;
  double ratio = 0;
  std::chrono::nanoseconds wait{};
  std::vector<std::string> tags;
  std::optional<std::string> label;
  std::string skipped = "keep";
  std::string expanded;
  Endpoint api;                    // prefixed "ENV_TEST_API_"
  std::optional<Endpoint> backup;  // made only when something is set
  std::shared_ptr<Options> next;   // a record reached through a pointer
};

const value::RecordType& DescribeRecord(const Endpoint*) {
  static const value::RecordType type = value::RecordBuilder<Endpoint>("config.Endpoint")
                                            .Field("URL", &Endpoint::url, R"(env:"URL")")
                                            .Field("Port", &Endpoint::port, R"(env:"PORT")")
                                            .Build();
  return type;
}
const value::RecordType& DescribeRecord(const Options*) {
  // Built on the first call and kept, so the returned reference stays valid. Options contains a
  // pointer to Options, so building must not ask for this same description: re-entering the
  // initialisation of a local static is undefined.
  static const value::RecordType type =
      value::RecordBuilder<Options>("config.Options")
          .Field("Name", &Options::name, R"(env:"ENV_TEST_NAME")")
          .Field("Verbose", &Options::verbose, R"(env:"ENV_TEST_VERBOSE")")
          .Field("Retries", &Options::retries, R"(env:"ENV_TEST_RETRIES" envDefault:"3")")
          .Field("Small", &Options::small, R"(env:"ENV_TEST_SMALL")")
          .Field("Ratio", &Options::ratio, R"(env:"ENV_TEST_RATIO")")
          .Field("Wait", &Options::wait, R"(env:"ENV_TEST_WAIT")")
          .Field("Tags", &Options::tags, R"(env:"ENV_TEST_TAGS")")
          .Field("Label", &Options::label, R"(env:"ENV_TEST_LABEL")")
          .Field("Skipped", &Options::skipped, R"(env:"-")")
          .Field("Expanded", &Options::expanded,
                 R"(env:"ENV_TEST_EXPANDED" envDefault:"${ENV_TEST_HOME}/x/$ENV_TEST_UNSET" envExpand:"true")")
          .Field("API", &Options::api, R"(envPrefix:"ENV_TEST_API_")")
          .Field("Backup", &Options::backup, R"(envPrefix:"ENV_TEST_BACKUP_")")
          .Field("Next", &Options::next)
          .Build();
  return type;
}

using platform::testutil::ScopedEnv;

TEST(ReadEnvironmentTest, TextIsReadByTheFieldType) {
  // The nullptr entries matter too: EXPANDED has to be unset for its default to apply, and a set
  // BACKUP variable would create the optional record.
  ScopedEnv vars[] = {
      {"ENV_TEST_NAME", "n"},         {"ENV_TEST_VERBOSE", "T"},        {"ENV_TEST_RETRIES", "0x10"},
      {"ENV_TEST_SMALL", "65535"},    {"ENV_TEST_RATIO", "0.25"},       {"ENV_TEST_WAIT", "1m30s"},
      {"ENV_TEST_TAGS", "a,,b"},      {"ENV_TEST_LABEL", "l"},          {"ENV_TEST_API_URL", "https://api"},
      {"ENV_TEST_API_PORT", "8443"},  {"ENV_TEST_HOME", "/home/u"},     {"ENV_TEST_UNSET", nullptr},
      {"ENV_TEST_EXPANDED", nullptr}, {"ENV_TEST_BACKUP_URL", nullptr}, {"ENV_TEST_BACKUP_PORT", nullptr},
  };
  Options o;
  ASSERT_FALSE(ReadEnvironment(o, core::Environment::FromProcess()));
  EXPECT_EQ(o.name, "n");
  EXPECT_TRUE(o.verbose);
  // The 0x prefix is honoured, so "0x10" is 16 and not an error.
  EXPECT_EQ(o.retries, 16);
  // 65535 is the largest uint16_t; the error test below uses 65536, one past it.
  EXPECT_EQ(o.small, 65535);
  EXPECT_EQ(o.ratio, 0.25);
  EXPECT_EQ(o.wait, 90s);
  // The empty item between the two commas is kept, giving three elements.
  EXPECT_EQ(o.tags, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(o.label, "l");
  EXPECT_EQ(o.skipped, "keep");
  // HOME gives "/home/u", and the unset variable after "/x/" adds nothing.
  EXPECT_EQ(o.expanded, "/home/u/x/");
  EXPECT_EQ(o.api.url, "https://api");
  EXPECT_EQ(o.api.port, 8443);
  EXPECT_FALSE(o.backup.has_value());
  // A null pointer is not filled in, although ENV_TEST_NAME and others would match fields of the
  // record it could hold.
  EXPECT_EQ(o.next, nullptr);
}

TEST(ReadEnvironmentTest, UnsetVariablesKeepFieldsAndDefaultsApply) {
  ScopedEnv vars[] = {
      {"ENV_TEST_NAME", ""}, {"ENV_TEST_RETRIES", ""}, {"ENV_TEST_LABEL", nullptr}, {"ENV_TEST_BACKUP_PORT", "9"}};
  Options o;
  // The default has to replace this 7, because the empty ENV_TEST_RETRIES counts as unset.
  o.retries = 7;
  o.next = std::make_shared<Options>();
  ASSERT_FALSE(ReadEnvironment(o, core::Environment::FromProcess()));
  EXPECT_EQ(o.name, "keep");
  EXPECT_EQ(o.retries, 3);
  EXPECT_FALSE(o.label.has_value());
  // The absent optional record is made because a variable inside it is set,
  // and the record behind the pointer is read too.
  ASSERT_TRUE(o.backup.has_value());
  EXPECT_EQ(o.backup->port, 9);
  // The second record starts with retries at 0, so 3 can only come from the default being applied
  // there.
  EXPECT_EQ(o.next->retries, 3);
}

TEST(ReadEnvironmentTest, RecordReachedAgainIsNotReadTwice) {
  ScopedEnv vars[] = {{"ENV_TEST_TAGS", "x"}};
  auto o = std::make_shared<Options>();
  // Without a check for records already visited, following next would never end.
  o->next = o;  // a cycle
  ASSERT_FALSE(ReadEnvironment(*o, core::Environment::FromProcess()));
  EXPECT_EQ(o->tags, std::vector<std::string>{"x"});
  // The record owns itself through next; dropping that reference lets it be freed when o goes out
  // of scope.
  o->next.reset();
}

TEST(ReadEnvironmentTest, BadTextNamesTheFieldAndItsType) {
  struct Case {
    const char* var;
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {"ENV_TEST_VERBOSE", "yes",
       R"(env: parse error on field "Verbose" of type "bool": strconv.ParseBool: parsing "yes": invalid syntax)"},
      {"ENV_TEST_SMALL", "65536",
       R"(env: parse error on field "Small" of type "uint16": strconv.ParseUint: parsing "65536": value out of range)"},
      {"ENV_TEST_WAIT", "10",
       R"(env: parse error on field "Wait" of type "time.Duration": time: missing unit in duration "10")"},
      {"ENV_TEST_API_PORT", "http",
       R"(env: parse error on field "Port" of type "int": strconv.ParseInt: parsing "http": invalid syntax)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.var);
    // One bad variable per turn: the guard ends with the loop body, and the next case relies on
    // the earlier bad text being gone, or the wrong field could be reported.
    ScopedEnv var(c.var, c.text);
    Options o;
    core::Status st = ReadEnvironment(o, core::Environment::FromProcess());
    ASSERT_TRUE(st);
    EXPECT_EQ(st.Message(), c.want);
  }
}

TEST(ExpandEnvTest, ReferencesAreReplaced) {
  ScopedEnv a("ENV_TEST_A", "1"), unset("ENV_TEST_NONE", nullptr);
  // A name ends at the first character that cannot belong to it, so "$ENV_TEST_NONE-y" leaves
  // "-y". A "$" with no name after it and an unclosed "${" stay as written.
  const std::pair<const char*, const char*> cases[] = {
      {"$ENV_TEST_A/${ENV_TEST_A}", "1/1"}, {"x$ENV_TEST_NONE-y", "x-y"}, {"cost $", "cost $"}, {"$-", "$-"},
      {"${ENV_TEST_A", "${ENV_TEST_A"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ExpandEnv(in, core::Environment::FromProcess()), want) << in;
}

}  // namespace
}  // namespace ambrell::config
