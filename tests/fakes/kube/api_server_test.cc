// Creation in the fake API server, through the real kubectl: objects are
// stored (not on a server-side dry run), names from generateName, a second
// create of one name refused, and a Job the real server would refuse
// refused with the reasons.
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

class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(kube_.Start());
    kubeconfig_ = kube_.WriteKubeconfig(dir_.path(), "prod");
  }
  Outcome Kubectl(std::vector<std::string> args, std::string input) {
    args.insert(args.begin(), {"--kubeconfig", kubeconfig_});
    platform::proc::Command cmd{.program = "kubectl", .args = std::move(args), .inherit_env = false};
    cmd.env = {"HOME=" + dir_.path(), "PATH=/usr/bin:/bin"};
    cmd.input = platform::proc::Input::FromString(std::move(input));
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  platform::testutil::TempDir dir_{"fake-kube-create-"};
  FakeAPIServer kube_;
  std::string kubeconfig_;
};

constexpr std::string_view kJob = R"(apiVersion: batch/v1
kind: Job
metadata: {name: run, labels: {app: load}}
spec:
  template:
    spec:
      restartPolicy: Never
      volumes: [{name: data, emptyDir: {}}]
      containers: [{name: main, image: load:1, volumeMounts: [{name: data, mountPath: /data}]}]
)";

TEST_F(CreateTest, StoresWhatItCreates) {
  Outcome dry = Kubectl({"apply", "--validate=false", "--dry-run=server", "-f", "-"}, std::string(kJob));
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "job.batch/run created (server dry run)\n");
  EXPECT_TRUE(kube_.Find("batch/v1", "Job", "prod", "run").IsNull());

  Outcome created = Kubectl({"create", "--validate=false", "-f", "-", "-o", "name"}, std::string(kJob));
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_FALSE(kube_.Find("batch/v1", "Job", "prod", "run").IsNull());
  Outcome again = Kubectl({"create", "--validate=false", "-f", "-"}, std::string(kJob));
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("jobs \"run\" already exists"), std::string::npos) << again.err;

  Outcome generated = Kubectl({"create", "--validate=false", "-f", "-", "-o", "name"},
                              "apiVersion: v1\nkind: ConfigMap\nmetadata: {generateName: cfg-}\n");
  ASSERT_EQ(generated.status, 0) << generated.err;
  EXPECT_EQ(generated.out, "configmap/cfg-00001\n");
}

TEST_F(CreateTest, RefusesAJobTheServerWouldRefuse) {
  struct Case {
    std::string from, to, reason;
  };
  const Case cases[] = {
      {"restartPolicy: Never", "restartPolicy: Always",
       "spec.template.spec.restartPolicy: Unsupported value: \"Always\""},
      {"name: main", "name: Main_1", "spec.template.spec.containers[0].name: Invalid value: \"Main_1\""},
      {"image: load:1", "image: ''", "spec.template.spec.containers[0].image: Required value"},
      {"name: data, mountPath", "name: other, mountPath", "volumeMounts[0].name: Not found: \"other\""},
      {"app: load", "app: 'a b'", "metadata.labels: Invalid value: \"a b\""},
      {"containers: [{name: main, image: load:1, volumeMounts: [{name: data, mountPath: /data}]}]", "containers: []",
       "spec.template.spec.containers: Required value"},
  };
  for (const Case& c : cases) {
    std::string job(kJob);
    job.replace(job.find(c.from), c.from.size(), c.to);
    Outcome r = Kubectl({"apply", "--validate=false", "--dry-run=server", "-f", "-"}, job);
    EXPECT_NE(r.status, 0) << c.to;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tests::fakes::kube
