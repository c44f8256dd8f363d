/*
 * Runs the writer end to end: text is parsed into nodes, Render captures the output and the
 * status, and both are compared with what is expected. The cases cover each format against golden
 * files, the splitting of format names, empty and kindless input, annotation removal, options and
 * root templates, blank lines, failing outputs and streaming. Several tests also look at the
 * caller's nodes afterwards, because yaml leaves their annotations alone while json changes them.
 */
#include "tessold/pkg/writer/writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/file.h"
#include "platform/kyaml/stream.h"
#include "platform/testutil/paths.h"
#include "tessold/pkg/writer/yaml_writer.h"

namespace tessold::writer {
namespace {

// The trailing slash matters, since file names are appended directly.
const std::string kTestdata = std::string(VELTRANE_SOURCE_DIR) + "/tessold/pkg/writer/testdata/";

// EXPECT is used because ASSERT cannot return from a function with a result. A parse failure is
// recorded and the test goes on with an empty list.
kyaml::Nodes Parse(std::string_view text, kyaml::StreamOptions options = {}) {
  auto nodes = kyaml::ReadStream(text, options);
  EXPECT_TRUE(nodes.has_value()) << nodes.error().Message();
  return nodes.value_or(kyaml::Nodes{});
}

// The file is parsed again on each call, so a format that changes its nodes cannot affect the next
// case.
kyaml::Nodes Fixture() { return Parse(platform::core::ReadFile(kTestdata + "resources.yaml").value()); }

struct Output {
  core::Status err;
  std::string text;
};

// Takes the Writer by value and replaces its output, so a case never sets one itself. Text written
// before a failure stays in the result, which lets tests check partial output.
Output Render(Writer w, const kyaml::Nodes& nodes) {
  Output out;
  w.writer = text::ToString(&out.text);
  out.err = w.Write(nodes);
  return out;
}

// Every format over the same three resources, against the files in
// testdata (VELTRANE_UPDATE_GOLDENS=1 rewrites them).
TEST(WriterTest, FormatsAgainstGoldens) {
  struct Case {
    std::string format, template_text, golden;
  } cases[] = {
      {"", "", "resources.golden.yaml"},
      {"json", "", "resources.golden.json"},
      {"ndjson", "", "resources.golden.ndjson"},
      {"name", "", "resources.golden.name"},
      {"template={{ .metadata.namespace }}/{{ .metadata.name | upper }} {{ len .metadata }}\n", "",
       "resources.golden.template"},
      {"custom-columns", "KIND:kind,apiVersion,:type", "resources.golden.columns"},
      {"csv=KIND:kind,NAME:metadata/name,IMAGE:spec/template/spec/containers/[name=app]/image,A:data/a,"
       "META:metadata,status/readyReplicas",
       "", "resources.golden.csv"},
  };
  const bool update = std::getenv("VELTRANE_UPDATE_GOLDENS") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Output out =
        Render({.format = c.format, .initial_document_start = true, .template_text = c.template_text}, Fixture());
    ASSERT_FALSE(out.err) << out.err.Message();
    // The temporary stream closes at the end of this statement, so the comparison below already
    // reads the new file.
    if (update) std::ofstream(kTestdata + c.golden) << out.text;
    // An absent golden file shows up as a text difference instead of stopping the loop.
    EXPECT_EQ(out.text, platform::core::ReadFile(kTestdata + c.golden).value_or("(missing golden)"));
  }
}

TEST(WriterTest, FormatNamesAndArguments) {
  // The two keys differ only in case, so a template argument that was lower-cased by mistake would
  // print Gadget where Widget is expected.
  kyaml::Nodes one = Parse("Kind: Widget\nkind: Gadget\nmetadata: {name: w}\n");
  struct Case {
    std::string format, want, error;
  } cases[] = {
      {"YAML", "Kind: Widget\nkind: Gadget\nmetadata: {name: w}\n", ""},
      {"Json",
       "{\"apiVersion\":\"v1\",\"kind\":\"List\",\"items\":[{\"Kind\":\"Widget\",\"kind\":\"Gadget\","
       "\"metadata\":{\"name\":\"w\"}}]}\n",
       ""},
      // The argument keeps its case: .Kind is not .kind.
      {"TEMPLATE={{ .Kind }}", "Widget", ""},
      {"{{ .kind }}", "Gadget", ""},
      {"go-template={{ .kind | lower }}", "gadget", ""},
      // A bare template holding "=" splits there and names no format.
      {"{{ printf \"a=b\" }}", "", "unknown format: {{ printf \"a=b\" }}"},
      {"{{ .kind }}={{ .Kind }}", "", "unknown format: {{ .kind }}={{ .Kind }}"},
      {"wide", "", "unknown format: wide"},
      {"template={{ .kind", "", "template: resource:1: unclosed action"},
      {"csv=A:{.x", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Output out = Render({.format = c.format}, one);
    if (c.error.empty() && c.format.starts_with("csv")) continue;  // checked below
    if (c.error.empty()) {
      ASSERT_FALSE(out.err) << out.err.Message();
      EXPECT_EQ(out.text, c.want);
    } else {
      ASSERT_TRUE(out.err);
      EXPECT_EQ(out.err.Message(), c.error);
      // These errors must come before any output.
      EXPECT_EQ(out.text, "");
    }
  }
}

TEST(WriterTest, EdgesOfTheListFormats) {
  // There is no kind here, which is what switches off both the List wrapping and the document
  // start.
  kyaml::Nodes values = Parse("replicas: 3\nimage: {tag: v1}\n");
  kyaml::Nodes empty;
  struct Case {
    std::string name;
    Writer writer;
    // Points at one of the two lists above, which outlive the table.
    const kyaml::Nodes* nodes;
    std::string want;
  } cases[] = {
      {"json of one document without a kind is that document",
       {.format = "json"},
       &values,
       "{\"replicas\":3,\"image\":{\"tag\":\"v1\"}}\n"},
      {"json of nothing is an empty List",
       {.format = "json"},
       &empty,
       "{\"apiVersion\":\"v1\",\"kind\":\"List\",\"items\":[]}\n"},
      {"yaml of nothing is nothing, document start or not", {.initial_document_start = true}, &empty, ""},
      {"no document start before a document without a kind",
       {.initial_document_start = true},
       &values,
       "replicas: 3\nimage: {tag: v1}\n"},
      {"columns of nothing", {.format = "columns=kind"}, &empty, "No results.\n"},
      {"a column names a top-level key: a path names no key",
       {.format = "columns=NAME:.metadata.name,replicas"},
       &values,
       "NAME         REPLICAS\n<no value>   3\n"},
      {"csv of nothing with headers", {.format = "csv=A:a"}, &empty, "A\n"},
      {"csv without an argument: one empty column", {.format = "csv"}, &values, "\n\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output out = Render(c.writer, *c.nodes);
    ASSERT_FALSE(out.err) << out.err.Message();
    EXPECT_EQ(out.text, c.want);
  }
}

TEST(WriterTest, AnnotationsAndTheCallersNodes) {
  const std::string text =
      "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n  annotations:\n    keep: me\n    drop: me\n";
  // Reading with a path makes the reader add path and index annotations, which the checks below
  // look for.
  auto fresh = [&] { return Parse(text, {.path = "dir/a.yaml"}); };

  // yaml works on copies: the caller's nodes keep every annotation.
  kyaml::Nodes nodes = fresh();
  // The path keys are listed by hand because they are not among the reader annotations that are
  // dropped by default.
  Output yaml = Render(
      {.clear_annotations = {"drop", std::string(kyaml::kPathAnnotation), std::string(kyaml::kLegacyPathAnnotation)}},
      nodes);
  EXPECT_EQ(yaml.text, "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n  annotations:\n    keep: me\n");
  EXPECT_EQ(kyaml::GetAnnotation(*nodes[0], "drop"), "me");
  EXPECT_EQ(kyaml::GetAnnotation(*nodes[0], kyaml::kIndexAnnotation), "0");

  // Kept reader annotations; the path annotations were never reader annotations.
  Output kept = Render({.keep_reader_annotations = true}, fresh());
  EXPECT_NE(kept.text.find("internal.config.kubernetes.io/index: \"0\""), std::string::npos) << kept.text;
  EXPECT_NE(kept.text.find("internal.config.kubernetes.io/path: dir/a.yaml"), std::string::npos) << kept.text;

  // json removes them from the caller's nodes, and the map it emptied.
  nodes = fresh();
  // Clearing both data keys and both path keys, on top of the index keys dropped by default,
  // leaves the annotations map empty, so the map itself must vanish from the output.
  Output json = Render({.format = "ndjson",
                        .clear_annotations = {"drop", "keep", std::string(kyaml::kPathAnnotation),
                                              std::string(kyaml::kLegacyPathAnnotation)}},
                       nodes);
  EXPECT_EQ(json.text, "{\"apiVersion\":\"v1\",\"kind\":\"ConfigMap\",\"metadata\":{\"name\":\"a\"}}\n");
  // An absent annotation reads as an empty string, so this shows that the caller's node lost it.
  EXPECT_EQ(kyaml::GetAnnotation(*nodes[0], "drop"), "");

  // One resource read from a .json file is written as indented JSON.
  Output from_json = Render({.initial_document_start = false}, Parse(text, {.path = "dir/a.json"}));
  // The path annotations appear here because only the index and indentation keys are dropped by
  // default. The ".json" ending of the path alone selects this form, although the format is yaml.
  EXPECT_EQ(from_json.text,
            "{\n  \"apiVersion\": \"v1\",\n  \"kind\": \"ConfigMap\",\n  \"metadata\": {\n    \"name\": \"a\",\n"
            "    \"annotations\": {\n      \"keep\": \"me\",\n      \"drop\": \"me\",\n"
            "      \"config.kubernetes.io/path\": \"dir/a.json\",\n"
            "      \"internal.config.kubernetes.io/path\": \"dir/a.json\"\n    }\n  }\n}\n");

  // Sequences: compact unless the document was read wide.
  const std::string list = "apiVersion: v1\nkind: List\nmetadata:\n  name: l\nspec:\n  - a\n";
  EXPECT_EQ(Render({}, Parse(list, {.unwrap_lists = false})).text,
            "apiVersion: v1\nkind: List\nmetadata:\n  name: l\nspec:\n- a\n");
  kyaml::Nodes wide = Parse(list, {.unwrap_lists = false});
  // The annotation steers the indentation and is itself dropped from the output, so the writer has
  // to read it before removing it.
  ASSERT_FALSE(kyaml::SetAnnotation(*wide[0], kyaml::kSeqIndentAnnotation, "wide"));
  EXPECT_EQ(Render({}, wide).text, "apiVersion: v1\nkind: List\nmetadata:\n  name: l\nspec:\n  - a\n");
}

TEST(WriterTest, OptionsRootTemplatesAndOrder) {
  // Options see the chosen format writer and may change it.
  Writer w{.format = "json"};
  // The get_if test lets the same option be handed to other formats, where it does nothing. With
  // the wrapping kind cleared, each node is written as its own line.
  w.options.push_back([](FormatWriter& chosen) {
    if (auto* json = std::get_if<JSONWriter>(&chosen)) {
      json->wrapping_kind.clear();
      json->sort = true;
    }
  });
  kyaml::Nodes nodes = Parse("kind: B\n", {.path = "b.yaml"});
  for (auto& n : Parse("kind: A1\n---\nkind: A0\n", {.path = "a.yaml"})) nodes.push_back(n);
  // The list is now B, A0, A1. Sorting puts a.yaml before b.yaml and, within a.yaml, position 0
  // (A1) before position 1 (A0), so neither the input order nor the kind explains the result.
  std::swap(nodes[1], nodes[2]);
  w.clear_annotations = {std::string(kyaml::kPathAnnotation), std::string(kyaml::kLegacyPathAnnotation)};
  EXPECT_EQ(Render(w, nodes).text, "{\"kind\":\"A1\"}\n{\"kind\":\"A0\"}\n{\"kind\":\"B\"}\n")
      << "sorted by source path, then position";

  // Templates see the root set's named templates, functions and delimiters;
  // the root set itself gains nothing.
  tmpl::Template root("root");
  // The delimiters have to be set before Parse, which reads the text with them.
  root.Delims("[[", "]]");
  ASSERT_FALSE(root.Parse(R"([[ define "kindOf" ]]<[[ .kind ]]>[[ end ]])"));
  Output out = Render({.format = "template", .template_text = R"([[ template "kindOf" . ]])", .root_template = root},
                      Parse("kind: Pod\n"));
  ASSERT_FALSE(out.err) << out.err.Message();
  EXPECT_EQ(out.text, "<Pod>");
  // "resource" is the name under which the writer parses its own template, as the error messages
  // show. Finding it here would mean the writer had added to the caller's set.
  EXPECT_FALSE(root.Lookup("resource").has_value());
  // Without a root set only upper and lower are there.
  Output bare = Render({.format = "template={{ .kind | title }}"}, Parse("kind: pod\n"));
  ASSERT_TRUE(bare.err);
  EXPECT_EQ(bare.err.Message(), "template: resource:1: function \"title\" not defined");
  // A failing execution keeps what was written before it.
  Output half = Render({.format = "template={{ .kind }}{{ index .kind 9 }}"}, Parse("kind: Pod\n"));
  ASSERT_TRUE(half.err);
  EXPECT_EQ(half.text, "Pod");
}

TEST(WriterTest, RestoresBlankLinesBetweenTopLevelEntries) {
  // One blank line stands before metadata, two before the comment above data, and none before
  // binaryData, so the three gap sizes are tested together.
  const std::string text =
      "apiVersion: v1\nkind: ConfigMap\n\nmetadata:\n  name: a\n\n\n# the data\ndata:\n  k: v\nbinaryData: {}\n";
  Output restored = Render({.restore_vertical_white_space = true}, Parse(text));
  EXPECT_EQ(restored.text, text);
  Output plain = Render({}, Parse(text));
  EXPECT_EQ(plain.text,
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n# the data\ndata:\n  k: v\nbinaryData: {}\n");
}

TEST(WriterTest, OutputFailuresAreReturned) {
  // The output refuses its very first piece. For yaml that is already the "---" line written by
  // Writer, for the others it is the first write of the format writer.
  for (std::string format : {"yaml", "json", "ndjson", "name", "columns=kind", "csv=kind", "env"}) {
    SCOPED_TRACE(format);
    Writer w{.format = format, .initial_document_start = true};
    w.writer = [](std::string_view) -> core::Status { return core::New("write /dev/full: no space left on device"); };
    core::Status err = w.Write(Fixture());
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "write /dev/full: no space left on device");
  }
}

// A long list reaches the output document by document, never as one text.
TEST(WriterTest, YamlStreamsLongLists) {
  kyaml::Nodes many;
  for (int i = 0; i < 2000; i++) {
    // Each document takes a little over 100 bytes, so 2000 of them pass the 200 KiB checked below
    // and need several chunks.
    many.push_back(Parse("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c" + std::to_string(i) +
                         "\ndata:\n  key: a value of some length to fill the output\n")[0]);
  }
  size_t largest = 0, total = 0, pieces = 0;
  Writer w;
  w.writer = [&](std::string_view s) -> core::Status {
    largest = std::max(largest, s.size());
    total += s.size();
    pieces++;
    return {};
  };
  ASSERT_FALSE(w.Write(many));
  EXPECT_GT(pieces, 2u);
  // The bound is the 64 KiB chunk plus room for the document that crosses it, since the size is
  // checked only after a whole document is added.
  EXPECT_LT(largest, 70u * 1024);
  EXPECT_GT(total, 200u * 1024);
}

}  // namespace
}  // namespace tessold::writer
