// debug trial through the built program: the Trial of an experiment's
// template (with and without its status), its run Job and its setup Jobs,
// each accepted by the fake API server through the real kubectl; the
// merging of the trial's own Job patches compared with kubectl's; the
// access token never in the output; bad input refused with nothing printed.
#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/core/base_encoding.h"
#include "platform/json/writer.h"
#include "platform/testutil/paths.h"
#include "platform/yaml/convert.h"
#include "tests/fakes/kube/api_server.h"

namespace veltrane::command {
namespace {

using platform::value::Value;
using testing::Outcome;
using testing::ReadFile;

// Reads from the source tree, so the result does not depend on the directory the test runs in.
std::string Fixture(std::string_view name) {
  return ReadFile(std::string(VELTRANE_SOURCE_DIR) + "/pkg/command/testdata/debug_trial/" + std::string(name));
}

// Runs the built program on a fresh copy of shop.yaml and can put a fake API server behind the
// real kubectl. StartKube has to run before Kubectl, which passes on the kubeconfig_ path set
// there.
class DebugTrialTest : public testing::BuiltProgram {
 protected:
  void SetUp() override {
    BuiltProgram::SetUp();
    WriteFile("shop.yaml", Fixture("shop.yaml"));
  }
  // Runs debug trial on shop.yaml with more arguments.
  Outcome Trial(std::vector<std::string> args, std::vector<std::string> env = {}) {
    // The file name is fixed, so a test changes the experiment by writing shop.yaml again before
    // the call.
    args.insert(args.begin(), {"debug", "trial", "shop.yaml"});
    return Veltrane(std::move(args), std::move(env));
  }
  Outcome Kubectl(std::vector<std::string> args, std::string input) {
    args.insert(args.begin(), {"--kubeconfig", kubeconfig_});
    platform::proc::Command cmd{
        .program = "kubectl", .args = std::move(args), .dir = home_.string(), .inherit_env = false};
    // With nothing inherited, these two variables are the whole environment. HOME is the test's
    // own directory, which keeps the settings of the user running the tests out of the result.
    cmd.env = {"HOME=" + home_.string(), "PATH=/usr/bin:/bin"};
    cmd.input = platform::proc::Input::FromString(std::move(input));
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    return {r.state.ExitCode(), r.output, r.error_output};
  }
  void StartKube() {
    auto types = tests::fakes::kube::DefaultTypes();
    // The Trial kind is added before the server is built from the list, so that it serves this
    // kind beside the default ones.
    types.push_back({"tunora.veltrane.example", "v1beta2", "Trial", "trials", "trial", true, {}});
    kube_ = std::make_unique<tests::fakes::kube::FakeAPIServer>(types);
    ASSERT_FALSE(kube_->Start());
    kubeconfig_ = kube_->WriteKubeconfig(home_.string(), "prod");
  }

