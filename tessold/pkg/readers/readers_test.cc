#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/http/testkit/fake_server.h"
#include "platform/http/transport.h"
#include "platform/kyaml/stream.h"
#include "platform/proc/command.h"
#include "platform/testutil/git.h"
#include "platform/testutil/temp_dir.h"
#include "platform/yaml/writer.h"
#include "tessold/pkg/readers/expand.h"
#include "tessold/pkg/readers/file_reader.h"
#include "tessold/pkg/readers/program_readers.h"
#include "tessold/pkg/testutil/names.h"

namespace tessold::readers {
namespace {

namespace fs = std::filesystem;
using platform::testutil::RunGit;
using platform::testutil::ScopedTmpdir;
using platform::testutil::TempDir;
using tessold::testutil::Names;

// GitReader's checkout directories carry this name prefix. Tests compare the count with one taken
// before the read, so what matters is the difference and not an absolute number.
int CountCheckouts() { return platform::testutil::CountTemporaries("tessold-git"); }

TEST(FileReaderTest, MarkersExtensionsAndKeepRule) {
  TempDir dir;
  // Three documents, of which the first is kept: a ConfigMap without a name and a mapping without
  // a kind are both dropped without an error.
  dir.Write("a.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: a}\n---\nkind: ConfigMap\n---\nfoo: bar\n");
  dir.Write("B.YAML", "apiVersion: v1\nkind: Service\nmetadata: {name: b}\n");
  dir.Write("c.json", R"({"apiVersion": "v1", "kind": "Secret", "metadata": {"name": "c"}})");
  dir.Write("noext", "apiVersion: v1\nkind: Pod\nmetadata: {name: d}\n");
  // Without an extension the content decides: noext parses and is read, while this file does not
  // parse and is passed over. The same kind of damage in a .yaml file is an error, as broken.yaml
  // shows below.
  dir.Write("garbage", "{{{ not yaml");
  dir.Write("notes.txt", "apiVersion: v1\nkind: Pod\nmetadata: {name: ignored}\n");
  dir.Write("own.yaml", "apiVersion: " + std::string(api::APIVersion()) + "\nkind: HTTP\nurl: https://x\n");
  // Kept although it has no name, unlike the nameless ConfigMap in a.yaml, and still one node
  // because its items are empty.
  dir.Write("list.yaml", "apiVersion: v1\nkind: ServiceList\nitems: []\n");
  dir.Write("main.jsonnet", "{}");
  // A directory with a kustomization becomes one Kustomize node, so ignored.yaml beside it must
  // not be read a second time as a plain manifest.
  dir.Write("app/kustomization.yaml", "resources: []\n");
  dir.Write("app/ignored.yaml", "apiVersion: v1\nkind: Pod\nmetadata: {name: inside-kustomization}\n");
  // A chart directory adds nothing at all to the recursive read, not even the manifest beside
  // Chart.yaml.
  dir.Write("chart/Chart.yaml", "name: c\n");
  dir.Write("chart/templates.yaml", "apiVersion: v1\nkind: Pod\nmetadata: {name: inside-chart}\n");
  dir.Write("sub/e.yml", "apiVersion: v1\nkind: Pod\nmetadata: {name: e}\n");
  // Together with refs and HEAD this makes .git look like a real Git directory. HEAD has no
  // extension and holds a valid Pod, so it would appear in the result if the walk went inside.
  dir.Write("sub/.git/objects/x", "");
  dir.Write("sub/.git/refs/x", "");
  dir.Write("sub/.git/HEAD", "apiVersion: v1\nkind: Pod\nmetadata: {name: git-metadata}\n");
  // Links to directories, named as a manifest would be, are not followed.
  fs::create_directory_symlink("..", dir.Path("sub/up"));
  // Has a manifest's extension but leads to a directory, so neither the flat nor the recursive
  // read may yield anything for it. If it were followed, Pod/e would appear twice in the recursive
  // read.
  fs::create_directory_symlink(dir.Path("sub"), dir.Path("linked.yaml"));

  FileReader flat;
  flat.file.path = dir.path();
  auto nodes = flat.Read();
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  std::string root = dir.path() + "/";
  // Names come in byte order of the file names, so B.YAML precedes a.yaml. The subdirectories app,
  // chart and sub add nothing without recurse, and notes.txt is left out for its extension.
  EXPECT_EQ(Names(*nodes, root), "Service/b ConfigMap/a Secret/c ServiceList Jsonnet:main.jsonnet Pod/d HTTP");

  FileReader deep = flat;
  // Directories take their place among the files by name: app sorts between a.yaml and c.json
  // because '.' is less than 'p', which puts Kustomize:app after ConfigMap/a.
  deep.recurse = true;
  nodes = deep.Read();
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  EXPECT_EQ(Names(*nodes, root),
            "Service/b ConfigMap/a Kustomize:app Secret/c ServiceList Jsonnet:main.jsonnet Pod/d HTTP Pod/e");
  // A source that names a link to a directory reads the directory.
  FileReader through_link;
  through_link.file.path = dir.Path("linked.yaml");
  auto linked = through_link.Read();
  ASSERT_TRUE(linked.has_value()) << linked.error().Message();
  EXPECT_EQ(Names(*linked), "Pod/e");
  // Every resource read from a file says where it came from.
  EXPECT_EQ(kyaml::GetAnnotation(*nodes->at(1), kyaml::kPathAnnotation), root + "a.yaml");
  // The index counts documents within one file from zero; node 1 is ConfigMap/a, the first
  // document of a.yaml.
  EXPECT_EQ(kyaml::GetAnnotation(*nodes->at(1), kyaml::kIndexAnnotation), "0");

  // A broken file fails the read, and the message says which file it is.
  dir.Write("broken.yaml", "a: [\n");
  auto broken = flat.Read();
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().Message().starts_with(root + "broken.yaml: yaml: line 1:")) << broken.error().Message();

