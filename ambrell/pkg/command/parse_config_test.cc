/*
 * Exercises the step that ParseConfigE returns, both when it is made, which registers variables,
 * and when it runs, which loads the record. Each fixture test gets a temporary directory that
 * serves as the configuration home, and passes it through an environment object instead of
 * changing the process's own. Small command trees rooted at "tool" supply the command name, the
 * version data and the error stream that the step reads. Registered variables go to the
 * process-wide registry and outlive the test that added them.
 */
#include "ambrell/pkg/command/parse_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "ambrell/pkg/command/runner.h"

namespace ambrell::command {
namespace {

using platform::cli::Command;
using platform::core::Status;

// The store says which file to load and later holds the open file; the two strings are the
// settings that the file and the environment compete for.
struct Settings {
  config::Storage store;
  std::string server;
  std::string scope;
};

const value::RecordType& DescribeRecord(const Settings*) {
  static const value::RecordType type =
      value::RecordBuilder<Settings>("command.Settings")
          .Field("ConfigStore", &Settings::store, R"(json:"-")")
          .Field("Server", &Settings::server, R"(json:"server" env:"PARSE_CONFIG_TEST_SERVER")")
          .Field("Scope", &Settings::scope, R"(json:"scope" env:"PARSE_CONFIG_TEST_SCOPE" envDefault:"all")")
          .Build();
  return type;
}

// Has its own type and variable because registrations are not undone: a name shared with Settings
// might already be present from another test.
struct Unlisted {
  std::string value;
};

const value::RecordType& DescribeRecord(const Unlisted*) {
  static const value::RecordType type = value::RecordBuilder<Unlisted>("command.Unlisted")
                                            .Field("Value", &Unlisted::value, R"(env:"PARSE_CONFIG_TEST_UNLISTED")")
                                            .Build();
  return type;
}

// Works on a copy of the list, so it holds no lock while comparing.
bool Registered(std::string_view name) {
  for (const EnvironmentVariable& v : Environment().Variables()) {
    if (v.Name == name) return true;
  }
  return false;
}

// A root "tool" with children of the given names, writing errors to err.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>("tool");
  // Declared beside the root so that the stream the commands write to lives as long as they do.
  std::ostringstream err;
  explicit Tree(std::initializer_list<const char*> children) {
    for (const char* name : children) root->AddCommand(std::make_unique<Command>(name));
    root->SetErr(&err);
  }
  // An unknown name yields the root, so a misspelled child does not fail here but runs the step on
  // "tool" itself.
  Command& Child(std::string_view name) {
    for (const auto& c : root->Commands()) {
      if (c->Name() == name) return *c;
    }
    return *root;
  }
};

class ParseConfigETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/ambrell-parse-config-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    env_ = core::Environment{{"XDG_CONFIG_HOME", dir_}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(std::string_view rel, std::string_view text) {
    std::string path = dir_ + "/" + std::string(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // step reads it.
    std::ofstream(path) << text;
  }
  // The step over the test's environment, with more options after it.
  template <class T>
  platform::cli::RunFunc Step(T& record, std::vector<config::Option> more = {}) {
    // Put in front so that the caller's options are applied after the environment.
    more.insert(more.begin(), config::WithEnvironment(env_));
    return ParseConfigE(record, std::move(more));
  }

