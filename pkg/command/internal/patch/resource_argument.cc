/*
 * Validates the kind, API version and name of a patch target in turn, and builds kubectl's
 * argument only when all three pass. The first bad part ends the check with an error quoting its
 * value.
 */
#include "pkg/command/internal/patch/resource_argument.h"

#include "platform/core/format.h"
#include "platform/kube/validation.h"
#include "tessold/pkg/pipes/kubectl.h"

namespace veltrane::command::internal::patch {

namespace core = platform::core;

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return IsLower(c) || (c >= 'A' && c <= 'Z'); }

// Letters and digits alone leave no room for a leading dash, a comma, a slash or a space, so one
// kind can't turn into an option or a list of kinds.
bool IsKind(std::string_view s) {
  if (s.empty() || !IsLetter(s[0])) return false;
  for (char c : s) {
    if (!IsLetter(c) && !IsDigit(c)) return false;
  }
  return true;
}

// A DNS-1035 label: what API versions ("v1", "v2beta1") are.
bool IsVersion(std::string_view s) {
  if (s.empty() || s.size() > 63 || !IsLower(s[0]) || s.back() == '-') return false;
  for (char c : s) {
    if (!IsLower(c) && !IsDigit(c) && c != '-') return false;
  }
  return true;
}

core::Error Refuse(std::string_view part, std::string_view value) {
  return core::New(core::Sprintf("refusing to patch a target with the %s %q", std::string(part), std::string(value)));
}

}  // namespace

core::Result<std::string> CheckedResourceKindName(std::string_view api_version, std::string_view kind,
                                                  std::string_view name) {
  if (!IsKind(kind)) return core::Fail(Refuse("kind", kind));
  // Without a slash, as in "v1", the group stays empty and the whole text is the version.
  std::string_view group, version = api_version;
  // The split is at the first slash, so "a/b/v1" gives the version "b/v1", which IsVersion refuses
  // for its slash.
  if (size_t slash = api_version.find('/'); slash != std::string_view::npos) {
    group = api_version.substr(0, slash);
    version = api_version.substr(slash + 1);
    // The validator returns a list of problems, so an empty result means the group is well formed.
    if (!platform::kube::IsDNS1123Subdomain(group).empty()) return core::Fail(Refuse("API version", api_version));
  }
  if (!IsVersion(version)) return core::Fail(Refuse("API version", api_version));
  if (!platform::kube::IsDNS1123Subdomain(name).empty()) return core::Fail(Refuse("name", name));
  return tessold::pipes::ResourceKindName(api_version, kind, name);
}

}  // namespace veltrane::command::internal::patch
