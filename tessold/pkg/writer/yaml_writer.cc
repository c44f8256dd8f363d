/*
 * Renders nodes as YAML and hands the text on in chunks, or as indented JSON when the only node
 * came from a ".json" file. Annotations are removed from copies, so the caller's nodes stay as
 * they are. RestoreVerticalWhiteSpace is a separate step that does change nodes, and has to run
 * before the rendering to have an effect.
 */
#include "tessold/pkg/writer/yaml_writer.h"

#include <algorithm>

#include "platform/url/path.h"
#include "platform/yaml/writer.h"

namespace tessold::writer {

namespace yaml = platform::yaml;

namespace {

// Output is handed on in pieces of about this size.
constexpr size_t kChunk = 64 * 1024;

size_t CountLineFeeds(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// The largest line in the subtree, which for nested content lies below the node's own line.
int LastLine(const kyaml::Node& node) {
  int last = node.line;
  for (const auto& child : node.content) last = std::max(last, LastLine(*child));
  return last;
}

}  // namespace

bool ReadFromJSONFile(const kyaml::Node& node) {
  // The first path that is not empty decides; the legacy key counts only when the other is absent.
  for (std::string_view key : {kyaml::kPathAnnotation, kyaml::kLegacyPathAnnotation}) {
    std::string_view path = kyaml::GetAnnotation(node, key);
    if (!path.empty()) {
      // Only the last path element counts: "x.json/a.yaml" is no JSON file.
      std::string base = platform::url::path::Base(path);
      return base.ends_with(".json");
    }
  }
  return false;
}

// The result holds views into clear_annotations, which must outlive it.
std::vector<std::string_view> AnnotationsToRemove(bool keep_reader_annotations,
                                                  const std::vector<std::string>& clear_annotations) {
  std::vector<std::string_view> keys;
  if (!keep_reader_annotations) keys.assign(std::begin(kReaderAnnotations), std::end(kReaderAnnotations));
  for (const std::string& key : clear_annotations) keys.push_back(key);
  return keys;
}

core::Status YAMLWriter::Write(const kyaml::Nodes& nodes) const {
  std::vector<std::string_view> remove = AnnotationsToRemove(keep_reader_annotations, clear_annotations);
  if (nodes.size() == 1 && ReadFromJSONFile(*nodes[0])) {
    kyaml::NodePtr node =
        nodes[0]->kind == yaml::Kind::kMapping ? kyaml::WithoutAnnotations(nodes[0], remove) : nodes[0];
    auto json = kyaml::ToJSON(*node, "  ");
    if (!json) return json.error();
    *json += '\n';
    return writer(*json);
  }
  yaml::Writer out;
  for (const kyaml::NodePtr& node : nodes) {
    yaml::WriteOptions options{.indent_sequences = false};
    if (node->kind == yaml::Kind::kMapping) {
      // Read from the original node, because the copy below may have lost this annotation.
      options.indent_sequences = kyaml::GetAnnotation(*node, kyaml::kSeqIndentAnnotation) == "wide";
      out.Add(*kyaml::WithoutAnnotations(node, remove), options);
    } else {
      out.Add(*node, options);
    }
    if (out.Text().size() >= kChunk) {
      if (auto err = writer(out.Take())) return err;
    }
  }
  // Avoids an empty write, for instance for an empty list.
  if (out.Text().empty()) return {};
  return writer(out.Take());
}

void RestoreVerticalWhiteSpace(const kyaml::Nodes& nodes) {
  for (const kyaml::NodePtr& node : nodes) {
    kyaml::Node* root = node.get();
    if (root->kind == yaml::Kind::kDocument) {
      if (root->content.empty()) continue;
      root = root->content[0].get();
    }
    if (root->line == 0) continue;
    const bool mapping = root->kind == yaml::Kind::kMapping;
    int last = root->line;
    const auto& children = root->content;
    for (size_t i = 1; i < children.size(); i++) {
      kyaml::Node& child = *children[i];
      const kyaml::Node& previous = *children[i - 1];
      if (child.line == previous.line) continue;
      int start = child.line - 1;
      if (!child.head_comment.empty()) start = child.line - static_cast<int>(CountLineFeeds(child.head_comment)) - 2;
      last = std::max(last, LastLine(previous));
      std::string_view foot = previous.foot_comment;
      // In a mapping keys and values alternate, so the foot comment may sit on the previous key,
      // two places back.
      if (foot.empty() && mapping && i >= 2) foot = children[i - 2]->foot_comment;
      int gap = start - last;
      // Takes off the comment's own lines and one more: 2 for a one-line comment.
      if (!foot.empty()) gap -= static_cast<int>(CountLineFeeds(foot)) + 2;
      if (gap > 0) child.head_comment = std::string(static_cast<size_t>(gap), '\n') + child.head_comment;
    }
  }
}

}  // namespace tessold::writer
