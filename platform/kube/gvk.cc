/*
 * Parses and prints API groups, versions and kinds, and looks up the built-in kinds in a constant
 * table. The parsers only cut strings and do not check that a kind exists; the lookups scan
 * kEntries from the top and copy the first match into a RestMapping. The order of the table
 * therefore decides which version or group an incomplete request gets.
 */
#include "platform/kube/gvk.h"

#include <algorithm>
#include <span>

namespace platform::kube {

std::string GroupVersion::String() const { return group.empty() ? version : group + "/" + version; }

std::string GroupKind::String() const { return group.empty() ? kind : kind + "." + group; }

std::string GroupVersionKind::String() const { return group + "/" + version + ", Kind=" + kind; }

core::Result<GroupVersion> ParseGroupVersion(std::string_view text) {
  if (text.empty() || text == "/") return GroupVersion{};
  size_t n = std::count(text.begin(), text.end(), '/');
  if (n == 0) return GroupVersion{"", std::string(text)};
  // Either side of the slash may be empty: "apps/" gives group "apps" with no version.
  if (n == 1) {
    size_t i = text.find('/');
    return GroupVersion{std::string(text.substr(0, i)), std::string(text.substr(i + 1))};
  }
  return core::Fail("unexpected GroupVersion string: " + std::string(text));
}

GroupVersionKind FromAPIVersionAndKind(std::string_view api_version, std::string_view kind) {
  auto gv = ParseGroupVersion(api_version);
  if (!gv) return GroupVersionKind{"", "", std::string(kind)};
  return GroupVersionKind{gv->group, gv->version, std::string(kind)};
}

GroupKind ParseGroupKind(std::string_view text) {
  // Cutting at the first dot lets groups contain dots: "Ingress.networking.k8s.io" is Ingress in
  // networking.k8s.io.
  size_t i = text.find('.');
  if (i == std::string_view::npos) return GroupKind{"", std::string(text)};
  return GroupKind{std::string(text.substr(i + 1)), std::string(text.substr(0, i))};
}

std::pair<std::optional<GroupVersionKind>, GroupKind> ParseKindArg(std::string_view arg) {
  std::optional<GroupVersionKind> gvk;
  // For "Deployment.v1.apps" the dots are at 10 and 13, so the version is the two characters from
  // 11, "v1", and the group is "apps". The group kind of the same text is Deployment in "v1.apps".
  // Two dots do not prove that a version was meant: "Ingress.networking.k8s.io" also yields a full
  // kind, with version "networking", so both readings are returned.
  if (std::count(arg.begin(), arg.end(), '.') >= 2) {
    size_t a = arg.find('.');
    size_t b = arg.find('.', a + 1);
    gvk = GroupVersionKind{std::string(arg.substr(b + 1)), std::string(arg.substr(a + 1, b - a - 1)),
                           std::string(arg.substr(0, a))};
  }
  return {gvk, ParseGroupKind(arg)};
}

namespace {

// The views point at constant text; ToMapping copies them into strings that the caller owns.
struct Entry {
  std::string_view group, version, kind, resource, singular, shortname;
  bool namespaced;
};

// Every kind of the Kubernetes 1.31 API, as data; the core group comes
// first and each group's preferred version before its others, so that a
// kind looked up without a group or version resolves as discovery would.
constexpr Entry kEntries[] = {
#include "platform/kube/data/builtin_kinds.inc"
};

RestMapping ToMapping(const Entry& e) {
  return RestMapping{GroupVersionKind{std::string(e.group), std::string(e.version), std::string(e.kind)},
                     std::string(e.resource), e.namespaced};
}

}  // namespace

std::optional<RestMapping> FindMapping(const GroupKind& kind) {
  for (const Entry& e : kEntries) {
    // Kinds without a resource have no REST mapping to give, although IsBuiltInKind still
    // recognizes them.
    if (e.resource.empty()) continue;
    if (e.kind == kind.kind && (kind.group.empty() || e.group == kind.group)) return ToMapping(e);
  }
  return std::nullopt;
}

bool IsBuiltInKind(const GroupVersionKind& gvk) {
  for (const Entry& e : kEntries) {
    // Here an empty group means the core group alone, not any group as in FindMapping.
    if (e.kind == gvk.kind && e.group == gvk.group && e.version == gvk.version) return true;
  }
  return false;
}

std::vector<RestMapping> BuiltInMappings() {
  std::vector<RestMapping> out;
  for (const Entry& e : kEntries) out.push_back(ToMapping(e));
  return out;
}

std::optional<RestMapping> FindMappingForResource(std::string_view resource) {
  std::string_view name = resource, group;
  // Kept apart from group because an empty group can be deliberate: "pods." asks for the core
  // group only, while "pods" accepts any group.
  bool grouped = false;
  if (size_t dot = resource.find('.'); dot != std::string_view::npos) {
    name = resource.substr(0, dot);
    group = resource.substr(dot + 1);
    grouped = true;
  }
  for (const Entry& e : kEntries) {
    if (e.resource.empty() || (grouped && e.group != group)) continue;
    // Without the emptiness check, an empty name would match the first kind that has no short
    // name.
    if (e.resource == name || e.singular == name || (!e.shortname.empty() && e.shortname == name)) return ToMapping(e);
  }
  return std::nullopt;
}

}  // namespace platform::kube
