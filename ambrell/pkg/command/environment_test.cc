/*
 * Checks the registry from tag to listing, using a nested record whose tags cover prefixes,
 * defaults, expansion, skipping and a repeated name. The fixture registers that record and one
 * plain name, then applies a set of templates; tests inspect the resulting entries or build their
 * own registry. The last test goes through the process-wide registry and a real command tree,
 * since the help section reads from there. A returned status is true when it holds an error, hence
 * the ASSERT_FALSE around calls that must succeed.
 */
#include "ambrell/pkg/command/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>

namespace ambrell::command {
namespace {

struct Credential {
  std::string token, id, secret;
};
struct Scope {
  std::string scope;
  std::string ignored;
};
// The nested records carry no names of their own; their variables get the prefix given on the
// field here.
struct Root {
  std::string config;
  std::string server;
  std::string trace;
  std::string header;
  Credential credential;
  Scope scope;
  std::string skipped;
  std::string again;
};

const value::RecordType& DescribeRecord(const Credential*) {
  static const value::RecordType type =
      value::RecordBuilder<Credential>("test.Credential")
          .Field("Token", &Credential::token, R"(env:"TOKEN" envUsage:"The bearer token used for authorization")")
          .Field("ID", &Credential::id, R"(env:"CLIENT_ID")")
          .Field("Secret", &Credential::secret, R"(env:"CLIENT_SECRET")")
          .Build();
  return type;
}
// Ignored has neither a tag nor a record type, so it must not produce a variable.
const value::RecordType& DescribeRecord(const Scope*) {
  static const value::RecordType type = value::RecordBuilder<Scope>("test.Scope")
                                            .Field("Scope", &Scope::scope, R"(env:"SCOPE")")
                                            .Field("Ignored", &Scope::ignored)
                                            .Build();
  return type;
}
// The expected names and the indexes into Variables() follow this field order, so a field added in
// the middle shifts them.
const value::RecordType& DescribeRecord(const Root*) {
  static const value::RecordType type =
      value::RecordBuilder<Root>("test.Root")
          .Field("Config", &Root::config, R"(env:"VELTRANE_CONFIG" envDefault:"config")")
          .Field("Server", &Root::server, R"(env:"VELTRANE_SERVER" envDefault:"${TEST_HOST}/api" envExpand:"true")")
          .Field("Trace", &Root::trace, R"(env:"TRACE")")
          .Field("Header", &Root::header, R"(env:"REQUEST_ID_HEADER_NAME" envDefault:"X-Request-ID")")
          .Field("Credential", &Root::credential, R"(envPrefix:"VELTRANE_")")
          .Field("Scope", &Root::scope, R"(envPrefix:"VELTRANE_CLI_")")
          .Field("Skipped", &Root::skipped, R"(env:"-")")
          // A second registration fills only what the first left empty.
          .Field("Again", &Root::again, R"(env:"VELTRANE_CONFIG" envDefault:"other" envUsage:"from the tag")")
          .Build();
  return type;
}

// Describe looks templates up by variable name, so the heading outside the definitions is not part
// of any long text. VELTRANE_TOKEN has no template on purpose: its short text must come from the
// tag. The client secret's template also prints text and a line break, to exercise the long text
// and its trimming.
constexpr std::string_view kTemplates = R"(Environment Variables
=====================
{{define "VELTRANE_CONFIG"}}{{.SetShort "The location of the Veltrane CLI configuration file"}}{{end}}
{{define "VELTRANE_SERVER"}}{{.SetShort "URL of the Veltrane API server"}}{{.SetHidden true}}{{end}}
{{define "TRACE"}}{{.SetShort "Enable trace logging"}}{{.SetHidden true}}{{end}}
{{define "REQUEST_ID_HEADER_NAME"}}{{.SetShort "HTTP header name used for sending unique tracing identifiers"}}{{.SetHidden true}}{{end}}
{{define "VELTRANE_CLIENT_ID"}}{{.SetShort "The OAuth2 client identifier used to obtain an access token"}}{{.SetShowCurrentValue true}}{{end}}
{{define "VELTRANE_CLIENT_SECRET"}}{{.SetShort "The OAuth2 client secret used to obtain an access token"}}  details
{{end}}
{{define "VELTRANE_CLI_SCOPE"}}{{.SetShort "The explicit OAuth2 scope"}}{{.SetHidden true}}{{end}}
{{define "VELTRANE_API_ENDPOINT"}}{{.SetShort "Override the API endpoint"}}{{.SetHidden true}}{{end}}
)";

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = core::Environment();
    // Must come before Add, because the server's default is expanded while it is being registered.
    Set("TEST_HOST", "https://api.example");
    registry_.Add(DescribeRecord(static_cast<const Root*>(nullptr)));
    registry_.AddName("VELTRANE_API_ENDPOINT");
    platform::tmpl::Template t("veltrane_environment_help.tmpl");
    ASSERT_FALSE(t.Parse(kTemplates));
    ASSERT_FALSE(registry_.Describe(t));
  }
  // Sets or unsets a variable of the environment the registry reads.
  void Set(const std::string& name, std::optional<std::string> value) {
    // With yields a new environment rather than changing the old one, so the result is stored and
    // handed to the registry again. An empty optional removes the variable.
    env_ = env_.With(name, value ? std::optional<std::string_view>(*value) : std::nullopt);
    registry_.SetEnvironment(env_);
  }

  core::Environment env_;
  EnvironmentRegistry registry_;
};

