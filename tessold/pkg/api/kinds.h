// The source kinds: small documents of the library's own API group that
// name a place resources come from (an argument list, a chart, a Jsonnet
// program, a live cluster, a kustomization, a generated Secret, a git
// checkout, an HTTP document, a file or directory).
//
// A kind travels through a gathering run as an ordinary resource node, so
// that a reader can yield requests to read more (a directory yields the
// Kustomize kind of a kustomization it finds) and the expansion step reads
// them level by level. A kind document is a mapping of apiVersion, kind and
// the record's fields at the top level, in the order declared below; keys
// marked optional are left out when empty.
//
//   auto kind = NewForType("tessold.veltrane.example/v1beta2", "Git");
//   auto node = GetRNode(Git{.repository = "file:///repo"});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/result.h"
#include "platform/kyaml/rnode.h"

namespace tessold::api {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

// "tessold." + the product domain.
std::string_view Group();
// Group() + "/v1beta2"; the only version accepted.
std::string_view APIVersion();

struct Resource {
  std::vector<std::string> resources;
  template <class V>
  void Fields(V& v) {
    v.Field("resources", resources, true);
  }
};

struct HelmValue {
  std::string file;
  std::string name;
  std::string value;
  bool force_string = false;
  bool load_file = false;
  template <class V>
  void Fields(V& v) {
    v.Field("file", file);
    v.Field("name", name);
    v.Field("value", value);
    v.Field("forceString", force_string);
    v.Field("loadFile", load_file);
  }
};

struct Helm {
  std::string release_name;
  std::string release_namespace;
  std::string chart;
  std::string version;
  std::string repository;
  std::vector<HelmValue> values;
  bool include_tests = false;
  template <class V>
  void Fields(V& v) {
    v.Field("releaseName", release_name);
    v.Field("releaseNamespace", release_namespace);
    v.Field("chart", chart, true);
    v.Field("version", version);
    v.Field("repo", repository, true);
    v.Field("values", values);
    v.Field("includeTests", include_tests);
  }
};

struct JsonnetParameter {
  std::string name;
  std::string string;
  std::string string_file;
  std::string code;
  std::string code_file;
  template <class V>
  void Fields(V& v) {
    v.Field("name", name);
    v.Field("string", string);
    v.Field("stringFile", string_file);
    v.Field("code", code);
    v.Field("codeFile", code_file);
  }
};

struct Jsonnet {
  std::string filename;
  std::string code;
  std::vector<std::string> jsonnet_path;
  std::vector<JsonnetParameter> external_variables;
  std::vector<JsonnetParameter> top_level_arguments;
  std::string jsonnet_bundler_package_home;
  bool jsonnet_bundler_refresh = false;
  template <class V>
  void Fields(V& v) {
    v.Field("filename", filename);
    v.Field("exec", code);
    v.Field("jpath", jsonnet_path);
    v.Field("extVar", external_variables);
    v.Field("topLevelArg", top_level_arguments);
    v.Field("jbPkgHome", jsonnet_bundler_package_home);
    v.Field("jbRefresh", jsonnet_bundler_refresh);
  }
};

struct Kubernetes {
  std::string namespace_;
  std::vector<std::string> namespaces;
  std::string namespace_selector;
  bool all_namespaces = false;
  std::vector<std::string> types;
  std::string selector;
  std::string field_selector;
  template <class V>
  void Fields(V& v) {
    v.Field("namespace", namespace_);
    v.Field("namespaces", namespaces);
    v.Field("namespaceSelector", namespace_selector);
    v.Field("allNamespaces", all_namespaces);
    v.Field("types", types);
    v.Field("selector", selector);
    v.Field("fieldSelector", field_selector);
  }
};

struct Kustomize {
  std::string root;
  template <class V>
  void Fields(V& v) {
    v.Field("root", root, true);
  }
};

struct PasswordRecipe {
  std::string key;
  int64_t length = 0;
  int64_t num_digits = 0;
  int64_t num_symbols = 0;
  bool no_upper = false;
  bool allow_repeat = false;
  template <class V>
  void Fields(V& v) {
    v.Field("key", key, true);
    v.Field("length", length);
    v.Field("numDigits", num_digits);
    v.Field("numSymbols", num_symbols);
    v.Field("noUpper", no_upper);
    v.Field("allowRepeat", allow_repeat);
  }
};

struct Secret {
  std::string secret_name;
  std::string type;
  std::vector<std::string> literal_sources;
  std::vector<std::string> file_sources;
  std::vector<std::string> env_sources;
  std::vector<std::string> uuid_sources;
  std::vector<std::string> ulid_sources;
  std::vector<PasswordRecipe> password_sources;
  template <class V>
  void Fields(V& v) {
    v.Field("secretName", secret_name, true);
    v.Field("type", type);
    v.Field("literals", literal_sources);
    v.Field("files", file_sources);
    v.Field("envs", env_sources);
    v.Field("uuids", uuid_sources);
    v.Field("ulids", ulid_sources);
    v.Field("passwords", password_sources);
  }
};

struct Git {
  std::string repository;
  std::string refspec;
  std::string context;
  template <class V>
  void Fields(V& v) {
    v.Field("repo", repository);
    v.Field("refspec", refspec);
    v.Field("context", context);
  }
};

struct HTTP {
  std::string url;
  template <class V>
  void Fields(V& v) {
    v.Field("url", url, true);
  }
};

struct File {
  std::string path;
  template <class V>
  void Fields(V& v) {
    v.Field("path", path, true);
  }
};

// One source kind; the alternatives are in the fixed kind order.
using Kind = std::variant<Resource, Helm, Jsonnet, Kubernetes, Kustomize, Secret, Git, HTTP, File>;
inline constexpr size_t kKindCount = std::variant_size_v<Kind>;

// The kind name of an alternative ("Resource", "Helm", ... "File").
std::string_view KindName(size_t index);
inline std::string_view KindName(const Kind& kind) { return KindName(kind.index()); }

// A new, empty record of the named kind. Fails with "unknown API version:
// %s" for any other version and "unknown kind: %s" for a name that is not
// one of the nine (compared exactly).
core::Result<Kind> NewForType(std::string_view api_version, std::string_view kind);

// The kind document of a record.
kyaml::NodePtr GetRNode(const Kind& kind);

// The record's fields as a mapping without apiVersion and kind (the object
// form in JSON documents).
kyaml::NodePtr FieldsNode(const Kind& kind);

// Fills the record from a mapping; keys not listed are ignored, a value of
// the wrong shape fails with the YAML reader's kind of message.
core::Status DecodeInto(const kyaml::Node& mapping, Kind& kind);

}  // namespace tessold::api