  std::string dir_;
  core::Environment env_;
};

TEST_F(ParseConfigETest, VariablesAreRegisteredWhenTheStepIsMade) {
  Settings s;
  // The step is never called; making it must be enough to register the names, since the help needs
  // them before a command runs.
  auto step = ParseConfigE(s);
  EXPECT_TRUE(Registered("PARSE_CONFIG_TEST_SERVER"));
  EXPECT_TRUE(Registered("PARSE_CONFIG_TEST_SCOPE"));
  Unlisted u;
  // Leaving out environment parsing must also keep the variable out of the listing, as it would
  // have no effect.
  auto quiet = ParseConfigE(u, {config::WithoutEnvParse()});
  EXPECT_FALSE(Registered("PARSE_CONFIG_TEST_UNLISTED"));
}

// The file lies under "tool" although the step runs for "job", which shows that the directory is
// taken from the root's name.
TEST_F(ParseConfigETest, StepLoadsFileAndEnvironmentUnderTheRootName) {
  Write("tool/config", "server: https://file\nscope: mine\n");
  // Both sources give a server, and the environment's value must win.
  env_ = env_.With("PARSE_CONFIG_TEST_SERVER", "https://env");
  Tree t({"job"});
  Settings s;
  s.store.ConfigFile = "config";
  auto step = Step(s);
  ASSERT_FALSE(step(t.Child("job"), {}));
  ASSERT_TRUE(s.store.IsOpen());
  EXPECT_EQ(s.store.file()->Name(), dir_ + "/tool/config");
  EXPECT_EQ(s.server, "https://env");
  // The scope's variable is not set, yet its envDefault "all" replaces the file's "mine".
  EXPECT_EQ(s.scope, "all");
  EXPECT_EQ(t.err.str(), "");
}

// The exception goes by the command's own name. "bash" is listed to show that a name outside the
// three gets the error back like an ordinary command.
TEST_F(ParseConfigETest, HelpVersionAndCompletionRunOnABrokenFile) {
  struct Case {
    const char* command;
    bool excepted;
  };
  const Case cases[] = {
      {"help", true}, {"version", true}, {"completion", true}, {"bash", false}, {"job", false},
  };
  // The unclosed bracket makes the YAML invalid, so every load in the loop fails.
  Write("tool/config", "server: [unclosed\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A new tree for each case keeps one command's error output out of the next check.
    Tree t({"help", "version", "completion", "bash", "job"});
    Settings s;
    s.store.ConfigFile = "config";
    Status st = Step(s)(t.Child(c.command), {});
    if (c.excepted) {
      EXPECT_FALSE(st);
      const std::string err = t.err.str();
      EXPECT_TRUE(err.starts_with("Error: ") && err.ends_with("\n")) << err;
      // Exactly one line break means that the failure was reported once and on a single line.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      ASSERT_TRUE(st);
      // For other commands the step only returns the error; printing it is left to the caller.
      EXPECT_EQ(t.err.str(), "");
    }
    // A file that failed to load must not count as open, even where the command goes on.
    EXPECT_FALSE(s.store.IsOpen());
  }
}

TEST_F(ParseConfigETest, SoftwareInfoComesFromTheRootWhenItHasIt) {
  struct Case {
    const char* name;
    std::string version, commit;
    std::string want_version, want_build;
  };
  // In the second case the root has no version and no commit, so the step adds empty strings,
  // which must not erase the "0.0.1" and "caller" set earlier.
  const Case cases[] = {
      {"root values win", "5.1.13", "abc123", "5.1.13", "abc123"},
      {"empty root values keep the caller's", "", "", "0.0.1", "caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t({"job"});
    t.root->version = c.version;
    // Added only when there is a commit, so the second case also covers a root without the
    // annotation.
    if (!c.commit.empty()) t.root->annotations[std::string(kBuildCommit)] = c.commit;
    Settings s;
    std::optional<config::Parser> seen;
    // The handler receives the parser during the load, after the step has added its own software
    // info, and copies it for the checks below. It is registered for Settings, the type being
    // loaded.
    auto step = Step(s, {config::WithSoftwareInfo("caller", "0.0.1", "caller"), [&seen](config::Parser& p) {
                           p.AddHandler(value::Describe<Settings>(), [&seen](void*, const config::Parser& parser) {
                             seen = parser;
                             return Status();
                           });
                         }});
    ASSERT_FALSE(step(t.Child("job"), {}));
    // Empty if the handler never ran, in which case the checks below would have nothing to read.
    ASSERT_TRUE(seen);
    // The root always has a name here, so "tool" replaces "caller" in both cases.
    EXPECT_EQ(seen->SoftwareName, "tool");
    EXPECT_EQ(seen->SoftwareVersion, c.want_version);
    EXPECT_EQ(seen->SoftwareBuild, c.want_build);
  }
}

}  // namespace
}  // namespace ambrell::command