// Nine names come from ten registrations and one skipped field: "-" adds nothing, and the second
// VELTRANE_CONFIG merges into the first.
TEST_F(EnvironmentTest, RegistrationFollowsTagsPrefixesAndFirstComeRules) {
  std::vector<std::string> names;
  for (const auto& v : registry_.Variables()) names.push_back(v.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"VELTRANE_CONFIG", "VELTRANE_SERVER", "TRACE", "REQUEST_ID_HEADER_NAME",
                                             "VELTRANE_TOKEN", "VELTRANE_CLIENT_ID", "VELTRANE_CLIENT_SECRET",
                                             "VELTRANE_CLI_SCOPE", "VELTRANE_API_ENDPOINT"}));
  auto vars = registry_.Variables();
  // The first registration wins, so the second tag's "other" is dropped.
  EXPECT_EQ(vars[0].DefaultValue, "config");
  // The template replaced the short text that the second tag filled in.
  EXPECT_EQ(vars[0].Short, "The location of the Veltrane CLI configuration file");
  EXPECT_EQ(vars[1].DefaultValue, "https://api.example/api");
  EXPECT_EQ(vars[6].Long, "  details");  // only trailing space is trimmed
  // Index 5 is VELTRANE_CLIENT_ID, whose template asks for the current value.
  EXPECT_TRUE(vars[5].ShowCurrentValue);
  EXPECT_FALSE(vars[4].Hidden);  // short text from its tag
}

