/*
 * An in-memory Kubernetes API server for tests, reached over HTTP by clients such as kubectl.
 * Requests go through Serve, which answers discovery, lists, gets and watches itself and passes
 * the rest to OpenAPI, Create or Patch. Tests can also seed and inspect the store directly through
 * Add, Update and Find. The objects sit in one list guarded by mu_; each change raises generation_
 * and notifies changed_, which wakes waiting watches. The type table is filled by the constructor
 * and decides which paths and kinds exist.
 */
#include "tests/fakes/kube/api_server.h"

#include <fmt/format.h>

#include <fstream>
#include <set>

#include "platform/json/patch.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/kube/document.h"
#include "platform/kube/fields.h"
#include "platform/kube/labels.h"
#include "platform/kube/strategic_merge.h"
#include "platform/kube/validation.h"
#include "platform/url/values.h"
#include "tests/fakes/kube/protobuf.h"

namespace tests::fakes::kube {

namespace core = platform::core;
namespace http = platform::http;
using platform::value::Value;

// Each row gives group, version, kind, plural resource, singular, whether it is namespaced, and
// short names. An empty group is the core group, served under /api instead of /apis. Discovery
// lists types in this order.
std::vector<ResourceType> DefaultTypes() {
  return {
      {"", "v1", "Namespace", "namespaces", "namespace", false, {"ns"}},
      {"", "v1", "ConfigMap", "configmaps", "configmap", true, {"cm"}},
      {"", "v1", "Service", "services", "service", true, {"svc"}},
      {"", "v1", "Secret", "secrets", "secret", true, {}},
      {"", "v1", "Pod", "pods", "pod", true, {"po"}},
      {"apps", "v1", "Deployment", "deployments", "deployment", true, {"deploy"}},
      {"apps", "v1", "StatefulSet", "statefulsets", "statefulset", true, {"sts"}},
      {"apps", "v1", "DaemonSet", "daemonsets", "daemonset", true, {"ds"}},
      {"apps", "v1", "ReplicaSet", "replicasets", "replicaset", true, {"rs"}},
      {"batch", "v1", "Job", "jobs", "job", true, {}},
      {"batch", "v1", "CronJob", "cronjobs", "cronjob", true, {"cj"}},
      {"autoscaling",
       "v2",
       "HorizontalPodAutoscaler",
       "horizontalpodautoscalers",
       "horizontalpodautoscaler",
       true,
       {"hpa"}},
      {"", "v1", "ServiceAccount", "serviceaccounts", "serviceaccount", true, {"sa"}},
      {"rbac.authorization.k8s.io", "v1", "Role", "roles", "role", true, {}},
      {"rbac.authorization.k8s.io", "v1", "RoleBinding", "rolebindings", "rolebinding", true, {}},
      {"rbac.authorization.k8s.io", "v1", "ClusterRole", "clusterroles", "clusterrole", false, {}},
      {"rbac.authorization.k8s.io", "v1", "ClusterRoleBinding", "clusterrolebindings", "clusterrolebinding", false, {}},
      {"apiextensions.k8s.io",
       "v1",
       "CustomResourceDefinition",
       "customresourcedefinitions",
       "customresourcedefinition",
       false,
       {"crd", "crds"}},
  };
}

namespace {

// Gives the apiVersion as objects carry it: "v1" for the core group, "apps/v1" for a named one.
// Lookups compare it with the stored text, so the form must match exactly.
std::string GroupVersion(const ResourceType& t) { return t.group.empty() ? t.version : t.group + "/" + t.version; }

// Walks nested maps and gives an empty string when a step is missing, when something on the way is
// no map, or when the value is no string. Callers therefore cannot tell an absent field from an
// empty one; use At where that matters.
std::string Str(const Value& v, std::initializer_list<std::string_view> path) {
  const Value* cur = &v;
  for (std::string_view step : path) {
    if (!cur->IsMap()) return {};
    cur = cur->AsMap().Find(step);
    if (cur == nullptr) return {};
  }
  return cur->IsString() ? std::string(cur->AsString()) : std::string();
}

// A body that cannot be serialized is sent as "{}" under the same status code.
void JSON(http::ServerResponse& resp, int status, const Value& body) {
  resp.status = status;
  resp.header.Set("Content-Type", "application/json");
  resp.body = platform::json::Write(body).value_or("{}");
}

// Builds the Status object that Kubernetes clients read errors from. The code appears both as the
// HTTP status and in the body, and the reason is the machine-readable word clients branch on.
void Failure(http::ServerResponse& resp, int code, std::string_view reason, const std::string& message) {
  JSON(resp, code,
       Value::MakeMap({{"kind", "Status"},
                       {"apiVersion", "v1"},
                       {"status", "Failure"},
                       {"message", message},
                       {"reason", std::string(reason)},
                       {"code", code}}));
}

void NotFound(http::ServerResponse& resp, const std::string& message) { Failure(resp, 404, "NotFound", message); }

// The value at path, or null.
const Value* At(const Value& v, std::initializer_list<std::string_view> path) {
  const Value* cur = &v;
  for (std::string_view step : path) {
    if (!cur->IsMap()) return nullptr;
    cur = cur->AsMap().Find(step);
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

// Identity is apiVersion, kind, namespace and name; uid and content play no part. A missing
// namespace equals an empty one, so cluster-scoped objects compare correctly.
bool SameObject(const Value& a, const Value& b) {
  return Str(a, {"apiVersion"}) == Str(b, {"apiVersion"}) && Str(a, {"kind"}) == Str(b, {"kind"}) &&
         Str(a, {"metadata", "namespace"}) == Str(b, {"metadata", "namespace"}) &&
         Str(a, {"metadata", "name"}) == Str(b, {"metadata", "name"});
}

// A lower-case RFC 1123 subdomain, as names of service accounts must be.
bool IsDNSSubdomain(std::string_view name) { return platform::kube::IsDNS1123Subdomain(name).empty(); }

// A name that is a valid path segment, as names of RBAC objects must be.
bool IsPathSegmentName(std::string_view name) {
  // Looser than the DNS rule: a name such as "system:reader" passes, while "a/b" would split into
  // two path segments and is refused.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/%") == std::string_view::npos;
}

// Null and values that are no list count as empty. Loops bounded by this size can therefore
// dereference the pointer inside their body without another check.
size_t ListSize(const Value* v) { return v != nullptr && v->IsList() ? v->AsList().size() : 0; }

// The problems the real server finds in an RBAC object or a service
// account, in its words ("rules[0].verbs: Required value"); none for other
// kinds.
std::vector<std::string> Validate(const ResourceType& type, const Value& obj) {
  std::vector<std::string> problems;
  const std::string name = Str(obj, {"metadata", "name"});
  // Service accounts have only their name checked, so the RBAC rules below are skipped for them.
  if (type.kind == "ServiceAccount") {
    if (!IsDNSSubdomain(name)) problems.push_back(fmt::format("metadata.name: Invalid value: \"{}\"", name));
    return problems;
  }
  if (type.group != "rbac.authorization.k8s.io") return problems;
  if (!IsPathSegmentName(name)) problems.push_back(fmt::format("metadata.name: Invalid value: \"{}\"", name));
  if (type.kind == "Role" || type.kind == "ClusterRole") {
    const Value* rules = At(obj, {"rules"});
    for (size_t i = 0; i < ListSize(rules); ++i) {
      const Value& rule = rules->AsList()[i];
      if (!rule.IsMap()) {
        problems.push_back(fmt::format("rules[{}]: Invalid value", i));
        // The field checks below read the rule as a map, so a rule of another shape gets this one
        // problem and is passed over.
        continue;
      }
      if (ListSize(rule.AsMap().Find("verbs")) == 0)
        problems.push_back(fmt::format("rules[{}].verbs: Required value", i));
      // A rule about URLs needs no API groups or resources: verbs [get] with nonResourceURLs
      // [/healthz] is complete. Without URLs both lists are required, and each missing one is
      // reported separately.
      if (ListSize(rule.AsMap().Find("nonResourceURLs")) == 0) {
        if (ListSize(rule.AsMap().Find("apiGroups")) == 0) {
          problems.push_back(fmt::format("rules[{}].apiGroups: Required value", i));
        }
        if (ListSize(rule.AsMap().Find("resources")) == 0) {
          problems.push_back(fmt::format("rules[{}].resources: Required value", i));
        }
      }
    }
    return problems;
  }
  // What remains of the RBAC group is handled as a binding. A cluster-wide binding is stricter in
  // two places below: the role it refers to and the namespace of its service accounts.
  const bool cluster = type.kind == "ClusterRoleBinding";
  if (Str(obj, {"roleRef", "apiGroup"}) != "rbac.authorization.k8s.io") {
    problems.push_back("roleRef.apiGroup: Unsupported value");
  }
  std::string ref_kind = Str(obj, {"roleRef", "kind"});
  // A RoleBinding may refer to a Role or a ClusterRole, a ClusterRoleBinding only to a
  // ClusterRole.
  if (ref_kind != "ClusterRole" && (cluster || ref_kind != "Role"))
    problems.push_back("roleRef.kind: Unsupported value");
  if (!IsPathSegmentName(Str(obj, {"roleRef", "name"}))) problems.push_back("roleRef.name: Required value");
  const Value* subjects = At(obj, {"subjects"});
  for (size_t i = 0; i < ListSize(subjects); ++i) {
    const Value& s = subjects->AsList()[i];
    std::string kind = Str(s, {"kind"});
    if (kind == "ServiceAccount") {
      if (!IsDNSSubdomain(Str(s, {"name"}))) problems.push_back(fmt::format("subjects[{}].name: Invalid value", i));
      // Service accounts belong to the core group, whose name is empty, so any group given here is
      // wrong. Users and groups below must name the RBAC group instead.
      if (!Str(s, {"apiGroup"}).empty()) problems.push_back(fmt::format("subjects[{}].apiGroup: Unsupported value", i));
      // A cluster-wide binding has no namespace of its own that could tell where the account
      // lives.
      if (cluster && Str(s, {"namespace"}).empty()) {
        problems.push_back(fmt::format("subjects[{}].namespace: Required value", i));
      }
    } else if (kind == "User" || kind == "Group") {
      if (Str(s, {"name"}).empty()) problems.push_back(fmt::format("subjects[{}].name: Required value", i));
      if (Str(s, {"apiGroup"}) != "rbac.authorization.k8s.io") {
        problems.push_back(fmt::format("subjects[{}].apiGroup: Unsupported value", i));
      }
    } else {
      problems.push_back(fmt::format("subjects[{}].kind: Unsupported value: \"{}\"", i, kind));
    }
  }
  return problems;
}

// Both spellings of true are accepted; an absent or different value means a plain get or list.
bool IsWatch(const platform::url::Values& query) {
  std::string w(query.Get("watch"));
  return w == "true" || w == "1";
}

}  // namespace

FakeAPIServer::FakeAPIServer(std::vector<ResourceType> types) : types_(std::move(types)) {
  // A single handler takes all requests, because Serve examines method and path itself. It
  // captures this, so the object must stay at its address for as long as fake_ may call it.
  fake_.OnFunc("", "/", [this](const http::ServerRequest& req, http::ServerResponse& resp) { Serve(req, resp); });
}

FakeAPIServer::~FakeAPIServer() {
  {
    // The flag is set under the lock, so a watch either sees it before waiting or is woken by the
    // notification. The block then releases the lock before Shutdown, since a woken watch needs
    // mu_ again to finish its answer.
    std::lock_guard lock(mu_);
    stopping_ = true;
    changed_.notify_all();
  }
  // Best effort: a server that does not stop in time is torn down anyway.
  (void)fake_.Shutdown();
}

core::Status FakeAPIServer::Start() { return fake_.Start(); }

// Puts a document into the store for test setup. It must be of a served type, but none of the
// checks in Create run, no uid or resourceVersion is added, and an object with the same identity
// is not looked for; use Update to replace one.
core::Status FakeAPIServer::Add(std::string_view document) {
  auto v = platform::kube::ParseDocument(document);
  if (!v) return v.error();
  std::string api = Str(*v, {"apiVersion"}), kind = Str(*v, {"kind"});
  for (const ResourceType& t : types_) {
    // Both apiVersion and kind must match: a Deployment written as "v1" is refused, because the
    // table has it under "apps/v1".
    if (GroupVersion(t) == api && t.kind == kind) {
      std::lock_guard lock(mu_);
      objects_.push_back(std::move(*v));
      ++generation_;
      changed_.notify_all();
      return {};
    }
  }
  return core::New(fmt::format("the fake API server does not serve {} {}", api, kind));
}

// Replaces the whole stored object with the same identity, without merging, or adds the document
// when there is none. Fields absent from the new document are gone afterwards, a resourceVersion
// included.
core::Status FakeAPIServer::Update(std::string_view document) {
  auto v = platform::kube::ParseDocument(document);
  if (!v) return v.error();
  {
    std::lock_guard lock(mu_);
    for (Value& obj : objects_) {
      if (SameObject(obj, *v)) {
        // The parsed value is moved only on a match, directly before returning, so the comparisons
        // in the loop always see it whole.
        obj = std::move(*v);
        ++generation_;
        changed_.notify_all();
        return {};
      }
    }
  }
  // The block above has ended and released mu_, which Add takes itself. Add also checks that the
  // type is served.
  return Add(document);
}

// Finds a type by its plural resource name as it stands in the path, not by kind or short name.
// The pointer leads into types_ and stays valid while that vector is unchanged.
const ResourceType* FakeAPIServer::FindType(std::string_view group, std::string_view version,
                                            std::string_view resource) const {
  for (const ResourceType& t : types_) {
    if (t.group == group && t.version == version && t.resource == resource) return &t;
  }
  return nullptr;
}

// The order of the steps matters: the method is checked first, then protobuf bodies are converted,
// then fixed paths such as openapi and discovery are answered, and only what is left is read as an
// object path.
void FakeAPIServer::Serve(const http::ServerRequest& req, http::ServerResponse& resp) {
  std::vector<std::string> parts;
  // Splits the path at slashes, starting after the leading one, and drops empty segments:
  // "/api//v1/" becomes "api" and "v1".
  for (size_t start = 1; start <= req.path.size();) {
    size_t slash = req.path.find('/', start);
    if (slash == std::string::npos) slash = req.path.size();
    if (slash > start) parts.push_back(req.path.substr(start, slash - start));
    start = slash + 1;
  }
  if (req.method != "GET" && req.method != "PATCH" && req.method != "POST") {
    return Failure(resp, 405, "MethodNotAllowed", "the fake API server answers GET, PATCH and POST only");
  }
  // Bodies are read as JSON or YAML, and kubectl's typed generators
  // (create namespace, create configmap) send protobuf, which is read for
  // the kinds they create into JSON and served as that; answers are JSON,
  // which kubectl accepts beside protobuf. Other formats are named in the
  // answer rather than calling the body no JSON object.
  if (!req.body.empty()) {
    std::string_view type = req.header.Get("Content-Type");
    if (type.starts_with("application/vnd.kubernetes.protobuf") && req.method == "POST") {
      auto obj = ReadProtobufObject(req.body);
      if (!obj) return Failure(resp, 415, "UnsupportedMediaType", obj.error().Message());
      auto json = platform::json::Write(*obj);
      if (!json) return Failure(resp, 500, "InternalError", json.error().Message());
      // The request is const, so a copy carries the converted body. Its new content type keeps the
      // second call out of this branch, which ends the recursion after one step.
      http::ServerRequest as_json = req;
      as_json.body = std::move(*json);
      as_json.header.Set("Content-Type", "application/json");
      return Serve(as_json, resp);
    }
    // Also catches protobuf sent with PATCH, which the conversion above leaves out.
    if (type.find("protobuf") != std::string_view::npos || type.find("cbor") != std::string_view::npos) {
      return Failure(resp, 415, "UnsupportedMediaType",
                     "the body of the request was in an unknown format: " + std::string(type));
    }
  }
  if (!parts.empty() && parts[0] == "openapi") return OpenAPI(parts, resp);

  // Discovery.
  if (parts.size() == 1 && parts[0] == "api") {
    return JSON(resp, 200,
                Value::MakeMap({{"kind", "APIVersions"},
                                {"versions", Value::MakeList({"v1"})},
                                {"serverAddressByClientCIDRs", Value::MakeList()}}));
  }
  if (parts.size() == 1 && parts[0] == "apis") {
    std::set<std::string> groups;
    Value list = Value::MakeList();
    for (const ResourceType& t : types_) {
      // The core group is left out because it is announced under /api. The set makes sure a group
      // with several types, such as apps, is listed once, with the version of its first type.
      if (t.group.empty() || !groups.insert(t.group).second) continue;
      Value gv = Value::MakeMap({{"groupVersion", GroupVersion(t)}, {"version", t.version}});
      list.MutableList().push_back(
          Value::MakeMap({{"name", t.group}, {"versions", Value::MakeList({gv})}, {"preferredVersion", gv}}));
    }
    return JSON(resp, 200, Value::MakeMap({{"kind", "APIGroupList"}, {"apiVersion", "v1"}, {"groups", list}}));
  }
  std::string group, version;
  // Index of the first segment after the group version: 2 for /api/v1/pods, 3 for
  // /apis/apps/v1/deployments.
  size_t rest = 0;
  if (parts.size() >= 2 && parts[0] == "api") {
    version = parts[1];
    rest = 2;
  } else if (parts.size() >= 3 && parts[0] == "apis") {
    group = parts[1];
    version = parts[2];
    rest = 3;
  } else {
    return NotFound(resp, "the server could not find the requested resource");
  }
  // The path ends at the group version, so the answer is the list of its resources, from which
  // kubectl learns kinds, scopes and short names.
  if (parts.size() == rest) {
    Value resources = Value::MakeList();
    for (const ResourceType& t : types_) {
      if (t.group != group || t.version != version) continue;
      Value shorts = Value::MakeList();
      for (const std::string& s : t.short_names) shorts.MutableList().push_back(s);
      resources.MutableList().push_back(Value::MakeMap({{"name", t.resource},
                                                        {"singularName", t.singular},
                                                        {"namespaced", t.namespaced},
                                                        {"kind", t.kind},
                                                        {"verbs", Value::MakeList({"create", "get", "list", "patch"})},
                                                        {"shortNames", shorts}}));
    }
    // No type matched, so the group version itself is unknown.
    if (resources.AsList().empty()) return NotFound(resp, "the server could not find the requested resource");
    return JSON(resp, 200,
                Value::MakeMap({{"kind", "APIResourceList"},
                                {"apiVersion", "v1"},
                                {"groupVersion", group.empty() ? version : group + "/" + version},
                                {"resources", resources}}));
  }

  // Objects: [namespaces/NS/]RESOURCE[/NAME]
  std::string ns;
  // Three more segments are needed to read a namespace prefix. /api/v1/namespaces/dev/pods has 5
  // parts with rest at 2, so ns is "dev" and rest moves to 4, at "pods". /api/v1/namespaces/dev
  // has only 4 and stays the Namespace object named dev.
  if (parts.size() >= rest + 3 && parts[rest] == "namespaces") {
    ns = parts[rest + 1];
    rest += 2;
  }
  // The index is in range: a path that ends at the group version was answered above, and the
  // namespace prefix is skipped only when a segment follows it.
  const ResourceType* type = FindType(group, version, parts[rest]);
  if (type == nullptr) return NotFound(resp, "the server could not find the requested resource");
  std::string name = parts.size() > rest + 1 ? parts[rest + 1] : std::string();
  if (req.method == "POST") {
    if (!name.empty()) return Failure(resp, 405, "MethodNotAllowed", "create objects in their collection");
    return Create(*type, ns, req, resp);
  }
  if (req.method == "PATCH") {
    // The exact count also refuses subresource paths such as deployments/web/status, which would
    // otherwise patch the object itself.
    if (name.empty() || parts.size() != rest + 2)
      return Failure(resp, 405, "MethodNotAllowed", "patch one object by name");
    return Patch(*type, ns, name, req, resp);
  }
  auto query = platform::url::ParseQuery(req.raw_query).value_or(platform::url::Values());
  auto labels = platform::kube::ParseSelector(query.Get("labelSelector"));
  auto fields = platform::kube::ParseFieldSelector(query.Get("fieldSelector"));
  // One selector that cannot be parsed is enough to refuse the request, before the lock is taken
  // or a watch starts to wait.
  if (!labels || !fields) {
    return JSON(resp, 400,
                Value::MakeMap({{"kind", "Status"},
                                {"apiVersion", "v1"},
                                {"status", "Failure"},
                                {"message", "invalid selector"},
                                {"reason", "BadRequest"},
                                {"code", 400}}));
  }
  Value items = Value::MakeList();
  const bool watch = IsWatch(query);
  {
    std::unique_lock lock(mu_);
    // A watch answers once something changes, or after a second with what
    // there is, so that a waiting client sees each state without spinning.
    if (watch) {
      // The generation is read under the lock and the wait gives the lock up atomically, so no
      // change can slip in between. The predicate also filters out spurious wakeups, and stopping_
      // lets the destructor end the wait early.
      uint64_t seen = generation_;
      changed_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_ || generation_ != seen; });
    }
    // Matching objects are copied while the lock is held, so the answer can be built after it is
    // released.
    for (const Value& obj : objects_) {
      if (Str(obj, {"apiVersion"}) != GroupVersion(*type) || Str(obj, {"kind"}) != type->kind) continue;
      std::string obj_ns = Str(obj, {"metadata", "namespace"}), obj_name = Str(obj, {"metadata", "name"});
      // A namespaced type requested without a namespace lists the objects of all namespaces.
      if (type->namespaced && !ns.empty() && obj_ns != ns) continue;
      if (!name.empty() && obj_name != name) continue;
      platform::kube::LabelSet set;
      if (const Value* m = obj.AsMap().Find("metadata"); m && m->IsMap()) {
        if (const Value* l = m->AsMap().Find("labels"); l && l->IsMap()) {
          // A label whose value is no string is matched as if it were empty.
          for (const auto& [k, v] : l->AsMap()) set[k] = v.IsString() ? std::string(v.AsString()) : "";
        }
      }
      if (!labels->Matches(set)) continue;
      // Selectors see just these two fields of an object.
      if (!fields->Matches({{"metadata.name", obj_name}, {"metadata.namespace", obj_ns}})) continue;
      items.MutableList().push_back(obj);
    }
  }
  // Handled before the lookup by name, so a watch on an object that does not exist yet gets an
  // empty answer instead of a 404.
  if (watch) {
    resp.status = 200;
    resp.header.Set("Content-Type", "application/json");
    for (const Value& obj : items.AsList()) {
      // One event per line. Each matching object is sent as ADDED, even one the client has seen
      // before, since the answer carries the current state and not the difference.
      resp.body += platform::json::Write(Value::MakeMap({{"type", "ADDED"}, {"object", obj}})).value_or("{}") + "\n";
    }
    return;
  }
  // A request by name answers the object itself, without a list around it.
  if (!name.empty()) {
    if (items.AsList().empty()) {
      return NotFound(resp, fmt::format("{} \"{}\" not found", type->resource, name));
    }
    return JSON(resp, 200, items.AsList()[0]);
  }
  // The list kind is the type's kind with "List" added, as in "PodList". The list's
  // resourceVersion is a constant and does not follow generation_.
  JSON(resp, 200,
       Value::MakeMap({{"kind", type->kind + "List"},
                       {"apiVersion", GroupVersion(*type)},
                       {"metadata", Value::MakeMap({{"resourceVersion", "1"}})},
                       {"items", items}}));
}

// A minimal OpenAPI v3 document: the root lists a document per group
// version, and each of those names the patch of every kind with the
// fieldValidation parameter, so that kubectl leaves validation to the
// server (which checks only what Create checks) and needs no schemas.
void FakeAPIServer::OpenAPI(const std::vector<std::string>& parts, http::ServerResponse& resp) const {
  if (parts.size() < 2 || parts[1] != "v3") return NotFound(resp, "the server could not find the requested resource");
  std::string asked;
  // Puts the rest of the path back together: /openapi/v3/apis/apps/v1 gives "apis/apps/v1", the
  // same form as the keys built below.
  for (size_t i = 2; i < parts.size(); ++i) asked += (asked.empty() ? "" : "/") + parts[i];
  if (asked.empty()) {
    Value paths = Value::MakeMap();
    for (const ResourceType& t : types_) {
      std::string gv = t.group.empty() ? "api/" + t.version : "apis/" + GroupVersion(t);
      // Types that share a group version set the same key again, so each document is listed once.
      paths.MutableMap().Set(gv, Value::MakeMap({{"serverRelativeURL", "/openapi/v3/" + gv}}));
    }
    return JSON(resp, 200, Value::MakeMap({{"paths", paths}}));
  }
  Value paths = Value::MakeMap();
  for (const ResourceType& t : types_) {
    std::string gv = t.group.empty() ? "api/" + t.version : "apis/" + GroupVersion(t);
    if (gv != asked) continue;
    // For Deployment this is /apis/apps/v1/namespaces/{namespace}/deployments/{name}; for the
    // cluster-scoped Namespace it is /api/v1/namespaces/{name}. The braces are literal OpenAPI
    // parameters.
    std::string path = "/" + gv + (t.namespaced ? "/namespaces/{namespace}/" : "/") + t.resource + "/{name}";
    Value gvk = Value::MakeMap({{"group", t.group}, {"version", t.version}, {"kind", t.kind}});
    Value param = Value::MakeMap(
        {{"name", "fieldValidation"}, {"in", "query"}, {"schema", Value::MakeMap({{"type", "string"}})}});
    Value patch = Value::MakeMap({{"x-kubernetes-group-version-kind", gvk}, {"parameters", Value::MakeList({param})}});
    paths.MutableMap().Set(path, Value::MakeMap({{"patch", patch}}));
  }
  // No type has the requested group version, so there is no such document.
  if (paths.AsMap().empty()) return NotFound(resp, "the server could not find the requested resource");
  JSON(resp, 200,
       Value::MakeMap({{"openapi", "3.0.0"},
                       {"info", Value::MakeMap({{"title", "fake Kubernetes API server"}, {"version", "v1"}})},
                       {"paths", paths}}));
}

// Returns a copy made under the lock, so a test may keep it while requests go on changing the
// store. Pass an empty namespace for cluster-scoped objects. A default Value means that nothing
// matched.
Value FakeAPIServer::Find(std::string_view api_version, std::string_view kind, std::string_view namespace_,
                          std::string_view name) const {
  std::lock_guard lock(mu_);
  for (const Value& obj : objects_) {
    if (Str(obj, {"apiVersion"}) == api_version && Str(obj, {"kind"}) == kind &&
        Str(obj, {"metadata", "namespace"}) == namespace_ && Str(obj, {"metadata", "name"}) == name) {
      return obj;
    }
  }
  return Value();
}

namespace {

// Adds one line per error and nothing when errs is empty, so callers pass the validator's result
// without testing it first.
void Problems(std::vector<std::string>& out, const std::string& field, std::string_view value,
              const std::vector<std::string>& errs) {
  for (const std::string& e : errs) out.push_back(field + ": Invalid value: \"" + std::string(value) + "\": " + e);
}

// What the real server refuses of a Job's pod: no containers, a container
// without a valid name or an image, a restart policy other than Never or
// OnFailure, a volume named twice, a mount of a volume the pod lacks.
void JobProblems(const Value& job, std::vector<std::string>& out) {
  const Value* pod = At(job, {"spec", "template", "spec"});
  if (pod == nullptr || !pod->IsMap()) {
    out.push_back("spec.template.spec: Required value");
    // Every later check reads the pod spec, so its absence is the only problem reported.
    return;
  }
  std::string restart = Str(*pod, {"restartPolicy"});
  // An absent policy reads as empty and is refused as well, so a Job has to state one.
  if (restart != "Never" && restart != "OnFailure") {
    out.push_back("spec.template.spec.restartPolicy: Unsupported value: \"" + restart +
                  "\": supported values: \"OnFailure\", \"Never\"");
  }
  // Collected before the containers are looked at, because their mounts are checked against this
  // set.
  std::set<std::string> volumes;
  if (const Value* vs = pod->AsMap().Find("volumes"); vs && vs->IsList()) {
    for (size_t i = 0; i < vs->AsList().size(); ++i) {
      std::string n = Str(vs->AsList()[i], {"name"});
      if (!volumes.insert(n).second)
        out.push_back(fmt::format("spec.template.spec.volumes[{}].name: Duplicate value: \"{}\"", i, n));
    }
  }
  // One set serves both lists, so an init container and a container may not share a name either.
  std::set<std::string> names;
  for (std::string_view list : {"initContainers", "containers"}) {
    const Value* cs = pod->AsMap().Find(list);
    // Only "containers" must be present and not empty; a pod without initContainers is passed over
    // silently below.
    if (list == "containers" && (cs == nullptr || !cs->IsList() || cs->AsList().empty())) {
      out.push_back("spec.template.spec.containers: Required value");
      continue;
    }
    if (cs == nullptr || !cs->IsList()) continue;
    for (size_t i = 0; i < cs->AsList().size(); ++i) {
      const Value& c = cs->AsList()[i];
      std::string at = fmt::format("spec.template.spec.{}[{}]", list, i);
      std::string n = Str(c, {"name"});
      Problems(out, at + ".name", n, platform::kube::IsDNS1123Label(n));
      if (!names.insert(n).second) out.push_back(at + ".name: Duplicate value: \"" + n + "\"");
      if (Str(c, {"image"}).empty()) out.push_back(at + ".image: Required value");
      if (const Value* env = At(c, {"env"}); env && env->IsList()) {
        for (size_t j = 0; j < env->AsList().size(); ++j) {
          if (Str(env->AsList()[j], {"name"}).empty())
            out.push_back(fmt::format("{}.env[{}].name: Required value", at, j));
        }
      }
      if (const Value* mounts = At(c, {"volumeMounts"}); mounts && mounts->IsList()) {
        for (size_t j = 0; j < mounts->AsList().size(); ++j) {
          std::string m = Str(mounts->AsList()[j], {"name"});
          // Reported for each mount, with its position, such as
          // "spec.template.spec.containers[0].volumeMounts[1].name".
          if (!volumes.contains(m)) out.push_back(fmt::format("{}.volumeMounts[{}].name: Not found: \"{}\"", at, j, m));
        }
      }
    }
  }
}

}  // namespace

// Checks the shape of the object and its namespace first, each with an answer of its own, and then
// collects the field problems into a single 422. Only an object that passes all of this is
// compared with the store.
void FakeAPIServer::Create(const ResourceType& type, const std::string& ns, const http::ServerRequest& req,
                           http::ServerResponse& resp) {
  auto body = platform::kube::ParseDocument(req.body);
  if (!body || !body->IsMap()) return Failure(resp, 400, "BadRequest", "the object is no JSON object");
  Value obj = std::move(*body);
  // The path decides the type, and the body has to agree with it in both apiVersion and kind.
  if (Str(obj, {"apiVersion"}) != GroupVersion(type) || Str(obj, {"kind"}) != type.kind) {
    return Failure(resp, 400, "BadRequest",
                   fmt::format("the API version in the data ({}) does not match the expected API version ({})",
                               Str(obj, {"apiVersion"}), GroupVersion(type)));
  }
  // A reference into obj, so what is set through it below is seen by the later reads of obj. An
  // object without metadata fails the next check.
  Value& meta = obj.MutableMap()["metadata"];
  if (!meta.IsMap()) return Failure(resp, 400, "BadRequest", "metadata is no object");
  if (type.namespaced) {
    if (ns.empty()) return Failure(resp, 404, "NotFound", "a namespaced object is created in a namespace");
    // The body may leave the namespace out, and it is then filled in from the path. A different
    // one is refused, not silently replaced.
    std::string given = Str(obj, {"metadata", "namespace"});
    if (!given.empty() && given != ns) {
      return Failure(resp, 400, "BadRequest",
                     "the namespace of the provided object does not match the namespace sent on the request");
    }
    meta.MutableMap().Set("namespace", ns);
  } else {
    (void)meta.MutableMap().Erase("namespace");
  }
  auto query = platform::url::ParseQuery(req.raw_query).value_or(platform::url::Values());
  // A dry run passes through the same checks, the conflict with an existing object included, and
  // differs only in that nothing is stored.
  const bool dry_run = query.Get("dryRun") == "All";

  // Held to the end, so that no other request can add the same object between the search for
  // duplicates and the insertion. It also guards created_.
  std::lock_guard lock(mu_);
  std::string name = Str(obj, {"metadata", "name"});
  if (name.empty() && !Str(obj, {"metadata", "generateName"}).empty()) {
    // The counter rises before use and is padded to five digits: the first object with
    // generateName "job-" becomes "job-00001". Dry runs use up numbers too.
    name = Str(obj, {"metadata", "generateName"}) + fmt::format("{:05d}", ++created_);
    meta.MutableMap().Set("name", name);
  }
  std::vector<std::string> problems;
  // Validate has its own name check for these types. The general DNS rule would refuse RBAC names
  // with a colon and report a bad service account name twice.
  const bool own_name_rule = type.kind == "ServiceAccount" || type.group == "rbac.authorization.k8s.io";
  if (name.empty()) {
    problems.push_back("metadata.name: Required value: name or generateName is required");
  } else if (!own_name_rule) {
    Problems(problems, "metadata.name", name, platform::kube::IsDNS1123Subdomain(name));
  }
  if (const Value* labels = At(obj, {"metadata", "labels"}); labels && labels->IsMap()) {
    // Keys and values follow different rules, so both are checked, and a single label can add
    // several problems.
    for (const auto& [k, v] : labels->AsMap()) {
      std::string key(k.view()), val = v.IsString() ? std::string(v.AsString()) : "";
      Problems(problems, "metadata.labels", key, platform::kube::IsQualifiedName(key));
      Problems(problems, "metadata.labels", val, platform::kube::IsValidLabelValue(val));
    }
  }
  if (type.group == "batch" && type.kind == "Job") JobProblems(obj, problems);
  // An empty name has already been reported as required; Validate would add a second complaint
  // about it.
  if (!name.empty()) {
    for (std::string& p : Validate(type, obj)) problems.push_back(std::move(p));
  }
  if (!problems.empty()) {
    // The server's wording: one problem as it is, several in brackets.
    std::string joined;
    for (const std::string& p : problems) joined += (joined.empty() ? "" : ", ") + p;
    if (problems.size() > 1) joined = "[" + joined + "]";
    // Kinds outside the core group carry it as a suffix, "Job.batch" beside plain "Pod". The
    // conflict message below does the same with the plural resource name.
    std::string qualified = type.group.empty() ? type.kind : type.kind + "." + type.group;
    return Failure(resp, 422, "Invalid", fmt::format("{} \"{}\" is invalid: {}", qualified, name, joined));
  }
  // Runs after the name is settled, so a generated name is checked for a conflict as well.
  for (const Value& existing : objects_) {
    if (SameObject(existing, obj)) {
      std::string resource = type.group.empty() ? type.resource : type.resource + "." + type.group;
      return Failure(resp, 409, "AlreadyExists", fmt::format("{} \"{}\" already exists", resource, name));
    }
  }
  // Both fields are set by the server and replace whatever the client sent.
  meta.MutableMap().Set("resourceVersion", "1");
  // Counts from the present size of the store: with two objects in it, the next one gets "fake-3".
  meta.MutableMap().Set("uid", fmt::format("fake-{}", objects_.size() + 1));
  if (!dry_run) {
    // Stored as a copy, because the answer below still needs the object.
    objects_.push_back(obj);
    ++generation_;
    changed_.notify_all();
  }
  JSON(resp, 201, obj);
}

// Applies the patch to a separate value and replaces the stored object only after every check has
// passed, so a refused patch leaves the store as it was.
void FakeAPIServer::Patch(const ResourceType& type, const std::string& ns, const std::string& name,
                          const http::ServerRequest& req, http::ServerResponse& resp) {
  std::string content_type(req.header.Get("Content-Type"));
  // Cuts off parameters, so that "application/merge-patch+json; charset=utf-8" still matches the
  // exact comparisons below.
  if (size_t semi = content_type.find(';'); semi != std::string::npos) content_type.resize(semi);
  auto patch = platform::json::Parse(req.body);
  if (!patch) return Failure(resp, 400, "BadRequest", "invalid patch: " + patch.error().Message());

  std::lock_guard lock(mu_);
  Value* target = nullptr;
  for (Value& obj : objects_) {
    // The namespace is compared only for namespaced types; a cluster-scoped object is found by its
    // name alone.
    if (Str(obj, {"apiVersion"}) == GroupVersion(type) && Str(obj, {"kind"}) == type.kind &&
        (!type.namespaced || Str(obj, {"metadata", "namespace"}) == ns) && Str(obj, {"metadata", "name"}) == name) {
      // The pointer leads into objects_ and is valid only while mu_ is held, which is until the
      // method returns.
      target = &obj;
      break;
    }
  }
  if (target == nullptr) return NotFound(resp, fmt::format("{} \"{}\" not found", type.resource, name));

  // A starting value that each supported format replaces; for any other content type the method
  // returns before it is looked at.
  core::Result<Value> patched = core::Fail("unsupported");
  if (content_type == "application/strategic-merge-patch+json") {
    patched = platform::kube::StrategicMergePatch(*target, *patch);
  } else if (content_type == "application/merge-patch+json") {
    patched = platform::json::MergePatch(*target, *patch);
  } else if (content_type == "application/json-patch+json") {
    patched = platform::json::ApplyPatch(*target, *patch);
  } else {
    return Failure(resp, 415, "UnsupportedMediaType",
                   "the body of the request was in an unknown format: " + content_type);
  }
  // A patch that parsed but does not fit the object is the client's error, hence 422 and not 500.
  if (!patched) return Failure(resp, 422, "Invalid", patched.error().Message());
  // What identifies the object is not the patch's to change.
  for (std::string_view key : {"apiVersion", "kind"}) {
    if (Str(*patched, {key}) != Str(*target, {key}))
      return Failure(resp, 422, "Invalid", fmt::format("{} may not change", key));
  }
  // Changing either would turn this object into another one, possibly one already in the store,
  // without the conflict check in Create.
  if (Str(*patched, {"metadata", "name"}) != name ||
      Str(*patched, {"metadata", "namespace"}) != Str(*target, {"metadata", "namespace"})) {
    return Failure(resp, 422, "Invalid", "metadata.name and metadata.namespace may not change");
  }
  const Value* version = At(*target, {"metadata", "resourceVersion"});
  // A stored version "4" becomes "5". An object seeded through Add may have none and is counted as
  // version 1, so its first patch gives "2".
  long next = version != nullptr && version->IsString() ? std::atol(std::string(version->AsString()).c_str()) + 1 : 2;
  // The lookup cannot come back empty: the check above found the requested name, which Serve
  // guarantees is not empty, inside this very map.
  patched->MutableMap().Find("metadata")->MutableMap().Set("resourceVersion", std::to_string(next));
  // A server-side dry run answers what the patch would make and keeps the
  // object as it was.
  auto query = platform::url::ParseQuery(req.raw_query).value_or(platform::url::Values());
  // Returns before the store and generation_ are touched, so a dry run wakes no watch.
  if (query.Get("dryRun") == "All") return JSON(resp, 200, *patched);
  *target = std::move(*patched);
  ++generation_;
  changed_.notify_all();
  // The answer comes from the stored object, since patched has been moved from.
  JSON(resp, 200, *target);
}

// One cluster, one context and one user without credentials, all named "fake". The server address
// is written in as it is at the time of the call, and the namespace becomes the context's default.
std::string FakeAPIServer::Kubeconfig(const std::string& namespace_) const {
  return "apiVersion: v1\nkind: Config\nclusters:\n- name: fake\n  cluster:\n    server: " + URL() +
         "\ncontexts:\n- name: fake\n  context:\n    cluster: fake\n    user: fake\n    namespace: " + namespace_ +
         "\ncurrent-context: fake\nusers:\n- name: fake\n  user: {}\n";
}

// The directory must already exist, since opening a stream creates only the file. An earlier
// kubeconfig in it is overwritten, so give each server its own directory.
std::string FakeAPIServer::WriteKubeconfig(const std::string& dir, const std::string& namespace_) const {
  std::string path = dir + "/kubeconfig";
  // The temporary stream is flushed and closed at the end of this statement, before the caller
  // gets the path.
  std::ofstream(path) << Kubeconfig(namespace_);
  return path;
}

}  // namespace tests::fakes::kube
