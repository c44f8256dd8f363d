/*
 * Writes resources as lines of JSON, one for each resource or a single one for a wrapped list.
 * Write first sorts if asked, then strips annotations from the nodes, and only then encodes them,
 * because the sort reads path and index annotations that the stripping may remove. Wrap and
 * SortByPathAndIndex are usable on their own.
 */
#include "tessold/pkg/writer/json_writer.h"

#include <algorithm>
#include <charconv>

#include "tessold/pkg/writer/yaml_writer.h"

namespace tessold::writer {

namespace yaml = platform::yaml;

namespace {

const std::vector<std::string> kAnnotationsPath = {"metadata", "annotations"};

// A missing, non-numeric or overflowing index gives -1, as from_chars then leaves the value alone;
// such nodes sort before index 0.
long long IndexOf(const kyaml::Node& node) {
  std::string_view text = kyaml::GetAnnotation(node, kyaml::kIndexAnnotation);
  if (text.empty()) text = kyaml::GetAnnotation(node, kyaml::kLegacyIndexAnnotation);
  long long index = -1;
  std::from_chars(text.data(), text.data() + text.size(), index);
  return index;
}

std::string_view PathOf(const kyaml::Node& node) {
  std::string_view path = kyaml::GetAnnotation(node, kyaml::kPathAnnotation);
  return path.empty() ? kyaml::GetAnnotation(node, kyaml::kLegacyPathAnnotation) : path;
}

}  // namespace

// The items share the caller's nodes rather than copying them. A document node is replaced by its
// content, and an empty document is dropped.
kyaml::NodePtr Wrap(const kyaml::Nodes& nodes, std::string_view api_version, std::string_view kind) {
  auto root = yaml::MakeMapping();
  root->content = {yaml::MakeScalar("apiVersion"), kyaml::String(std::string(api_version)),
                   yaml::MakeScalar("kind"),       kyaml::String(std::string(kind)),
                   yaml::MakeScalar("items"),      yaml::MakeSequence()};
  auto& items = root->content.back()->content;
  for (const kyaml::NodePtr& node : nodes) {
    if (node->kind == yaml::Kind::kDocument) {
      if (!node->content.empty()) items.push_back(node->content[0]);
    } else {
      items.push_back(node);
    }
  }
  return yaml::MakeDocument(root);
}

void SortByPathAndIndex(kyaml::Nodes& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const kyaml::NodePtr& a, const kyaml::NodePtr& b) {
    std::string_view pa = PathOf(*a), pb = PathOf(*b);
    if (pa != pb) return pa < pb;
    // Compared as numbers, so index 2 comes before 10.
    return IndexOf(*a) < IndexOf(*b);
  });
}

core::Status JSONWriter::Write(const kyaml::Nodes& input) const {
  kyaml::Nodes sorted;
  const kyaml::Nodes* nodes = &input;
  if (sort) {
    // Copies only the pointers: the caller's order stays as it was, but the annotation removal
    // below still reaches the caller's nodes.
    sorted = input;
    SortByPathAndIndex(sorted);
    nodes = &sorted;
  }
  std::vector<std::string_view> remove = AnnotationsToRemove(keep_reader_annotations, clear_annotations);
  for (const kyaml::NodePtr& node : *nodes) {
    if (node->kind != yaml::Kind::kMapping) continue;
    const kyaml::Node* annotations = kyaml::Lookup(*node, kAnnotationsPath);
    // A map that was empty from the start is left in place.
    if (annotations == nullptr || annotations->content.empty()) continue;
    for (std::string_view key : remove) kyaml::RemoveAnnotation(*node, key);
    // Only a map this removal emptied goes: the readers' own annotations
    // must not leave a metadata key in a document that had none.
    if (annotations->content.empty()) kyaml::ClearEmptyAnnotations(*node);
  }
  std::string out;
  if (!wrapping_kind.empty()) {
    if (auto err = kyaml::AppendJSON(out, *Wrap(*nodes, wrapping_api_version, wrapping_kind))) return err;
    out += '\n';
    return writer(out);
  }
  // Lines go out one by one, so those before a node that fails to encode have already been
  // written.
  for (const kyaml::NodePtr& node : *nodes) {
    out.clear();
    if (auto err = kyaml::AppendJSON(out, *node)) return err;
    out += '\n';
    if (auto err = writer(out)) return err;
  }
  return {};
}

}  // namespace tessold::writer