  // Null until StartKube has run; most tests need no server.
  std::unique_ptr<tests::fakes::kube::FakeAPIServer> kube_;
  std::string kubeconfig_;
};

// The arguments put after shop.yaml, and the fixture holding the exact output expected. The
// printing, API server and token tests all loop over this table, so a new row is checked in each
// of them and its fixture must be something kubectl can submit.
const struct {
  std::vector<std::string> args;
  const char* want;
} kPrinted[] = {
    {{}, "want-trial.yaml"},
    // A value for no parameter of the experiment changes nothing.
    {{"-A", "nope=1"}, "want-trial.yaml"},
    {{"--status"}, "want-trial-status.yaml"},
    {{"--mode", "trial", "-A", "replicas=4", "-A", "cpu=900"}, "want-run.yaml"},
    {{"--mode", "create", "--job-trial-number", "7"}, "want-create.yaml"},
    {{"--mode", "delete"}, "want-delete.yaml"},
    {{"--mode", "build", "--default", "min", "-A", "profile=fast"}, "want-build.yaml"},
};

TEST_F(DebugTrialTest, PrintsTheTrialAndItsJobs) {
  for (const auto& c : kPrinted) {
    Outcome o = Trial(c.args);
    ASSERT_EQ(o.status, 0) << c.want << ": " << o.err;
    EXPECT_EQ(o.out, Fixture(c.want)) << c.want;
    EXPECT_EQ(o.err, "");
  }
  // A Job printed with --status keeps its empty status.
  Outcome job = Trial({"--mode", "trial", "--status"});
  ASSERT_EQ(job.status, 0) << job.err;
  EXPECT_TRUE(job.out.ends_with("status: {}\n")) << job.out;
  // Standard input reads the same.
  Outcome piped = Veltrane({"debug", "trial", "-"}, {}, Fixture("shop.yaml"));
  // The output must not depend on where the experiment was read from.
  EXPECT_EQ(piped.out, Fixture("want-trial.yaml"));
}

TEST_F(DebugTrialTest, TheAPIServerAcceptsWhatItPrints) {
  StartKube();
  for (const auto& c : kPrinted) {
    std::string doc = Fixture(c.want);
    bool trial = doc.find("kind: Trial\n") != std::string::npos;
    // A Trial has only a generated name, which create (not apply) fills in.
    std::vector<std::string> args =
        trial ? std::vector<std::string>{"create", "--validate=false", "-f", "-", "-o", "name"}
              : std::vector<std::string>{"apply", "--validate=false", "-f", "-"};
    Outcome o = Kubectl(args, doc);
    EXPECT_EQ(o.status, 0) << c.want << ": " << o.err;
  }
  // The run Job as created and read back is the one printed.
  Outcome got = Kubectl({"get", "job", "shop-000", "-o", "json"}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  auto read = platform::yaml::DecodeText(got.out);
  // Drops the first four characters, the length of a "---" line with its newline, to decode the
  // document alone.
  auto printed = platform::yaml::DecodeText(Fixture("want-run.yaml").substr(4));
  ASSERT_TRUE(read && printed);
  // Compares the container lists only, since a Job read back from a server may carry fields that
  // the printed one lacks.
  auto containers = [](const Value& job) {
    return *platform::json::Write(
        *job.AsMap().Find("spec")->AsMap().Find("template")->AsMap().Find("spec")->AsMap().Find("containers"));
  };
  EXPECT_EQ(containers(*read), containers(*printed));
  // The trial number is padded to three digits: 7 gives shop-007-create, and the run Job, printed
  // without a number, is shop-000.
  EXPECT_FALSE(kube_->Find("batch/v1", "Job", "prod", "shop-007-create").IsNull());
  // The Trial was sent without a name of its own, so this name was filled in on the server's side.
  EXPECT_FALSE(kube_->Find("tunora.veltrane.example/v1beta2", "Trial", "prod", "shop-00001").IsNull());
}

// The run Job without the experiment's patches, then kubectl's strategic
// merge of each patch of the trial's Job in turn, is the run Job printed.
TEST_F(DebugTrialTest, TrialJobPatchesMergeAsKubectlMergesThem) {
  StartKube();
  std::string shop = Fixture("shop.yaml");
  // Cuts out everything from the patches line up to the trialTemplate line. This relies on patches
  // standing before trialTemplate in shop.yaml, both indented by two spaces.
  std::string unpatched = shop.substr(0, shop.find("  patches:\n")) + shop.substr(shop.find("  trialTemplate:\n"));
  WriteFile("unpatched.yaml", unpatched);
  Outcome base = Veltrane({"debug", "trial", "unpatched.yaml", "--mode", "trial"});
  ASSERT_EQ(base.status, 0) << base.err;

  // The rendered patches, as the trial's status lists them.
  Outcome status = Trial({"--status"});
  ASSERT_EQ(status.status, 0) << status.err;
  auto trial = platform::yaml::DecodeText(status.out.substr(4));
  ASSERT_TRUE(trial);
  std::vector<std::string> patches;
  for (const Value& op : trial->AsMap().Find("status")->AsMap().Find("patchOperations")->AsList()) {
    // Operations on other kinds are left out, because only those on the Job can be merged into it.
    if (op.AsMap().Find("targetRef")->AsMap().Find("kind")->AsString() != "Job") continue;
    patches.push_back(*platform::core::Base64Encoding::Std().Decode(op.AsMap().Find("data")->AsString()));
  }
  // Fixes the count, so that a patch missing from the status is reported here and not as an
  // unclear difference at the end.
  ASSERT_EQ(patches.size(), 2u);

  // Each merge starts from the result of the one before, so the patches apply in the order the
  // status lists them.
  std::string current = base.out;
  for (const std::string& patch : patches) {
    WriteFile("job.yaml", current);
    // --local makes kubectl merge into the file it is given and print the result, without changing
    // an object on the server.
    Outcome o = Kubectl({"patch", "--local", "-f", "job.yaml", "--type", "strategic", "-p", patch, "-o", "yaml"}, "");
    ASSERT_EQ(o.status, 0) << o.err;
    current = o.out;
  }
  Outcome patched = Trial({"--mode", "trial"});
  ASSERT_EQ(patched.status, 0) << patched.err;
  // The two sides may order their keys differently. Both are decoded and written again with sorted
  // keys, so that comparing the texts compares the content.
  EXPECT_EQ(platform::yaml::Marshal(*platform::yaml::DecodeText(patched.out.substr(4)), {.sort_keys = true}),
            platform::yaml::Marshal(*platform::yaml::DecodeText(current), {.sort_keys = true}));
}

TEST_F(DebugTrialTest, TheAccessTokenNeverReachesTheOutput) {
  const std::string token = "tok-7c1d9a-SECRET";
  for (std::vector<std::string> env : {std::vector<std::string>{"VELTRANE_TOKEN=" + token},
                                       std::vector<std::string>{"VELTRANE_TOKEN=" + token, "VELTRANE_REGISTRY="}}) {
    for (const auto& c : kPrinted) {
      Outcome o = Trial(c.args, env);
      // The run must succeed first: a refused one prints nothing, and the searches below would
      // pass without showing anything.
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out.find(token), std::string::npos) << c.want;
      // The variable's name is searched for as well, which would reveal a Job that refers to the
      // token without containing its value.
      EXPECT_EQ(o.out.find("VELTRANE_TOKEN"), std::string::npos) << c.want;
    }
  }
}

TEST_F(DebugTrialTest, BadInputIsRefused) {
  std::string shop = Fixture("shop.yaml");
  // Exchanges the first occurrence in a copy of shop.yaml. The text must occur there: otherwise
  // find returns npos and replace throws, so a case cannot quietly run on an unchanged file.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = shop;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  const struct {
    std::vector<std::string> args;
    std::string file;  // replaces shop.yaml when not empty
    // Compared as a prefix of standard error. A message ending in a newline fixes its whole line,
    // while one without leaves the rest of the wording open.
    std::string message;
  } cases[] = {
      {{"--mode", "run"}, "", "Error: shop.yaml: Experiment \"shop\": unknown mode: run\n"},
      {{"--job-trial-number", "-1", "--mode", "trial"},
       "",
       "Error: invalid value -1 for --job-trial-number: a trial number is 0 or more\n"},
      {{"--job-trial-number", "x"}, "", "Error: invalid argument \"x\" for \"--job-trial-number\" flag"},
      {{"-A", "cpu=99999"},
       "",
       "Error: shop.yaml: Experiment \"shop\": integer value is out of range [100-4000]: 99999\n"},
      {{"-A", "profile=medium"},
       "",
       "Error: shop.yaml: Experiment \"shop\": categorical value is out of range: medium [fast, slow]\n"},
      {{"--default", "Random"}, "", "Error: shop.yaml: Experiment \"shop\": unknown default behavior \"Random\"\n"},
      {{},
       replaced("  trialTemplate:\n", "  unused:\n"),
       "Error: shop.yaml: Experiment \"shop\": the experiment has no trial template (spec.trialTemplate)\n"},
      {{},
       replaced("baseline: 2}", "baseline: 9}"),
       "Error: shop.yaml: Experiment \"shop\": baseline out of range for parameter 'replicas'\n"},
      {{},
       replaced("baseline: eu}", "baseline: us}"),
       "Error: shop.yaml: Experiment \"shop\": baseline out of range for parameter 'region'\n"},
      {{},
       replaced(", baseline: 2}", "}"),
       "Error: shop.yaml: Experiment \"shop\": baseline must be specified on all or none of the parameters\n"},
      {{"--mode", "trial"},
       replaced("- name: load\n              args", "- image: x\n              args"),
       "Error: shop.yaml: Experiment \"shop\": patch operation 0 of the trial job (Job \"\"): "},
      {{"--mode", "create"},
       replaced("      - name: seed\n", "      - image: unnamed\n"),
       "Error: shop.yaml: Experiment \"shop\": setup task 2 has no name\n"},
      {{}, replaced("max: 4000", "max: many"), "Error: shop.yaml: Experiment \"shop\": "},
  };
  for (const auto& c : cases) {
    // Written in every round, also for rows without a file of their own, because the broken text
    // of an earlier row would otherwise still be in place.
    WriteFile("shop.yaml", c.file.empty() ? shop : c.file);
    Outcome o = Trial(c.args);
    EXPECT_EQ(o.status, 1) << c.message;
    // Nothing may be printed before the failure, so that a reader of the output never gets part of
    // a result.
    EXPECT_EQ(o.out, "") << c.message;
    EXPECT_TRUE(o.err.starts_with(c.message)) << o.err;
  }
  Outcome missing = Veltrane({"debug", "trial", "absent.yaml"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("absent.yaml"), std::string::npos) << missing.err;
}

TEST_F(DebugTrialTest, InputWithoutExperimentsPrintsNothing) {
  WriteFile("other.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n");
  // The mode nonsense passes here although BadInputIsRefused rejects an unknown one. The error
  // there names the experiment: the mode is judged per Experiment, and this input has none. The
  // last row gives no file at all.
  for (std::vector<std::string> args : {std::vector<std::string>{"debug", "trial", "other.yaml"},
                                        {"debug", "trial", "other.yaml", "--mode", "nonsense"},
                                        {"debug", "trial"}}) {
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
}  // namespace veltrane::command
