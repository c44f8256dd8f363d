/*
 * Converts source records to and from YAML mappings and finds a variant alternative by its kind
 * name. Each record lists its keys once in a Fields template, and the visitor passed in sets the
 * direction: Encoder appends key and value nodes, Decoder looks keys up and assigns members.
 * NewForType creates an empty record, DecodeInto fills it, and GetRNode or FieldsNode writes it
 * out.
 */
#include "tessold/pkg/api/kinds.h"

#include <fmt/format.h>

#include <array>

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/yaml/resolve.h"

namespace tessold::api {

using YKind = platform::yaml::Kind;
using platform::yaml::Node;
using platform::yaml::NodePtr;
namespace yaml = platform::yaml;

namespace {

// Entry i names variant alternative i, so both orders must change together. A name forgotten at
// the end still compiles and leaves an empty view.
constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "Resource", "Helm", "Jsonnet", "Kubernetes", "Kustomize", "Secret", "Git", "HTTP", "File"};

template <size_t I = 0>
Kind MakeKind(size_t index) {
  if constexpr (I + 1 < kKindCount) {
    if (index != I) return MakeKind<I + 1>(index);
  }
  return Kind(std::in_place_index<I>);
}

// Writes a record's fields into a mapping.
class Encoder {
 public:
  explicit Encoder(Node& out) : out_(out) {}

  void Field(std::string_view key, const std::string& v, bool always = false) {
    if (always || !v.empty()) Add(key, kyaml::String(v));
  }
  void Field(std::string_view key, const bool& v, bool always = false) {
    if (always || v) Add(key, yaml::MakeScalar(v ? "true" : "false", std::string(yaml::kBoolTag)));
  }
  void Field(std::string_view key, const int64_t& v, bool always = false) {
    if (always || v != 0) Add(key, yaml::MakeScalar(std::to_string(v), std::string(yaml::kIntTag)));
  }
  void Field(std::string_view key, const std::vector<std::string>& v, bool always = false) {
    if (!always && v.empty()) return;
    // An empty list gets here only through always, and needs flow style because block style cannot
    // show a sequence without items.
    NodePtr seq = yaml::MakeSequence(v.empty() ? yaml::kFlowStyle : 0);
    for (const std::string& s : v) seq->content.push_back(kyaml::String(s));
    Add(key, seq);
  }
  template <class R>
  void Field(std::string_view key, const std::vector<R>& v, bool always = false) {
    if (!always && v.empty()) return;
    NodePtr seq = yaml::MakeSequence(v.empty() ? yaml::kFlowStyle : 0);
    for (const R& r : v) {
      NodePtr m = yaml::MakeMapping();
      Encoder inner(*m);
      // Fields is non-const because Decoder assigns through it. Encoder takes members by const
      // reference, so the cast changes nothing in the record.
      const_cast<R&>(r).Fields(inner);
      if (m->content.empty()) m->style = yaml::kFlowStyle;
      seq->content.push_back(m);
    }
    Add(key, seq);
  }

 private:
  void Add(std::string_view key, NodePtr value) {
    out_.content.push_back(kyaml::String(std::string(key)));
    out_.content.push_back(std::move(value));
  }
  Node& out_;
};

// A scalar shows tag and text, as in "cannot unmarshal !!str `abc` into int64"; a mapping or
// sequence shows just its tag.
std::string Shape(const Node& n) {
  if (n.kind == YKind::kScalar) return fmt::format("{} `{}`", n.ShortTag(), n.value);
  return n.kind == YKind::kMapping    ? "!!map"
         : n.kind == YKind::kSequence ? "!!seq"
                                      : std::string(yaml::KindName(n.kind));
}

core::Status ShapeError(const Node& n, std::string_view into) {
  return core::New(
      fmt::format("yaml: unmarshal errors:\n  line {}: cannot unmarshal {} into {}", n.line, Shape(n), into));
}

bool IsNull(const Node& n) { return n.kind == YKind::kScalar && n.ShortTag() == yaml::kNullTag; }

// Reads a record's fields from a mapping.
class Decoder {
 public:
  explicit Decoder(const Node& in) : in_(in) {}
  core::Status err;

