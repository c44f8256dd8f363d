/*
 * Runs the command readers and writers against real files in a temporary folder, comparing the
 * bytes, modes and directory entries they leave. The fixture's CommandIO points at that folder, so
 * relative arguments and new files land there and not in the process's directory. Inputs are put
 * in place first, then go through a pipeline with an optional filter, or straight to a writer. A
 * Status is true when it holds an error, so ASSERT_FALSE on one demands success.
 */
#include "tessold/pkg/pipes/command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/file.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/testutil/temp_dir.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/file_writer.h"
#include "tessold/pkg/readers/expand.h"

namespace tessold::pipes {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and an
// empty local_files set. Within one test io_ is kept between Pipe calls, including a changed
// format.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { io_.working_directory = dir_; }

  void Put(const std::string& name, const std::string& text) { tmp_.Write(name, text); }
  // The placeholder makes a missing file fail the comparison with a readable value.
  std::string Get(const std::string& name) { return tmp_.Read(name).value_or("(none)"); }
  unsigned Mode(const std::string& name) {
    // Zeroed so that a failed stat yields mode 0, which matches none of the expected modes.
    struct stat st {};
    ::stat((dir_ + "/" + name).c_str(), &st);
    return st.st_mode & 0777;
  }

  // Reads the arguments, runs filter over the list, writes the result.
  core::Status Pipe(const std::vector<std::string>& args, bool overwrite,
                    std::function<void(kyaml::Nodes&)> filter = nullptr) {
    // Both sides come from io_, so the writer knows the files these readers registered.
    filters::Pipeline p{.inputs = CommandReaders(io_, args), .outputs = CommandWriters(io_, overwrite)};
    if (filter) {
      // Adapts a function that edits the list in place to the pipeline's filter, which takes the
      // nodes and returns them; the edit may therefore reorder or append.
      p.filters.push_back(
          std::make_shared<kyaml::FilterFunc>([filter](kyaml::Nodes nodes) -> core::Result<kyaml::Nodes> {
            filter(nodes);
            return nodes;
          }));
    }
    return p.Execute();
  }

  platform::testutil::TempDir tmp_{"pipes-test"};
  // Members are initialised in declaration order, so tmp_ has to stay above dir_.
  const std::string dir_ = tmp_.path();
  CommandIO io_;
};

TEST_F(CommandTest, ReadersOpenTheirFilesAtTheFirstRead) {
  std::istringstream in("kind: FromStdin\nmetadata: {name: s}\n");
  io_.input = &in;
  // a.yaml does not exist yet, and building its reader must succeed all the same.
  auto readers = CommandReaders(io_, {"a.yaml", "-", "-"});
  ASSERT_EQ(readers.size(), 2u) << "only the first \"-\" reads the input";
  auto missing = readers[0]->Read();
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().Message().find("a.yaml"), std::string::npos) << missing.error().Message();
  // The file appears only after the failed read. The same reader then succeeds, because each Read
  // opens the file anew and remembers no earlier failure.
  Put("a.yaml", "kind: A\nmetadata: {name: a}\n---\nkind: B\nmetadata: {name: b}\n");
  auto nodes = readers[0]->Read();
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  ASSERT_EQ(nodes->size(), 2u);
  EXPECT_EQ(kyaml::GetAnnotation(*(*nodes)[1], kyaml::kPathAnnotation), "a.yaml");
  // Indexes count documents from 0, so the second one carries 1.
  EXPECT_EQ(kyaml::GetAnnotation(*(*nodes)[1], kyaml::kIndexAnnotation), "1");
  auto input = readers[1]->Read();
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(kyaml::GetAnnotation(*(*input)[0], kyaml::kPathAnnotation), dir_ + "/stdin");

  // A file that does not parse is named in the message.
  Put("broken.yaml", "kind: A\nmetadata: [\n");
  auto broken = CommandReaders(io_, {"broken.yaml"})[0]->Read();
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().Message().starts_with("broken.yaml: yaml: line 2:")) << broken.error().Message();
}

TEST_F(CommandTest, WritesToTheOutputInItsFormat) {
  // The formatting note is the only annotation written here, so the expected output has no
  // annotations mapping left at all.
  Put("a.yaml", "kind: A\nmetadata:\n  name: a\n  annotations: {config.kubernetes.io/formatting: x}\n");
  std::string out;
  io_.output = text::ToString(&out);
  ASSERT_FALSE(Pipe({"a.yaml"}, false));
  EXPECT_EQ(out, "---\nkind: A\nmetadata:\n  name: a\n");
  out.clear();
  io_.format = "name";
  ASSERT_FALSE(Pipe({"a.yaml"}, false));
  // The name format prints the kind in lower case, a slash and the name.
  EXPECT_EQ(out, "a/a\n");
}

