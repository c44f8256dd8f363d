// The documentation command through the built program: each format onto
// standard output and into a directory.
#include "pkg/command/documentation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pkg/command/built_program_test.h"

namespace veltrane::command {
namespace {

using testing::Outcome;
using testing::ReadFile;

class DocumentationTest : public testing::BuiltProgram {
 protected:
  std::vector<std::string> Files(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The page headings of a Markdown stream, in order.
  static std::vector<std::string> Headings(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("## ")) out.push_back(line.substr(3));
    return out;
  }
};

TEST_F(DocumentationTest, MarkdownStreamOfTheWholeTree) {
  Outcome o = Veltrane({"documentation"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The root page first with nothing before it; every other page after a
  // blank line, in tree order, subcommands after their parent.
  EXPECT_TRUE(o.out.starts_with("## veltrane\n\nRightsizing")) << o.out.substr(0, 80);
  std::vector<std::string> headings = Headings(o.out);
  ASSERT_GE(headings.size(), 4u);
  EXPECT_EQ(headings[0], "veltrane");
  EXPECT_EQ(headings[1], "veltrane login");
  EXPECT_EQ(headings[2], "veltrane logout");
  EXPECT_NE(o.out.find("\n\n\n## veltrane login\n"), std::string::npos);
  // Links are anchors of the same page.
  EXPECT_NE(o.out.find("* [veltrane login](#veltrane-login)\t - Create an authorization\n"), std::string::npos);
  EXPECT_NE(o.out.find("* [veltrane](#veltrane)\t - "), std::string::npos);
  EXPECT_EQ(o.out.find(".md)"), std::string::npos);
  // Hidden commands only in the expert mode, where they are visible.
  for (const char* hidden : {"veltrane whoami", "veltrane documentation"})
    EXPECT_EQ(std::count(headings.begin(), headings.end(), hidden), 0) << hidden;
  Outcome expert = Veltrane({"docs", "-o", "md"}, {"VELTRANE_EXPERT=true"});
  ASSERT_EQ(expert.status, 0) << expert.err;
  std::vector<std::string> all = Headings(expert.out);
  for (const char* hidden : {"veltrane whoami", "veltrane documentation"})
    EXPECT_EQ(std::count(all.begin(), all.end(), hidden), 1) << hidden;
  // No generator footer.
  EXPECT_EQ(o.out.find("Auto generated"), std::string::npos);
}

TEST_F(DocumentationTest, HugoPageHasOneFrontMatterAndPageReferences) {
  const std::string front =
      "---\ntitle: Reference\nweight: 100\nhide_readingtime: true\n\n# This is auto-generated, DO NOT EDIT\n---\n";
  Outcome o = Veltrane({"documentation", "-o", "hugo"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with(front + "## veltrane\n")) << o.out.substr(0, 200);
  EXPECT_EQ(o.out.find("title: Reference", front.size()), std::string::npos);
  EXPECT_NE(o.out.find("* [veltrane login]({{< relref \"#veltrane-login\" >}})"), std::string::npos);
  EXPECT_EQ(o.out.find("](#"), std::string::npos);

  // Into a directory made with its parents: one reference.md, the same page.
  const auto dir = home_ / "site" / "content";
  Outcome to_dir = Veltrane({"documentation", "-o", "hugo", "-d", dir.string()});
  ASSERT_EQ(to_dir.status, 0) << to_dir.err;
  EXPECT_EQ(Files(dir), std::vector<std::string>{"reference.md"});
  EXPECT_EQ(ReadFile(dir / "reference.md"), o.out);
}

TEST_F(DocumentationTest, FormatNames) {
  struct Case {
    std::string format;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"markdown", 0, ""},
      {"md", 0, ""},
      {"Markdown", 1, "Error: unknown format \"Markdown\"\n"},
      {"html", 1, "Error: unknown format \"html\"\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Veltrane({"documentation", "--output", c.format});
    EXPECT_EQ(o.status, c.status) << c.format;
    EXPECT_TRUE(o.err.starts_with(c.err)) << c.format << ": " << o.err;
  }
}

TEST_F(DocumentationTest, TreesOfFiles) {
  ::umask(022);
  // Markdown: one file per command; the prepender sees the file's path, so
  // a directory with "_" in it gives the root file a leading blank line too.
  const auto md = home_ / "ref_docs";
  ASSERT_EQ(Veltrane({"documentation", "-d", md.string()}).status, 0);
  EXPECT_TRUE(ReadFile(md / "veltrane.md").starts_with("\n## veltrane\n"));
  EXPECT_TRUE(ReadFile(md / "veltrane_login.md").starts_with("\n## veltrane login\n"));
  EXPECT_NE(ReadFile(md / "veltrane.md").find("* [veltrane login](veltrane_login.md)"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(md.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // YAML: one document per file, each beginning with "---".
  const auto yaml = home_ / "yaml";
  ASSERT_EQ(Veltrane({"documentation", "-o", "yaml", "-d", yaml.string()}).status, 0);
  std::vector<std::string> files = Files(yaml);
  EXPECT_NE(std::find(files.begin(), files.end(), "veltrane_config.yaml"), files.end());
  for (const std::string& f : files) {
    EXPECT_TRUE(f.ends_with(".yaml")) << f;
    EXPECT_TRUE(ReadFile(yaml / f).starts_with("---\nname: ")) << f;
  }
  ASSERT_EQ(::stat((yaml / "veltrane.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // On standard output, one stream with a "---" line before each document.
  Outcome stream = Veltrane({"documentation", "-o", "yaml"});
  ASSERT_EQ(stream.status, 0) << stream.err;
  EXPECT_TRUE(stream.out.starts_with("---\nname: veltrane\n")) << stream.out.substr(0, 80);
  EXPECT_NE(stream.out.find("\n---\nname: veltrane login\n"), std::string::npos);
}

TEST_F(DocumentationTest, ManualPagesPassTheLint) {
  const auto dir = home_ / "man";
  Outcome o = Veltrane({"documentation", "-o", "man", "-d", dir.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> files = Files(dir);
  EXPECT_NE(std::find(files.begin(), files.end(), "veltrane-login.1"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "veltrane-completion-bash.1"), files.end());
  for (const std::string& f : files) {
    const std::string page = ReadFile(dir / f);
    // Every page carries the program's title and section 1.
    EXPECT_TRUE(page.starts_with(".nh\n.TH \"VELTRANE\" \"1\" ")) << f;
    platform::proc::Command lint{.program = "mandoc", .args = {"-T", "lint", (dir / f).string()}};
    lint.error_output = platform::proc::Sink::Capture();
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), lint);
    ASSERT_TRUE(r.started) << "mandoc is needed for this test";
    EXPECT_EQ(r.state.ExitCode(), 0) << f << "\n" << r.output << r.error_output;
  }
  // Without a directory only the root page.
  Outcome root = Veltrane({"documentation", "-o", "man"});
  ASSERT_EQ(root.status, 0) << root.err;
  EXPECT_TRUE(root.out.starts_with(".nh\n.TH \"VELTRANE\" \"1\" ")) << root.out.substr(0, 80);
  EXPECT_NE(root.out.find(".SH NAME\nveltrane \\- "), std::string::npos);
  EXPECT_EQ(root.out.find(".SH NAME\nveltrane-login"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::command
