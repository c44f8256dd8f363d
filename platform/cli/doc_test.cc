/*
 * Tests the Markdown, YAML and manual page generators on the demo tree. Whole pages are compared
 * with stored fixtures where the output is fixed, and by fragments where a date or a long text
 * makes that impractical. The tree test writes all three formats into one directory and checks the
 * file names, links and page order. The last test feeds awkward text to GenMan and has groff and
 * mandoc judge the result, so both programs must be installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cli/demo_tree_test.h"
#include "platform/cli/doc_man.h"
#include "platform/cli/doc_markdown.h"
#include "platform/cli/doc_yaml.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"

namespace platform::cli {
namespace {

// A file that cannot be opened yields an empty string, so the problem shows up in the caller's
// comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Fixture(const std::string& name) {
  return platform::testutil::FixtureText("platform/cli", "expected/" + name);
}

// The reference points into the tree owned by demo, so demo has to outlive it.
Command& Get(DemoTree& demo) { return *demo.root->Find({"get"})->command; }

TEST(DocTest, MarkdownAndYamlPagesMatchFixtures) {
  DemoTree demo;
  // The footer holds the current date and could never match a stored page. Setting the switch on
  // the root covers "get" as well, because the generators look through the parents.
  demo.root->disable_auto_gen_tag = true;
  struct {
    Command* cmd;
    const char* md;
    const char* yaml;
  } cases[] = {{&Get(demo), "doc_get.md", "doc_get.yaml"}, {demo.root.get(), "doc_root.md", "doc_root.yaml"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.md);
    std::ostringstream md, yaml;
    ASSERT_FALSE(GenMarkdown(*c.cmd, md));
    EXPECT_EQ(md.str(), Fixture(c.md));
    ASSERT_FALSE(GenYaml(*c.cmd, yaml));
    EXPECT_EQ(yaml.str(), Fixture(c.yaml));
  }
}

// The texts here would change their meaning or lose characters if written as plain YAML: "yes" can
// read as a boolean, " #" starts a comment, and leading blanks would be lost.
TEST(DocTest, YamlQuotingStyles) {
  Command c("quote");
  c.short_text = "yes";
  c.long_text = "  indented first line\nsecond line\n";
  c.example = "key: value # not a comment";
  c.run = [](Command&, const std::vector<std::string>&) { return core::Status{}; };
  c.Flags().String("hash", "", "#1", "'single' and a trailing space ");
  // As plain scalars, this default would read as a number, and the later ones "[x]", "~" and
  // "1.5e3" as a list, null and a float.
  c.Flags().String("number", "", "0x1F", "a usage text that is long enough to be written as a block of its own");
  c.Flags().String("list", "", "[x]", "- dash first");
  c.Flags().String("tilde", "", "~", "null-like: ~");
  c.Flags().String("float", "", "1.5e3", "line one\nline two");
  c.Flags().String("colon", "", "a:b", "1:20");
  // Control characters take the escapes Go's YAML encoder writes.
  c.Flags().String("control", "", "", "bell\x07 esc\x1b tab\t del\x7f");
  std::ostringstream out;
  ASSERT_FALSE(GenYaml(c, out));
  EXPECT_EQ(out.str(), Fixture("doc_quoting.yaml"));
}

TEST(DocTest, FooterUnlessSwitchedOff) {
  DemoTree demo;
  std::ostringstream md;
  ASSERT_FALSE(GenMarkdown(Get(demo), md));
  // Only the fixed part of the footer is compared, since the rest changes with the day.
  EXPECT_NE(md.str().find("\n###### Auto generated on "), std::string::npos);
}

TEST(DocTest, TreesAndSinglePage) {
  DemoTree demo;
  demo.root->disable_auto_gen_tag = true;
  std::string dir = ::testing::TempDir() + "cli_docs";
  // The file list is compared exactly below, so leftovers from an earlier run would make the test
  // fail.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_FALSE(GenMarkdownTreeCustom(
      *demo.root, dir, [](const std::string& path) { return "<!-- " + path.substr(path.rfind('/') + 1) + " -->\n"; },
      [](const std::string& link) { return "/ref/" + link; }));
  ASSERT_FALSE(GenYamlTree(*demo.root, dir));
  ASSERT_FALSE(GenManTree(*demo.root, ManHeader{}, dir));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().filename().string());
  // Directory iteration has no defined order. Sorting by bytes puts "-" before "." before "_",
  // which gives the order expected below.
  std::sort(files.begin(), files.end());
  // Six commands in three formats make 18 files. The commands "remove", "secret" and "environment"
  // are absent because they are deprecated, hidden and a help topic.
  EXPECT_EQ(files, (std::vector<std::string>{"demo-config-view.1", "demo-config.1", "demo-create.1", "demo-delete.1",
                                             "demo-get.1", "demo.1", "demo.md", "demo.yaml", "demo_config.md",
                                             "demo_config.yaml", "demo_config_view.md", "demo_config_view.yaml",
                                             "demo_create.md", "demo_create.yaml", "demo_delete.md", "demo_delete.yaml",
                                             "demo_get.md", "demo_get.yaml"}));
  std::string get_md = ReadFile(dir + "/demo_get.md");
  EXPECT_EQ(get_md.substr(0, get_md.find('\n')), "<!-- demo_get.md -->");
  EXPECT_NE(get_md.find("* [demo](/ref/demo.md)\t - A demonstration tool"), std::string::npos);

  std::ostringstream page;
  ASSERT_FALSE(GenMarkdownSinglePage(
      *demo.root, page, [](const std::string& name) { return "<" + name + ">\n"; },
      [](const std::string& s) { return s; }));
  // The prepender's lines are recognised by their leading "<". They show tree order, with "get"
  // before "create", unlike the SEE ALSO lists, which are sorted by name.
  std::vector<std::string> order;
  std::istringstream lines(page.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("<")) order.push_back(line);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"<demo.md>", "<demo_get.md>", "<demo_create.md>", "<demo_delete.md>",
                                             "<demo_config.md>", "<demo_config_view.md>"}));
}

TEST(DocTest, ManPagesPassTheFormatter) {
  DemoTree demo;
  Command& get = Get(demo);
  // Each line targets one rule: a leading point, a leading quote, a backslash, and indentation by
  // a tab and by blanks. The last paragraph has a blank exactly at index 80, after "page's", the
  // furthest place where Wrapped cuts a line at its normal width.
  get.long_text =
      ".TH looks like a request\n'quoted too\nback\\slash\n\nTo load it:\n\n\tsource <(demo get)\n  .indented too\nAnd "
      "on.\n\n"
      "A paragraph written as one line far longer than the eighty bytes a manual page's input line should hold. "
      "Its end.";
  // The default time point is the epoch, but the optional holds a value, so the current time is
  // not filled in.
  ManHeader header{"DEMO", "1", std::chrono::system_clock::time_point{}, "Demo 1.2.3", "Demo Manual"};
  std::ostringstream page;
  ASSERT_FALSE(GenMan(get, header, page));
  const std::string text = page.str();
  EXPECT_NE(text.find(".SH NAME\ndemo-get \\- Display one resource\n"), std::string::npos);
  EXPECT_NE(text.find("\\&.TH looks like a request\n\\&'quoted too\nback\\eslash"), std::string::npos);
  // Indented lines keep their layout (and their tabs) outside filled text.
  EXPECT_NE(text.find("To load it:\n\n.nf\n\tsource <(demo get)\n  .indented too\n.fi\nAnd on.\n"), std::string::npos)
      << text;
  // Long filled lines are broken at blanks, and a continuation never reads
  // as a request.
  EXPECT_NE(text.find("A paragraph written as one line far longer than the eighty bytes a manual page's\n"
                      "input line should hold. Its end.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\\fB-o\\fP, \\fB--output\\fP=\"table\"\n.RS\noutput \\fIformat\\fR\n.RE"), std::string::npos);
  // The default is unquoted because the flag is not a string, and the brackets show that --help
  // can stand without a value.
  EXPECT_NE(text.find("\\fB-h\\fP, \\fB--help\\fP[=false]"), std::string::npos);
  // The "get" command has no children, so its parent is the only entry.
  EXPECT_NE(text.find(".SH SEE ALSO\n\\fBdemo(1)\\fP\n"), std::string::npos);
  for (const char* section : {".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS\n",
                              ".SH OPTIONS INHERITED FROM PARENT COMMANDS", ".SH EXAMPLE", ".SH HISTORY"}) {
    EXPECT_NE(text.find(section), std::string::npos) << section;
  }
  std::string path = ::testing::TempDir() + "demo-get.1";
  std::ofstream(path) << text;
  // Both formatters must accept the page without a warning.
  for (const std::vector<std::string>& check : {std::vector<std::string>{"groff", "-man", "-ww", "-z", path},
                                                std::vector<std::string>{"mandoc", "-T", "lint", path}}) {
    // The -z option suppresses groff's formatted output and lint mode prints only findings, so any
    // output is a complaint. A formatter that is not installed gives status 127 and fails the test
    // too.
    ProgramResult r = RunProgram(check);
    EXPECT_EQ(r.status, 0) << check[0] << "\n" << r.output;
    EXPECT_EQ(r.output, "") << check[0];
  }
}

}  // namespace
}  // namespace platform::cli