// Compares whole listings, so order, column width, stars and quoting are all covered.
TEST_F(EnvironmentTest, ListingByRunMode) {
  struct Case {
    std::string mode;
    std::map<std::string, std::string> env;
    bool only_set;
    std::string want;
  };
  // The longest visible name sets the column: VELTRANE_CLIENT_SECRET has 22 characters and three
  // spaces follow, so VELTRANE_CONFIG with 15 gets ten. The star counts as part of the name, which
  // leaves six spaces after VELTRANE_CLIENT_ID*. In the second case the endpoint is set to an
  // empty string, and that is enough to unhide and star it. The expert case unhides everything,
  // set or not.
  const Case cases[] = {
      {"normal",
       {},
       true,
       "  VELTRANE_CONFIG          The location of the Veltrane CLI configuration file (default \"config\")\n"
       "  VELTRANE_TOKEN           The bearer token used for authorization\n"
       "  VELTRANE_CLIENT_ID       The OAuth2 client identifier used to obtain an access token\n"
       "  VELTRANE_CLIENT_SECRET   The OAuth2 client secret used to obtain an access token\n"},
      {"normal, endpoint and client id set",
       {{"VELTRANE_API_ENDPOINT", ""}, {"VELTRANE_CLIENT_ID", "abc\"d"}},
       true,
       "  VELTRANE_CONFIG          The location of the Veltrane CLI configuration file (default \"config\")\n"
       "  VELTRANE_TOKEN           The bearer token used for authorization\n"
       "  VELTRANE_CLIENT_ID*      The OAuth2 client identifier used to obtain an access token (current \"abc\\\"d\")\n"
       "  VELTRANE_CLIENT_SECRET   The OAuth2 client secret used to obtain an access token\n"
       "  VELTRANE_API_ENDPOINT*   Override the API endpoint\n"},
      {"expert",
       {},
       false,
       "  VELTRANE_CONFIG          The location of the Veltrane CLI configuration file (default \"config\")\n"
       "  VELTRANE_SERVER          URL of the Veltrane API server (default \"https://api.example/api\")\n"
       "  TRACE                    Enable trace logging\n"
       "  REQUEST_ID_HEADER_NAME   HTTP header name used for sending unique tracing identifiers (default "
       "\"X-Request-ID\")\n"
       "  VELTRANE_TOKEN           The bearer token used for authorization\n"
       "  VELTRANE_CLIENT_ID       The OAuth2 client identifier used to obtain an access token\n"
       "  VELTRANE_CLIENT_SECRET   The OAuth2 client secret used to obtain an access token\n"
       "  VELTRANE_CLI_SCOPE       The explicit OAuth2 scope\n"
       "  VELTRANE_API_ENDPOINT    Override the API endpoint\n"},
  };
  for (const Case& c : cases) {
    // Only the reset of env_ matters here, so that values set for one case do not reach the next.
    SetUp();  // clears the variables
    // A new registry for each case, because Unhide changes entries for good and the expert case
    // would otherwise affect any case added after it.
    EnvironmentRegistry r;
    r.SetEnvironment(env_);
    r.Add(DescribeRecord(static_cast<const Root*>(nullptr)));
    r.AddName("VELTRANE_API_ENDPOINT");
    platform::tmpl::Template t("env");
    ASSERT_FALSE(t.Parse(kTemplates));
    ASSERT_FALSE(r.Describe(t));
    // Set passes the environment to the fixture's registry only, so the local one needs the call
    // that follows.
    for (const auto& [k, v] : c.env) Set(k, v);
    r.SetEnvironment(env_);
    // Has to follow Describe, which is what hides the variables, and the environment update, which
    // decides which ones count as set.
    r.Unhide(c.only_set);
    EXPECT_EQ(r.Usages(), c.want) << c.mode;
    EXPECT_TRUE(r.HasVisible());
  }
}

TEST_F(EnvironmentTest, ATemplateThatFailsStopsTheDescription) {
  EnvironmentRegistry r;
  r.AddName("BROKEN");
  platform::tmpl::Template t("env");
  // Parsing succeeds because the argument's type is checked only on execution: SetHidden takes a
  // bool and gets a string.
  ASSERT_FALSE(t.Parse(R"({{define "BROKEN"}}{{.SetHidden "yes"}}{{end}})"));
  core::Status st = r.Describe(t);
  ASSERT_TRUE(st);
  // The message must name the method, so that the template's author can find the mistake.
  EXPECT_NE(st.Message().find("SetHidden"), std::string::npos) << st.Message();
}

TEST(EnvironmentHelpTest, OnlyTheRootHelpHasTheSection) {
  // The help functions read the process-wide registry, so a local one would not show up in the
  // usage text. The entry stays for the rest of the process, hence a name no other test uses.
  Environment().AddName("AMBRELL_TEST_VARIABLE");
  platform::tmpl::Template t("env");
  ASSERT_FALSE(t.Parse(R"({{define "AMBRELL_TEST_VARIABLE"}}{{.SetShort "A test variable"}}{{end}})"));
  // Gives the variable a short text; without one it would be hidden and the section could be
  // missing.
  ASSERT_FALSE(DescribeEnvironmentVariables(t));
  platform::cli::Command root("veltrane");
  auto& child = root.AddCommand(std::make_unique<platform::cli::Command>("get"));
  child.run = [](platform::cli::Command&, const std::vector<std::string>&) { return core::Status(); };
  AddEnvironmentVariablesHelp(root);
  auto usage = root.UsageString();
  ASSERT_TRUE(usage) << usage.error().Message();
  // Searches for a part of the text, since the rest of the usage belongs to the command library.
  EXPECT_NE(usage->find("\n\nEnvironment Variables:\n  AMBRELL_TEST_VARIABLE   A test variable\n"), std::string::npos)
      << *usage;
  auto child_usage = child.UsageString();
  ASSERT_TRUE(child_usage);
  // The variable is still visible, but the child has a parent, and the section's condition rejects
  // that.
  EXPECT_EQ(child_usage->find("Environment Variables:"), std::string::npos);
}

}  // namespace
}  // namespace ambrell::command
