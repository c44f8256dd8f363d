/*
 * Checks the loader end to end: YAML files go into a temporary directory, variables are set
 * through ScopedEnv, and a described record is loaded and compared with what the file, the
 * environment and the handlers should leave in it. The records offer the walk a nested record, an
 * optional one and stores held by pointer, so the order of opening and of handler calls shows up
 * in plain strings. A Status is true when it holds a failure, so ASSERT_FALSE around a load means
 * that the load succeeded. The last test looks at the option results on a Parser alone, without a
 * record.
 */
#include "ambrell/pkg/config/parse.h"
#include "platform/testutil/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ambrell::config {
namespace {

struct Server {
  std::string identifier;
  std::string api;
};
struct Credential {
  std::string token;
};
struct Settings {
  Storage store;
  std::string header = "X-Request-ID";
  Server server;
  Credential credential;
  // Absent unless a case emplaces it; the walk passes over an absent optional, so no Credential
  // handler sees it.
  std::optional<Credential> extra;
};

// The unnamed pointer only selects the overload. The descriptor is a static because Parser matches
// handlers by descriptor address: a fresh object for each call would never equal the registered
// one.
const value::RecordType& DescribeRecord(const Server*) {
  static const value::RecordType type =
      value::RecordBuilder<Server>("config.Server")
          .Field("Identifier", &Server::identifier, R"(json:"identifier,omitempty" env:"PARSE_TEST_SERVER")")
          .Field("API", &Server::api, R"(json:"api,omitempty")")
          .Build();
  return type;
}
const value::RecordType& DescribeRecord(const Credential*) {
  static const value::RecordType type =
      value::RecordBuilder<Credential>("config.Credential")
          .Field("Token", &Credential::token, R"(json:"token,omitempty" env:"PARSE_TEST_TOKEN")")
          .Build();
  return type;
}
const value::RecordType& DescribeRecord(const Settings*) {
  // The order of these Field calls is the order of the walk, so the expected call lists below
  // depend on it. Header carries an envDefault and Server's identifier does not, which is what
  // lets the precedence cases tell the two apart.
  static const value::RecordType type =
      value::RecordBuilder<Settings>("config.Settings")
          .Field("ConfigStore", &Settings::store, R"(json:"-")")
          .Field("Header", &Settings::header,
                 R"(json:"header,omitempty" env:"PARSE_TEST_HEADER" envDefault:"X-Request-ID")")
          .Field("Server", &Settings::server, R"(json:"server")")
          .Field("Credential", &Settings::credential, R"(json:"credential")")
          .Field("Extra", &Settings::extra, R"(json:"extra,omitempty")")
          .Build();
  return type;
}

// A record that reaches stores through pointers, so the same store can be
// held twice.
struct Shared {
  // Listed before second, so the reversed opening order opens this one last.
  std::shared_ptr<Storage> first;
  std::shared_ptr<Storage> second;
  std::string server;
};
const value::RecordType& DescribeRecord(const Shared*) {
  static const value::RecordType type = value::RecordBuilder<Shared>("config.Shared")
                                            .Field("First", &Shared::first, R"(json:"-")")
                                            .Field("Second", &Shared::second, R"(json:"-")")
                                            .Field("Server", &Shared::server, R"(json:"server")")
                                            .Build();
  return type;
}

using platform::testutil::ScopedEnv;

// ParseConfig over the variables the process has now, which the cases set.
template <class T>
core::Status ParseFromProcess(T& record, std::vector<Option> options = {}) {
  // Appended last, so it replaces an environment given earlier in the options. The variables are
  // taken at this call, so a case must set them before it loads.
  options.push_back(WithEnvironment(core::Environment::FromProcess()));
  return ParseConfig(record, options);
}

// Gives each test its own directory as XDG_CONFIG_HOME and starts it with the three PARSE_TEST
// variables unset, so values from the surrounding shell do not reach the records.
class ParseConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ambrell-parse-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    xdg_.emplace("XDG_CONFIG_HOME", dir_.c_str());
  }
  void TearDown() override {
    xdg_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Creates the parent folders, replaces a file of the same name and returns the full path. The
  // stream is a temporary that closes at the end of its statement, so the text is on disk before a
  // load opens it.
  std::string Write(std::string_view rel, std::string_view text) {
    std::string path = dir_ + "/" + std::string(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    return path;
  }

  std::string dir_;
  // Optional because its value, the directory name, is known only once SetUp has run.
  std::optional<ScopedEnv> xdg_;
  ScopedEnv server_{"PARSE_TEST_SERVER", nullptr};
  ScopedEnv token_{"PARSE_TEST_TOKEN", nullptr};
  ScopedEnv header_{"PARSE_TEST_HEADER", nullptr};
};

TEST_F(ParseConfigTest, StoreIsFoundAndOpenedUnderTheSoftwareName) {
  Write("myapp/config", "server:\n  identifier: from-file\ncredential:\n  token: t0\n");
  Settings s;
  // A bare name, not a path: it is looked up below XDG_CONFIG_HOME in the folder named by the
  // software name, giving dir_/myapp/config.
  s.store.ConfigFile = "config";
  ASSERT_FALSE(ParseFromProcess(s, {WithSoftwareInfo("myapp", "1.0", "")}));
  EXPECT_TRUE(s.store.IsOpen());
  EXPECT_EQ(s.store.file()->Name(), dir_ + "/myapp/config");
  EXPECT_EQ(s.server.identifier, "from-file");
  EXPECT_EQ(s.credential.token, "t0");
  EXPECT_FALSE(s.extra.has_value());
}

TEST_F(ParseConfigTest, UnreadableFileFailsTheLoad) {
  Write("myapp/config", "server: [unclosed\n");
  Settings s;
  s.store.ConfigFile = "config";
  core::Status st = ParseFromProcess(s, {WithSoftwareInfo("myapp", "", "")});
  ASSERT_TRUE(st);
  // The broken YAML fails inside File::Open, before the store takes hold of a file.
  EXPECT_FALSE(s.store.IsOpen());
}

TEST_F(ParseConfigTest, LastFoundStoreIsOpenedFirst) {
  // Each store decodes into the whole record, so the store opened last
  // decides: that is the first one found.
  Write("a.yaml", "server: from-first\n");
  Write("b.yaml", "server: from-second\n");
  Shared s{std::make_shared<Storage>(), std::make_shared<Storage>(), ""};
  s.first->ConfigFile = dir_ + "/a.yaml";
  s.second->ConfigFile = dir_ + "/b.yaml";
  // The stores are found as first, second and opened as second, first, so server goes from empty
  // to "from-second" and then to "from-first".
  ASSERT_FALSE(ParseFromProcess(s));
  EXPECT_EQ(s.server, "from-first");
  EXPECT_TRUE(s.first->IsOpen());
  EXPECT_TRUE(s.second->IsOpen());
}

TEST_F(ParseConfigTest, StoreOpenedTwiceIsRefused) {
  Write("a.yaml", "server: x\n");
  {
    auto store = std::make_shared<Storage>();
    store->ConfigFile = dir_ + "/a.yaml";
    // The walk remembers only the records it is currently inside, so two sibling pointers to one
    // store list it twice. The first opening succeeds and the second is refused.
    Shared s{store, store, ""};
    core::Status st = ParseFromProcess(s);
    ASSERT_TRUE(st);
    EXPECT_EQ(st.Message(), "config: storage already open");
  }
  {
    Settings s;
    s.store.ConfigFile = Write("b.yaml", "header: X-File\n");
    ASSERT_FALSE(ParseFromProcess(s));
    // The store still holds the file from the first load, so a loaded record cannot be loaded
    // again while its store is open.
    core::Status st = ParseFromProcess(s);
    ASSERT_TRUE(st);
    EXPECT_EQ(st.Message(), "config: storage already open");
  }
}

TEST_F(ParseConfigTest, EnvironmentOverridesTheFile) {
  struct Case {
    const char* name;
    const char* file;
    const char* server_env;  // nullptr: unset
    const char* header_env;
    std::string want_server;
    std::string want_header;
  };
  // With both variables unset, identifier keeps "f" because it has no default, while header goes
  // from "X-File" to "X-Request-ID": an envDefault beats the file, not just the field's initial
  // value.
  const Case cases[] = {
      {"set variables win", "server:\n  identifier: f\nheader: X-File\n", "e", "X-Env", "e", "X-Env"},
      {"unset keeps the file, a default replaces it", "server:\n  identifier: f\nheader: X-File\n", nullptr, nullptr,
       "f", "X-Request-ID"},
      {"empty counts as unset", "server:\n  identifier: f\nheader: X-File\n", "", "", "f", "X-Request-ID"},
      {"no file", "{}\n", "e", nullptr, "e", "X-Request-ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write("env.yaml", c.file);
    ScopedEnv server("PARSE_TEST_SERVER", c.server_env);
    ScopedEnv header("PARSE_TEST_HEADER", c.header_env);
    // A new record for each pass, since a store that is already open would refuse the next file.
    Settings s;
    s.store.ConfigFile = path;
    ASSERT_FALSE(ParseFromProcess(s));
    EXPECT_EQ(s.server.identifier, c.want_server);
    EXPECT_EQ(s.header, c.want_header);
  }
}

TEST_F(ParseConfigTest, WithoutEnvParseLeavesTheFileValues) {
  std::string path = Write("env.yaml", "server:\n  identifier: f\nheader: X-File\n");
  ScopedEnv server("PARSE_TEST_SERVER", "e");
  Settings s;
  s.store.ConfigFile = path;
  ASSERT_FALSE(ParseFromProcess(s, {WithoutEnvParse()}));
  EXPECT_EQ(s.server.identifier, "f");
  // The envDefault is skipped along with the variables; otherwise this would be "X-Request-ID".
  EXPECT_EQ(s.header, "X-File");
}

TEST_F(ParseConfigTest, HandlersRunForTheirTypeAfterFileAndEnvironment) {
  std::string path = Write("h.yaml", "credential:\n  token: from-file\n");
  ScopedEnv server("PARSE_TEST_SERVER", "from-env");
  Settings s;
  s.store.ConfigFile = path;
  // Has to be there before the load: the walk asks for the address of an optional record without
  // creating it.
  s.extra.emplace();
  std::vector<std::string> calls;
  // The third handler is filed beside the first under Server, so both run at the server field
  // before the walk reaches credential, although the Credential handler was registered between
  // them.
  ASSERT_FALSE(ParseFromProcess(s, {
                                       WithHandler([&](Server& srv) { calls.push_back("server " + srv.identifier); }),
                                       WithHandler([&](Credential& c) -> core::Status {
                                         calls.push_back("credential " + c.token);
                                         // Handlers get the record's own part, not a copy, so this
                                         // change is still there after the load.
                                         c.token += "!";
                                         return {};
                                       }),
                                       WithHandler([&](const Server&) { calls.push_back("server again"); }),
                                   }));
  // Field order, and for one type the order of registration; the optional
  // record is a part because it is there.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"server from-env", "server again", "credential from-file", "credential "}));
  EXPECT_EQ(s.credential.token, "from-file!");
}

TEST_F(ParseConfigTest, HandlerFailureEndsTheWalk) {
  // The store names no file, so opening it does nothing and the load still reaches the handlers.
  Settings s;
  int later = 0;
  core::Status st =
      ParseFromProcess(s, {
                              WithHandler([](Server&) -> core::Status { return core::New("bad server"); }),
                              WithHandler([&](Server&) { ++later; }),
                              WithHandler([&](Credential&) { ++later; }),
                          });
  ASSERT_TRUE(st);
  EXPECT_EQ(st.Message(), "bad server");
  // Covers both ways to stop: the second Server handler is skipped within the same part, and the
  // Credential handler because no further fields are walked.
  EXPECT_EQ(later, 0);
}

TEST_F(ParseConfigTest, HandlerForARecordStopsTheWalkIntoIt) {
  Settings s;
  int settings = 0, servers = 0, stores = 0;
  ASSERT_FALSE(ParseFromProcess(s, {
                                       WithHandler([&](Server&) { ++servers; }),
                                       WithHandler([&](Settings&) { ++settings; }),
                                       WithHandler([&](Storage&) { ++stores; }),
                                   }));
  // The whole record is itself a part and is checked for handlers before its fields, so a Settings
  // handler hides everything below it. Stores are still found for opening, because that search
  // uses a separate parser that knows only Storage.
  EXPECT_EQ(settings, 1);
  EXPECT_EQ(servers, 0);
  EXPECT_EQ(stores, 0);
}

TEST_F(ParseConfigTest, ErrorHandlersChainUntilOneReturnsNoError) {
  const core::Error failure = core::New("boom");
  struct Case {
    const char* name;
    std::vector<std::string> handlers;  // "wrap", "none"
    std::string want;                   // "" for success
    int want_calls;
  };
  const Case cases[] = {
      {"no handlers", {}, "boom", 0},
      {"each gets the last result", {"wrap", "wrap"}, "second: first: boom", 2},
      {"none ends the chain", {"wrap", "none", "wrap"}, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::vector<Option> options{WithHandler([&](Server&) -> core::Status { return failure; })};
    const char* labels[] = {"first", "second", "third"};
    for (size_t i = 0; i < c.handlers.size(); ++i) {
      // Copied into the lambda below, since these strings end with each pass while the handler
      // runs later, during the load. For two "wrap" entries the message grows from "boom" to
      // "first: boom" to "second: first: boom".
      std::string h = c.handlers[i], label = labels[i];
      options.push_back(WithErrorHandler([&calls, h, label](core::Error err) -> core::Error {
        ++calls;
        if (h == "none") return {};
        return core::Wrap(err, label);
      }));
    }
    Settings s;
    core::Status st = ParseFromProcess(s, options);
    EXPECT_EQ(st.Message(), c.want);
    if (st) {
      // Wrapping must keep the original error reachable, not only its text.
      EXPECT_TRUE(core::Is(st, failure));
    }
    EXPECT_EQ(calls, c.want_calls);
  }
  // Without a failure no error handler runs.
  int calls = 0;
  Settings s;
  ASSERT_FALSE(ParseFromProcess(s, {WithErrorHandler([&](core::Error err) {
                                  ++calls;
                                  return err;
                                })}));
  EXPECT_EQ(calls, 0);
}

TEST(ParserTest, SoftwareInfoTakesOnlyNonEmptyValues) {
  Parser p = MakeParser({WithSoftwareInfo("veltrane", "5.1.13", "abc123"), WithSoftwareInfo("", "", "")});
  EXPECT_EQ(p.SoftwareName, "veltrane");
  EXPECT_EQ(p.SoftwareVersion, "5.1.13");
  EXPECT_EQ(p.SoftwareBuild, "abc123");
  // Starts from a fresh Parser, so "abc123" is gone. The name goes from "veltrane" to "other", the
  // version stays because the second option leaves it empty, and the build becomes "def".
  p = MakeParser({WithSoftwareInfo("veltrane", "5.1.13", ""), WithSoftwareInfo("other", "", "def")});
  EXPECT_EQ(p.SoftwareName, "other");
  EXPECT_EQ(p.SoftwareVersion, "5.1.13");
  EXPECT_EQ(p.SoftwareBuild, "def");
  EXPECT_FALSE(p.SkipEnvParse);
  EXPECT_TRUE(MakeParser({WithoutEnvParse()}).SkipEnvParse);
}

}  // namespace
}  // namespace ambrell::config