  // The unnamed flag lets one Fields template serve both visitors; a missing key is no error even
  // where it is set. The tag is not checked, so an unquoted number is accepted as text.
  void Field(std::string_view key, std::string& v, bool = false) {
    const Node* n = Find(key);
    if (n == nullptr) return;
    if (n->kind != YKind::kScalar) return Fail(ShapeError(*n, "string"));
    v = n->value;
  }
  void Field(std::string_view key, bool& v, bool = false) {
    const Node* n = Find(key);
    if (n == nullptr) return;
    yaml::Resolved r = yaml::ResolvePlain(n->value);
    // Both tag tests matter: a quoted "true" resolves as a bool when read plain but its node is a
    // string, while a node tagged !!bool may hold other text.
    if (n->kind != YKind::kScalar || n->ShortTag() != yaml::kBoolTag || r.tag != yaml::kBoolTag) {
      return Fail(ShapeError(*n, "bool"));
    }
    v = r.bool_value;
  }
  void Field(std::string_view key, int64_t& v, bool = false) {
    const Node* n = Find(key);
    if (n == nullptr) return;
    yaml::Resolved r = yaml::ResolvePlain(n->value);
    if (n->kind != YKind::kScalar || n->ShortTag() != yaml::kIntTag || r.tag != yaml::kIntTag || r.is_unsigned) {
      return Fail(ShapeError(*n, "int64"));
    }
    v = r.int_value;
  }
  void Field(std::string_view key, std::vector<std::string>& v, bool = false) {
    const Node* n = Find(key);
    if (n == nullptr) return;
    if (n->kind != YKind::kSequence) return Fail(ShapeError(*n, "[]string"));
    // Decoding replaces the list instead of appending to it; when an item fails, those before it
    // stay.
    v.clear();
    for (const auto& item : n->content) {
      if (item->kind != YKind::kScalar) return Fail(ShapeError(*item, "string"));
      v.push_back(IsNull(*item) ? std::string() : std::string(item->value));
    }
  }
  template <class R>
  void Field(std::string_view key, std::vector<R>& v, bool = false) {
    const Node* n = Find(key);
    if (n == nullptr) return;
    if (n->kind != YKind::kSequence) return Fail(ShapeError(*n, "[]record"));
    v.clear();
    for (const auto& item : n->content) {
      R r;
      if (!IsNull(*item)) {
        if (item->kind != YKind::kMapping) return Fail(ShapeError(*item, "record"));
        Decoder inner(*item);
        r.Fields(inner);
        if (inner.err) return Fail(inner.err);
      }
      v.push_back(std::move(r));
    }
  }

 private:
  // Null stands for an earlier error, a missing key or an explicit null. The member then keeps its
  // value, so nothing more is assigned after the first error.
  const Node* Find(std::string_view key) {
    if (err) return nullptr;
    const Node* n = kyaml::Field(in_, key);
    if (n == nullptr || IsNull(*n)) return nullptr;
    return n;
  }
  void Fail(core::Status e) {
    if (!err) err = std::move(e);
  }
  const Node& in_;
};

}  // namespace

// The static string backs the returned view and is built on first use, so APIVersion can call this
// while initialising its own.
std::string_view Group() {
  static const std::string group = "tessold." + std::string(ambrell::veltrane::kProductDomain);
  return group;
}

std::string_view APIVersion() {
  static const std::string version = std::string(Group()) + "/v1beta2";
  return version;
}

std::string_view KindName(size_t index) { return index < kKindCount ? kKindNames[index] : std::string_view(); }

core::Result<Kind> NewForType(std::string_view api_version, std::string_view kind) {
  if (api_version != APIVersion()) return core::Fail(fmt::format("unknown API version: {}", api_version));
  for (size_t i = 0; i < kKindCount; i++) {
    if (kKindNames[i] == kind) return MakeKind(i);
  }
  return core::Fail(fmt::format("unknown kind: {}", kind));
}

NodePtr FieldsNode(const Kind& kind) {
  NodePtr out = yaml::MakeMapping();
  Encoder enc(*out);
  std::visit([&](const auto& record) { const_cast<std::decay_t<decltype(record)>&>(record).Fields(enc); }, kind);
  return out;
}

NodePtr GetRNode(const Kind& kind) {
  NodePtr out = yaml::MakeMapping();
  out->content.push_back(kyaml::String("apiVersion"));
  out->content.push_back(kyaml::String(std::string(APIVersion())));
  out->content.push_back(kyaml::String("kind"));
  out->content.push_back(kyaml::String(std::string(KindName(kind))));
  NodePtr fields = FieldsNode(kind);
  // Keys and values alternate in content, so moving nodes in order keeps the pairs. A Git record
  // with just a repository ends with six nodes.
  for (yaml::NodeRef& n : fields->content) out->content.push_back(std::move(n));
  return out;
}

// The caller has already chosen the alternative; the document's own apiVersion and kind are not
// compared with it. After an error, fields read earlier keep their new values.
core::Status DecodeInto(const Node& mapping, Kind& kind) {
  if (mapping.kind != YKind::kMapping) return ShapeError(mapping, KindName(kind));
  Decoder dec(mapping);
  std::visit([&](auto& record) { record.Fields(dec); }, kind);
  return dec.err;
}

}  // namespace tessold::api