  FileReader relative;
  relative.file.path = "manifests";
  // A relative path is refused outright and not resolved against the working directory, so the
  // result cannot depend on where the program was started.
  EXPECT_EQ(relative.Read().error().Message(), "unable to resolve relative path manifests");
  FileReader missing;
  missing.file.path = dir.path() + "/nope";
  EXPECT_FALSE(missing.Read().has_value());
}

// A tree read on several threads yields what a reading on one thread
// yields: the same resources in the same order with the same annotations,
// the same first error when files fail, and a node budget that stops at
// the same document and has charged the same.
TEST(FileReaderTest, ThreadsReadAsOneThreadDoes) {
  TempDir dir;
  // Pads to four digits so that byte order equals numeric order, as in 7 giving "0007". It holds
  // up to 9999: a fifth digit would make the unsigned subtraction wrap around.
  auto name = [](int i) {
    std::string n = std::to_string(i);
    return std::string(4 - n.size(), '0') + n;
  };
  // Nine file shapes rotate through 400 numbers, so neighbouring files differ in kind, size and
  // outcome. Since 400 is 44 * 9 + 4, cases 0 to 3 occur 45 times and the others 44 times.
  for (int i = 0; i < 400; i++) {
    std::string n = name(i);
    switch (i % 9) {
      case 0:  // several documents, one of them not kept
        dir.Write("m" + n + ".yaml", "# head\nkind: ConfigMap\nmetadata: {name: a" + n + "}\ndata: {k: v}\n---\nfoo: " +
                                         n + "\n---\napiVersion: v1\nkind: Secret\nmetadata:\n  name: s" + n + "\n");
        break;
      case 1:  // a List, unwrapped
        dir.Write("m" + n + ".yml", "apiVersion: v1\nkind: List\nitems:\n- kind: Pod\n  metadata: {name: p" + n +
                                        "}\n- kind: Service\n  metadata: {name: q" + n + "}\n");
        break;
      case 2:  // no extension and not YAML: passed over, its first document charged
        dir.Write("n" + n, "kind: Pod\nmetadata: {name: x}\n---\n{{{ not yaml\n");
        break;
      case 3:  // no extension, read
        dir.Write("n" + n, "apiVersion: v1\nkind: Pod\nmetadata: {name: r" + n + "}\n");
        break;
      case 4:
        // The raw string ends right after the j, so number 4 gives the name "j0004"; the last
        // literal closes the quote and both objects.
        dir.Write("m" + n + ".json", R"({"apiVersion": "v1", "kind": "Secret", "metadata": {"name": "j)" + n + "\"}}");
        break;
      case 5: dir.Write("k" + n + ".jsonnet", "{}"); break;
      case 6:  // a folder of its own, and one that is a kustomization
        dir.Write("d" + n + "/a.yaml", "kind: Pod\nmetadata:\n  name: d" + n + "  # named\n  annotations: {a: b}\n");
        dir.Write("e" + n + "/kustomization.yaml", "resources: []\n");
        break;
      default:
        dir.Write("m" + n + ".yaml", "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: w" + n +
                                         "\nspec:\n  replicas: " + std::to_string(i) + "\n");
    }
  }
  // Builds a fresh reader for each call, so runs share nothing but the tree and, when one is
  // passed, the budget. A null budget sets no limit.
  auto read = [&](size_t threads, kyaml::NodeBudget* budget = nullptr) {
    FileReader r;
    r.file.path = dir.path();
    r.recurse = true;
    r.threads = threads;
    r.budget = budget;
    return r.Read();
  };
  // Keeps the reader annotations in the text, so comparing two texts also compares the path and
  // index recorded on the resources.
  auto text = [](const kyaml::Nodes& nodes) { return kyaml::WriteStream(nodes, {.strip_reader_annotations = false}); };
  auto one = read(1);
  ASSERT_TRUE(one.has_value()) << one.error().Message();
  // A floor that guards against comparing nearly empty results. The shapes add up to 45*2 + 45*2 +
  // 45 + 44 + 44 + 44*2 + 88 = 489 resources; case 2 gives none.
  EXPECT_GT(one->size(), 450u);
  // The d folders sort before the names starting with e, k, m and n, and 6 is the first number
  // that falls in case 6.
  EXPECT_EQ(kyaml::GetAnnotation(*one->at(0), kyaml::kPathAnnotation), dir.Path("d0006/a.yaml"));
  const std::string expected = text(*one);
  // The single-threaded result is the reference for 2, 4 and 8 threads; comparing the whole text
  // catches a swapped pair of resources that a count would miss.
  for (size_t threads : {2, 4, 8}) {
    SCOPED_TRACE(threads);
    auto many = read(threads);
    ASSERT_TRUE(many.has_value()) << many.error().Message();
    EXPECT_EQ(text(*many), expected);
  }

