#include "pkg/veltrane/config/values.h"

#include <map>
#include <utility>

#include "pkg/command/internal/shared/plain_yaml_encoder.h"
#include "platform/core/base_encoding.h"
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

std::string_view CurrentName(std::string_view name) {
  if (name == "VELTRANE_SERVER_ISSUER") return kIssuer;
  if (name == "VELTRANE_SERVER_IDENTIFIER") return kServer;
  if (name == "VELTRANE_AUTHORIZATION_CLIENT_ID") return kClientID;
  if (name == "VELTRANE_AUTHORIZATION_CLIENT_SECRET") return kClientSecret;
  return name;
}

const Node& Unwrap(const Node& node) {
  if (node.kind == yaml::Kind::kDocument && !node.content.empty()) return *node.content[0];
  return node;
}

const Node* Find(const Node& mapping, std::string_view key) {
  if (mapping.kind != yaml::Kind::kMapping) return nullptr;
  for (size_t i = 0; i + 1 < mapping.content.size(); i += 2) {
    if (mapping.content[i]->value == key) return mapping.content[i + 1].get();
  }
  return nullptr;
}

std::string ScalarAt(const Node& mapping, std::string_view key) {
  const Node* n = Find(mapping, key);
  return n && n->kind == yaml::Kind::kScalar ? n->value : std::string();
}

void AddPair(Node& mapping, std::string key, NodePtr value) {
  mapping.content.push_back(yaml::MakeScalar(std::move(key)));
  mapping.content.push_back(std::move(value));
}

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
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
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

// Whether an older YAML reader would take the text as something other
// than a string, which would break a variable set from it.
bool ReadsAsNonString(const std::string& text) {
  if (text.empty() || text.find('\n') != std::string::npos) return false;
  auto doc = yaml::Read(text);
  if (!doc || !*doc) return false;
  const Node& root = Unwrap(**doc);
  if (root.kind != yaml::Kind::kScalar) return true;
  if (root.style != 0) return false;  // quoted: a string
  return yaml::ResolvePlain(root.value).tag != "!!str" || yaml::IsOldBool(root.value);
}

}  // namespace

NodePtr Values::MarshalYAML() const {
  auto root = yaml::MakeMapping();
  auto v = yaml::MakeMapping();
  AddString(*v, "address", veltrane.address);
  AddString(*v, "clusterName", veltrane.cluster_name);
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
      name->SetString(e.name);
      auto value = yaml::MakeScalar("");
      value->SetString(e.value);
      AddPair(*item, "name", name);
      AddPair(*item, "value", value);
      list->content.push_back(item);
    }
    AddPair(*root, "extraEnvVars", list);
  }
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

const platform::value::RecordType& DescribeRecord(const Values*) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<Values>("config.Values")
          .Marshal([](const Values& v) -> core::Result<platform::value::Value> { return yaml::Decode(*v.MarshalYAML()); })
          .Method("MarshalYAML", 0,
                  [](const Values& v, std::span<const platform::value::Value>) -> core::Result<platform::value::Value> {
                    return veltrane::command::internal::shared::NodeValue(v.MarshalYAML());
                  })
          .Build();
  return type;
}

ambrell::veltrane::ClientClaims Values::Claims() const {
  return {veltrane.address, authorization.issuer, authorization.client_id, authorization.client_secret};
}

core::Result<Values> DecodeValues(const Node& node) {
  const Node& root = Unwrap(node);
  if (root.kind != yaml::Kind::kMapping) return core::Fail("values document must be a mapping");
  Values out;
  if (const Node* v = Find(root, "veltrane")) {
    out.veltrane.address = ScalarAt(*v, "address");
    out.veltrane.cluster_name = ScalarAt(*v, "clusterName");
  }
  if (const Node* a = Find(root, "authorization")) {
    out.authorization.issuer = ScalarAt(*a, "issuer");
    out.authorization.client_id = ScalarAt(*a, "clientID");
    out.authorization.client_secret = ScalarAt(*a, "clientSecret");
  }
  if (const Node* list = Find(root, "extraEnvVars")) {
    if (list->kind != yaml::Kind::kSequence) return core::Fail("extraEnvVars must be a list");
    for (const NodePtr& item : list->content) {
      out.extra_envs.push_back({ScalarAt(*item, "name"), ScalarAt(*item, "value")});
    }
  }
  return out;
}

core::Result<NodePtr> SecretToValues(const Node& node) {
  const Node& root = Unwrap(node);
  if (root.kind != yaml::Kind::kMapping ||
      (!Find(root, "apiVersion") && !Find(root, "kind") && !Find(root, "metadata"))) {
    return core::Fail("missing resource metadata");
  }
  if (ScalarAt(root, "kind") != "Secret") return yaml::DeepCopy(node);
  // A Secret without a type is Opaque, as the API server defaults it.
  if (const Node* type = Find(root, "type"); type != nullptr && type->value != "Opaque") return NodePtr();

  std::map<std::string, std::string, std::less<>> entries;
  std::vector<std::string> order;
  if (const Node* data = Find(root, "data"); data != nullptr && data->kind == yaml::Kind::kMapping) {
    for (size_t i = 0; i + 1 < data->content.size(); i += 2) {
      std::string name = data->content[i]->value;
      std::string text = data->content[i + 1]->value;
      if (auto decoded = core::Base64Encoding::Std().Decode(text); decoded && ValidUtf8(*decoded)) {
        text = std::move(*decoded);
      }
      if (!HasLower(name) && ReadsAsNonString(text)) continue;
      std::string current(CurrentName(name));
      if (!entries.contains(current)) order.push_back(current);
      entries[current] = std::move(text);
    }
  }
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
    if (auto it = entries.find(name); it != entries.end()) values.extra_envs.push_back({name, it->second});
  }
  return values.MarshalYAML();
}

core::Result<NodePtr> ValuesToSecret(const Node& node) {
  auto values = DecodeValues(node);
  if (!values) return core::Fail(values.error());
  std::map<std::string, std::string> data;
  auto put = [&](std::string_view name, const std::string& v) {
    if (!v.empty()) data[std::string(name)] = core::Base64Encoding::Std().Encode(v);
  };
  put(kServer, values->veltrane.address);
  put(kClusterName, values->veltrane.cluster_name);
  put(kIssuer, values->authorization.issuer);
  put(kClientID, values->authorization.client_id);
  put(kClientSecret, values->authorization.client_secret);
  for (const EnvVar& e : values->extra_envs) put(e.name, e.value);

  auto secret = yaml::MakeMapping();
  AddPair(*secret, "apiVersion", yaml::MakeScalar("v1"));
  AddPair(*secret, "kind", yaml::MakeScalar("Secret"));
  auto metadata = yaml::MakeMapping();
  AddPair(*metadata, "name", yaml::MakeScalar("values"));
  AddPair(*secret, "metadata", metadata);
  AddPair(*secret, "type", yaml::MakeScalar("Opaque"));
  auto map = yaml::MakeMapping();
  for (const auto& [k, v] : data) AddPair(*map, k, yaml::MakeScalar(v));
  AddPair(*secret, "data", map);
  return secret;
}

}  // namespace veltrane::config
