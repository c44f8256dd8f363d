/*
 * Checks the argument grammar from the outside, by decoding strings and comparing the results as
 * YAML text. Describe flattens streams, kinds and errors into one string, which lets a single
 * table cover the many argument forms. Separate tests deal with what depends on surroundings: the
 * helm program on the search path, a shared input stream and the chart index, which a fake
 * transport answers. The formatter test encodes kinds to strings and decodes those again.
 */
#include "tessold/pkg/arguments/parser.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/kyaml/stream.h"
#include "platform/testutil/env.h"
#include "platform/yaml/writer.h"

namespace tessold::arguments {
namespace {

// The source an argument decodes to, as its kind document (or "stream:"
// and the documents it holds), so one table covers every form.
std::string Describe(const core::Result<Source>& source) {
  // Two prefixes tell the failures apart: "error: " when decoding the argument failed, "stream
  // error: " when the argument was accepted but its documents could not be read. Reading uses up
  // the stream, so a source can be described only once in a meaningful way.
  if (!source) return "error: " + source.error().Message();
  if (auto* stream = std::get_if<std::shared_ptr<StreamReader>>(&*source)) {
    auto nodes = (*stream)->Read();
    if (!nodes) return "stream error: " + nodes.error().Message();
    return "stream:\n" + kyaml::WriteStream(*nodes);
  }
  // Sequences are written without extra indentation, which is why the list items in the tables
  // start in the first column.
  std::string text = platform::yaml::Write(*api::GetRNode(std::get<api::Kind>(*source)), {.indent_sequences = false});
  // The API version is the same on every line; leave it out of the table.
  return text.substr(text.find('\n') + 1);
}

TEST(ParserTest, DecodesEverySourceForm) {
  struct Case {
    std::string arg;
    std::string want;
  } cases[] = {
      {"/dir/app.yaml", "kind: File\npath: /dir/app.yaml\n"},
      {"/dir/git::x", "kind: File\npath: /dir/git::x\n"},
      {"overlays/prod", "kind: File\npath: overlays/prod\n"},
      {"file:///dir/./a/../app.yaml", "kind: File\npath: /dir/app.yaml\n"},
      {"kind: ConfigMap\nmetadata: {name: a}\n", "stream:\nkind: ConfigMap\nmetadata: {name: a}\n"},
      {"https://example.com/a\nkind: X\nmetadata: {name: b}",
       "stream error: yaml: line 2: mapping values are not allowed in this context"},
      {"data:,kind%3A+ConfigMap%0Ametadata%3A+%7Bname%3A+c%7D", "stream:\nkind: ConfigMap\nmetadata: {name: c}\n"},
      {"data:;base64,a2luZDogWAptZXRhZGF0YToge25hbWU6IGR9Cg==", "stream:\nkind: X\nmetadata: {name: d}\n"},
      {"data:text/plain", "stream:\n"},
      {"data:;base64,!!!", "error: illegal base64 data at input byte 0"},
      {"https://example.com/manifests/app.yaml", "kind: HTTP\nurl: https://example.com/manifests/app.yaml\n"},
      {"k8s:ns/deployments,configmaps?labelSelector=app%3Dweb",
       "kind: Kubernetes\nnamespace: ns\ntypes:\n- deployments\n- configmaps\nselector: app=web\n"},
      {"k8s:a,b/deployments?allNamespaces=yes", "kind: Kubernetes\nnamespaces:\n- a\n- b\ntypes:\n- deployments\n"},
      {"k8s:/pods?allNamespaces=True&namespaceSelector=team%3Dx",
       "kind: Kubernetes\nnamespaceSelector: team=x\nallNamespaces: true\ntypes:\n- pods\n"},
      {"k8s:a/deployments/x", "error: expected namespace/types: k8s:a/deployments/x"},
      // git: overrides, hosting habits, scp addresses
      {"git::https://example.com/org/repo.git//deploy?ref=v1",
       "kind: Git\nrepo: https://example.com/org/repo.git\nrefspec: v1\ncontext: deploy\n"},
      {"GIT::https://example.com/org/repo//deploy?version=v2",
       "kind: Git\nrepo: https://example.com/org/repo.git\nrefspec: v2\ncontext: //deploy\n"},
      {"git@example.com:org/repo.git", "kind: Git\nrepo: git@example.com:org/repo.git\n"},
      {"git@GitHub.com:org/repo.git/sub", "kind: Git\nrepo: git@github.com:org/repo.git\ncontext: sub\n"},
      {"ssh://git@example.com/org/repo.git", "kind: Git\nrepo: ssh://git@example.com/org/repo.git\n"},
      {"github.com/org/repo", "kind: Git\nrepo: https://github.com/org/repo\n"},
      {"https://github.com/org/repo/deploy/base",
       "kind: Git\nrepo: https://github.com/org/repo.git\ncontext: deploy/base\n"},
      {"https://github.com/org/repo/tree/main/deploy",
       "kind: Git\nrepo: https://github.com/org/repo.git\nrefspec: main\ncontext: deploy\n"},
      {"https://github.com/org/repo/blob/main/deploy/app.yaml?x=1",
       "kind: HTTP\nurl: https://raw.githubusercontent.com/org/repo/main/deploy/app.yaml?x=1\n"},
      {"https://dev.azure.com/org/project/_git/repo/dir",
       "kind: Git\nrepo: https://dev.azure.com/org/project/_git/repo\ncontext: dir\n"},
      {"https://git-codecommit.eu-west-1.amazonaws.com/v1/repos/r.git",
       "kind: Git\nrepo: https://git-codecommit.eu-west-1.amazonaws.com/v1/repos/r\n"},
      // charts and their name/version split
      {"helm::https://example.com/charts/web-1.0.0.tgz?replicas=2#rel",
       "kind: Helm\nreleaseName: rel\nchart: web\nversion: 1.0.0\nrepo: https://example.com/charts\nvalues:\n- name: "
       "replicas\n  value: \"2\"\n"},
      {"Helm::https://example.com/charts/web-1.2.3",
       "kind: Helm\nchart: web\nversion: \"1.2\"\nrepo: https://example.com/charts\n"},
      {"helm::https://example.com/ingress-nginx",
       "kind: Helm\nchart: ingress\nversion: nginx\nrepo: https://example.com\n"},
      {"helm::https://example.com/-x", "kind: Helm\nchart: -x\nrepo: https://example.com\n"},
      {"helm::https://example.com/", "error: unable to resolve Helm chart: https://example.com/"},
      {"oci::x", "error: unknown scheme override: oci::"},
  };
  // Each row gets a parser of its own, so nothing loaded for one argument can affect the next. The
  // argument is printed on failure, since the rows share one check.
  for (const Case& c : cases) {
    Parser parser;
    EXPECT_EQ(Describe(parser.Decode(c.arg)), c.want) << c.arg;
  }
}

// A helm program that cannot be found is not an error in itself: Load returns without filling the
// list, and the failure comes from LookupURL, which names the missing repository.
TEST(ParserTest, UnknownChartRepositoryWithoutHelmOnPath) {
  Parser parser;
  // Held in an optional so that reset can put the old search path back right after the call,
  // before the checks and the second half of the test run.
  std::optional<platform::testutil::ScopedEnv> path(std::in_place, "PATH", "/nonexistent");
  auto got = parser.Decode("helm://missing/web-1.0.0.tgz");
  path.reset();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "unable to find Helm repository \"missing\"");

