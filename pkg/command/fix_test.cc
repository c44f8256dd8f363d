// fix through the built program: legacy manifests of every version to
// standard output and back into their files, comments kept, a second run
// changing nothing, and bad input refused with nothing rewritten.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "pkg/command/built_program_test.h"
#include "platform/testutil/paths.h"

namespace veltrane::command {
namespace {

using testing::Outcome;
using testing::ReadFile;

const std::string kFixtures = std::string(VELTRANE_SOURCE_DIR) + "/benchvale-controller/pkg/experiment/testdata/fix/";
const std::vector<std::string> kFiles = {"v1alpha1.yaml", "v1beta1.yaml", "v1beta2.yaml", "application.yaml"};

class FixTest : public testing::BuiltProgram {
 protected:
  void CopyFixtures() {
    for (const auto& f : kFiles) WriteFile(f, ReadFile(std::string(kFixtures) + f));
  }
  std::vector<std::string> Args(std::vector<std::string> head) {
    head.insert(head.end(), kFiles.begin(), kFiles.end());
    return head;
  }
};

TEST_F(FixTest, MigratesEveryVersionToStandardOutputAndInPlace) {
  CopyFixtures();
  Outcome out = Veltrane(Args({"fix"}));
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, ReadFile(std::string(kFixtures) + "want.yaml"));
  // Nothing was written.
  for (const auto& f : kFiles) EXPECT_EQ(ReadFile(home_ / f), ReadFile(std::string(kFixtures) + f)) << f;

