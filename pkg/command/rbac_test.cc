// rbac through the built program: the documents for experiments that use
// patches, readiness checks, kubernetes metrics and the built-in
// Prometheus, the cluster's custom resources and namespace learnt through
// the real kubectl from the fake API server, and the output accepted by
// that server through kubectl.
#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/proc/command.h"
#include "platform/testutil/paths.h"
#include "tests/fakes/kube/api_server.h"

namespace veltrane::command {
namespace {

using testing::Outcome;
using testing::ReadFile;

// The trailing slash lets file names be appended directly.
const std::string kDir = std::string(VELTRANE_SOURCE_DIR) + "/pkg/command/testdata/rbac/";

// The plural is irregular: a plural guessed from the kind would be "widgets". Output with
// "widgetries" therefore shows that the cluster was asked.
constexpr std::string_view kWidgetDefinition = R"(apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: widgetries.g.example}
spec:
  group: g.example
  names: {kind: Widget, plural: widgetries, singular: widget}
  scope: Namespaced
  versions: [{name: v1, served: true}]
)";

// Each test gets a fresh fixture, and with it its own API server that knows the Widget kind, a
// kubeconfig pointing at that server and a copy of the experiments. The program under test and the
// plain kubectl calls use the same kubeconfig, so both see the same cluster.
class RBACTest : public testing::BuiltProgram {
 protected:
  void SetUp() override {
    BuiltProgram::SetUp();
    ASSERT_FALSE(kube_.Start());
    ASSERT_FALSE(kube_.Add(kWidgetDefinition));
    // "ctxns" is the namespace of the kubeconfig's context, expected below wherever neither a
    // document nor a flag names one.
    kubeconfig_ = WriteFile("kubeconfig", kube_.Kubeconfig("ctxns")).string();
    WriteFile("experiments.yaml", ReadFile(kDir + "experiments.yaml"));
  }
  // kubectl run on its own against the fake, as a user would apply the
  // output.
  Outcome Kubectl(std::vector<std::string> args) {
    // The global flag goes ahead of the subcommand, so callers pass only what follows "kubectl".
    // The command runs in the home directory, where relative names such as "rbac.yaml" are looked
    // up.
    args.insert(args.begin(), {"--kubeconfig", kubeconfig_});
    platform::proc::Command cmd{.program = "kubectl", .args = std::move(args), .dir = home_.string()};
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  tests::fakes::kube::FakeAPIServer kube_;
  std::string kubeconfig_;
};

TEST_F(RBACTest, DocumentsTheServerAccepts) {
  Outcome r = Veltrane({"rbac", "experiments.yaml", "--kubeconfig", kubeconfig_});
  ASSERT_EQ(r.status, 0) << r.err;
  // Warnings would show up here: a successful run has to leave standard error empty.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ReadFile(kDir + "want.yaml"));

  // The program's exact output is what kubectl reads, not the expected file.
  WriteFile("rbac.yaml", r.out);
  // With a server-side dry run the request is sent to the server but nothing is stored, so the
  // real create further down does not meet objects that already exist. Turning validation off
  // skips the check against the server's schema.
  Outcome dry = Kubectl({"apply", "--validate=false", "--dry-run=server", "-f", "rbac.yaml"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // kubectl reports the documents in the order of the file, so this fixes their order as well as
  // their kinds and names.
  EXPECT_EQ(dry.out,
            "role.rbac.authorization.k8s.io/patches created (server dry run)\n"
            "rolebinding.rbac.authorization.k8s.io/patches created (server dry run)\n"
            "role.rbac.authorization.k8s.io/readiness created (server dry run)\n"
            "rolebinding.rbac.authorization.k8s.io/readiness created (server dry run)\n"
            "role.rbac.authorization.k8s.io/metrics created (server dry run)\n"
            "rolebinding.rbac.authorization.k8s.io/metrics created (server dry run)\n"
            "serviceaccount/monitored-setup created (server dry run)\n"
            "role.rbac.authorization.k8s.io/monitored-setup created (server dry run)\n"
            "rolebinding.rbac.authorization.k8s.io/monitored-setup created (server dry run)\n"
            "clusterrole.rbac.authorization.k8s.io/tunora-prometheus-01cb97 created (server dry run)\n"
            "clusterrolebinding.rbac.authorization.k8s.io/tunora-setup-prometheus-01cb97 created (server dry run)\n");

  // Created for real and read back: the namespace-less documents land in
  // the context's namespace, where the Prometheus binding points.
  Outcome created = Kubectl({"create", "--validate=false", "-f", "rbac.yaml"});
  ASSERT_EQ(created.status, 0) << created.err;
  platform::value::Value binding =
      kube_.Find("rbac.authorization.k8s.io/v1", "RoleBinding", "ctxns", "monitored-setup");
  ASSERT_TRUE(binding.IsMap());
  // A cluster role binding has no namespace of its own, so its service account subject must name
  // one. The path prints namespace and name together to check both at once.
  Outcome subjects = Kubectl({"get", "clusterrolebinding", "tunora-setup-prometheus-01cb97", "-o",
                              "jsonpath={.subjects[0].namespace}/{.subjects[0].name}"});
  EXPECT_EQ(subjects.out, "ctxns/monitored-setup") << subjects.err;
}

TEST_F(RBACTest, NamespaceAndKindsWithoutACluster) {
  // The flag's namespace wins over the context's.
  Outcome flagged = Veltrane({"rbac", "experiments.yaml", "--kubeconfig", kubeconfig_, "-n", "given"});
  ASSERT_EQ(flagged.status, 0) << flagged.err;
  // The searched text spans two lines, so the namespace has to stand directly under the name of
  // that subject.
  EXPECT_NE(flagged.out.find("- name: monitored-setup\n  namespace: given\n"), std::string::npos) << flagged.out;

  // kubectl missing: the guessed plural, the "default" namespace.
  Outcome alone = Veltrane({"rbac", "experiments.yaml"}, {"PATH=" + (home_ / "bin").string()});
  // PATH holds just one directory of the test's home, so kubectl is not found there. The run must
  // still succeed.
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_NE(alone.out.find("  - widgets\n"), std::string::npos) << alone.out;
  EXPECT_NE(alone.out.find("- name: monitored-setup\n  namespace: default\n"), std::string::npos) << alone.out;

  // Standard input, and no files at all.
  Outcome piped = Veltrane({"rbac", "-", "--kubeconfig", kubeconfig_}, {}, ReadFile(kDir + "experiments.yaml"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The same input gives the same documents whether it comes from a file or a pipe.
  EXPECT_EQ(piped.out, ReadFile(kDir + "want.yaml"));
  Outcome none = Veltrane({"rbac"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
}

TEST_F(RBACTest, BadInputWritesNothing) {
  // The parameter cpu ranges from 1 to 2 and the trial assigns 9, which makes the assignments
  // invalid.
  WriteFile("bad.yaml", R"(apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata: {name: bad, namespace: shop}
spec:
  parameters:
  - {name: cpu, min: 1, max: 2}
  trialTemplate:
    spec:
      assignments:
      - {name: cpu, value: 9}
)");
  // In both cases the good file comes first. Its documents could already have been printed when
  // the second file fails, so the empty output checked below shows that nothing is written until
  // all inputs have been accepted.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"rbac", "experiments.yaml", "bad.yaml"}, "Error: bad.yaml: Experiment \"bad\": invalid assignments"},
      {{"rbac", "experiments.yaml", "missing.yaml"}, "missing.yaml"},
  };
  for (const auto& c : cases) {
    Outcome r = Veltrane(c.args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.out, "");
    // Only part of the message is compared; for the missing file that is just its name.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(RBACTest, HelpSaysTheSetupAccountGetsClusterWideRights) {
  Outcome r = Veltrane({"rbac", "--help"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Generates the Kubernetes RBAC manifests that a Benchvale experiment needs."), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("the setup service account also gets cluster-wide rights"), std::string::npos) << r.out;
  // The list is requested in expert mode, so the test says nothing about whether a normal run
  // lists rbac.
  Outcome listed = Veltrane({"--help"}, {"VELTRANE_EXPERT=1"});
  EXPECT_NE(listed.out.find("rbac "), std::string::npos);
  EXPECT_NE(listed.out.find("Generate Kubernetes RBAC manifests"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace veltrane::command
