// What the fake API server checks when objects are created: the real
// kubectl's dry runs and creations are answered as the real server answers
// them, so that generated manifests the server would refuse are refused.
#include "tests/fakes/kube/api_server.h"

#include <gtest/gtest.h>

#include "platform/proc/command.h"
#include "platform/testutil/temp_dir.h"

namespace tests::fakes::kube {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

Outcome Kubectl(const std::string& kubeconfig, std::vector<std::string> args, std::string input) {
  args.insert(args.begin(), {"--kubeconfig", kubeconfig});
  platform::proc::Command cmd{.program = "kubectl", .args = std::move(args)};
  cmd.input = platform::proc::Input::FromString(std::move(input));
  platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
  return {r.state.ExitCode(), r.output, r.error_output};
}

TEST(FakeAPIServerTest, CreationChecksRBACObjectsAsTheServerDoes) {
  FakeAPIServer kube;
  ASSERT_FALSE(kube.Start());
  platform::testutil::TempDir dir("fake-api-server-test-");
  std::string kubeconfig = kube.WriteKubeconfig(dir.path(), "shop");
  const struct {
    std::string document;
    std::string refusal;  // "" when accepted
  } cases[] = {
      {"apiVersion: rbac.authorization.k8s.io/v1\nkind: Role\nmetadata: {name: r}\n"
       "rules: [{apiGroups: [apps], resources: [deployments], verbs: [get]}]\n",
       ""},
      {"apiVersion: rbac.authorization.k8s.io/v1\nkind: Role\nmetadata: {name: r}\nrules: [{apiGroups: [apps]}]\n",
       "[rules[0].verbs: Required value, rules[0].resources: Required value]"},
      {"apiVersion: rbac.authorization.k8s.io/v1\nkind: ClusterRoleBinding\nmetadata: {name: b}\n"
       "roleRef: {apiGroup: rbac.authorization.k8s.io, kind: Role, name: r}\n"
       "subjects: [{kind: ServiceAccount, name: sa}]\n",
       "[roleRef.kind: Unsupported value, subjects[0].namespace: Required value]"},
      {"apiVersion: rbac.authorization.k8s.io/v1\nkind: RoleBinding\nmetadata: {name: b}\n"
       "roleRef: {apiGroup: rbac.authorization.k8s.io, kind: Role, name: r}\n"
       "subjects: [{kind: ServiceAccount, name: Bad_Name, apiGroup: rbac.authorization.k8s.io}]\n",
       "[subjects[0].name: Invalid value, subjects[0].apiGroup: Unsupported value]"},
      {"apiVersion: v1\nkind: ServiceAccount\nmetadata: {name: Setup}\n", "metadata.name: Invalid value: \"Setup\""},
  };
  for (const auto& c : cases) {
    Outcome dry = Kubectl(kubeconfig, {"create", "--validate=false", "--dry-run=server", "-f", "-"}, c.document);
    EXPECT_EQ(dry.status, c.refusal.empty() ? 0 : 1) << c.document << dry.err;
    if (!c.refusal.empty()) {
      EXPECT_NE(dry.err.find(c.refusal), std::string::npos) << dry.err;
    }
  }
  // A dry run stores nothing; a creation stores the object in the
  // context's namespace, and a second one is refused.
  EXPECT_TRUE(kube.Find("rbac.authorization.k8s.io/v1", "Role", "shop", "r").IsNull());
  Outcome created = Kubectl(kubeconfig, {"create", "--validate=false", "-f", "-"}, cases[0].document);
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_FALSE(kube.Find("rbac.authorization.k8s.io/v1", "Role", "shop", "r").IsNull());
  Outcome again = Kubectl(kubeconfig, {"create", "--validate=false", "-f", "-"}, cases[0].document);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("roles.rbac.authorization.k8s.io \"r\" already exists"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace tests::fakes::kube