  // The first failing file in the walk's order is the error, though files
  // after it fail too and are read first.
  // A bad file in the middle, then one at the end as well, then only the
  // one at the end.
  for (auto [write, remove, bad] : {std::tuple{"m0200.yaml", "", "m0200.yaml"}, std::tuple{"z.yaml", "", "m0200.yaml"},
                                    std::tuple{"", "m0200.yaml", "z.yaml"}}) {
    SCOPED_TRACE(bad);
    // An empty string means nothing to write, hence the test of its first character. The tree
    // carries over between rounds, so round two has both bad files. Number 200 falls in case 2 and
    // was written as n0200, so m0200.yaml is an extra file and replaces none.
    if (*write) dir.Write(write, "kind: Pod\nmetadata: {name: bad}\n---\na: [\n");
    if (*remove) fs::remove(dir.Path(remove));
    auto first = read(1);
    ASSERT_FALSE(first.has_value());
    EXPECT_TRUE(first.error().Message().starts_with(dir.Path(bad) + ": yaml: line 4:")) << first.error().Message();
    for (size_t threads : {2, 4, 8}) {
      SCOPED_TRACE(threads);
      auto many = read(threads);
      ASSERT_FALSE(many.has_value());
      // Comparing the whole message shows that the same file is blamed, whichever thread met its
      // own failure first.
      EXPECT_EQ(many.error().Message(), first.error().Message());
    }
  }
  // Removes the last bad file, since the budget runs below need a tree that reads without errors.
  fs::remove(dir.Path("z.yaml"));