TEST_F(CommandTest, RewritesTheFilesInPlace) {
  Put("two.yaml",
      "# first\nkind: ConfigMap\nmetadata: {name: one}\ndata: {k: v}\n---\nkind: ConfigMap\n"
      "metadata: {name: two}\n");
  Put("m.json", "{\"kind\": \"ConfigMap\", \"metadata\": {\"name\": \"j\"}}");
  // The mode is then set to 0644, unlike the 0600 of a new Secret file, so the check below can
  // tell a kept mode from a chosen one.
  Put("s.yaml", "kind: Secret\nmetadata: {name: s}\ndata: {k: dg==}\n");
  ::chmod((dir_ + "/s.yaml").c_str(), 0644);
  // The filter reverses the list and adds a resource that came from no
  // local file, and one whose path annotation names a file no argument named.
  ASSERT_FALSE(Pipe({"two.yaml", "m.json", "s.yaml"}, true, [](kyaml::Nodes& nodes) {
    // The documents of two.yaml now arrive as two, one. Their indexes 1 and 0 must put them back
    // in file order.
    std::reverse(nodes.begin(), nodes.end());
    for (auto& n : nodes) (void)kyaml::SetField(*n, "touched", kyaml::String("done"));
    nodes.push_back(kyaml::ReadStream("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: shop}\n",
                                      {.index_annotations = false})
                        .value()[0]);
    // This path is in no argument, so the node has to end up in pod_p.yaml.
    nodes.push_back(kyaml::ReadStream("kind: Pod\nmetadata: {name: p}\n", {.path = "/etc/passwd"}).value()[0]);
    nodes.push_back(kyaml::ReadStream("kind: Secret\nmetadata: {name: t}\n", {.index_annotations = false}).value()[0]);
  }));
  EXPECT_EQ(Get("two.yaml"),
            "---\n# first\nkind: ConfigMap\nmetadata: {name: one}\ndata: {k: v}\ntouched: done\n---\nkind: ConfigMap\n"
            "metadata: {name: two}\ntouched: done\n");
  // A single resource is written by itself, without a List around it, although the other files of
  // the same run are YAML.
  EXPECT_EQ(
      Get("m.json"),
      "{\n  \"kind\": \"ConfigMap\",\n  \"metadata\": {\n    \"name\": \"j\"\n  },\n  \"touched\": \"done\"\n}\n");
  EXPECT_EQ(Mode("s.yaml"), 0644u) << "a file that exists keeps its mode";
  EXPECT_EQ(Mode("secret_t.yaml"), 0600u) << "a new file holding a Secret is readable by its owner only";
  // The folder comes from the namespace, the file from the lower-case kind and the name; the
  // writer creates the folder.
  EXPECT_EQ(Get("shop/deployment_web.yaml"),
            "---\napiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: shop}\n");
  EXPECT_EQ(Mode("shop"), 0700u);
  EXPECT_EQ(Get("pod_p.yaml"), "---\nkind: Pod\nmetadata: {name: p}\n") << "a foreign path annotation is not followed";
}

TEST_F(CommandTest, NeverRewritesStandardInput) {
  std::istringstream in("kind: A\nmetadata: {name: a}\n");
  io_.input = &in;
  // The node's path annotation equals StdinPath(io_), which Write refuses while still grouping.
  core::Status err = Pipe({"-"}, true);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "cannot rewrite standard input in place");
  // Neither the annotated path nor the default name a_a.yaml may appear, so the refusal is not
  // turned into a write elsewhere.
  EXPECT_FALSE(fs::exists(dir_ + "/stdin"));
  EXPECT_FALSE(fs::exists(dir_ + "/a_a.yaml"));
}

TEST_F(CommandTest, NamesThatLeaveTheWorkingDirectoryAreRefused) {
  // Each document meets a different check: a slash in the name, a namespace that is "..", and a
  // missing name. The last would give pod_.yaml, a valid file name, and is caught only by the
  // separate test for an empty name.
  for (const char* doc : {"kind: Pod\nmetadata: {name: ../../x}\n", "kind: Pod\nmetadata: {name: x, namespace: ..}\n",
                          "kind: Pod\nmetadata: {namespace: a}\n"}) {
    SCOPED_TRACE(doc);
    OverwriteWriter w(io_);
    core::Status err = w.Write(kyaml::ReadStream(doc).value());
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find("to a file of its name"), std::string::npos) << err.Message();
  }
  // The folder must have no entries, since a refused name returns before anything is rendered.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