  parser.helm_repository_config = {.repositories = {{"known", "https://charts.example.com/stable"}}, .loaded = true};
  EXPECT_EQ(Describe(parser.Decode("helm://known/web-2.0.tgz")),
            "kind: Helm\nchart: web\nversion: \"2.0\"\nrepo: https://charts.example.com/stable\n");
}

// Both calls wrap the same input in a new StreamReader. The first reads it to its end, so the
// second finds no documents and yields an empty stream, not an error.
TEST(ParserTest, StreamArgumentReadsItsInputOnce) {
  Parser parser{.reader = std::make_shared<StringStream>("kind: A\nmetadata:\n  name: a\n")};
  EXPECT_EQ(Describe(parser.Decode("-")), "stream:\nkind: A\nmetadata:\n  name: a\n");
  EXPECT_EQ(Describe(parser.Decode("-")), "stream:\n");
}

// Covers both directions. Kinds with a one-string form must give exactly that string, and decoding
// it must succeed. The pairs for Resource and Jsonnet mark the limit: one resource or a lone file
// name can be written, while a second resource or a set refresh flag cannot.
TEST(FormatterTest, OneStringFormsReadBack) {
  Formatter f;
  struct Case {
    api::Kind kind;
    std::string want;  // "" for no one-string form
  } cases[] = {
      {api::File{.path = "a/b"}, "a/b"},
      {api::Kustomize{.root = "/k"}, "/k"},
      {api::HTTP{.url = "https://x/y"}, "https://x/y"},
      {api::Resource{.resources = {"one"}}, "one"},
      {api::Resource{.resources = {"one", "two"}}, ""},
      {api::Jsonnet{.filename = "main.jsonnet"}, "main.jsonnet"},
      {api::Jsonnet{.filename = "main.jsonnet", .jsonnet_bundler_refresh = true}, ""},
      {api::Git{.repository = "file:///r"}, ""},
      {api::Helm{.chart = "c"}, ""},
      {api::Kubernetes{}, ""},
      {api::Secret{.secret_name = "s"}, ""},
  };
  for (const Case& c : cases) {
    auto got = f.Encode(c.kind);
    // An empty want marks a row that must fail; continue skips the decoding, as there is no string
    // to read back.
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value()) << api::KindName(c.kind);
      EXPECT_EQ(got.error().Message(), "object cannot be formatted");
      continue;
    }
    // The fatal form stops the test here, because the next line reads the value and may do so only
    // if there is one.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
    Parser p;
    auto back = p.Decode(*got);
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(std::holds_alternative<api::Kind>(*back));
    // Paths come back as File kinds; the file reader turns them into the rest.
    std::string_view kind = api::KindName(std::get<api::Kind>(*back));
    EXPECT_TRUE(kind == "File" || kind == "HTTP") << kind;
  }
}

}  // namespace
}  // namespace tessold::arguments