  // The budget runs out at the same document, wherever its limit falls,
  // with charges made before the run began; what it charged is the same.
  kyaml::NodeBudget whole(SIZE_MAX);
  // A practically unlimited budget measures what the tree costs; the limits below are derived from
  // that total, so they follow when the file shapes change.
  ASSERT_TRUE(read(1, &whole).has_value());
  const size_t total = whole.Used();
  // The limits fall early, at a third, past the middle, just short of the end and exactly at the
  // full cost. The last one allows for the 10 charged beforehand: total + 10 is used up to the
  // limit and still passes, while total - 1 leaves 11 too few.
  for (size_t limit : {size_t(100), total / 3, total / 2 + 7, total - 1, total + 10}) {
    SCOPED_TRACE(limit);
    kyaml::NodeBudget alone(limit);
    // Charge returns an error status, so false means the charge was accepted. Starting above zero
    // shows that the reader counts on from what is already used.
    ASSERT_FALSE(alone.Charge(10));
    auto first = read(1, &alone);
    // Past the limit the reading fails, in a file without an extension too.
    EXPECT_EQ(first.has_value(), limit >= total + 10);
    if (!first.has_value()) {
      EXPECT_NE(first.error().Message().find("resources exceed the limit of"), std::string::npos)
          << first.error().Message();
    }
    for (size_t threads : {2, 4, 8}) {
      SCOPED_TRACE(threads);
      kyaml::NodeBudget shared(limit);
      ASSERT_FALSE(shared.Charge(10));
      auto many = read(threads, &shared);
      // Checked for failing reads as well: what other threads had read beyond the stopping point
      // must not show in the count.
      EXPECT_EQ(shared.Used(), alone.Used());
      // Must stop the test on a mismatch, because the branches below take the value or the error
      // of both results.
      ASSERT_EQ(many.has_value(), first.has_value());
      if (first.has_value()) {
        EXPECT_EQ(text(*many), text(*first));
      } else {
        EXPECT_EQ(many.error().Message(), first.error().Message());
      }
    }
  }
}

