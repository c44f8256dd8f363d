// The built program, run with a scratch home and environment.
#include "pkg/command/root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "platform/http/client.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/http/transport.h"
#include "platform/proc/command.h"
#include "platform/testutil/paths.h"

namespace veltrane::command {
namespace {

// What one run left behind. The two streams are kept apart so that a test can tell an error
// message from normal output.
struct Outcome {
  int status = 0;
  std::string out, err;
};

// Runs the built binary against a scratch home that exists for one test. Runs within a test share
// that home, so a configuration saved by one Exec is read by the next, while TearDown keeps it
// from reaching another test.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; tests within one
    // process reuse the path in turn.
    home_ = std::filesystem::temp_directory_path() / ("veltrane-root-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // The child inherits nothing from the caller's environment, so a CI or VELTRANE_* variable set
  // on the machine cannot change a result. What a test needs beyond the fixture's three variables
  // it passes in env.
  Outcome Exec(std::vector<std::string> args, std::vector<std::string> env = {}) {
    platform::proc::Command cmd;
    cmd.program = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane";
    cmd.args = std::move(args);
    cmd.inherit_env = false;
    cmd.env = {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "cfg").string(), "PATH=/usr/bin:/bin"};
    // A variable given here replaces the fixture's.
    for (auto& e : env) {
      // The name keeps its "=", so "XDG_CONFIG_HOME=rel" drops the entry starting with
      // "XDG_CONFIG_HOME=" and no variable whose name is merely longer. Each entry must contain
      // "=": without one the name is empty and matches every variable.
      const std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(cmd.env, [&](const std::string& have) { return have.starts_with(name); });
      cmd.env.push_back(std::move(e));
    }
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    // ASSERT macros need a function returning void, so a failed start is recorded here and the
    // caller still gets an outcome.
    EXPECT_TRUE(r.started) << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }
  // Follows the XDG_CONFIG_HOME that Exec sets; a test that overrides that variable must build its
  // path itself.
  std::filesystem::path ConfigPath(const std::string& name = "config") const {
    return home_ / "cfg" / "veltrane" / name;
  }
  void WriteConfig(const std::string& text, const std::string& name = "config") {
    std::filesystem::create_directories(ConfigPath(name).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a program is started.
    std::ofstream(ConfigPath(name)) << text;
  }
  // A file that does not exist reads as an empty string.
  std::string ReadConfig(const std::string& name = "config") const {
    std::ifstream in(ConfigPath(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::filesystem::path home_;
};

TEST_F(ProgramTest, VersionForms) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_prefix, err;
  };
  const Case cases[] = {
      {{"version"}, 0, "veltrane version 5.1.13\n", ""},
      {{"--version"}, 0, "veltrane version 5.1.13\n", ""},
      {{"version", "-o", "json"}, 0, "{\"version\":\"5.1.13\",\"buildCommit\":\"", ""},
      {{"version", "-o", "yaml"}, 0, "version: '5.1.13'\nbuildCommit: '", ""},
      {{"version", "-o", "go-template", "--template", "{{ .Version }}"}, 0, "5.1.13", ""},
      {{"version", "-o", "xml"}, 1, "", "Error: unknown format: xml\n"},
      {{"nope"}, 1, "", "Error: unknown command \"nope\" for \"veltrane\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome r = Exec(c.args);
    EXPECT_EQ(r.status, c.status);
    // Only the expected prefix is compared, because the build commit after it varies. For the
    // failing cases the prefix is empty, which leaves stdout unchecked; stderr is compared whole.
    EXPECT_EQ(r.out.substr(0, c.out_prefix.size()), c.out_prefix);
    EXPECT_EQ(r.err, c.err);
  }
}

// The help shows the resolved path and not the bare name, unless CI is exactly "true", when
// NewRootCommand leaves the default empty.
TEST_F(ProgramTest, ConfigurationFlagDefault) {
  Outcome r = Exec({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("(default \"" + (home_ / "cfg" / "veltrane" / "config").string() + "\")"), std::string::npos)
      << r.out;
  r = Exec({"--help"}, {"VELTRANE_CONFIG=other"});
  EXPECT_NE(r.out.find("cfg/veltrane/other\")"), std::string::npos) << r.out;
  // The comparison is with the exact text "true", so other spellings keep the default.
  for (const char* ci : {"CI=TRUE", "CI=1"}) {
    r = Exec({"--help"}, {ci});
    EXPECT_NE(r.out.find("file to use (default "), std::string::npos) << ci;
  }
  r = Exec({"--help"}, {"CI=true"});
  // The line break straight after the usage text shows that no default was appended.
  EXPECT_NE(r.out.find("file to use\n"), std::string::npos) << r.out;
}

// One rule for where the configuration lives: with a relative
// XDG_CONFIG_HOME the help shows no default and config says why it fails.
TEST_F(ProgramTest, RelativeConfigDirectoryIsRefusedAlikeByHelpAndConfig) {
  // Replaces the fixture's absolute directory. ResolveConfigPath then gets no file and returns an
  // empty string, which help shows as no default.
  Outcome help = Exec({"--help"}, {"XDG_CONFIG_HOME=rel"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("file to use\n"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("veltrane/config"), std::string::npos) << help.out;
  Outcome config = Exec({"config"}, {"XDG_CONFIG_HOME=rel"});
  EXPECT_EQ(config.status, 1);
  EXPECT_EQ(config.err, "Error: path in $XDG_CONFIG_HOME is relative\n");
  // Without one, both take $HOME/.config.
  help = Exec({"--help"}, {"XDG_CONFIG_HOME="});
  // A variable that is set but empty counts as unset here, unlike the relative one above.
  EXPECT_NE(help.out.find("(default \"" + (home_ / ".config" / "veltrane" / "config").string() + "\")"),
            std::string::npos)
      << help.out;
}

TEST_F(ProgramTest, SuccessfulCommandRewritesConfigurationPrivately) {
  WriteConfig("# the user's own note\nunknown: {b: 1, a: 2}\nserver: https://x.example/\n");
  ::chmod(ConfigPath().c_str(), 0644);
  Outcome r = Exec({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The save writes the document and not just the known fields: the note, the unknown key and its
  // order b before a survive, while the inline map is rewritten in block style.
  EXPECT_EQ(ReadConfig(), "# the user's own note\nunknown:\n  b: 1\n  a: 2\nserver: https://x.example/\n");
  struct stat st {};
  ASSERT_EQ(::stat(ConfigPath().c_str(), &st), 0);
  // The mask drops the file type bits. The file may hold credentials, so the 0644 set above must
  // be narrowed to 0600 even though the file already existed.
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

// The flag wins over VELTRANE_CONFIG, which wins over "config"; an empty variable counts as unset.
// The file that the successful run creates shows which name was used.
TEST_F(ProgramTest, ConfigurationFileNamePrecedence) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string written;
  };
  const Case cases[] = {
      {{"version"}, {}, "config"},
      {{"version"}, {"VELTRANE_CONFIG="}, "config"},
      {{"version"}, {"VELTRANE_CONFIG=fromenv"}, "fromenv"},
      {{"--vlconfig", "fromflag", "version"}, {"VELTRANE_CONFIG=fromenv"}, "fromflag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // The first two cases both write "config", so a file left by one would satisfy the check of
    // the next.
    std::filesystem::remove_all(home_ / "cfg");
    Outcome r = Exec(c.args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(ConfigPath(c.written)));
  }
}

TEST_F(ProgramTest, BrokenConfigurationFile) {
  // The bracket opens a YAML list that is never closed, so parsing fails before any key is read.
  const std::string broken = "server: [";
  const std::string parse_error = "Error: yaml: line 1: did not find expected node content\n";
  WriteConfig(broken);
  // version reports the failure, still runs, and then cannot save.
  Outcome r = Exec({"version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "veltrane version 5.1.13\n");
  // One error: the file that did not load is not saved, and no second
  // message follows.
  EXPECT_EQ(r.err, parse_error);
  // Any other command with hooks fails before it runs.
  r = Exec({"completion", "bash"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, parse_error);
  // Neither run may replace the user's text, since a save after a failed load would lose it.
  EXPECT_EQ(ReadConfig(), broken);
}

// The names listed in the root help's environment section, in order.
std::vector<std::string> ListedVariables(const std::string& help) {
  std::vector<std::string> names;
  size_t at = help.find("Environment Variables:\n");
  if (at == std::string::npos) return names;
  std::istringstream in(help.substr(at));
  std::string line;
  // Skips the heading, which is the first line of the substring.
  std::getline(in, line);
  // The section ends at the first line without a two-space indent. The first word of each line is
  // the name, with its "*" if it has one.
  while (std::getline(in, line) && line.rfind("  ", 0) == 0) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    names.push_back(name);
  }
  return names;
}

// A "*" marks a variable that is set. A normal run leaves out some variables until they are set,
// as with DEBUG and TRACE, while VELTRANE_EXPERT=true lists them all.
TEST_F(ProgramTest, EnvironmentSectionByRunMode) {
  // The order is part of the check. From REQUEST_ID_HEADER_NAME to VELTRANE_CLIENT_SECRET it is
  // the field order in FileSections, so moving a field there changes this list; the names
  // NewRootCommand adds after LoadConfiguration come later.
  const std::vector<std::string> all = {"VELTRANE_CONFIG",
                                        "VELTRANE_SERVER",
                                        "TRACE",
                                        "DEBUG",
                                        "VELTRANE_EXPERT*",
                                        "REQUEST_ID_HEADER_NAME",
                                        "VELTRANE_CLI_SCOPE",
                                        "VELTRANE_TOKEN",
                                        "VELTRANE_CLIENT_ID",
                                        "VELTRANE_CLIENT_SECRET",
                                        "VELTRANE_API_ENDPOINT",
                                        "VELTRANE_EXPERIMENTS_ENDPOINT",
                                        "VELTRANE_PERFTEST_API_URL",
                                        "VELTRANE_PERFTEST_DEBUG",
                                        "VELTRANE_ESBUILD",
                                        "PUSHGATEWAY_URL",
                                        "VELTRANE_PERFTEST_LOGGING_PREVIEW"};
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {{},
       {"VELTRANE_CONFIG", "VELTRANE_TOKEN", "VELTRANE_CLIENT_ID", "VELTRANE_CLIENT_SECRET", "VELTRANE_ESBUILD",
        "PUSHGATEWAY_URL"}},
      {{"VELTRANE_EXPERT=true"}, all},
      {{"DEBUG=true", "VELTRANE_CLI_SCOPE=x"},
       {"VELTRANE_CONFIG", "DEBUG*", "VELTRANE_CLI_SCOPE*", "VELTRANE_TOKEN", "VELTRANE_CLIENT_ID",
        "VELTRANE_CLIENT_SECRET", "VELTRANE_ESBUILD", "PUSHGATEWAY_URL"}},
      {{"TRACE=1"},
       {"VELTRANE_CONFIG", "TRACE*", "VELTRANE_TOKEN", "VELTRANE_CLIENT_ID", "VELTRANE_CLIENT_SECRET",
        "VELTRANE_ESBUILD", "PUSHGATEWAY_URL"}},
      // The load-testing variables, hidden ones listed once set.
      {{"VELTRANE_PERFTEST_DEBUG=true", "PUSHGATEWAY_URL=http://127.0.0.1:9091/"},
       {"VELTRANE_CONFIG", "VELTRANE_TOKEN", "VELTRANE_CLIENT_ID", "VELTRANE_CLIENT_SECRET", "VELTRANE_PERFTEST_DEBUG*",
        "VELTRANE_ESBUILD", "PUSHGATEWAY_URL*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "normal" : c.env[0]);
    Outcome r = Exec({"--help"}, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ListedVariables(r.out), c.listed) << r.out;
  }
  Outcome r = Exec({"--help"});
  EXPECT_NE(r.out.find("  VELTRANE_ESBUILD         The esbuild program that bundles test cases, instead of esbuild on "
                       "the PATH\n"),
            std::string::npos)
      << r.out;
  // The default here is the bare name, whereas the --vlconfig flag shows the resolved path.
  EXPECT_NE(
      r.out.find(
          "  VELTRANE_CONFIG          The location of the Veltrane CLI configuration file (default \"config\")\n"),
      std::string::npos)
      << r.out;
}

// An empty name from the flag stays empty, unlike an empty VELTRANE_CONFIG, which falls back to
// "config". The version is still printed, but the run ends with status 1.
TEST_F(ProgramTest, EmptyConfigurationNameCannotBeSaved) {
  Outcome r = Exec({"--vlconfig", "", "version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "veltrane version 5.1.13\n");
  EXPECT_EQ(r.err, "Error: config: storage closed\n");
}

TEST_F(ProgramTest, StaticTokenUsesTheBuiltInClientDocument) {
  // The default server's client document comes from the OAuth client's
  // built-in tier, so no request leaves the machine.
  Outcome r = Exec({"version"}, {"VELTRANE_TOKEN=opaque-secret"});
  EXPECT_EQ(r.status, 0) << r.err;
  // ApplySections puts the token into the credential in memory and not into the document that is
  // saved.
  EXPECT_EQ(ReadConfig().find("opaque-secret"), std::string::npos) << "the environment is not written back";
  // Another server's client document has to be fetched. Nothing is expected to listen on port 1,
  // so the fetch fails and the error names the path it asked for.
  r = Exec({"version"}, {"VELTRANE_TOKEN=opaque-secret", "VELTRANE_SERVER=http://127.0.0.1:1/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/.client-metadata/veltrane"), std::string::npos) << r.err;
  // Unlike the opaque token above, this value makes the run fail, and the message must not repeat
  // it.
  r = Exec({"version"}, {"VELTRANE_TOKEN=vlc_"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("vlc_"), std::string::npos) << r.err;
}

// A command that refreshes the token and then fails, run in this process.
TEST(RootHooksTest, RefreshedCredentialSurvivesAFailingCommand) {
  namespace http = platform::http;
  http::testkit::FakeServer fake;
  // A Status is true when it holds an error, so false means the server started.
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/v1/items", {.status = 200, .body = "[]"});
  fake.On("POST", "/token",
          {.status = 200,
           .header = {{"Content-Type", "application/json"}},
           .body = R"({"access_token":"new-1","token_type":"Bearer","expires_in":3600})"});
  const auto dir = std::filesystem::temp_directory_path() / ("veltrane-hooks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "config").string();
  const std::string base = fake.URL() + "/";
  // The expiry lies in the past, which forces a refresh before the first API request. The client,
  // issuer and token endpoint are written out so that no metadata has to be fetched.
  std::ofstream(file) << "server: " << base << "\nclient:\n  iss: " << base
                      << "\n  software_id: cli-id\nauthorization_server:\n  issuer: " << base
                      << "\n  token_endpoint: " << base << "token\ncredential:\n  access_token: old\n"
                      << "  refresh_token: r-1\n  expiry: 2020-01-01T00:00:00Z\n";

  // Taken before the root is built, to show later that connecting the context did not replace the
  // transport shared by the process.
  const auto process_wide = http::DefaultTransport();
  // The root's hooks hold a reference to the context, so it is declared first and destroyed last.
  CLI cli;
  auto root = NewRootCommand(cli, RunMode::kNormal);
  auto probe = std::make_unique<platform::cli::Command>("probe");
  probe->run = [&](platform::cli::Command& cmd, const std::vector<std::string>&) -> platform::core::Status {
    // This one call causes two requests: the refresh at /token, then the GET carrying the new
    // token.
    auto resp = cli.HTTPClient()->Get(cmd.Context(), base + "v1/items");
    if (!resp) return resp.error();
    // A change in memory that the failure must not write.
    if (auto st = cli.SetServer("https://changed.example/")) return st;
    // The post-run hook, which closes the store and so rewrites the file, runs only after success.
    // Failing here means that whatever is found on disk was written earlier.
    return platform::core::New("probe failed");
  };
  root->AddCommand(std::move(probe));
  root->SetArgs({"--vlconfig", file, "probe"});
  // A plain context, which the User-Agent layer swaps for the root's: the
  // refresh request must pass beside the authorising layer all the same.
  platform::core::Status st = root->ExecuteContext(platform::core::Background());
  EXPECT_EQ(http::DefaultTransport(), process_wide) << "the chain is the context's own";
  // True means an error here, and the message check below needs one.
  ASSERT_TRUE(st);
  EXPECT_EQ(st.Message(), "probe failed");

  auto requests = fake.Requests();
  // Request 0 is the refresh and request 1 the API call. Exactly two also shows that there was no
  // metadata lookup and no second refresh.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header.Get("Authorization"), "Bearer new-1");
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // The new token is on disk although the command failed, so it was saved when it was refreshed
  // and not at the end of the run.
  EXPECT_NE(text.find("access_token: new-1"), std::string::npos) << text;
  // The token response carries no refresh token, so the old one has to be kept; otherwise the next
  // refresh would have nothing to send.
  EXPECT_NE(text.find("refresh_token: r-1"), std::string::npos) << text;
  // Saving the credential must not carry along other changes: the server set in memory by the
  // probe stays out of the file.
  EXPECT_EQ(text.find("changed.example"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltrane::command
