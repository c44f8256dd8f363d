#include "tessold/pkg/gather/filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/http/testkit/fake_server.h"
#include "platform/kyaml/stream.h"
#include "platform/proc/command.h"
#include "platform/testutil/git.h"
#include "platform/testutil/temp_dir.h"
#include "tessold/pkg/testutil/names.h"

namespace tessold::gather {
namespace {

namespace fs = std::filesystem;
using platform::testutil::CommitAll;
using platform::testutil::TempDir;
using tessold::testutil::Names;

// Tests compare this count before and after a run; an equal count means that no checkout was left
// behind.
int CountCheckouts() { return platform::testutil::CountTemporaries("tessold-git"); }

// Wraps a source-kind struct as a node, the form in which Filter takes its input.
kyaml::NodePtr Kind(api::Kind kind) { return api::GetRNode(kind); }

// Each test gets a temporary folder of its own for git checkouts, so that
// counting them is not disturbed by other test programs running at the
// same time.
class EntryFilterTest : public ::testing::Test {
 private:
  // The fixture object lives from before the test body until after it, so checkouts made and
  // counted in the body fall in this folder.
  platform::testutil::ScopedTmpdir tmpdir_;
};

// The same tree is run at growing depths, so each expected list shows what one more level of
// expansion replaces.
TEST_F(EntryFilterTest, ExpandsATreeLevelByLevelToTheDepth) {
  TempDir d;
  const std::string& t = d.path();
  // A tree with a kustomization, a local git repository (read as files, its
  // metadata skipped), a Jsonnet program and a sources document naming a
  // second repository, a Secret and a chart that is not to be expanded.
  d.Write("tree/ns.yaml", "apiVersion: v1\nkind: Namespace\nmetadata: {name: shop}\nstatus: {phase: Active}\n");
  d.Write("tree/app/kustomization.yaml", "resources: [svc.yaml]\nnamespace: shop\n");
  d.Write("tree/app/svc.yaml", "apiVersion: v1\nkind: Service\nmetadata: {name: web}\n");
  d.Write("tree/checkout/cm.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: in-repo}\n");
  CommitAll(t + "/tree/checkout");
  // The comprehension yields two accounts, so one Jsonnet node at depth 2 becomes gen-a and gen-b
  // at depth 3.
  d.Write("tree/gen.jsonnet",
          "[{apiVersion: 'v1', kind: 'ServiceAccount', metadata: {name: 'gen-' + x}} for x in ['a', 'b']]");
  d.Write("upstream/deploy/d.yaml", "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: from-git}\n");
  CommitAll(t + "/upstream");
  // Three source documents in one file. The Git one names only the deploy folder of the second
  // repository; the Secret and Helm ones show a generated resource and a kind held back by
  // do_not_expand.
  d.Write("tree/sources.yaml", "apiVersion: " + std::string(api::APIVersion()) + "\nkind: Git\nrepo: file://" + t +
                                   "/upstream\ncontext: deploy\n---\n"
                                   "apiVersion: " +
                                   std::string(api::APIVersion()) +
                                   "\nkind: Secret\nsecretName: creds\nliterals: [user=admin]\n---\n"
                                   "apiVersion: " +
                                   std::string(api::APIVersion()) +
                                   "\nkind: Helm\nchart: nginx\nrepo: https://charts.example.com\n");

  const std::string root = t + "/tree";
  struct Case {
    int depth;
    std::string names;
  };
  // Each level replaces sources by what they yield: Resource gives File, File gives the manifests
  // and sources of the tree, and at depth 3 the Git source has become a File on its checkout's
  // deploy folder. Reading that folder takes one level more, so Deployment/from-git shows up only
  // in the last case. Finished resources such as Namespace/shop stay as they are, and levels
  // beyond the last source change nothing.
  const Case cases[] = {
      {0, "Resource"},
      {1, "File:."},
      {2, "Kustomize:/app ConfigMap/in-repo Jsonnet:/gen.jsonnet Namespace/shop Git:file://" + t +
              "/upstream Secret Helm:nginx:https://charts.example.com"},
      {3,
       "Service/web ConfigMap/in-repo ServiceAccount/gen-a ServiceAccount/gen-b Namespace/shop File:/deploy "
       "Secret/creds "
       "Helm:nginx:https://charts.example.com"},
      {10,
       "Service/web ConfigMap/in-repo ServiceAccount/gen-a ServiceAccount/gen-b Namespace/shop Deployment/from-git "
       "Secret/creds Helm:nginx:https://charts.example.com"},
  };
  int before = CountCheckouts();
  for (const Case& c : cases) {
    EntryFilter f{
        .depth = c.depth, .working_directory = root, .recursive_directories = true, .do_not_expand = {"Helm"}};
    // The "." resolves against working_directory, which is the tree's root here.
    auto nodes = f.Filter({Kind(api::Resource{.resources = {"."}})});
    ASSERT_TRUE(nodes) << c.depth << ": " << nodes.error().Message();
    std::string names = Names(*nodes, root);
    // The checkout's own path is private: show the part below it only.
    if (auto at = names.find("File:" + fs::temp_directory_path().string() + "/tessold-git"); at != std::string::npos) {
      // If the entry is the last name, end is npos; the oversized counts are then cut to the
      // string's end by substr and replace. A path ending in tessold-git plus a suffix and /deploy
      // is shown as File:/deploy.
      size_t end = names.find(' ', at);
      std::string path = names.substr(at + 5, end - at - 5);
      names.replace(at, end - at, "File:" + path.substr(path.rfind('/')));
    }
    EXPECT_EQ(names, c.names) << "depth " << c.depth;
    // Checked while nodes is still in scope: at depth 3 a File node names a checkout that must be
    // gone already.
    EXPECT_EQ(CountCheckouts(), before) << "depth " << c.depth;
  }

  // With installation order, status removed and the secret generated.
  EntryFilter f{
      .depth = 10, .sort = true, .working_directory = root, .recursive_directories = true, .do_not_expand = {"Helm"}};
  auto nodes = f.Filter({Kind(api::Resource{.resources = {"."}})});
  ASSERT_TRUE(nodes) << nodes.error().Message();
  // Install order puts the namespace and accounts before what uses them. The two accounts keep
  // their relative order, and the unexpanded Helm source comes last.
  EXPECT_EQ(Names(*nodes, root),
            "Namespace/shop ServiceAccount/gen-a ServiceAccount/gen-b Secret/creds ConfigMap/in-repo Service/web "
            "Deployment/from-git Helm:nginx:https://charts.example.com");
  // The file's status is gone, while the flow-style metadata stays as written because format is
  // off.
  EXPECT_EQ(kyaml::WriteStream({nodes->front()}), "apiVersion: v1\nkind: Namespace\nmetadata: {name: shop}\n");
  // Reverse order wins over sort.
  f.reverse = true;
  nodes = f.Filter({Kind(api::Resource{.resources = {"."}})});
  ASSERT_TRUE(nodes);
  // Uninstall order is not the install list read backwards: Service still precedes Deployment,
  // gen-a still precedes gen-b, and Helm is still last.
  EXPECT_EQ(Names(*nodes, root),
            "Service/web Deployment/from-git ConfigMap/in-repo Secret/creds ServiceAccount/gen-a ServiceAccount/gen-b "
            "Namespace/shop Helm:nginx:https://charts.example.com");
}

// One file is run through several option sets and its written YAML compared in full; inputs that
// pass through untouched and inputs that fail follow.
TEST_F(EntryFilterTest, SelectionCleaningAndEdges) {
  TempDir d;
  // Holds something for each option to act on: a comment, a status, flow-style maps, an
  // application label, and a second document that the selections must drop. The empty annotations
  // map is removed without any option asking for it.
  d.Write("a.yaml",
          "# about the deployment\napiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n"
          "  labels: {app.kubernetes.io/name: web}\n  annotations: {}\n"
          "spec: {template: {spec: {containers: [{name: c, image: x}]}}}\nstatus: {replicas: 1}\n---\n"
          "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: other}\n");
  const std::string file = d.path() + "/a.yaml";
  struct Case {
    EntryFilter filter;
    std::string yaml;
  };
  // The first case shows the defaults: comment and status go, flow style stays. The second keeps
  // both, and format turns the flow maps into block form. In the third the application filter
  // returns an Application built from the label on the Deployment, with the group and kind of that
  // member listed; the unlabelled ConfigMap does not appear.
  const Case cases[] = {
      {{.depth = 2, .resource_meta_filter = {.kind = "Deploy.*"}},
       "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  labels: {app.kubernetes.io/name: web}\n"
       "spec: {template: {spec: {containers: [{name: c, image: x}]}}}\n"},
      {{.depth = 2,
        .resource_meta_filter = {.kind = "Deploy.*"},
        .keep_status = true,
        .keep_comments = true,
        .format = true},
       "# about the deployment\napiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  labels:\n"
       "    app.kubernetes.io/name: web\nspec:\n  template:\n    spec:\n      containers:\n      - name: c\n"
       "        image: x\nstatus:\n  replicas: 1\n"},
      {{.depth = 2, .application_filter = {.enabled = true}},
       "apiVersion: app.k8s.io/v1beta1\nkind: Application\nmetadata:\n  name: web\n  labels:\n"
       "    app.kubernetes.io/name: web\nspec:\n  selector:\n    matchLabels:\n      app.kubernetes.io/name: web\n"
       "  componentKinds:\n  - group: apps\n    kind: Deployment\n"},
  };
  for (const Case& c : cases) {
    auto nodes = c.filter.Filter({Kind(api::File{.path = file})});
    ASSERT_TRUE(nodes) << nodes.error().Message();
    EXPECT_EQ(kyaml::WriteStream(*nodes), c.yaml);
  }

  // A source yielding nothing counts as a change; nodes of other groups and
  // kinds without apiVersion pass; a node with none of the three fails.
  EntryFilter plain{.depth = 3};
  // Read without index annotations, so that the output can be compared with this text as it
  // stands.
  auto foreign =
      kyaml::ReadStream("apiVersion: example.com/v1\nkind: Thing\nmetadata: {name: t}\n---\nkind: Resource\n",
                        {.index_annotations = false});
  ASSERT_TRUE(foreign);
  kyaml::Nodes in = *foreign;
  // A Resource naming nothing expands to no nodes, so the expected output holds only the two
  // foreign documents.
  in.push_back(Kind(api::Resource{}));
  auto out = plain.Filter(in);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(kyaml::WriteStream(*out),
            "apiVersion: example.com/v1\nkind: Thing\nmetadata: {name: t}\n---\nkind: Resource\n");
  // This document has neither apiVersion, kind nor metadata, so the run fails instead of passing
  // it through.
  auto bad = kyaml::ReadStream("spec: {}\n", {.index_annotations = false});
  EXPECT_EQ(plain.Filter(*bad).error().Message(), "missing Resource metadata");

  struct Failure {
    EntryFilter filter;
    kyaml::NodePtr node;
    std::string error;
  };
  // In order: a relative path with no working directory to resolve it against, a Jsonnet program
  // whose result is a string, and a literal without "=".
  const Failure failures[] = {
      {{.depth = 2}, Kind(api::File{.path = "a.yaml"}), "unable to resolve relative path a.yaml"},
      {{.depth = 2}, Kind(api::Jsonnet{.code = "'text'"}), "expected JSON object or list"},
      {{.depth = 2},
       Kind(api::Secret{.secret_name = "s", .literal_sources = {"bad"}}),
       "invalid literal, expected key=value: bad"},
  };
  for (const Failure& c : failures) {
    auto r = c.filter.Filter({c.node});
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

// Checks which types a cluster read asks for, and the exact arguments kubectl gets, without a
// cluster.
TEST_F(EntryFilterTest, ClusterTypesAndExecutors) {
  std::vector<std::vector<std::string>> runs;
  // Stands in for kubectl: it keeps the arguments of each call and returns empty output, which
  // counts as success with no resources.
  auto record = [&](const platform::proc::Command& cmd) -> core::Result<std::string> {
    runs.push_back(cmd.args);
    return std::string();
  };
  EntryFilter f{.depth = 2,
                .workload_filter = {.enabled = true},
                .kubeconfig = "/k/config",
                .kubernetes_types = {"pods"},
                .kubectl_executor = record};
  // The configured "pods" keeps its first place and is not added again; configmaps is missing
  // because the default list applies only when no types are configured.
  EXPECT_EQ(f.EffectiveKubernetesTypes(),
            (std::vector<std::string>{"pods", "daemonsets", "deployments", "statefulsets", "replicasets", "cronjobs"}));
  auto nodes = f.Filter({Kind(api::Kubernetes{.namespaces = {"a", "b"}})});
  ASSERT_TRUE(nodes) << nodes.error().Message();
  // One run per namespace, in the order given, so runs[1] is the one for "b".
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], (std::vector<std::string>{"--kubeconfig", "/k/config", "get", "--ignore-not-found", "--output",
                                               "yaml", "--selector", "", "--field-selector", "", "--namespace", "b",
                                               "--", "pods,daemonsets,deployments,statefulsets,replicasets,cronjobs"}));
  // Without the workload switch and without configured types, the default list stands alone.
  EXPECT_EQ(EntryFilter{}.EffectiveKubernetesTypes(),
            (std::vector<std::string>{"deployments", "statefulsets", "configmaps"}));
}

// The checkout itself succeeds and the failure comes later, when the unclosed YAML list in it is
// read, so this covers removal of the checkout on an error path.
TEST_F(EntryFilterTest, GitSourceFailingLaterLeavesNoCheckout) {
  TempDir d;
  d.Write("repo/broken.yaml", "apiVersion: v1\nkind: [unclosed\n");
  CommitAll(d.path() + "/repo");
  int before = CountCheckouts();
  EntryFilter f{.depth = 5};
  auto r = f.Filter({Kind(api::Git{.repository = "file://" + d.path() + "/repo"})});
  ASSERT_FALSE(r);
  EXPECT_EQ(CountCheckouts(), before);
}

// Sources named by downloaded or checked-out content never reach local
// files, standard input, Secret files or the cluster.
TEST_F(EntryFilterTest, RemoteContentNamesOnlyRemoteSources) {
  // First come downloads, which may name no local source, then what downloads may name, then git
  // checkouts.
  TempDir d;
  // Write returns the file's full path, which the documents below use to name a file that does
  // exist; a refusal is therefore not just a missing file.
  std::string secret = d.Write("local/secret.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: private}\n");
  d.Write("local/env", "TOKEN=private\n");
  // The header that makes a document a source kind, put before each body below.
  std::string k = "apiVersion: " + std::string(api::APIVersion()) + "\n";
  platform::http::testkit::FakeServer fake;
  // Start returns a status, which is false on success.
  ASSERT_FALSE(fake.Start());
  // Each pair is a served body and a part of the error it must cause. The word URL in the expected
  // text stands for the document's address, which is known only once the server runs.
  const std::pair<std::string, std::string> downloads[] = {
      {k + "kind: File\npath: " + secret + "\n",
       "refusing the File source found in URL: remote content may not name local files"},
      {k + "kind: Resource\nresources: ['" + secret + "']\n", "refusing the File source found in URL"},
      {k + "kind: Resource\nresources: ['-']\n", "may not name standard input"},
      {k + "kind: Secret\nsecretName: s\nfiles: ['" + secret + "']\n", "may not name Secret files"},
      {k + "kind: Secret\nsecretName: s\nenvs: ['" + d.path() + "/local/env']\n", "may not name env files"},
      {k + "kind: Kubernetes\nnamespace: kube-system\n", "may not name cluster reads"},
      {k + "kind: Git\nrepo: file://" + d.path() + "\n", "may not name local repositories"},
      {k + "kind: Kustomize\nroot: " + d.path() + "/local\n", "may not name local files"},
      // This machine in any spelling, URL or scp form, is no remote host.
      {k + "kind: Kustomize\nroot: http://0.0.0.0:1/org/repo\n", "may not name local repositories"},
      {k + "kind: Kustomize\nroot: https://[::ffff:127.0.0.1]/org/repo\n", "may not name local repositories"},
      {k + "kind: Kustomize\nroot: git@127.0.0.1:org/repo\n", "may not name local repositories"},
      {k + "kind: Kustomize\nroot: git::git@localhost:org/repo\n", "may not name local repositories"},
      {k + "kind: Jsonnet\nfilename: " + d.path() + "/local/x.jsonnet\n", "may not name local files"},
      {k + "kind: Helm\nchart: " + d.path() + "/local\n", "may not name a local chart"},
      {k + "kind: Helm\nchart: c\nrepo: https://x\nvalues: [{file: " + d.path() + "/local/env}]\n",
       "may not name local values files"},
  };
  // Every body gets a path of its own, /doc0, /doc1 and so on, so an error that quotes the address
  // also shows which document was refused.
  for (size_t i = 0; i < std::size(downloads); i++) {
    std::string p = "/doc" + std::to_string(i);
    fake.On("GET", p, {.body = downloads[i].first});
    std::string error = downloads[i].second;
    // Only entries containing URL are changed; the others name just the reason.
    if (auto at = error.find("URL"); at != std::string::npos) error.replace(at, 3, fake.URL() + p);
    // The empty stream takes the place of the process's standard input, so the "-" case could not
    // block on it if the refusal failed.
    EntryFilter f{
        .depth = 5, .default_reader = std::make_shared<arguments::StringStream>(""), .working_directory = d.path()};
    auto r = f.Filter({Kind(api::HTTP{.url = fake.URL() + p})});
    ASSERT_FALSE(r) << downloads[i].first;
    // A substring is enough, since the full message may carry more around the expected part.
    EXPECT_NE(r.error().Message().find(error), std::string::npos) << downloads[i].first << r.error().Message();
  }
  // A kind left unexpanded is only a document, wherever it came from.
  EntryFilter keep{.depth = 5, .working_directory = d.path(), .do_not_expand = {"Kubernetes"}};
  fake.On("GET", "/cluster", {.body = k + "kind: Kubernetes\nnamespace: kube-system\n"});
  auto kept = keep.Filter({Kind(api::HTTP{.url = fake.URL() + "/cluster"})});
  ASSERT_TRUE(kept) << kept.error().Message();
  // The node is still the Kubernetes source itself: no cluster was read and nothing was refused.
  EXPECT_EQ(Names(*kept, ""), "Kubernetes");

  // What remote content may name: other downloads, and inline documents.
  fake.On("GET", "/next", {.body = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: next}\n"});
  // One download yields two sources: a Resource naming a further download, and a Secret made from
  // a literal. Both need only remote or inline data, so they expand to ConfigMap/next and
  // Secret/gen.
  fake.On("GET", "/chain",
          {.body = k + "kind: Resource\nresources: ['" + fake.URL() + "/next']\n---\n" + k +
                   "kind: Secret\nsecretName: gen\nliterals: [a=b]\n"});
  EntryFilter f{.depth = 5, .working_directory = d.path()};
  auto chained = f.Filter({Kind(api::HTTP{.url = fake.URL() + "/chain"})});
  ASSERT_TRUE(chained) << chained.error().Message();
  EXPECT_EQ(Names(*chained, ""), "ConfigMap/next Secret/gen");

  // A checkout may name what lies inside it, nothing outside, and a link in
  // it cannot pull a local file in.
  const std::pair<std::string, std::string> repos[] = {
      {"inside", ""},
      {"outside", "refusing the File source found in git repository file://"},
      {"link", "lies outside the content it was found in"},
      {"jsonnet", "couldn't open import"},
  };
  for (const auto& [name, error] : repos) {
    std::string repo = d.path() + "/" + name;
    // Gives every repository a file to commit, and creates the folder that create_symlink below
    // needs.
    d.Write(name + "/keep", "");
    if (name == "inside")
      d.Write(name + "/src.yaml", k + "kind: Kustomize\nroot: sub\n");  // relative: not in the checkout
    if (name == "outside") d.Write(name + "/src.yaml", k + "kind: File\npath: " + secret + "\n");
    // The link is committed as a link, so the checkout holds a yaml name whose target is the local
    // file outside it.
    if (name == "link") fs::create_symlink(secret, repo + "/stolen.yaml");
    // Here no source kind names the file; importstr would place its text in the ConfigMap's name,
    // so the import itself has to fail.
    if (name == "jsonnet")
      d.Write(name + "/x.jsonnet", "[{kind: 'ConfigMap', metadata: {name: importstr '" + secret + "'}}]");
    CommitAll(repo);
    EntryFilter g{.depth = 6, .working_directory = d.path()};
    auto r = g.Filter({Kind(api::Git{.repository = "file://" + repo})});
    // Only "inside" has an empty expected text, and its check is made apart from the others.
    if (error.empty()) {
      // A relative kustomization root resolves against the working folder,
      // which lies outside the checkout: refused as well.
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().Message().find("refusing the Kustomize source"), std::string::npos) << r.error().Message();
    } else {
      ASSERT_FALSE(r) << name;
      EXPECT_NE(r.error().Message().find(error), std::string::npos) << name << ": " << r.error().Message();
    }
  }
}

// The counterpart of the refusals above: what is found by walking a checkout, and refers only to
// files within it, does expand.
TEST_F(EntryFilterTest, CheckoutsReadTheirOwnKustomizations) {
  TempDir d;
  std::string repo = d.path() + "/repo";
  // The prefix proves that the kustomization was built and cm.yaml not merely read as a file: cfg
  // must come out as k-cfg.
  d.Write("repo/app/kustomization.yaml", "resources: [cm.yaml]\nnamePrefix: k-\n");
  d.Write("repo/app/cm.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: cfg}\n");
  d.Write("repo/lib.libsonnet", "{ n: 'lib' }");
  // The import resolves inside the checkout and supplies the name, giving ConfigMap/lib; the
  // library file adds no resource of its own.
  d.Write("repo/gen.jsonnet", "[{apiVersion: 'v1', kind: 'ConfigMap', metadata: {name: (import 'lib.libsonnet').n}}]");
  CommitAll(repo);
  // No working directory is set, so the paths have to resolve from the checkout alone. Recursion
  // is needed to reach the app folder.
  EntryFilter f{.depth = 6, .recursive_directories = true};
  auto r = f.Filter({Kind(api::Git{.repository = "file://" + repo})});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Names(*r, ""), "ConfigMap/k-cfg ConfigMap/lib");
}

}  // namespace
}  // namespace tessold::gather