  // The same through standard input.
  Outcome piped = Veltrane({"fix", "-"}, {}, ReadFile(std::string(kFixtures) + "v1alpha1.yaml"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(out.out.find(piped.out.substr(4)), 4u);

  // In place: each file gets its own documents back, and keeps its mode.
  ::chmod((home_ / "v1beta1.yaml").c_str(), 0640);
  Outcome in_place = Veltrane(Args({"fix", "--in-place"}));
  ASSERT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_EQ(in_place.out, "");
  std::string joined;
  for (const auto& f : kFiles) joined += ReadFile(home_ / f);
  EXPECT_EQ(joined, out.out);
  struct stat st {};
  ASSERT_EQ(::stat((home_ / "v1beta1.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A second run changes nothing.
  Outcome again = Veltrane(Args({"fix"}));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, joined);

  // No arguments: nothing read, nothing written.
  Outcome none = Veltrane({"fix"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
}

// An in-place rewrite keeps each file's mode, wider or narrower than the
// default, Secrets included; a file named twice gets its documents once.
TEST_F(FixTest, InPlaceKeepsModesAndReadsAFileNamedTwiceOnce) {
  CopyFixtures();
  WriteFile("secret.yaml", "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\nstringData:\n  a: b\n");
  Outcome alone = Veltrane({"fix", "v1alpha1.yaml"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  const struct {
    std::string file;
    unsigned mode;
  } files[] = {{"v1alpha1.yaml", 0664}, {"application.yaml", 0755}, {"secret.yaml", 0644}, {"v1beta1.yaml", 0600}};
  ::umask(022);
  for (const auto& f : files) ASSERT_EQ(::chmod((home_ / f.file).c_str(), f.mode), 0) << f.file;
  Outcome r = Veltrane({"fix", "-i", "v1alpha1.yaml", "application.yaml", "secret.yaml", "v1beta1.yaml",
                        "v1alpha1.yaml", "secret.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& f : files) {
    struct stat st {};
    ASSERT_EQ(::stat((home_ / f.file).c_str(), &st), 0) << f.file;
    EXPECT_EQ(st.st_mode & 07777, f.mode) << f.file;
  }
  EXPECT_EQ(ReadFile(home_ / "v1alpha1.yaml"), alone.out);
  // Without -i the file named twice is printed once as well.
  Outcome printed = Veltrane({"fix", "secret.yaml", "secret.yaml"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out, ReadFile(home_ / "secret.yaml"));
}

TEST_F(FixTest, BadInputIsRefusedAndNoFileIsRewritten) {
  const std::string jsonpath =
      "apiVersion: legacy.veltrane.example/v1alpha1\nkind: Experiment\nmetadata:\n  name: j\nspec:\n  metrics:\n"
      "  - name: up\n    type: jsonpath\n    query: '{.up}'\n";
  const std::string prometheus =
      "apiVersion: legacy.veltrane.example/v1alpha1\nkind: Experiment\nmetadata:\n  name: p\nspec:\n  metrics:\n"
      "  - name: rate\n    type: prometheus\n    selector:\n      matchLabels: {app: other}\n    query: x\n";
  const struct {
    std::string name, text, message;
  } cases[] = {
      {"jsonpath.yaml", jsonpath,
       "jsonpath.yaml: Experiment \"j\": the JSON Path metric \"up\" cannot be migrated, you must manually set the "
       "`url` field to JSON endpoint"},
      {"prometheus.yaml", prometheus,
       "prometheus.yaml: Experiment \"p\": the Prometheus metric \"rate\" cannot be migrated, you must manually set "
       "the `url` field to the address of the Prometheus server"},
      {"notyaml.yaml", "a: [1\n", "notyaml.yaml"},
      {"params.yaml",
       "apiVersion: legacy.veltrane.example/v1alpha1\nkind: Experiment\nmetadata: {name: x}\nspec:\n  parameters: "
       "{a: 1}\n",
       "params.yaml: Experiment \"x\": wrong node kind: expected SequenceNode but got MappingNode"},
      {"scenarios.yaml",
       "apiVersion: apps.legacy.veltrane.example/v1alpha1\nkind: Application\nmetadata: {name: a}\nscenarios: {a: "
       "1}\n",
       "scenarios.yaml: Application \"a\": wrong node kind: expected SequenceNode but got MappingNode"},
      {"format.yaml",
       "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c\n  annotations:\n    config.kubernetes.io/formatting: "
       "odd\n",
       "formatting annotation has illegal value odd"},
  };
  WriteFile("good.yaml", ReadFile(std::string(kFixtures) + "v1alpha1.yaml"));
  for (const auto& c : cases) {
    WriteFile(c.name, c.text);
    Outcome r = Veltrane({"fix", "-i", "good.yaml", c.name});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
    EXPECT_EQ(ReadFile(home_ / c.name), c.text) << c.name;
    EXPECT_EQ(ReadFile(home_ / "good.yaml"), ReadFile(std::string(kFixtures) + "v1alpha1.yaml")) << c.name;
  }
  Outcome in = Veltrane({"fix", "-i", "-"}, {}, "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n");
  EXPECT_EQ(in.status, 1);
  EXPECT_NE(in.err.find("cannot rewrite standard input in place"), std::string::npos) << in.err;
  EXPECT_FALSE(std::filesystem::exists(home_ / "stdin"));
}

// A one-byte manifest, "?" (a mapping with one empty key), is read and
// written back without the writer reaching past a text's bytes; the
// sanitised build stops the program at any such fault.
TEST_F(FixTest, AOneByteManifestIsHandled) {
  Outcome r = Veltrane({"fix", "-"}, {}, "?");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  Outcome rbac = Veltrane({"rbac", "-"}, {}, "?");
  EXPECT_EQ(rbac.status, 0) << rbac.err;
  Outcome check = Veltrane({"check", "experiment", "-"}, {}, "?");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err, "Error: no experiments found\n");
}

// A document's own path annotation never chooses what is written.
TEST_F(FixTest, OnlyNamedFilesAreWritten) {
  WriteFile(
      "hostile.yaml",
      "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c\n  annotations:\n"
      "    internal.config.kubernetes.io/path: ../escape.yaml\n    config.kubernetes.io/path: /tmp/escape.yaml\n");
  Outcome r = Veltrane({"fix", "-i", "hostile.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(home_ / "hostile.yaml"), "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c\n");
  EXPECT_FALSE(std::filesystem::exists(home_.parent_path() / "escape.yaml"));
}

}  // namespace
}  // namespace veltrane::command
