/*
 * Converts a resource source between its JSON form, its argument string and the nodes that readers
 * work on. UnmarshalJSON parses the text and DecodeNode picks the way: an object sets kinds
 * directly, while a string goes through DecodeArgument, which sets either one kind or the stream.
 * Read prefers the stream over the kinds, and MarshalJSON prefers the remembered argument over
 * both. The list type applies the same steps to its elements and stops at the first error.
 */
#include "tessold/pkg/resource/resource.h"

#include <fmt/format.h>

#include "platform/json/writer.h"
#include "platform/yaml/reader.h"
#include "tessold/pkg/arguments/parser.h"

namespace tessold::resource {

namespace yaml = platform::yaml;

namespace {

// The position is the kind index: entry i must name the same kind as api::KindName(i) and slot i
// of kinds, so the order here cannot change on its own.
constexpr std::array<std::string_view, api::kKindCount> kJSONKeys = {
    "resource", "helm", "jsonnet", "kubernetes", "kustomize", "secret", "git", "http", "file"};

// JSON is read by the YAML reader, which takes every JSON text; the
// reader's errors name the line.
core::Result<yaml::NodePtr> ParseJSON(std::string_view json) {
  auto doc = yaml::Read(json, {.comments = false});
  if (!doc) return core::Fail(doc.error());
  // Empty input parses as a document without content; without this check the access below would
  // read past the end.
  if ((*doc)->content.empty()) return core::Fail("unexpected end of JSON input");
  return (*doc)->content[0];
}

bool IsNull(const yaml::Node& n) { return n.kind == yaml::Kind::kScalar && n.ShortTag() == yaml::kNullTag; }

core::Status DecodeNode(Resource& r, const yaml::Node& node);

}  // namespace

const api::Kind* Resource::First() const {
  for (const auto& k : kinds) {
    if (k) return &*k;
  }
  return nullptr;
}

core::Result<kyaml::Nodes> Resource::Read() {
  if (stream_) return stream_->Read();
  if (const api::Kind* k = First()) return kyaml::Nodes{api::GetRNode(*k)};
  return core::Fail("resource is missing definition");
}

core::Status Resource::UnmarshalJSON(std::string_view json) {
  auto node = ParseJSON(json);
  if (!node) return node.error();
  return DecodeNode(*this, **node);
}

namespace {

core::Status DecodeNode(Resource& r, const yaml::Node& node) {
  if (node.kind == yaml::Kind::kMapping) {
    // Unknown members are ignored and null ones count as unset, so "{}" decodes without an error
    // and fails later, in Read.
    for (size_t i = 0; i < api::kKindCount; i++) {
      const yaml::Node* member = kyaml::Field(node, kJSONKeys[i]);
      if (member == nullptr || IsNull(*member)) continue;
      auto kind = api::NewForType(api::APIVersion(), api::KindName(i));
      if (!kind) return kind.error();
      if (auto err = api::DecodeInto(*member, *kind)) return err;
      r.Set(std::move(*kind));
    }
    return {};
  }
  if (IsNull(node)) return core::New("resource is null");
  // Numbers, booleans and lists end here: 5 gives "json: cannot unmarshal !!int into a resource".
  if (node.kind != yaml::Kind::kScalar || node.ShortTag() != yaml::kStrTag) {
    return core::New(fmt::format("json: cannot unmarshal {} into a resource", node.ShortTag()));
  }
  return r.DecodeArgument(node.value);
}

}  // namespace

core::Status Resource::DecodeArgument(std::string arg) {
  // Stored before parsing, so the argument is remembered even when Decode fails.
  argument_ = std::move(arg);
  arguments::Parser parser;
  auto source = parser.Decode(argument_);
  if (!source) return source.error();
  if (auto* stream = std::get_if<std::shared_ptr<arguments::StreamReader>>(&*source)) {
    stream_ = *stream;
  } else {
    Set(std::get<api::Kind>(std::move(*source)));
  }
  return {};
}

namespace {}  // namespace

core::Result<std::string> Resource::MarshalJSON() const {
  std::string out;
  if (!argument_.empty()) {
    platform::json::AppendString(out, argument_);
    return out;
  }
  const api::Kind* first = First();
  if (first == nullptr) return std::string("{}");
  // Covers kinds with a one-string form, such as a file, which is written as its path. The others
  // fall through to the object form.
  if (auto text = arguments::Formatter().Encode(*first)) {
    platform::json::AppendString(out, *text);
    return out;
  }
  out = "{";
  bool any = false;
  for (size_t i = 0; i < api::kKindCount; i++) {
    if (!kinds[i]) continue;
    auto member = kyaml::ToJSON(*api::FieldsNode(*kinds[i]));
    if (!member) return member;
    if (any) out += ',';
    any = true;
    platform::json::AppendString(out, kJSONKeys[i]);
    out += ':' + *member;
  }
  return out + "}";
}

void Resource::DeepCopyInto(Resource& target) const {
  target.argument_ = argument_;
  target.stream_ = stream_;
  // A kind that is set in target but not here stays set, so target is best a fresh Resource.
  for (size_t i = 0; i < api::kKindCount; i++) {
    if (kinds[i]) target.kinds[i] = *kinds[i];
  }
}

Resource NewResource(std::vector<std::string> args) {
  Resource r;
  // Has to come before the next line, which moves args away.
  if (args.size() == 1) r.argument_ = args[0];
  r.Set(api::Resource{.resources = std::move(args)});
  return r;
}

core::Result<kyaml::Nodes> Resources::Read() {
  kyaml::Nodes out;
  for (Resource& r : items) {
    auto nodes = r.Read();
    // One failing source fails the whole list, and nodes gathered so far are dropped.
    if (!nodes) return nodes;
    out.insert(out.end(), nodes->begin(), nodes->end());
  }
  return out;
}

core::Status Resources::UnmarshalJSON(std::string_view json) {
  auto node = ParseJSON(json);
  if (!node) return node.error();
  // Cleared after parsing, so malformed text leaves the old items in place, while null empties the
  // list.
  items.clear();
  if (IsNull(**node)) return {};
  if ((*node)->kind != yaml::Kind::kSequence) return core::New("json: cannot unmarshal into a list of resources");
  for (size_t i = 0; i < (*node)->content.size(); i++) {
    const yaml::Node& item = *(*node)->content[i];
    if (IsNull(item)) return core::New(fmt::format("resource {} is null", i));
    Resource r;
    // Elements decoded before the failing one remain in items.
    if (auto err = DecodeNode(r, item)) return err;
    items.push_back(std::move(r));
  }
  return {};
}

core::Result<std::string> Resources::MarshalJSON() const {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) {
    auto text = items[i].MarshalJSON();
    if (!text) return text;
    if (i > 0) out += ',';
    out += *text;
  }
  return out + "]";
}

}  // namespace tessold::resource
