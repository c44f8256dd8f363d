/*
 * Checks kubectl's argument lists through the Process that a prepared reader or writer exposes,
 * with no kubectl started. The ExecReader and ExecWriter tests then run small sh scripts in its
 * place, which lets them choose the output, the exit status and how much input is taken.
 */
#include "tessold/pkg/pipes/kubectl.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/kyaml/stream.h"
#include "platform/testutil/temp_dir.h"

namespace tessold::pipes {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(KubectlTest, Arguments) {
  const auto bg = core::Background();
  Kubectl all{.kube_config = "FILE", .context = "CTX", .namespace_ = "NS", .request_timeout = 90s};
  Kubectl none;
  struct Case {
    std::string name;
    // Held by value: process() returns a reference into a temporary reader or writer, and the copy
    // is made while that temporary still lives.
    Process process;
    std::string program;
    Args args;
  } cases[] = {
      {"every setting first",
       all.Command(bg, {"version"}),
       "kubectl",
       {"--kubeconfig", "FILE", "--context", "CTX", "--namespace", "NS", "--request-timeout", "1m30s", "version"}},
      {"no setting", none.Command(bg, {"version"}), "kubectl", {"version"}},
      {"a program of its own", Kubectl{.bin = "/opt/kubectl"}.Command(bg, {}), "/opt/kubectl", {}},
      {"short time-out", Kubectl{.request_timeout = 1500us}.Command(bg, {}), "kubectl", {"--request-timeout", "1.5ms"}},
      {"get options in the order given",
       none.Get(bg, ResourceType({"deployments", "statefulsets"}), Selector("app=web"), IgnoreNotFound(true)).process(),
       "kubectl",
       {"get", "--output=yaml", "deployments,statefulsets", "--selector", "app=web", "--ignore-not-found"}},
      {"empty get options append nothing",
       none.Get(bg, Resource(""), Selector(""), IgnoreNotFound(false)).process(),
       "kubectl",
       {"get", "--output=yaml"}},
      {"patch options",
       none.Patch(bg, Resource("deployment/web"), DryRun("none"), Output("name"), FieldManager("veltrane"),
                  PatchType("application/merge-patch+json"), Patch("{}"))
           .process(),
       "kubectl",
       {"patch", "--filename=-", "deployment/web", "--dry-run=none", "--output=name", "--field-manager", "veltrane",
        "--type=merge", "--patch", "{}"}},
      {"patch types",
       none.Patch(bg, PatchType("merge"), PatchType("application/json-patch+json"),
                  PatchType("application/strategic-merge-patch+json"), PatchType(""), DryRun(""))
           .process(),
       "kubectl",
       {"patch", "--filename=-", "--type=merge", "--type=json", "--type=strategic"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.process.command.program, c.program);
    // The whole list is compared, so an extra, missing or reordered argument fails the case.
    EXPECT_EQ(c.process.command.args, c.args);
  }
  EXPECT_FALSE(DryRun("none").IsDryRun());
  // A resource argument that kubectl would read as an option never reaches it.
  auto get = none.Get(bg, Resource("--server=http://elsewhere"));
  auto refused = get.Read();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "resource argument \"--server=http://elsewhere\" must not begin with \"-\"");
  // PatchCmd goes through the same check as GetCmd. The empty node list plays no part, as the
  // refusal comes first.
  EXPECT_EQ(none.Patch(bg, Resource("-x")).Write({}).Message(), "resource argument \"-x\" must not begin with \"-\"");
  EXPECT_FALSE(DryRun("").IsDryRun());
  EXPECT_TRUE(DryRun("server").IsDryRun());
}

TEST(KubectlTest, ResourceKindName) {
  EXPECT_EQ(ResourceKindName("apps/v1", "Deployment", "web"), "Deployment.v1.apps/web");
  EXPECT_EQ(ResourceKindName("v1", "ConfigMap", "settings"), "ConfigMap.v1./settings");
}

// Failure messages start with the program's name, hence the "sh exit status" expected below.
Process Shell(std::string script) { return Process{.command = {.program = "sh", .args = {"-c", std::move(script)}}}; }

TEST(ExecTest, ReaderReadsWhatTheProgramPrints) {
  // A printed List is unwrapped into its items, so two nodes are expected and not one. The doubled
  // backslashes leave \n for the shell's printf to turn into line breaks.
  ExecReader list(Shell("printf 'kind: List\\nitems:\\n- {kind: A}\\n- {kind: B}\\n'"));
  auto nodes = list.Read();
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  ASSERT_EQ(nodes->size(), 2u);
  // Positions count from 0, so the second item has index 1.
  EXPECT_EQ(kyaml::GetAnnotation(*(*nodes)[1], kyaml::kIndexAnnotation), "1");

  auto failed = ExecReader(Shell("echo 'Error: the server has no widgets' >&2; exit 3")).Read();
  ASSERT_FALSE(failed.has_value());
  // The captured error output follows the exit status, without its leading "Error: " and its line
  // break.
  EXPECT_EQ(failed.error().Message(), "sh exit status 3: the server has no widgets");

  auto missing = ExecReader(Process{.command = {.program = "no-such-program-here"}}).Read();
  ASSERT_FALSE(missing.has_value());

  // The script exits 0, so this failure can only come from parsing the unclosed list.
  auto bad = ExecReader(Shell("printf 'a: [\\n'")).Read();
  ASSERT_FALSE(bad.has_value());
}

TEST(ExecTest, WriterStreamsIntoTheProgram) {
  platform::testutil::TempDir tmp("exec-test");
  const std::string& dir = tmp.path();
  kyaml::Nodes nodes;
  // 3000 documents of 41 to 44 bytes make about 130 kB, more than the 64 KiB a Linux pipe holds by
  // default. The writer therefore cannot finish just by filling the pipe when the program stops
  // reading.
  for (int i = 0; i < 3000; i++) {
    // Parsed with a path rather than built by hand, so that the nodes carry the reader annotations
    // whose removal is checked below.
    nodes.push_back(
        kyaml::ReadStream("kind: ConfigMap\nmetadata:\n  name: c" + std::to_string(i) + "\n", {.path = "a.yaml"})
            .value()[0]);
  }
  // Write waits for the process to end, so the file is complete when it is opened next.
  ASSERT_FALSE(ExecWriter(Shell("cat > " + dir + "/in.yaml")).Write(nodes));
  std::ifstream in(dir + "/in.yaml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with("kind: ConfigMap\nmetadata:\n  name: c0\n---\n")) << text.substr(0, 100);
  EXPECT_EQ(text.find("config.kubernetes.io"), std::string::npos) << "reader annotations are not sent";

  // A program that fails, and one that stops reading but exits 0: neither
  // has taken every resource.
  core::Status failed =
      ExecWriter(Shell("head -c 10 >/dev/null; echo 'Error: patch refused' >&2; exit 1")).Write(nodes);
  ASSERT_TRUE(failed);
  // The script also stops reading early, yet the exit status and its message must win over the
  // failed write.
  EXPECT_EQ(failed.Message(), "sh exit status 1: patch refused");
  // The shell closes its standard input and later exits 0. With no bad exit status to report, the
  // error of the write itself must come back.
  core::Status stopped = ExecWriter(Shell("exec 0<&-; sleep 0.1")).Write(nodes);
  ASSERT_TRUE(stopped);
  EXPECT_NE(stopped.Message().find("broken pipe"), std::string::npos) << stopped.Message();
}

}  // namespace
}  // namespace tessold::pipes
