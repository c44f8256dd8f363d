// Experiments of a legacy version through the commands that read
// experiments as records: each says which documents it did not read and
// that fix comes first, rather than passing them as clean.
#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"

namespace veltrane::command {
namespace {

using testing::Outcome;
using testing::ReadFile;

const std::string kFixtures = std::string(VELTRANE_SOURCE_DIR) + "/benchvale-controller/pkg/experiment/testdata/fix/";

const std::string kWarnings =
    "Warning: legacy.yaml: Experiment \"tune-web\" is of the legacy version v1alpha1 and is not read; run `veltrane "
    "fix` first\n"
    "Warning: legacy.yaml: Experiment \"tune-api\" is of the legacy version v1beta1 and is not read; run `veltrane "
    "fix` first\n";

class LegacyExperimentTest : public testing::BuiltProgram {
 protected:
  void SetUp() override {
    BuiltProgram::SetUp();
    WriteFile("legacy.yaml", ReadFile(kFixtures + "v1alpha1.yaml") + "---\n" + ReadFile(kFixtures + "v1beta1.yaml") +
                                 "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n");
  }
};

TEST_F(LegacyExperimentTest, EachCommandNamesTheDocumentsItSkips) {
  Outcome checked = Veltrane({"check", "experiment", "legacy.yaml"}, {"NO_COLOR=1"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "");
  EXPECT_EQ(checked.err, kWarnings);

  Outcome trial = Veltrane({"debug", "trial", "legacy.yaml"});
  EXPECT_EQ(trial.status, 0) << trial.err;
  EXPECT_EQ(trial.out, "");
  EXPECT_EQ(trial.err, kWarnings);

  // rbac passes documents that it does not read through; the warning is
  // what tells the user that nothing was granted for them.
  Outcome rbac = Veltrane({"rbac", "legacy.yaml", "-n", "default", "--kubeconfig", (home_ / "none").string()});
  EXPECT_EQ(rbac.status, 0) << rbac.err;
  EXPECT_NE(rbac.out.find("kind: ConfigMap"), std::string::npos) << rbac.out;
  EXPECT_EQ(rbac.err, kWarnings);

  // Once fixed, the experiments are read and nothing is said of them.
  Outcome fixed = Veltrane({"fix", "-i", "legacy.yaml"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  for (std::vector<std::string> args : {std::vector<std::string>{"check", "experiment", "legacy.yaml"},
                                        {"debug", "trial", "legacy.yaml"},
                                        {"rbac", "legacy.yaml", "-n", "default"}}) {
    Outcome o = Veltrane(args, {"NO_COLOR=1"});
    EXPECT_EQ(o.err.find("legacy version"), std::string::npos) << args[0] << "\n" << o.err;
  }
}

}  // namespace
}  // namespace veltrane::command
