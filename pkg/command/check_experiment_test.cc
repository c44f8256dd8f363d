// check experiment through the built program: findings on standard output
// in the console form, with colours and without, the exit status 0 however
// many there are, and the failures the command itself ends with.
#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/testutil/paths.h"

namespace veltrane::command {
namespace {

using testing::Outcome;
using testing::ReadFile;

// Feeds manifests to the lint and compares what it prints with expectations. The rules.yaml input
// and its want.txt belong to the controller's own test data, so a change to a finding's text or
// order has to be made there as well.
const std::string kRules =
    std::string(VELTRANE_SOURCE_DIR) + "/benchvale-controller/pkg/experiment/testdata/lint/rules.yaml";

class CheckExperimentTest : public testing::BuiltProgram {};

TEST_F(CheckExperimentTest, ReportsEveryFindingAndSucceeds) {
  WriteFile("rules.yaml", ReadFile(kRules));
  // NO_COLOR keeps escape sequences out, as the output must equal want.txt byte for byte.
  Outcome plain = Veltrane({"check", "experiment", "rules.yaml"}, {"NO_COLOR=1"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out,
            ReadFile(std::string(VELTRANE_SOURCE_DIR) + "/benchvale-controller/pkg/experiment/testdata/lint/want.txt"));

  // The same input through the exp alias, now in colour: ERR in red (31), WRN in yellow (33), the
  // message in bold (1) and the key in cyan (36), each closed by a reset (0).
  Outcome colored = Veltrane({"check", "exp", "rules.yaml"});
  ASSERT_EQ(colored.status, 0) << colored.err;
  EXPECT_NE(colored.out.find("\x1b[31mERR\x1b[0m \x1b[1mExperiment label is required\x1b[0m \x1b[36mkey=\x1b[0m"),
            std::string::npos)
      << colored.out;
  EXPECT_NE(colored.out.find("\x1b[33mWRN\x1b[0m"), std::string::npos);
}

TEST_F(CheckExperimentTest, FailsOnlyWhenItCannotLint) {
  WriteFile("cm.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n");
  WriteFile("bad.yaml", "kind: Experiment\nmetadata: [\n");
  // No file at all and a file without an experiment end in the same message. For the missing and
  // the malformed file just the file name is required, which leaves the wording of the read or
  // parse error free.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"check", "experiment"}, "Error: no experiments found\n"},
      {{"check", "experiment", "cm.yaml"}, "Error: no experiments found\n"},
      {{"check", "experiment", "missing.yaml"}, "missing.yaml"},
      {{"check", "experiment", "bad.yaml"}, "bad.yaml"},
  };
  for (const auto& c : cases) {
    Outcome r = Veltrane(c.args, {"NO_COLOR=1"});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Failures leave standard output empty, so a reader of it never mistakes an error for a
    // finding.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace veltrane::command
