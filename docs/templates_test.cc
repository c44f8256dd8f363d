/*
 * Checks the embedded template set from three sides: its content against the source folder, its
 * parsing into a set, and the names and output commands get from it. Most cases run in this
 * process, but the broken set is run as a separate program because its failure ends the process.
 * The tests that include the real set depend on deferred parsing, so a broken file shows at the
 * first lookup or execution and not at the include call.
 */
#include "docs/templates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/cli/template_renderer.h"
#include "platform/proc/command.h"
#include "platform/testutil/paths.h"
#include "platform/value/record.h"

namespace veltrane::docs {
namespace {

using platform::cli::Command;

// Binary mode keeps line endings as they are on disk, which the byte-for-byte comparison needs. A
// file that cannot be opened reads as empty text.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The value holds the address of cmd, so the command must outlive it.
platform::value::Value CommandData(Command& cmd) {
  return platform::value::Value::Record(
      platform::value::RecordRef{&cmd, &platform::value::Describe<Command>(), true, nullptr});
}

// The program carries exactly the files of the folder, byte for byte: a
// file added, changed or removed without a rebuild of the set shows here.
TEST(EmbeddedFilesTest, MatchTheTemplateFilesOfTheFolder) {
  // Directory order is unspecified, so both sides go into maps keyed by file name. The iterator
  // does not descend, which leaves out templates in subfolders such as testdata.
  std::map<std::string, std::string> on_disk;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELTRANE_SOURCE_DIR) + "/docs"))
    if (entry.path().extension() == ".tmpl") on_disk[entry.path().filename().string()] = ReadFile(entry.path());
  std::map<std::string, std::string> embedded;
  for (const EmbeddedFile& f : EmbeddedFiles()) embedded[std::string(f.name)] = std::string(f.content);
  EXPECT_EQ(embedded, on_disk);
  EXPECT_TRUE(embedded.contains("veltrane_get_DEFAULT_help.tmpl"));
}

TEST(IncludeTemplatesTest, EveryFileBecomesTheTemplateOfItsName) {
  platform::tmpl::Template set("root");
  IncludeTemplates(set);
  for (const EmbeddedFile& f : EmbeddedFiles()) {
    // The first lookup sets off the deferred parsing; a name that exists without a parsed tree
    // still fails the check below.
    std::optional<platform::tmpl::Template> t = set.Lookup(f.name);
    ASSERT_TRUE(t && t->tree()) << f.name;
  }
  // Templates defined inside the files are reachable by their own names.
  for (const char* name :
       {"AuthorizationError", "perftest_bundling_partial", "VELTRANE_CONFIG", "VELTRANE_PERFTEST_API_URL"})
    EXPECT_TRUE(set.Lookup(name)) << name;
}

TEST(ParseTemplatesTest, Outcomes) {
  struct Case {
    const char* label;
    std::vector<EmbeddedFile> files;
    std::string error;                           // empty: parses
    std::map<std::string, std::string> renders;  // template name -> output
  };
  // In the first case "{{ broken" would fail to parse if notes.txt were not skipped, so an empty
  // error proves the suffix filter. In the second, both files define "shared" and file order
  // decides: b.tmpl comes later, so "two" wins.
  const Case cases[] = {
      {"names without the suffix are not templates",
       {{"notes.txt", "{{ broken"}, {"a.tmpl", "A"}},
       "",
       {{"a.tmpl", "A"}}},
      {"a later file defines over an earlier one",
       {{"a.tmpl", "{{ define \"shared\" }}one{{ end }}"}, {"b.tmpl", "{{ define \"shared\" }}two{{ end }}"}},
       "",
       {{"shared", "two"}}},
      {"the failure names the file",
       {{"a.tmpl", "A"}, {"b.tmpl", "{{ .Name }"}},
       "embedded template b.tmpl: template: b.tmpl:1: unexpected \"}\" in operand",
       {}},
  };
  for (const Case& c : cases) {
    platform::tmpl::Template set("root");
    platform::core::Status err = ParseTemplates(set, c.files);
    // A Status is true when it holds an error, so success becomes "" and one comparison covers
    // both outcomes.
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.label;
    for (const auto& [name, want] : c.renders) {
      std::string out;
      // The templates use no data, so an empty value is enough. Execution reports failure as a
      // true Status, hence EXPECT_FALSE.
      EXPECT_FALSE(set.ExecuteTemplate(out, name, platform::value::Value()));
      EXPECT_EQ(out, want) << c.label;
    }
  }
}

