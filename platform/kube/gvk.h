// API groups, versions and kinds, and the REST mapping of the built-in
// kinds (kind <-> plural resource, namespaced or cluster-wide).
//
//   ParseGroupVersion("apps/v1")             // {apps, v1}
//   ParseKindArg("Deployment.v1.apps")       // {apps, v1, Deployment}, {apps, Deployment}
//   FindMapping({"apps", "Deployment"})      // deployments, namespaced, apps/v1
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace platform::kube {

struct GroupVersion {
  std::string group;
  std::string version;
  // "apps/v1", or "v1" for the core group.
  std::string String() const;
  friend bool operator==(const GroupVersion&, const GroupVersion&) = default;
};

struct GroupKind {
  std::string group;
  std::string kind;
  // "Deployment.apps", or "Pod" for the core group.
  std::string String() const;
  friend bool operator==(const GroupKind&, const GroupKind&) = default;
};

struct GroupVersionKind {
  std::string group;
  std::string version;
  std::string kind;
  GroupVersion ToGroupVersion() const { return {group, version}; }
  GroupKind ToGroupKind() const { return {group, kind}; }
  // The apiVersion field: "apps/v1" or "v1".
  std::string ApiVersion() const { return ToGroupVersion().String(); }
  // "apps/v1, Kind=Deployment".
  std::string String() const;
  friend bool operator==(const GroupVersionKind&, const GroupVersionKind&) = default;
};

// "" and "/" are the empty group version; more than one "/" is an error.
core::Result<GroupVersion> ParseGroupVersion(std::string_view text);

// An apiVersion and kind; an apiVersion that does not parse leaves only the kind.
GroupVersionKind FromAPIVersionAndKind(std::string_view api_version, std::string_view kind);

// "Kind.version.group" gives a full kind (when there are at least two
// dots); the group kind is always "Kind" plus what follows the first dot.
std::pair<std::optional<GroupVersionKind>, GroupKind> ParseKindArg(std::string_view arg);
GroupKind ParseGroupKind(std::string_view text);

struct RestMapping {
  GroupVersionKind gvk;
  std::string resource;  // plural, lower case: "deployments"
  bool namespaced = true;
};

// The mapping of a built-in kind, in the group's preferred version. An empty group matches the kind in any
// group (core first), so "Deployment" alone finds apps/v1.
std::optional<RestMapping> FindMapping(const GroupKind& kind);
// Every built-in kind, core group first; kinds that have no resource of
// their own (Status, Scale, Eviction, TokenRequest) have an empty resource.
std::vector<RestMapping> BuiltInMappings();
// Whether the group, version and kind is one of the Kubernetes API's own.
bool IsBuiltInKind(const GroupVersionKind& gvk);

// By resource name: plural ("deployments"), singular ("deployment") or
// short name ("deploy"), optionally with ".group".
std::optional<RestMapping> FindMappingForResource(std::string_view resource);

}  // namespace platform::kube
