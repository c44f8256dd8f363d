/*
 * Turns a value into one YAML document on a stream. Encode takes the tree from OwnYAML when the
 * record has a form of its own and otherwise builds it from the value's JSON data. A node passes
 * through the value layer inside a NodeHolder, which AsNode unwraps again.
 */
#include "ambrell/pkg/formatting/plain_yaml_encoder.h"

#include "platform/json/writer.h"
#include "platform/value/record.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/writer.h"

namespace ambrell::formatting {
namespace {

struct NodeHolder {
  platform::yaml::NodePtr node;
};

const platform::value::RecordType& DescribeRecord(const NodeHolder*) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<NodeHolder>("*yaml.Node")
          .Marshal([](const NodeHolder& h) -> platform::core::Result<platform::value::Value> {
            if (!h.node) return platform::value::Value();
            return platform::yaml::Decode(*h.node);
          })
          .Build();
  return type;
}

// The value's own YAML form as a tree, or null when it has none.
platform::core::Result<platform::yaml::NodePtr> OwnYAML(const platform::value::Value& v) {
  if (!v.IsRecord() || !v.AsRecord().type) return platform::yaml::NodePtr();
  const auto* method = v.AsRecord().type->FindMethod("MarshalYAML");
  if (!method || method->method->arity != 0) return platform::yaml::NodePtr();
  auto own = platform::value::CallMethod(v, "MarshalYAML", {});
  if (!own) return platform::core::Fail(own.error());
  // AsNode lends a pointer into own, which dies with this call; the deep copy gives the caller a
  // tree that shares nothing with the method's node.
  if (const platform::yaml::Node* node = AsNode(*own)) return platform::yaml::DeepCopy(*node);
  auto data = platform::json::ToData(*own);
  if (!data) return platform::core::Fail(data.error());
  return platform::yaml::Encode(*data, {.sort_keys = false});
}

}  // namespace

platform::value::Value NodeValue(platform::yaml::NodePtr node) {
  return platform::value::Own(NodeHolder{std::move(node)});
}

const platform::yaml::Node* AsNode(const platform::value::Value& v) {
  if (!v.IsRecord()) return nullptr;
  const NodeHolder* h = platform::value::RecordAs<NodeHolder>(v);
  return h ? h->node.get() : nullptr;
}

void ResetStyle(platform::yaml::Node& node) {
  node.style = 0;
  for (auto& child : node.content)
    if (child) ResetStyle(*child);
}

platform::core::Status PlainYAMLEncoder::Encode(const platform::value::Value& v) {
  auto own = OwnYAML(v);
  if (!own) return own.error();
  platform::yaml::NodePtr tree = std::move(*own);
  if (!tree) {
    auto data = platform::json::ToData(v);
    if (!data) return data.error();
    tree = platform::yaml::Encode(*data, {.sort_keys = false});
    // Done on this path alone, so that styles set by a record's own form survive. Write still
    // quotes text such as "true" that would read back as another type.
    ResetStyle(*tree);
  }
  // The whole text exists before the stream is touched, so a value that fails to convert leaves no
  // output and no stray separator, and first_ keeps its state.
  std::string text = platform::yaml::Write(*tree, {.indent = indent_, .indent_sequences = false});
  if (!first_) out_ << "---\n";
  first_ = false;
  out_ << text;
  if (!out_) return platform::core::New("yaml: write failed");
  return {};
}

std::unique_ptr<PlainYAMLEncoder> NewPlainYAMLEncoder(std::ostream& out) {
  return std::make_unique<PlainYAMLEncoder>(out);
}

}  // namespace ambrell::formatting
