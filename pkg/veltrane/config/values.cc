/*
 * Converts between a values document and an Opaque Secret that holds the same settings as base64
 * environment variables. Both directions pass through the Values struct: one side fills it with
 * DecodeValues and encodes its fields, the other fills it from the Secret's data and writes it
 * with MarshalYAML. Five variable names belong to fields, and other names travel as extra
 * variables. A node of the wrong shape stops a conversion with an error that gives its line.
 */
#include "pkg/veltrane/config/values.h"

#include <map>
#include <utility>

#include "ambrell/pkg/formatting/plain_yaml_encoder.h"
#include "platform/core/base_encoding.h"
#include "platform/core/format.h"
#include "platform/json/writer.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/resolve.h"

namespace veltrane::config {

namespace core = platform::core;
namespace yaml = platform::yaml;
using yaml::Node;
using yaml::NodePtr;

namespace {

constexpr std::string_view kServer = "VELTRANE_SERVER";
constexpr std::string_view kClusterName = "VELTRANE_CLUSTER_NAME";
constexpr std::string_view kIssuer = "VELTRANE_ISSUER";
constexpr std::string_view kClientID = "VELTRANE_CLIENT_ID";
constexpr std::string_view kClientSecret = "VELTRANE_CLIENT_SECRET";

// Folds four alternative names onto the ones the fields are read by, so either spelling fills the
// same field: VELTRANE_SERVER_IDENTIFIER is stored as VELTRANE_SERVER. Other names pass through
// unchanged.
std::string_view CurrentName(std::string_view name) {
  if (name == "VELTRANE_SERVER_ISSUER") return kIssuer;
  if (name == "VELTRANE_SERVER_IDENTIFIER") return kServer;
  if (name == "VELTRANE_AUTHORIZATION_CLIENT_ID") return kClientID;
  if (name == "VELTRANE_AUTHORIZATION_CLIENT_SECRET") return kClientSecret;
  return name;
}

// A document without content is returned as it is, so the callers' mapping checks refuse it.
const Node& Unwrap(const Node& node) {
  if (node.kind == yaml::Kind::kDocument && !node.content.empty()) return *node.content[0];
  return node;
}

// Keys and values alternate in content, hence the step of two. The first of duplicate keys wins.
// The pointer belongs to the tree and is good only while the tree lives; null stands for an absent
// key and for a node that is not a mapping.
const Node* Find(const Node& mapping, std::string_view key) {
  if (mapping.kind != yaml::Kind::kMapping) return nullptr;
  for (size_t i = 0; i + 1 < mapping.content.size(); i += 2) {
    if (mapping.content[i]->value == key) return mapping.content[i + 1].get();
  }
  return nullptr;
}

// The error of a node that cannot be decoded into what its place holds.
core::Error ShapeError(const Node& node, std::string_view where, std::string_view want) {
  return core::Errorf("line %d: cannot unmarshal %s into %s (%s)", static_cast<int64_t>(node.line), node.ShortTag(),
                      std::string(want), std::string(where));
}

// The text of a scalar as a string field takes it: null is empty, and a
// node that is not a scalar does not fit.
core::Result<std::string> Text(const Node& node, std::string_view where) {
  const Node& n = node.kind == yaml::Kind::kAlias && node.alias ? *node.alias : node;
  if (n.kind != yaml::Kind::kScalar) return core::Fail(ShapeError(n, where, "string"));
  // Without this, a null would come back as the text it was written with, such as "null" or "~".
  if (n.ShortTag() == yaml::kNullTag) return std::string();
  return n.value;
}

// The string under key of a mapping; an absent key is empty.
core::Status TextAt(const Node& mapping, std::string_view key, std::string_view where, std::string& out) {
  const Node* n = Find(mapping, key);
  // out is left untouched, so a field keeps the empty text it started with.
  if (n == nullptr) return {};
  auto text = Text(*n, std::string(where) + "." + std::string(key));
  if (!text) return text.error();
  out = std::move(*text);
  return {};
}

// A mapping field: absent and null give null, any other non-mapping does
// not fit.
core::Result<const Node*> MappingAt(const Node& mapping, std::string_view key, std::string_view want) {
  // Callers test twice: the result for an error, then the pointer for presence. The alias is
  // followed before the null test, so an alias to a null also counts as absent.
  const Node* n = Find(mapping, key);
  if (n != nullptr && n->kind == yaml::Kind::kAlias && n->alias) n = n->alias;
  if (n == nullptr || (n->kind == yaml::Kind::kScalar && n->ShortTag() == yaml::kNullTag)) return nullptr;
  if (n->kind != yaml::Kind::kMapping) return core::Fail(ShapeError(*n, key, want));
  return n;
}

// Reports no error, unlike TextAt: a missing key or a node that is not a scalar gives empty text,
// which then fails the caller's comparison.
std::string ScalarAt(const Node& mapping, std::string_view key) {
  const Node* n = Find(mapping, key);
  return n && n->kind == yaml::Kind::kScalar ? std::string(n->value) : std::string();
}

void AddPair(Node& mapping, std::string key, NodePtr value) {
  mapping.content.push_back(yaml::MakeScalar(std::move(key)));
  mapping.content.push_back(std::move(value));
}

// Skips the key along with an empty value, so a section whose fields are all empty keeps no
// content and MarshalYAML can leave it out.
void AddString(Node& mapping, std::string key, const std::string& value) {
  if (value.empty()) return;
  auto v = yaml::MakeScalar("");
  v->SetString(value);
  AddPair(mapping, std::move(key), std::move(v));
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length of the sequence: 0xC3 shifted right by 5 is
    // 6, so two bytes. A continuation byte in lead position matches nothing and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Catches a sequence cut off by the end of the text before the loop below would read past it.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

bool HasLower(std::string_view s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

// The YAML 1.1 number forms the core schema reads as text: digits with
// underscores, binary integers, and floats without digits before the point
// or with an unsigned exponent ("1.5e3"). Sexagesimal forms are tested
// apart.
bool IsOldNumber(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  // Empty text does not pass, so a bare "0b" or "0x" is no number.
  auto all = [](std::string_view t, std::string_view allowed) {
    return !t.empty() && t.find_first_not_of(allowed) == std::string_view::npos;
  };
  if (s.starts_with("0b")) return all(s.substr(2), "01_");
  if (s.starts_with("0x")) return all(s.substr(2), "0123456789abcdefABCDEF_");
  size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  if (e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    // An exponent needs a sign, digits after it and a point in the mantissa: "1.5e+3" goes on,
    // while "1.5e3" and "1e+3" give false.
    if (exp.empty() || (exp[0] != '+' && exp[0] != '-') || !all(exp.substr(1), "0123456789")) return false;
    if (mantissa.find('.') == std::string_view::npos) return false;
  }
  // At least one digit is required here, so that "." and "_" are refused and the last test may
  // accept an empty side of the point.
  if (mantissa.find_first_of("0123456789") == std::string_view::npos) return false;
  size_t dot = mantissa.find('.');
  // "1_000" is a number, but "_1" is not, as an underscore may not lead.
  if (dot == std::string_view::npos) return all(mantissa, "0123456789_") && mantissa[0] != '_';
  std::string_view whole = mantissa.substr(0, dot), frac = mantissa.substr(dot + 1);
  // Either side of the point may be empty: ".5" and "1." both pass.
  return (whole.empty() || (all(whole, "0123456789_") && whole[0] != '_')) &&
         (frac.empty() || all(frac, "0123456789_"));
}

// Whether an older YAML reader would take the text as something other
// than a string, which would break a variable set from it.
bool ReadsAsNonString(const std::string& text) {
  if (text.empty() || text.find('\n') != std::string::npos) return false;
  auto doc = yaml::Read(text);
  // Text that does not parse as YAML cannot be taken for another type, so it counts as a string.
  if (!doc || !*doc) return false;
  const Node& root = Unwrap(**doc);
  // Text such as "[1]" or "a: b" reads as a collection.
  if (root.kind != yaml::Kind::kScalar) return true;
  if (root.style != 0) return false;  // quoted: a string
  // One match is enough. "8080" already resolves to a number, while "1_000" is caught by
  // IsOldNumber whatever the tests before it say.
  return yaml::ResolvePlain(root.value).tag != "!!str" || yaml::IsOldBool(root.value) ||
         yaml::IsBase60Float(root.value) || IsOldNumber(root.value);
}

}  // namespace

NodePtr Values::MarshalYAML() const {
  auto root = yaml::MakeMapping();
  auto v = yaml::MakeMapping();
  AddString(*v, "address", veltrane.address);
  AddString(*v, "clusterName", veltrane.cluster_name);
  // The test has to follow the AddString calls, since only they show whether the section has
  // content.
  if (!v->content.empty()) AddPair(*root, "veltrane", v);
  auto a = yaml::MakeMapping();
  AddString(*a, "issuer", authorization.issuer);
  AddString(*a, "clientID", authorization.client_id);
  AddString(*a, "clientSecret", authorization.client_secret);
  if (!a->content.empty()) AddPair(*root, "authorization", a);
  if (!extra_envs.empty()) {
    auto list = yaml::MakeSequence();
    for (const EnvVar& e : extra_envs) {
      auto item = yaml::MakeMapping();
      auto name = yaml::MakeScalar("");
      // Name and value are written even when empty, so an extra variable with an empty value keeps
      // its entry, unlike the fields above.
      name->SetString(e.name);
      auto value = yaml::MakeScalar("");
      value->SetString(e.value);
      AddPair(*item, "name", name);
      AddPair(*item, "value", value);
      list->content.push_back(item);
    }
    AddPair(*root, "extraEnvVars", list);
  }
  // Find returns the value node, so the comment lands on the id's own line. Without an id there is
  // nothing to hang the name on, and it is left out.
  if (const Node* id = Find(*a, "clientID"); id != nullptr && !authorization.client_name.empty()) {
    const_cast<Node*>(id)->line_comment = "# " + authorization.client_name;
  }
  return root;
}

core::Result<std::string> Values::MarshalJSON() const {
  auto v = yaml::Decode(*MarshalYAML());
  if (!v) return core::Fail(v.error());
  return platform::json::Write(*v);
}

// The pointer is not read; its type selects this overload. The record type is built on the first
// call and shared by later ones, so the reference stays good.
const platform::value::RecordType& DescribeRecord(const Values*) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<Values>("config.Values")
          .Marshal(
              [](const Values& v) -> core::Result<platform::value::Value> { return yaml::Decode(*v.MarshalYAML()); })
          .Method("MarshalYAML", 0,
                  [](const Values& v, std::span<const platform::value::Value>) -> core::Result<platform::value::Value> {
                    return ambrell::formatting::NodeValue(v.MarshalYAML());
                  })
          .Build();
  return type;
}

ambrell::veltrane::ClientClaims Values::Claims() const {
  // Filled by position, in the order server, issuer, client id, client secret. All four are
  // strings, so swapping two would still compile.
  return {veltrane.address, authorization.issuer, authorization.client_id, authorization.client_secret};
}

core::Result<Values> DecodeValues(const Node& node) {
  const Node& root = Unwrap(node);
  // Other keys of the root are ignored, but a root that is not a mapping is an error, even when
  // empty.
  if (root.kind != yaml::Kind::kMapping) return core::Fail("values document must be a mapping");
  Values out;
  auto v = MappingAt(root, "veltrane", "config.VeltraneValues");
  if (!v) return core::Fail(v.error());
  // The first star opens the result and gives a pointer, null for an absent section; the second
  // reaches the node.
  if (*v) {
    if (auto err = TextAt(**v, "address", "veltrane", out.veltrane.address)) return core::Fail(err);
    if (auto err = TextAt(**v, "clusterName", "veltrane", out.veltrane.cluster_name)) return core::Fail(err);
  }
  auto a = MappingAt(root, "authorization", "config.AuthorizationValues");
  if (!a) return core::Fail(a.error());
  if (*a) {
    if (auto err = TextAt(**a, "issuer", "authorization", out.authorization.issuer)) return core::Fail(err);
    if (auto err = TextAt(**a, "clientID", "authorization", out.authorization.client_id)) return core::Fail(err);
    if (auto err = TextAt(**a, "clientSecret", "authorization", out.authorization.client_secret)) {
      return core::Fail(err);
    }
  }
  if (const Node* list = Find(root, "extraEnvVars");
      list != nullptr && !(list->kind == yaml::Kind::kScalar && list->ShortTag() == yaml::kNullTag)) {
    if (list->kind != yaml::Kind::kSequence) return core::Fail(ShapeError(*list, "extraEnvVars", "[]config.EnvVar"));
    for (const auto& item : list->content) {
      // Without this check TextAt would find no keys in a scalar item and the list would gain an
      // empty variable instead of an error.
      if (item->kind != yaml::Kind::kMapping) return core::Fail(ShapeError(*item, "extraEnvVars", "config.EnvVar"));
      EnvVar e;
      if (auto err = TextAt(*item, "name", "extraEnvVars", e.name)) return core::Fail(err);
      if (auto err = TextAt(*item, "value", "extraEnvVars", e.value)) return core::Fail(err);
      out.extra_envs.push_back(std::move(e));
    }
  }
  return out;
}

core::Result<NodePtr> SecretToValues(const Node& node) {
  const Node& root = Unwrap(node);
  // One of the three keys is enough to pass as a resource; only a mapping with none of them is
  // refused.
  if (root.kind != yaml::Kind::kMapping ||
      (!Find(root, "apiVersion") && !Find(root, "kind") && !Find(root, "metadata"))) {
    return core::Fail("missing resource metadata");
  }
  // Copies node rather than root, so a document wrapper is kept and the caller shares no nodes
  // with the input.
  if (ScalarAt(root, "kind") != "Secret") return yaml::DeepCopy(node);
  // A Secret without a type is Opaque, as the API server defaults it.
  if (const Node* type = Find(root, "type"); type != nullptr && type->value != "Opaque") return NodePtr();

  // The map holds the values for lookup, while order remembers where each name was first seen, so
  // that extra variables keep the Secret's order instead of the map's sorted one.
  std::map<std::string, std::string, std::less<>> entries;
  std::vector<std::string> order;
  auto data = MappingAt(root, "data", "map[string]string");
  if (!data) return core::Fail(data.error());
  if (*data) {
    for (size_t i = 0; i + 1 < (*data)->content.size(); i += 2) {
      auto name_text = Text(*(*data)->content[i], "data");
      if (!name_text) return core::Fail(name_text.error());
      std::string name = std::move(*name_text);
      auto value_text = Text(*(*data)->content[i + 1], "data." + name);
      if (!value_text) return core::Fail(value_text.error());
      std::string text = std::move(*value_text);
      // A value that is not base64, or whose bytes fail the UTF-8 check, stays as written. "aGk="
      // becomes "hi".
      if (auto decoded = core::Base64Encoding::Std().Decode(text); decoded && ValidUtf8(*decoded)) {
        text = std::move(*decoded);
      }
      // Only names without lower-case letters are held to this: PORT with "8080" is dropped, while
      // port with the same value stays.
      if (!HasLower(name) && ReadsAsNonString(text)) continue;
      std::string current(CurrentName(name));
      // Two spellings of one variable share an entry: the first fixes the place and the last gives
      // the value. The test must come before the assignment, which creates the entry.
      if (!entries.contains(current)) order.push_back(current);
      entries[current] = std::move(text);
    }
  }
  // Removes what it returns, so that whatever is left after the five fields are filled is an extra
  // variable. An absent name gives empty text.
  auto take = [&](std::string_view name) {
    auto it = entries.find(name);
    if (it == entries.end()) return std::string();
    std::string v = std::move(it->second);
    entries.erase(it);
    return v;
  };
  Values values;
  values.veltrane.address = take(kServer);
  values.veltrane.cluster_name = take(kClusterName);
  values.authorization.issuer = take(kIssuer);
  values.authorization.client_id = take(kClientID);
  values.authorization.client_secret = take(kClientSecret);
  for (const std::string& name : order) {
    // order still lists the names taken above; the failed lookup skips them.
    if (auto it = entries.find(name); it != entries.end()) values.extra_envs.push_back({name, it->second});
  }
  return values.MarshalYAML();
}

NodePtr YNode(const Node& node) { return yaml::DeepCopy(node); }

core::Result<NodePtr> ValuesToSecret(const Node& node) {
  auto values = DecodeValues(node);
  if (!values) return core::Fail(values.error());
  // Keyed by name, so the Secret's data comes out sorted and holds each variable once.
  std::map<std::string, std::string> data;
  auto put = [&](std::string_view name, const std::string& v) {
    // Empty values are left out, so an extra variable with an empty value does not reach the
    // Secret. "hi" is stored as "aGk=".
    if (!v.empty()) data[std::string(name)] = core::Base64Encoding::Std().Encode(v);
  };
  put(kServer, values->veltrane.address);
  put(kClusterName, values->veltrane.cluster_name);
  put(kIssuer, values->authorization.issuer);
  put(kClientID, values->authorization.client_id);
  put(kClientSecret, values->authorization.client_secret);
  // Runs after the fields, so a non-empty extra variable named VELTRANE_SERVER replaces the
  // address put above.
  for (const EnvVar& e : values->extra_envs) put(e.name, e.value);

  auto secret = yaml::MakeMapping();
  AddPair(*secret, "apiVersion", yaml::MakeScalar("v1"));
  AddPair(*secret, "kind", yaml::MakeScalar("Secret"));
  auto metadata = yaml::MakeMapping();
  AddPair(*metadata, "name", yaml::MakeScalar("values"));
  AddPair(*secret, "metadata", metadata);
  AddPair(*secret, "type", yaml::MakeScalar("Opaque"));
  // The data key is written even when no variable was set, as an empty mapping.
  auto map = yaml::MakeMapping();
  for (const auto& [k, v] : data) AddPair(*map, k, yaml::MakeScalar(v));
  AddPair(*secret, "data", map);
  return secret;
}

}  // namespace veltrane::config
