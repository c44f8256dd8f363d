// The machine authorisation commands, end to end: the built program against
// the fake authorisation server's registration endpoint.
#include "pkg/command/auth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ambrell/pkg/veltrane/client_token.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/proc/command.h"
#include "platform/testutil/paths.h"
#include "tests/fakes/service/service.h"

namespace veltrane::command {
namespace {

namespace fake = tests::fakes::service;
using platform::value::Value;

// The text after the last line feed is kept as an element of its own, so output that ends in a
// line feed gives one empty string at the end: "a\nb\n" becomes "a", "b" and "". Line counts in
// the tests below include that extra element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  out.push_back(text.substr(start));
  return out;
}

// text as the body of a single-quoted YAML scalar.
std::string YAMLSingleQuoted(std::string_view text) {
  // Inside a single-quoted YAML scalar a quote is written by doubling it and nothing else is
  // escaped, so "it's" becomes "it''s". The caller supplies the enclosing quotes.
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

// Standard output and standard error are held apart because several tests require one to be empty
// or exact while the other carries the message.
struct Outcome {
  int status;
  std::string out, err;
};

// Each test has its own directory and its own fake server. Run starts the program as a child
// process, so a test sees its effects from two sides: the exit status and output in an Outcome,
// and what reached the server through ClientIDs and Requests.
class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes running at the same time, and the counter separates
    // the tests within one process, so no two share a directory.
    static int n = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("veltrane-auth-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(dir_ / "cfg" / "veltrane");
    // The fake has to be running before its URL is read, since that URL goes into every entry of
    // the configuration file.
    ASSERT_FALSE(fake_.Start());
    // The authorisation server's metadata is held in the configuration: it
    // is only ever fetched over https.
    const std::string url = fake_.URL();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a child could read it. Its place under cfg matches the XDG_CONFIG_HOME that Run
    // passes.
    std::ofstream(dir_ / "cfg" / "veltrane" / "config")
        << "server: " << url << "/\n"
        << "client:\n  iss: " << url << "/\n"
        << "authorization_server:\n  issuer: " << url << "/\n  token_endpoint: " << url
        << "/oauth/token\n  registration_endpoint: " << url << "/connect/register\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program to its end with input as standard input. The entries of env come after the
  // fixed ones, which is how the tests of the env format choose a SHELL.
  Outcome Run(std::vector<std::string> args, std::string input = "", std::vector<std::string> env = {}) {
    // Nothing is inherited from the environment of the test run. Otherwise a developer's own
    // SHELL, home folder or token would change the output that the tests compare exactly.
    platform::proc::Command cmd{.program = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane",
                                .args = std::move(args),
                                .dir = dir_.string(),
                                .inherit_env = false};
    // The token here is the user's own. The tests look for it on registrations, and for a client's
    // own token on deletions.
    cmd.env = {"HOME=" + dir_.string(), "XDG_CONFIG_HOME=" + (dir_ / "cfg").string(), "PATH=/usr/bin:/bin",
               "VELTRANE_TOKEN=user-token"};
    for (auto& e : env) cmd.env.push_back(std::move(e));
    cmd.input = platform::proc::Input::FromString(std::move(input));
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    // A fatal ASSERT needs a function that returns void, so a failed start is recorded as a plain
    // expectation and the Outcome is still returned.
    EXPECT_TRUE(r.started) << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  // A registered client as the server stores it; no name and no issue
  // time when left empty.
  void Seed(std::string id, std::string name, int64_t issued_at = 0, bool omit_link = false) {
    // The secret and the registration access token are derived from the id, so a test can work out
    // what to expect: client "c-2" has "secret-c-2" and "rat-c-2".
    fake_.Seed([&](fake::State& s) {
      Value c = Value::MakeMap({{"client_id", Value::String(id)},
                                {"client_secret", Value::String("secret-" + id)},
                                {"grant_types", Value::MakeList({Value::String("client_credentials")})},
                                {"registration_access_token", Value::String("rat-" + id)}});
      // An empty name or a zero time leaves the key out of the stored client altogether, which is
      // different from storing an empty or zero value.
      if (!name.empty()) c.MutableMap().Set("client_name", Value::String(name));
      if (issued_at != 0) c.MutableMap().Set("client_id_issued_at", Value::Int(issued_at));
      if (omit_link) c.MutableMap().Set("omit_link", Value(true));
      s.registered_clients.push_back(c);
    });
  }

  std::vector<std::string> ClientIDs() {
    // The fake's Seed also serves for reading: it passes the state to the function and hands back
    // its result. The ids come in stored order, so comparisons with a list check the order too.
    return fake_.Seed([](fake::State& s) {
      std::vector<std::string> ids;
      for (const auto& c : s.registered_clients) ids.push_back(fake::Text(c, "client_id"));
      return ids;
    });
  }

  // The log covers everything since the fake started or since the last ForgetRequests. Tests that
  // run the program several times either count across all runs or clear the log in between.
  std::vector<fake::RecordedRequest> Requests(std::string_view method) {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : fake_.Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  // The final slash matches the server and issuer written in SetUp, and the program prints both
  // addresses in that form.
  std::string Server() const { return fake_.URL() + "/"; }
  // Returns the full path, but the file also lies in the child's working directory, so a bare name
  // given as an argument can find it. Writing the same name again replaces the content.
  std::string Write(std::string_view name, std::string_view text) {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }

  std::filesystem::path dir_;
  fake::FakeService fake_;
};

// The fake numbers new clients in the order they register, so the three runs must stay in this
// order to get client-1, client-2 and client-3.
TEST_F(AuthTest, CreatePrintsTheValuesDocumentJSONOrToken) {
  Outcome yaml = Run({"auth", "create", "my-cluster"});
  ASSERT_EQ(yaml.status, 0) << yaml.err;
  EXPECT_EQ(yaml.out, "veltrane:\n  address: " + Server() + "\nauthorization:\n  issuer: " + Server() +
                          "\n  clientID: client-1 # my-cluster\n  clientSecret: secret-client-1\n");

  // Only the lower-case word "token" is reserved, as ArgumentChecks shows; "Token" is an ordinary
  // name and must be accepted.
  Outcome json = Run({"auth", "create", "Token", "-o", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // JSON has no comments, so the name that YAML shows beside the id does not appear here.
  EXPECT_EQ(json.out,
            "{\n  \"authorization\": {\n    \"clientID\": \"client-2\",\n    \"clientSecret\": "
            "\"secret-client-2\",\n    \"issuer\": \"" +
                Server() + "\"\n  },\n  \"veltrane\": {\n    \"address\": \"" + Server() + "\"\n  }\n}\n");

  // The bare token, no line break, opening to the new client's credentials.
  Outcome token = Run({"auth", "create", "ci", "-o", "token"});
  ASSERT_EQ(token.status, 0) << token.err;
  ASSERT_TRUE(ambrell::veltrane::IsClientToken(token.out)) << token.out;
  auto claims = ambrell::veltrane::DecodeClientToken(token.out, ambrell::veltrane::BuiltInClientTokenKey());
  ASSERT_TRUE(claims) << claims.error().Message();
  EXPECT_EQ(*claims, (ambrell::veltrane::ClientClaims{Server(), Server(), "client-3", "secret-client-3"}));

  // What was registered: the name, the client-credentials grant, and a
  // scope only for a token.
  auto posts = Requests("POST");
  // The loop below indexes three requests, so a wrong count has to end the test here.
  ASSERT_EQ(posts.size(), 3u);
  struct Want {
    std::string name;
    bool scoped;
  };
  // One entry for each run above, in the same order, because posts are compared by position.
  const Want want[] = {{"my-cluster", false}, {"Token", false}, {"ci", true}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(posts[i].path, "/connect/register");
    EXPECT_EQ(posts[i].header.Get("Authorization"), "Bearer user-token");
    auto body = platform::json::Parse(posts[i].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(fake::Text(*body, "client_name"), want[i].name);
    EXPECT_EQ(platform::json::Marshal(fake::Member(*body, "grant_types")).value(), R"(["client_credentials"])");
    // Emptiness is compared with the negated flag: "ci" must have some scope and the other two
    // none. The scope's exact text is not fixed by this test.
    EXPECT_EQ(fake::Text(*body, "scope").empty(), !want[i].scoped) << fake::Text(*body, "scope");
  }
}

// The positional argument of this alias has no effect on the name. Only --name sets it, and
// without the flag the registered name reads as empty.
TEST_F(AuthTest, NewTokenAliasRegistersTheFlagNameAndPrintsAnAssignment) {
  struct Case {
    std::vector<std::string> args;
    std::string registered;
  };
  const Case cases[] = {
      {{"auth", "new-token", "ignored"}, ""},
      {{"auth", "new-token", "ignored", "--name", "ci-job"}, "ci-job"},
  };
  for (const auto& c : cases) {
    // Clearing the log lets each case demand exactly one registration of its own.
    fake_.ForgetRequests();
    Outcome o = Run(c.args);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_TRUE(o.out.starts_with("VELTRANE_TOKEN=vlc_")) << o.out;
    EXPECT_TRUE(o.out.ends_with("\n"));
    // Together with the check for a final line feed, a count of one proves that the output is a
    // single line.
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1);
    auto posts = Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(fake::Text(platform::json::Parse(posts[0].body).value(), "client_name"), c.registered);
  }
}

// Covers the arguments refused before any work is done. Only the start of the error output is
// compared, so text printed after the message may change freely.
TEST_F(AuthTest, ArgumentChecks) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"auth", "create"}, "Error: you must supply a name for the authorization\n"},
      {{"auth", "create", "a", "b"}, "Error: you must supply exactly one name for the authorization\n"},
      {{"auth", "create", ""}, "Error: you must supply a non-empty name for the authorization\n"},
      {{"auth", "create", "token"},
       "Error: the authorization name \"token\" is reserved, please choose another name\n"},
      {{"auth", "revoke"}, "Error: requires at least 1 arg(s), only received 0\n"},
      {{"auth", "inspect"}, "Error: requires at least 1 arg(s), only received 0\n"},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with(c.err)) << o.err;
  }
  // The log is never cleared in this test, so zero here means that none of the refused commands
  // registered a client.
  EXPECT_EQ(Requests("POST").size(), 0u);
}

TEST_F(AuthTest, ListPagesThroughEveryClient) {
  // With two clients to a page, the three seeded below need two pages. That is why exactly two GET
  // requests are expected after the first listing.
  fake_.SetPaging({.default_limit = 2});
  Seed("c-1", "web", 1700000000);
  Seed("c-2", "", 0);  // nameless, never given an issue time
  Seed("c-3", "batch", 1700000000);
  Outcome table = Run({"auth", "list"});
  ASSERT_EQ(table.status, 0) << table.err;
  std::vector<std::string> lines = Lines(table.out);
  // A header, three rows and the empty element after the last line feed make five.
  ASSERT_EQ(lines.size(), 5u) << table.out;
  EXPECT_EQ(lines[0], "ID    NAME    AGE");
  // The age grows with the clock, so only its unit is checked and not the number.
  EXPECT_TRUE(lines[1].starts_with("c-1   web     ") && lines[1].ends_with("years")) << lines[1];
  // A client with no issue time shows a dash for its age, and its missing name stays blank in this
  // table.
  EXPECT_EQ(lines[2], "c-2           -");
  EXPECT_TRUE(lines[3].starts_with("c-3   batch   ")) << lines[3];
  EXPECT_EQ(Requests("GET").size(), 2u);

  // Revocation completes client ids, the name beside each.
  Outcome completion = Run({"__complete", "auth", "revoke", "c-"});
  // The comparison ends right after c-2, so it does not fix what follows the id of a client
  // without a name.
  EXPECT_TRUE(completion.out.starts_with("c-1\tweb\nc-2")) << completion.out;
  EXPECT_NE(completion.out.find("c-3\tbatch\n:4\n"), std::string::npos) << completion.out;

  Outcome json = Run({"auth", "ls", "-o", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto doc = platform::json::Parse(json.out);
  ASSERT_TRUE(doc) << json.out;
  const auto& items = fake::Member(*doc, "items").AsList();
  // All pages are gathered into one document, so the three clients appear in a single list
  // although the server sent them in two parts.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(fake::Text(fake::Member(items[1], "authorization"), "clientSecret"), "secret-c-2");
  EXPECT_EQ(fake::Text(fake::Member(items[1], "veltrane"), "address"), Server());

  fake_.AddFault(
      {.method = "GET", .path = "/connect/register", .times = -1, .status = 503, .message = "listing is down"});
  // A page that cannot be read makes the whole command fail, with the server's own message passed
  // on to the user.
  Outcome failed = Run({"auth", "list"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("listing is down"), std::string::npos) << failed.err;
}

TEST_F(AuthTest, RevokeByEveryKindOfArgument) {
  Seed("c-1", "web", 1700000000);
  Seed("c-2", "", 0);
  Seed("c-3", "shared", 1700000000);
  Seed("c-4", "shared", 1700000000);
  Seed("c-5", "file", 1700000000);
  Seed("c-6", "secret", 1700000000);
  Seed("c-7", "token", 1700000000);
  // The token is sealed with the built-in key because the program is given no other key to open it
  // with.
  auto token = ambrell::veltrane::EncodeClientToken({Server(), Server(), "c-7", "secret-c-7"},
                                                    ambrell::veltrane::BuiltInClientTokenKey());
  ASSERT_TRUE(token);
  // The secret in this file is not the one stored for c-5, and the client is still revoked: the id
  // alone decides which client is meant.
  const std::string values = Write("values.yaml", "authorization:\n  clientID: c-5\n  clientSecret: s\n");
  // Values in the data of a Kubernetes Secret are base64, so the program must decode the id before
  // it can match a client. The result expected below is c-6.
  const std::string secret = Write("secret.yaml",
                                   "apiVersion: v1\nkind: Secret\nmetadata:\n  name: values\ntype: Opaque\n"
                                   "data:\n  VELTRANE_CLIENT_ID: Yy02\n");
  // The added line feed makes sure that a token is still recognised when its file ends in a line
  // break.
  const std::string token_file = Write("token.txt", *token + "\n");

  Outcome o = Run({"auth", "revoke", "c-2", "shared", values, secret, token_file, "no-such-client"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The lines follow the order of the arguments, and a name held by several clients expands to all
  // of them in the server's order, here c-3 and then c-4. The unknown last argument adds no line
  // and does not fail the command.
  EXPECT_EQ(o.out,
            "Authorization \"\" (c-2) revoked.\n"
            "Authorization \"shared\" (c-3) revoked.\n"
            "Authorization \"shared\" (c-4) revoked.\n"
            "Authorization \"file\" (c-5) revoked.\n"
            "Authorization \"secret\" (c-6) revoked.\n"
            "Authorization \"token\" (c-7) revoked.\n");
  EXPECT_EQ(ClientIDs(), std::vector<std::string>{"c-1"});
  // Each deletion carried the client's registration access token, not the
  // user's token.
  auto deletes = Requests("DELETE");
  // Six of the seven seeded clients are deleted, one request each. The assertion also guards the
  // access to the first element below.
  ASSERT_EQ(deletes.size(), 6u);
  EXPECT_EQ(deletes[0].header.Get("Authorization"), "Bearer rat-c-2");

  // A client named twice, by its name and its id, is revoked once; a file
  // of that name in the working directory that holds no authorisation does
  // not hide the client.
  Write("web", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: web\n");
  // Without this the six deletions above would still be in the log and the count of one below
  // could not hold.
  fake_.ForgetRequests();
  Outcome twice = Run({"auth", "revoke", "web", "c-1", "web"});
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.out, "Authorization \"web\" (c-1) revoked.\n");
  EXPECT_EQ(Requests("DELETE").size(), 1u);
  EXPECT_TRUE(ClientIDs().empty());

  // Nothing named, nothing done, success.
  fake_.ForgetRequests();
  Outcome none = Run({"auth", "revoke", "nothing"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(Requests("DELETE").size(), 0u);
}

// Clients are revoked one by one in argument order, and the first error ends the run. Here c-1 is
// already gone, c-2 fails and c-3 is never reached.
TEST_F(AuthTest, RevokeStopsAtTheFirstFailure) {
  Seed("c-1", "one", 1700000000);
  Seed("c-2", "two", 1700000000, /*omit_link=*/true);
  Seed("c-3", "three", 1700000000);
  Outcome o = Run({"auth", "revoke", "c-1", "c-2", "c-3"});
  EXPECT_EQ(o.status, 1);
  // A revocation done before the failure is still reported, because it is not undone.
  EXPECT_EQ(o.out, "Authorization \"one\" (c-1) revoked.\n");
  EXPECT_EQ(o.err, "Error: malformed response, missing registration client link\n");
  // The client that failed is still registered as well: without its link the program has no
  // address to send the deletion to.
  EXPECT_EQ(ClientIDs(), (std::vector<std::string>{"c-2", "c-3"}));

  // A listing that fails is an error, not "nothing to revoke".
  fake_.AddFault(
      {.method = "GET", .path = "/connect/register", .times = -1, .status = 500, .message = "listing is down"});
  Outcome failed = Run({"auth", "revoke", "c-3"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("listing is down"), std::string::npos) << failed.err;
  EXPECT_EQ(ClientIDs(), (std::vector<std::string>{"c-2", "c-3"}));
}

// The id holds characters with a meaning in a URL. Unescaped, the slashes and dots would lead to
// another path, the question mark would start a query and the hash sign would cut off the rest.
TEST_F(AuthTest, RevokeSendsTheIdAsOneEscapedSegment) {
  Seed("a/../b?x=1#f", "odd", 1700000000);
  Outcome o = Run({"auth", "revoke", "a/../b?x=1#f"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Authorization \"odd\" (a/../b?x=1#f) revoked.\n");
  // Gathers the reads of single clients, leaving out the listing. The target is compared because
  // it shows the escaped form: "/" as %2F, "?" as %3F and "#" as %23, while the dots and "=" stay
  // as they are.
  std::vector<std::string> reads;
  for (const auto& r : Requests("GET"))
    if (r.path != "/connect/register") reads.push_back(r.target);
  EXPECT_EQ(reads, std::vector<std::string>{"/connect/register/a%2F..%2Fb%3Fx=1%23f"});
  EXPECT_TRUE(ClientIDs().empty());
}

TEST_F(AuthTest, InspectFormats) {
  Seed("c-1", "web", 1700000000);
  Seed("c-2", "", 0);
  Seed("c-3", "web", 1700000000);

  Outcome table = Run({"auth", "inspect", "c-2", "web"});
  ASSERT_EQ(table.status, 0) << table.err;
  std::vector<std::string> lines = Lines(table.out);
  // Two arguments give three rows, because "web" names two clients. The header and the empty last
  // element bring the count to five.
  ASSERT_EQ(lines.size(), 5u) << table.out;
  EXPECT_EQ(lines[0], "ID    NAME   AGE");
  // Rows follow the arguments, so c-2 comes first although it was seeded second. Unlike the
  // listing, this table shows a dash for the missing name.
  EXPECT_EQ(lines[1], "c-2   -      -");
  EXPECT_TRUE(lines[2].starts_with("c-1   web    ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("c-3   web    ")) << lines[3];

  // A single result is printed as the bare values document, ready to be used as a file. With
  // several results, as in the next run, the documents sit under "items".
  Outcome one = Run({"auth", "inspect", "c-1", "-o", "yaml"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "veltrane:\n  address: " + Server() + "\nauthorization:\n  issuer: " + Server() +
                         "\n  clientID: c-1 # web\n  clientSecret: secret-c-1\n");

  Outcome many = Run({"auth", "inspect", "web", "-o", "json"});
  ASSERT_EQ(many.status, 0) << many.err;
  auto doc = platform::json::Parse(many.out);
  ASSERT_TRUE(doc) << many.out;
  EXPECT_EQ(fake::Member(*doc, "items").AsList().size(), 2u);

  // "-" is read once: the token source sees it first, the file source
  // gets the same bytes.
  Outcome stdin_values =
      Run({"auth", "inspect", "-", "-o", "yaml"}, "authorization:\n  clientID: from-stdin\n  clientSecret: s\n");
  ASSERT_EQ(stdin_values.status, 0) << stdin_values.err;
  // Values from standard input come back as given: no server or issuer is filled in from the
  // configuration.
  EXPECT_EQ(stdin_values.out, "authorization:\n  clientID: from-stdin\n  clientSecret: s\n");

  // SHELL selects the syntax of the env format: export lines for zsh, set -gx for fish, and plain
  // assignments in the run further down where no SHELL is set.
  Outcome env = Run({"auth", "inspect", "c-1", "-o", "env"}, "", {"SHELL=/usr/bin/zsh"});
  ASSERT_EQ(env.status, 0) << env.err;
  EXPECT_EQ(env.out,
            "export VELTRANE_CLIENT_ID='c-1'\nexport VELTRANE_CLIENT_SECRET='secret-c-1'\n"
            "export VELTRANE_ISSUER='" +
                Server() + "'\nexport VELTRANE_SERVER='" + Server() + "'\n");
  Outcome fish = Run({"auth", "inspect", "c-2", "-o", "env"}, "", {"SHELL=/usr/local/bin/fish"});
  EXPECT_TRUE(fish.out.starts_with("set -gx VELTRANE_CLIENT_ID 'c-2';\n")) << fish.out;
  Outcome plain = Run({"auth", "inspect", "c-2", "-o", "env"});
  EXPECT_TRUE(plain.out.starts_with("VELTRANE_CLIENT_ID='c-2'\n")) << plain.out;

  // Two clients would assign the same variables and the later would replace the earlier, so the
  // command refuses and prints no assignments.
  Outcome two = Run({"auth", "inspect", "web", "-o", "env"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "Error: environment output is only available for a single authorization\n");

  // Finding nothing is not an error for this command; the notice goes to standard output and the
  // status stays zero.
  Outcome nothing = Run({"auth", "inspect", "nothing"});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.out, "No results found.\n");
}

// Values that would run a command if the env output were not quoted
// correctly come back unchanged when bash sources it, and nothing runs.
TEST_F(AuthTest, EnvOutputIsInertWhenSourced) {
  // These cover command substitution in both spellings, an attempt to close the quoting early, and
  // a mix of backslash, both quotes and a variable.
  const std::string hostile[] = {
      "it's $(touch pwned-1)",
      "`touch pwned-2`",
      "'; touch pwned-3; echo '",
      "\\'\"$HOME\"",
  };
  // The client secret is hostile too, so the program's own variables are tested along with the
  // extra ones. Its marker file is number 0; the list above uses 1 to 3.
  std::string doc =
      "veltrane:\n  address: https://api.example.com/\nauthorization:\n  clientID: c\n"
      "  clientSecret: \"it's $(touch pwned-0)\"\nextraEnvVars:\n";
  for (size_t i = 0; i < std::size(hostile); ++i) {
    // The first value is written as 'it''s $(touch pwned-1)', which YAML reads back as the
    // original text.
    doc += "- name: HOSTILE_" + std::to_string(i) + "\n  value: '" + YAMLSingleQuoted(hostile[i]) + "'\n";
  }
  const std::string values = Write("hostile.yaml", doc);
  Outcome env = Run({"auth", "inspect", values, "-o", "env"}, "", {"SHELL=/bin/bash"});
  ASSERT_EQ(env.status, 0) << env.err;
  const std::string script = Write("env.sh", env.out);

  std::string check = "source " + script + "\n";
  // The shell does not expand the result of a variable again inside double quotes, so printf shows
  // exactly what the sourced script stored.
  for (size_t i = 0; i < std::size(hostile); ++i) check += "printf '%s\\n' \"$HOSTILE_" + std::to_string(i) + "\"\n";
  check += "printf '%s\\n' \"$VELTRANE_CLIENT_SECRET\"\n";
  // The script runs in the test's directory, so a touch that did get through would leave its file
  // where the loop below looks for it.
  platform::proc::Command bash{.program = "/bin/bash", .args = {"-c", check}, .dir = dir_.string()};
  auto r = platform::proc::Run(platform::core::Background(), bash);
  ASSERT_FALSE(r.err) << r.err.Message() << r.error_output;
  // The expected lines are in the order of the printf commands: the extra variables first and the
  // client secret last.
  std::string want;
  for (const auto& h : hostile) want += h + "\n";
  want += "it's $(touch pwned-0)\n";
  EXPECT_EQ(r.output, want);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(std::filesystem::exists(dir_ / ("pwned-" + std::to_string(i))));

  // A name that is no shell variable name is refused, nothing printed.
  const std::string bad =
      Write("bad.yaml", "authorization:\n  clientID: c\nextraEnvVars:\n- name: 'X;touch pwned'\n  value: v\n");
  // The client id alone could have been written, yet the output must be empty: one bad name
  // refuses the whole script, so nobody sources part of it.
  Outcome refused = Run({"auth", "inspect", bad, "-o", "env"}, "", {"SHELL=/bin/bash"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "Error: Secret values: key \"X;touch pwned\" is not a shell variable name, so it cannot be written as a "
            "shell assignment\n");
}

// A secret that a shell assignment cannot carry as it is fails the output,
// naming the key, rather than leaving a script to run on without it.
TEST_F(AuthTest, EnvOutputNeverDropsASecretSilently) {
  struct Case {
    const char* label;
    // Holds the YAML escape as it stands in the file, not the character itself. The double quotes
    // around it make the YAML reader turn \n, \r or \0 into the real character.
    std::string secret;
    std::string why;
  } cases[] = {
      {"line feed", "a\\nb", "has a value with a line break"},
      {"carriage return", "a\\rb", "has a value with a line break"},
      {"NUL", "a\\0b", "has a value with a NUL character"},
  };
  for (const Case& c : cases) {
    const std::string values =
        Write("secret.yaml", "authorization:\n  clientID: c\n  clientSecret: \"" + c.secret + "\"\n");
    Outcome env = Run({"auth", "inspect", values, "-o", "env"}, "", {"SHELL=/bin/bash"});
    EXPECT_EQ(env.status, 1) << c.label;
    // Nothing may be printed even though the client id has no such problem, since a script lacking
    // only the secret would look complete.
    EXPECT_EQ(env.out, "") << c.label;
    EXPECT_EQ(env.err, "Error: Secret values: key \"VELTRANE_CLIENT_SECRET\" " + c.why +
                           ", so it cannot be written as a shell assignment\n")
        << c.label;
  }
}

}  // namespace
}  // namespace veltrane::command