// Downloaded documents may carry any path annotation, also the one of a
// local argument: in place, they go to files of their own names, and the
// local file keeps its bytes.
TEST_F(CommandTest, DownloadedDocumentsNeverRewriteALocalFile) {
  // Starts with the marker the writer puts first, so rewriting the unchanged resource gives the
  // same bytes and a foreign document added to the file would show.
  const std::string local = "---\napiVersion: v1\nkind: ConfigMap\nmetadata: {name: local}\n";
  Put("a.yaml", local);
  platform::http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  // The first document carries both path keys and the second only the legacy one, so a leftover of
  // either key would send a document to a.yaml.
  fake.On("GET", "/app.yaml",
          {.body = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: both\n  annotations:\n"
                   "    internal.config.kubernetes.io/path: a.yaml\n    config.kubernetes.io/path: a.yaml\n"
                   "    config.kubernetes.io/index: '0'\n"
                   "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: legacy\n  annotations:\n"
                   "    config.kubernetes.io/path: a.yaml\n    keep: me\n"});
  filters::Pipeline p{.inputs = CommandReaders(io_, {"a.yaml"}), .outputs = CommandWriters(io_, true)};
  p.inputs.push_back(
      std::make_shared<kyaml::NodesReader>(kyaml::Nodes{api::GetRNode(api::HTTP{.url = fake.URL() + "/app.yaml"})}));
  // Expansion replaces the HTTP resource with the documents it downloads, before the writer groups
  // them.
  p.filters.push_back(kyaml::AsFilter(readers::ExpansionFilter{.depth = 3}));
  core::Status err = p.Execute();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Get("a.yaml"), local);
  // All its annotations were path and index keys, so the mapping goes too; the other document
  // keeps its unrelated one.
  EXPECT_EQ(Get("configmap_both.yaml"), "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: both\n");
  EXPECT_EQ(Get("configmap_legacy.yaml"),
            "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: legacy\n  annotations:\n    keep: me\n");
}

// A failure in the middle of a rewrite: the files before it hold their new
// text, the one that failed and those after it their old, every one whole,
// and no temporary file is left.
TEST_F(CommandTest, AFailureMidwayLeavesEveryFileWhole) {
  // Neither text begins with the document marker, so a rewritten file differs from an untouched
  // one by more than its data.
  std::string old_a = "kind: ConfigMap\nmetadata: {name: a}\n", old_z = "kind: ConfigMap\nmetadata: {name: z}\n";
  Put("a.yaml", old_a);
  Put("z.yaml", old_z);
  Put("m", "a file where the resources of namespace m would need a folder\n");
  core::Status err = Pipe({"a.yaml", "z.yaml"}, true, [](kyaml::Nodes& nodes) {
    for (auto& n : nodes) (void)kyaml::SetField(*n, "data", kyaml::String("new"));
    // Its target m/configmap_c.yaml sorts between a.yaml and z.yaml, so the failure comes after
    // exactly one replacement.
    nodes.push_back(kyaml::ReadStream("kind: ConfigMap\nmetadata: {name: c, namespace: m}\n").value()[0]);
  });
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("not a directory"), std::string::npos) << err.Message();
  EXPECT_EQ(Get("a.yaml"), "---\nkind: ConfigMap\nmetadata: {name: a}\ndata: new\n");
  EXPECT_EQ(Get("z.yaml"), old_z);
  std::vector<std::string> names;
  // Comparing the whole listing would also reveal a temporary file under an unexpected name.
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.yaml", "m", "z.yaml"}));

  // A rendering failure changes no file at all.
  io_.format = "template={{ nosuch }}";
  // The template fails in the rendering loop, so the loop that replaces files is never entered and
  // z.yaml keeps its first text.
  err = Pipe({"a.yaml", "z.yaml"}, true);
  ASSERT_TRUE(err);
  EXPECT_EQ(Get("z.yaml"), old_z);
}

TEST_F(CommandTest, FileWriter) {
  kyaml::Nodes nodes = kyaml::ReadStream("kind: A\nmetadata: {name: a}\n---\nkind: B\n", {.path = "x.yaml"}).value();
  FileWriter bare(dir_ + "/out/all.yaml");
  EXPECT_TRUE(bare.Write(nodes)) << "no folder is made without the option";
  FileWriter w(dir_ + "/out/all.yaml", {FileWriterMkdirAll(0750)});
  ASSERT_FALSE(w.Write(nodes));
  // The nodes go to the writer's own path, not to the annotated x.yaml, and without the leading
  // marker that in-place writing adds.
  EXPECT_EQ(Get("out/all.yaml"), "kind: A\nmetadata: {name: a}\n---\nkind: B\n");
  // umask can be read only by setting it, so it is restored at once. With a mask of 022 the
  // expected file mode is 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(Mode("out"), 0750u & ~mask);
  EXPECT_EQ(Mode("out/all.yaml"), 0666u & ~mask);
  EXPECT_EQ(DefaultFileMode(), 0666u & ~mask);
  FileReadWriterOptions reader_side;
  // The option checks what it is applied to and reports a mismatch as an error.
  EXPECT_EQ(FileWriterMkdirAll(0700)(reader_side).Message(), "mkdirAll requires a FileWriter");
}

}  // namespace
}  // namespace tessold::pipes