// A broken file is a defect found when the set is first used: the program
// stops with an error line and status 2 and does nothing else.
TEST(IncludeTemplatesTest, BrokenFileStopsTheProgram) {
  // The helper prints "used" after its lookup, so empty standard output below shows that it never
  // got past that call.
  platform::proc::Command cmd{.program = std::string(VELTRANE_BINARY_DIR) + "/tests/docs_broken_startup"};
  platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
  ASSERT_TRUE(r.started) << r.err.Message();
  EXPECT_EQ(r.state.ExitCode(), 2);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error_output,
            "Error: embedded template veltrane_broken_help.tmpl: template: veltrane_broken_help.tmpl:1: "
            "unexpected \"}\" in operand\n");
}

TEST(TemplateNameTest, CommandPathWithUnderscores) {
  // The tree owns the added commands through unique_ptr; the references stay usable as long as
  // root lives.
  Command root("veltrane");
  Command& get = root.AddCommand(std::make_unique<Command>("get"));
  Command& workloads = get.AddCommand(std::make_unique<Command>("workloads [NAME...]"));
  Command& resources = root.AddCommand(std::make_unique<Command>("trial-patch [EXP_NAME]"));
  struct Case {
    const Command* cmd;
    std::string_view suffix;
    std::string want;
  };
  // For workloads the path "veltrane get workloads" becomes "veltrane_get_workloads", then "_help"
  // and ".tmpl" follow. The "[NAME...]" part of the use line does not enter the path, and the
  // hyphen in "trial-patch" stays because blanks alone are replaced.
  const Case cases[] = {
      {&root, "_help", "veltrane_help.tmpl"},
      {&workloads, "_help", "veltrane_get_workloads_help.tmpl"},
      {&workloads, "_example", "veltrane_get_workloads_example.tmpl"},
      {&get, "_DEFAULT_help", "veltrane_get_DEFAULT_help.tmpl"},
      {&resources, "_help", "veltrane_trial-patch_help.tmpl"},
  };
  for (const Case& c : cases) EXPECT_EQ(TemplateName(*c.cmd, c.suffix), c.want);
}

// The bundling page and its partial name the program as it is called.
TEST(BundlingHelpTest, RendersWithTheRootName) {
  platform::tmpl::Template set("root");
  IncludeTemplates(set);
  // A root named other than "veltrane" makes a program name written out in the template text fail
  // the searches below.
  Command root("vt");
  Command& bundling = root.AddCommand(std::make_unique<Command>("bundling"));
  std::string page, partial;
  ASSERT_FALSE(set.ExecuteTemplate(page, "veltrane_bundling_help.tmpl", CommandData(bundling)));
  ASSERT_FALSE(set.ExecuteTemplate(partial, "perftest_bundling_partial", CommandData(bundling)));
  EXPECT_TRUE(page.starts_with("JavaScript Bundling of Test Cases\n=================================\n")) << page;
  EXPECT_NE(page.find("vt create test-case shop --from-file test.mjs"), std::string::npos);
  EXPECT_NE(page.find("vt edit test-case shop --from-file test.mjs --define 'defines.ENV=\"staging\"'"),
            std::string::npos);
  // The page's own title is underlined with "=", so this dashed heading can match nothing but the
  // partial's.
  EXPECT_EQ(page.find("Bundling\n--------"), std::string::npos) << "the partial is not part of the page";
  EXPECT_TRUE(partial.starts_with("Bundling\n--------\n")) << partial;
  EXPECT_NE(partial.find("`vt bundling`"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::docs