namespace tessold::arguments {
namespace {

// Follows a package page through the index look-up. Chart, version and repository must come from
// the JSON answer, whereas the release name comes from the fragment of the argument.
TEST(ParserTest, ChartIndexLookupThroughTheGivenClient) {
  // The transport below captures this list by reference, so the list has to outlive the calls made
  // through the client.
  std::vector<http::Request> seen;
  auto client = std::make_shared<http::Client>();
  // Answers each request with the same JSON and keeps a copy of the request, so the test needs no
  // network and can check what was sent.
  client->transport =
      std::make_shared<http::TransportFunc>([&](const http::Request& req) -> core::Result<http::Response> {
        seen.push_back(req);
        http::Response resp;
        resp.status_code = 200;
        resp.body = std::make_unique<http::BytesReader>(
            std::string(R"({"name": "web", "version": "4.5.6", "repository": {"url": "https://charts.example.com"}})"));
        return resp;
      });
  Parser parser{.client = client};
  auto got = parser.Decode("helm::https://artifacthub.io/packages/helm/org/web#rel");
  // The checks below read the value directly, so the test has to stop here on failure; the message
  // shows why decoding failed.
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  const auto& helm = std::get<api::Helm>(std::get<api::Kind>(*got));
  EXPECT_EQ(helm.chart, "web");
  EXPECT_EQ(helm.version, "4.5.6");
  EXPECT_EQ(helm.repository, "https://charts.example.com");
  EXPECT_EQ(helm.release_name, "rel");
  // A single request is expected, which also makes reading seen[0] below valid.
  ASSERT_EQ(seen.size(), 1u);
  // The page path gains the /api/v1 prefix, and the fragment #rel is not passed on.
  EXPECT_EQ(seen[0].url.String(), "https://artifacthub.io/api/v1/packages/helm/org/web");
  // The look-up goes to a public service, so no credential may be attached to it.
  EXPECT_EQ(seen[0].header.Get("Authorization"), "");
}

}  // namespace
}  // namespace tessold::arguments