TEST(GitReaderTest, ChecksOutRefAndContextAndCleansUp) {
  ScopedTmpdir tmpdir;
  TempDir repo;
  RunGit(repo.path(), {"init", "--quiet", "-b", "main"});
  repo.Write("deploy/app.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: v1}\n");
  RunGit(repo.path(), {"add", "."});
  RunGit(repo.path(), {"commit", "--quiet", "-m", "one"});
  RunGit(repo.path(), {"tag", "v1"});
  // The tag stays on the first commit while main moves on, so the name v1 or v2 tells which commit
  // was checked out.
  repo.Write("deploy/app.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: v2}\n");
  RunGit(repo.path(), {"commit", "--quiet", "-am", "two"});

  int before = CountCheckouts();
  // The refspec selects the tagged commit and the context narrows the read to the deploy directory
  // inside it.
  auto kind = api::Git{.repository = "file://" + repo.path(), .refspec = "v1", .context = "deploy"};
  ExpansionFilter expand{.depth = 5};
  auto nodes = expand.Filter({api::GetRNode(kind)});
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  EXPECT_EQ(Names(*nodes), "ConfigMap/v1");
  // The filter has already returned the resources here, so it must have removed its checkout by
  // itself.
  EXPECT_EQ(CountCheckouts(), before);

  // Used without the filter, the reader leaves its checkout in place until Clean is called. With
  // no refspec it takes the branch tip, hence v2 below.
  GitReader head;
  head.git = {.repository = "file://" + repo.path()};
  auto file = head.Read();
  ASSERT_TRUE(file.has_value());
  struct stat st;
  ASSERT_EQ(::stat(head.checkout().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: access for the owner and nobody
  // else, since a repository's content may be private.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::path(head.checkout()).filename().string().starts_with("tessold-git"));
  FileReader files;
  // Read yields a node that points into the checkout and not the manifests themselves, so a
  // FileReader has to follow its path. It needs recurse because app.yaml lies under deploy.
  files.file.path = std::string(kyaml::FieldString(*file->at(0), "path"));
  files.recurse = true;
  EXPECT_EQ(Names(*files.Read()), "ConfigMap/v2");
  // Comes after the files are read, because it deletes the directory they are read from.
  EXPECT_FALSE(head.Clean());
  EXPECT_EQ(CountCheckouts(), before);
  // A second Clean has nothing left to remove and must still succeed, so callers may clean up more
  // than once.
  EXPECT_FALSE(head.Clean());
}

TEST(GitReaderTest, HostileInputs) {
  ScopedTmpdir tmpdir;
  TempDir victim;
  int before = CountCheckouts();
  // The first two cases are refused for their leading dash, which git would take as an option. The
  // last two get as far as git fetch and fail there.
  struct Case {
    api::Git git;
    std::string error;  // part of the message
  } cases[] = {
      {{.repository = "--upload-pack=touch " + victim.path() + "/owned"}, "must not begin with \"-\""},
      {{.repository = "file:///nonexistent", .refspec = "--upload-pack=touch " + victim.path() + "/owned"},
       "must not begin with \"-\""},
      {{.repository = "ext::sh -c touch% " + victim.path() + "/owned"}, "git fetch: exit status"},
      {{.repository = "file:///nonexistent/repo"}, "git fetch: exit status 128"},
  };
  for (const Case& c : cases) {
    ExpansionFilter expand{.depth = 2};
    auto nodes = expand.Filter({api::GetRNode(c.git)});
    ASSERT_FALSE(nodes.has_value()) << c.git.repository;
    EXPECT_NE(nodes.error().Message().find(c.error), std::string::npos) << nodes.error().Message();
  }
  // The file would exist if one of the commands embedded in the values above had been run.
  EXPECT_FALSE(fs::exists(victim.path() + "/owned"));
  EXPECT_EQ(CountCheckouts(), before);  // failed checkouts are removed too
}

TEST(HTTPReaderTest, StatusesAndNoServiceCredential) {
  platform::http::testkit::FakeServer fake;
  // Start returns an error status, so false means that the server is up; fake.URL() is used after
  // that.
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/app.yaml", {.body = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: a}\n"});
  fake.On("GET", "/empty", {.status = 204});
  HTTPReader ok;
  ok.http.url = fake.URL() + "/app.yaml";
  auto nodes = ok.Read();
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  EXPECT_EQ(Names(*nodes), "ConfigMap/a");
  // A response has no file behind it, so the path annotation is empty, while the index within the
  // stream is still recorded.
  EXPECT_TRUE(kyaml::GetAnnotation(*nodes->at(0), kyaml::kPathAnnotation).empty());
  EXPECT_EQ(kyaml::GetAnnotation(*nodes->at(0), kyaml::kIndexAnnotation), "0");
  // The request must go out without an Authorization header, so credentials held by the service do
  // not reach whatever host a URL names.
  EXPECT_EQ(fake.Requests().at(0).header.Get("Authorization"), "");

  HTTPReader empty;
  empty.http.url = fake.URL() + "/empty";
  // Status 204 is a successful read of nothing and gives an empty list, not an error.
  EXPECT_TRUE(empty.Read()->empty());
  HTTPReader missing;
  missing.http.url = fake.URL() + "/missing";
  EXPECT_EQ(missing.Read().error().Message(), "invalid response code for \"" + fake.URL() + "/missing\": 404");
  // Answers with success but with a body that is not YAML, so the failure comes from parsing, and
  // its message must start with the URL to show which source was bad.
  fake.On("GET", "/page", {.body = "<p>\na: [\n"});
  HTTPReader page;
  page.http.url = fake.URL() + "/page";
  auto not_yaml = page.Read();
  ASSERT_FALSE(not_yaml.has_value());
  EXPECT_TRUE(not_yaml.error().Message().starts_with(page.http.url + ": yaml: ")) << not_yaml.error().Message();
}

// A stalled server ends the read with a time-out naming the URL, in the
// time given (five minutes by default, and 30 seconds to connect).
TEST(HTTPReaderTest, AStalledServerTimesOut) {
  EXPECT_EQ(kHTTPTimeout, std::chrono::minutes(5));
  EXPECT_EQ(kHTTPConnectTimeout, std::chrono::seconds(30));
  platform::http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/stalled", {.body = "kind: ConfigMap\n", .delay = std::chrono::seconds(20)});
  HTTPReader stalled;
  stalled.http.url = fake.URL() + "/stalled";
  // Shortens the limit for this reader, so the test takes about a second and the default stays
  // untouched.
  stalled.timeout = std::chrono::seconds(1);
  // The steady clock does not jump when the system time is set, so the measured span can be
  // trusted for both bounds below.
  const auto start = std::chrono::steady_clock::now();
  auto r = stalled.Read();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("reading \"" + stalled.http.url + "\": timed out after 1s: "))
      << r.error().Message();
  // The lower bound leaves 100 ms of slack for timer rounding and shows that the reader did wait.
  // The upper bound is well below the server's 20 second delay, so the read was cut off and did
  // not wait for the answer.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A stand-in helm that records its arguments and prints fixed manifests.
std::string FakeHelm(const TempDir& dir, const std::string& output, int status = 0) {
  // Writes one argument per line to dir/args, replacing those of the previous run. The quoted
  // 'EOF' keeps the shell from expanding anything in the output. The output must be empty or end
  // in a newline, or the closing EOF would not stand on its own line. A nonzero status adds an
  // error line and that exit code.
  std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir.path() + "/args\ncat <<'EOF'\n" + output + "EOF\n" +
                       (status ? "echo 'Error: chart not found' >&2\nexit " + std::to_string(status) + "\n" : "");
  std::string p = dir.Write("bin/helm", script);
  // A freshly written file is not executable as a rule, and the reader has to start this one as a
  // program.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

std::vector<std::string> Args(const TempDir& dir) {
  // Holds the arguments of the latest run only, so it has to be read before the next one. If the
  // script has not run, the file cannot be opened and the list is empty.
  std::ifstream in(dir.path() + "/args");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(HelmReaderTest, ArgumentsAndTestHooks) {
  TempDir dir;
  // Written out of order, so that the sorted order of the expanded pattern below cannot come from
  // the order of creation.
  dir.Write("values/b.yaml", "");
  dir.Write("values/a.yaml", "");
  dir.Write("values/c.yaml", "");
  std::string helm = FakeHelm(dir, R"(apiVersion: v1
kind: Pod
metadata: {name: test-pod, annotations: {helm.sh/hook: test-success}}
---
apiVersion: v1
kind: Pod
metadata: {name: hooked, annotations: {helm.sh/hook: test}}
---
apiVersion: v1
kind: Service
metadata: {name: web}
)");
  HelmReader minimal;
  minimal.helm = {.chart = "web", .repository = "https://charts.example.com"};
  minimal.runtime.bin = helm;
  auto nodes = minimal.Read();
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  // Drops test-pod, whose hook is test-success, by default; the pod whose hook is plain test
  // stays.
  EXPECT_EQ(Names(*nodes), "Pod/hooked Service/web");
  // Without a release name, --generate-name takes its place. The "--" ends the options, so the
  // chart that follows cannot be taken for one.
  EXPECT_EQ(Args(dir), (std::vector<std::string>{"template", "--generate-name", "--repo", "https://charts.example.com",
                                                 "--", "web"}));

  HelmReader full;
  full.runtime.bin = helm;
  full.helm = {.release_name = "rel",
               .release_namespace = "ns",
               .chart = "web",
               .version = "1.2.3",
               .values = {{.file = dir.path() + "/values/*.yaml"},
                          {.file = dir.path() + "/none-*.yaml"},
                          {.name = "a.b", .value = "1"},
                          {.name = "s", .value = "x", .force_string = true},
                          {.name = "f", .value = "path", .force_string = true, .load_file = true},
                          {}},
               .include_tests = true};
  nodes = full.Read();
  ASSERT_TRUE(nodes.has_value());
  // With include_tests the test pod stays. The choice is made on helm's output, since no extra
  // argument shows up in the list below.
  EXPECT_EQ(Names(*nodes), "Pod/test-pod Pod/hooked Service/web");
  std::string v = dir.path() + "/values/";
  // The pattern that matches becomes three sorted --values pairs, and the one without a match is
  // passed on as written, leaving helm to report it. load_file wins over force_string for "f", and
  // the empty entry adds nothing. The release name comes before the chart.
  EXPECT_EQ(Args(dir), (std::vector<std::string>{"template",
                                                 "--version",
                                                 "1.2.3",
                                                 "--namespace",
                                                 "ns",
                                                 "--values",
                                                 v + "a.yaml",
                                                 "--values",
                                                 v + "b.yaml",
                                                 "--values",
                                                 v + "c.yaml",
                                                 "--values",
                                                 dir.path() + "/none-*.yaml",
                                                 "--set",
                                                 "a.b=1",
                                                 "--set-string",
                                                 "s=x",
                                                 "--set-file",
                                                 "f=path",
                                                 "--",
                                                 "rel",
                                                 "web"}));

  HelmReader hostile;
  hostile.runtime.bin = helm;
  hostile.helm = {.release_name = "--post-renderer=/bin/sh", .chart = "web"};
  // The name is a positional argument, so a leading dash is refused with a message that says which
  // value was wrong.
  EXPECT_EQ(hostile.Read().error().Message(), "release name \"--post-renderer=/bin/sh\" must not begin with \"-\"");

  TempDir failing;
  HelmReader broken;
  broken.runtime.bin = FakeHelm(failing, "", 1);
  broken.helm = {.chart = "web"};
  auto err = broken.Read();
  ASSERT_FALSE(err.has_value());
  // The script prints "Error: chart not found"; the prefix is cut because the message already says
  // that helm failed.
  EXPECT_EQ(err.error().Message(), "helm exit status 1: chart not found");
  // The exit error stays reachable as the cause, so callers can tell a failed program from other
  // errors without parsing the text.
  EXPECT_NE(platform::core::As<platform::proc::ExitError>(err.error()), nullptr);

  TempDir empty_dir;
  HelmReader nothing;
  nothing.runtime.bin = FakeHelm(empty_dir, "");
  nothing.helm = {.chart = "web"};
  // A chart that renders nothing is a valid result with no resources.
  EXPECT_TRUE(nothing.Read()->empty());
}

TEST(KustomizeReaderTest, SameDocumentsAsKubectlKustomize) {
  TempDir dir;
  // The generated ConfigMap gets the prefix and a hash of its content in its name, and the
  // reference in deploy.yaml has to be rewritten to match. A read that merely loaded the files
  // would differ from kubectl's build.
  dir.Write("base/kustomization.yaml",
            "resources: [deploy.yaml, svc.yaml]\ncommonLabels: {app: web}\nnamePrefix: p-\n"
            "configMapGenerator: [{name: cfg, literals: [a=b]}]\n");
  dir.Write(
      "base/deploy.yaml",
      "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\n"
      "spec: {template: {spec: {containers: [{name: app, image: x, envFrom: [{configMapRef: {name: cfg}}]}]}}}\n");
  dir.Write("base/svc.yaml", "apiVersion: v1\nkind: Service\nmetadata: {name: web}\nspec: {ports: [{port: 80}]}\n");
  // The expected documents come from running kubectl itself, so the test holds for whichever
  // kustomize version is installed.
  platform::proc::Command direct{.program = "kubectl", .args = {"kustomize", dir.path() + "/base"}};
  auto want = platform::proc::Run(platform::core::Background(), direct);
  ASSERT_FALSE(want.err) << want.error_output;

  // A directory holding a kustomization reads as its build.
  ExpansionFilter expand{.depth = 3};
  auto nodes = expand.Filter({api::GetRNode(api::File{.path = dir.path() + "/base"})});
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  // Read without index annotations, as the command reader does, so that the two texts below can be
  // equal.
  auto direct_nodes = kyaml::ReadStream(want.output, {.index_annotations = false});
  ASSERT_TRUE(direct_nodes.has_value());
  EXPECT_EQ(kyaml::WriteStream(*nodes), kyaml::WriteStream(*direct_nodes));
  EXPECT_EQ(Names(*nodes), Names(*direct_nodes));
  // Position 0 means that the ConfigMap comes first. The comparison stops before the hash, which
  // depends on the content.
  EXPECT_EQ(Names(*nodes).find("ConfigMap/p-cfg-"), 0u);

  KustomizeReader bad;
  bad.kustomize.root = dir.path() + "/missing";
  auto err = bad.Read();
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().Message().rfind("kubectl exit status 1: ", 0), 0u) << err.error().Message();
  bad.kustomize.root = "--help";
  // The root is refused before kubectl runs; "--help" would otherwise print usage text in place of
  // a build.
  EXPECT_EQ(bad.Read().error().Message(), "kustomization root \"--help\" must not begin with \"-\"");
}

}  // namespace
}  // namespace tessold::readers
