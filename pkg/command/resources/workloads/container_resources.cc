/*
 * Turns per-container settings, given as text, into a patch of a pod's container resources.
 * ContainerResourcesPatchOptions::NewPatch walks its lists and maps and calls the setters of
 * ContainerResourcesPatch, which check the text where it has rules and then change the pod inside
 * the patch. The setters reach the pod through ResourceRequests and ResourceLimits and work on
 * shared entries, so the order of calls decides which value stays. ToValue turns the finished pod
 * into plain data with removal markers made null, and MarshalJSON writes that data as text.
 */
#include "pkg/command/resources/workloads/container_resources.h"

#include <cfloat>
#include <cmath>

#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/core/strconv.h"
#include "platform/core/strings.h"
#include "platform/json/writer.h"

namespace veltrane::command::resources::workloads {
namespace {

using platform::core::Errorf;
using platform::core::Result;
using platform::core::Status;
using platform::value::Value;
using veltrane_sdk::model::Quantity;
using Requests = veltrane_sdk::model::ResourceRequests;
using Limits = veltrane_sdk::model::ResourceLimits;

std::string JoinBar(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += '|';
    out += n;
  }
  return out;
}

// Removes every setting written as "-1", at any depth; list elements are
// walked but never replaced themselves.
void NullRemovalMarkers(Value& v) {
  if (v.IsMap()) {
    for (auto& entry : v.MutableMap()) {
      // Only the string "-1" is a marker; a number -1 stays. The key is kept with a null value,
      // since merge patches delete a field by null and leave alone a field that is not named.
      if (entry.second.IsString() && entry.second.AsString() == "-1") {
        entry.second = Value::Null();
      } else {
        NullRemovalMarkers(entry.second);
      }
    }
  } else if (v.IsList()) {
    for (Value& item : v.MutableList()) NullRemovalMarkers(item);
  }
}

}  // namespace

// The order here is the order in which the error for an unknown policy lists the names. The list
// is built on the first call and lives until the program ends, so the reference stays valid.
const std::vector<std::string>& ContainerResourcesPolicies() {
  static const std::vector<std::string> policies = {"DoNotOptimize", "RequestsAndLimits", "RequestsRaiseLimitsIfNeeded",
                                                    "RequestsOnly"};
  return policies;
}

// The names must be in lower case, because OptimizationGoal lowers the typed goal before it looks
// here.
const std::vector<std::string>& ContainerResourcesGoals() {
  static const std::vector<std::string> goals = {"savings", "balanced", "reliability"};
  return goals;
}

// A lone "-" asks for removal and becomes -1, which NullRemovalMarkers later finds as "-1" and
// turns into null. Other negative input is refused, so a typed "-1" is an error and cannot pass
// for the marker. Zero is accepted.
Result<Quantity> ParseQuantity(std::string_view text) {
  if (text == "-") return Quantity::FromInt(-1, platform::kube::QuantityFormat::kDecimalSI);
  auto q = platform::kube::ParseQuantity(text);
  if (!q) return q;
  if (q->Sign() < 0) return platform::core::Fail("negative quantity");
  return q;
}

// A container given as "-" stands for the empty name. ResourceLimits maps it the same way, so that
// the requests and limits of one container land in the same entry.
void ContainerResourcesPatch::ResourceRequests(std::string_view container, std::string_view resource,
                                               const std::function<void(Requests&)>& change) {
  pod.EnsureContainerResourceValues(container == "-" ? "" : container).EnsureRequests(resource, change);
}

void ContainerResourcesPatch::ResourceLimits(std::string_view container, std::string_view resource,
                                             const std::function<void(Limits&)>& change) {
  pod.EnsureContainerResourceValues(container == "-" ? "" : container).EnsureLimits(resource, change);
}

// Policy names must match exactly, including case. A branch sets its own fields and clears none
// that an earlier call has set on the same entry.
Status ContainerResourcesPatch::OptimizationPolicy(std::string_view container, std::string_view resource,
                                                   std::string_view policy) {
  if (policy == "RequestsOnly") {
    // Only the limits entry is touched, so requests keep whatever else was set. The path "-" is
    // not the removal marker "-1" and stays in the patch as written.
    ResourceLimits(container, resource, [](Limits& l) {
      l.resource.patch_path = "-";
      l.preserve = true;
    });
  } else if (policy == "RequestsRaiseLimitsIfNeeded") {
    ResourceLimits(container, resource, [](Limits& l) {
      l.preserve_unset_only = true;
      l.preserve_as_min = true;
    });
  } else if (policy == "RequestsAndLimits") {
    // The ratio of 2 is a default: NewPatch applies explicit ratios last, so one given for the
    // same container and resource replaces it.
    ResourceLimits(container, resource, [](Limits& l) { l.limit_request_ratio = 2.0f; });
  } else if (policy == "DoNotOptimize") {
    // This is the one policy that marks both requests and limits as preserved.
    ResourceRequests(container, resource, [](Requests& r) {
      r.resource.patch_path = "-";
      r.preserve = true;
    });
    ResourceLimits(container, resource, [](Limits& l) {
      l.resource.patch_path = "-";
      l.preserve = true;
    });
  } else {
    // A mistyped policy would otherwise leave the container optimised as
    // before while the command reports success.
    return Errorf("invalid %s optimization policy: %q, must be one of: %s", resource, policy,
                  JoinBar(ContainerResourcesPolicies()));
  }
  return {};
}

Status ContainerResourcesPatch::OptimizationGoal(std::string_view container, std::string_view resource,
                                                 std::string_view goal) {
  // The goal is matched and stored in lower case, so "Savings" is accepted as savings, while the
  // error quotes the text as typed.
  std::string lower = platform::core::ToLowerAscii(goal);
  const auto& goals = ContainerResourcesGoals();
  if (std::find(goals.begin(), goals.end(), lower) == goals.end()) {
    return Errorf("invalid requests.%s goal: %q", resource, goal);
  }
  // The change captures a local by reference, here and in the setters below, so it must run before
  // the call returns and must not be stored.
  ResourceRequests(container, resource, [&](Requests& r) { r.goal = lower; });
  return {};
}

Status ContainerResourcesPatch::RequestsMin(std::string_view container, std::string_view resource,
                                            std::string_view text) {
  // The text is parsed before the patch is touched, so bad input adds no entry for the container.
  auto q = ParseQuantity(text);
  if (!q) return Errorf("invalid requests.%s miniumum: %q", resource, text);
  ResourceRequests(container, resource, [&](Requests& r) { r.resource.min = *q; });
  return {};
}

Status ContainerResourcesPatch::RequestsMax(std::string_view container, std::string_view resource,
                                            std::string_view text) {
  // A "-" passes as -1 and thus asks for the maximum to be removed.
  auto q = ParseQuantity(text);
  if (!q) return Errorf("invalid requests.%s maximum: %q", resource, text);
  ResourceRequests(container, resource, [&](Requests& r) { r.resource.max = *q; });
  return {};
}

Status ContainerResourcesPatch::LimitsMin(std::string_view container, std::string_view resource,
                                          std::string_view text) {
  auto q = ParseQuantity(text);
  if (!q) return Errorf("invalid limits.%s miniumum: %q", resource, text);
  ResourceLimits(container, resource, [&](Limits& l) { l.resource.min = *q; });
  return {};
}

Status ContainerResourcesPatch::LimitsMax(std::string_view container, std::string_view resource,
                                          std::string_view text) {
  auto q = ParseQuantity(text);
  if (!q) return Errorf("invalid limits.%s maximum: %q", resource, text);
  ResourceLimits(container, resource, [&](Limits& l) { l.resource.max = *q; });
  return {};
}

// There is no removal form here: "-" is not a number and is refused, while a ratio of 0 is
// accepted.
Status ContainerResourcesPatch::LimitRequestRatio(std::string_view container, std::string_view resource,
                                                  std::string_view text) {
  auto parsed = platform::core::ParseFloat(text);
  // NaN and infinities have no JSON form and a ratio past the 32-bit range
  // would become one, so all of them are refused with the negatives.
  if (!parsed || !std::isfinite(*parsed) || *parsed < 0 || std::fabs(*parsed) > FLT_MAX) {
    return Errorf("invalid limits.%s limit:request ratio: %q", resource, text);
  }
  // The range check above makes this narrowing well defined. A text such as 1e39 is finite as a
  // double but lies past FLT_MAX, about 3.4e38, and never gets here.
  float ratio = static_cast<float>(*parsed);
  ResourceLimits(container, resource, [&](Limits& l) { l.limit_request_ratio = ratio; });
  return {};
}

// The text is taken unchecked, so there is no error to return. A path of "-1" still counts as a
// removal marker and comes out of ToValue as null.
void ContainerResourcesPatch::RequestsPatchPath(std::string_view container, std::string_view resource,
                                                std::string_view text) {
  ResourceRequests(container, resource, [&](Requests& r) { r.resource.patch_path = text; });
}

void ContainerResourcesPatch::RequestsPatchFormat(std::string_view container, std::string_view resource,
                                                  std::string_view text) {
  ResourceRequests(container, resource, [&](Requests& r) { r.resource.patch_format = text; });
}

// In NewPatch this runs after the policies, so an explicit path replaces the "-" that RequestsOnly
// or DoNotOptimize has set.
void ContainerResourcesPatch::LimitsPatchPath(std::string_view container, std::string_view resource,
                                              std::string_view text) {
  ResourceLimits(container, resource, [&](Limits& l) { l.resource.patch_path = text; });
}

void ContainerResourcesPatch::LimitsPatchFormat(std::string_view container, std::string_view resource,
                                                std::string_view text) {
  ResourceLimits(container, resource, [&](Limits& l) { l.resource.patch_format = text; });
}

// The markers are replaced in the converted data and not in the pod, so the patch can still be
// changed and converted again.
Result<Value> ContainerResourcesPatch::ToValue() const {
  auto data = platform::json::ToData(platform::value::Ref(pod));
  if (!data) return data;
  NullRemovalMarkers(*data);
  return data;
}

// Going through ToValue gives the text the same nulls as the data.
Result<std::string> ContainerResourcesPatch::MarshalJSON() const {
  auto v = ToValue();
  if (!v) return platform::core::Fail(v.error());
  return platform::json::Write(*v);
}

// Any bad setting ends the build with its error, so the caller gets either a complete patch or
// none.
Result<ContainerResourcesPatch> ContainerResourcesPatchOptions::NewPatch() const {
  ContainerResourcesPatch patch;
  patch.pod.name = pod_name;

  // A container in one of these lists gets the policy for both cpu and memory, whereas the
  // optimization_policy map below sets it for one resource. A container named in several lists
  // receives the fields of each policy.
  const std::pair<const std::vector<std::string>*, std::string_view> lists[] = {
      {&requests_only, "RequestsOnly"},
      {&requests_raise_limits_if_needed, "RequestsRaiseLimitsIfNeeded"},
      {&requests_and_limits, "RequestsAndLimits"},
      {&do_not_optimize, "DoNotOptimize"},
  };
  for (const auto& [containers, policy] : lists) {
    for (const std::string& c : *containers) {
      for (std::string_view resource : {"cpu", "memory"}) {
        if (auto err = patch.OptimizationPolicy(c, resource, policy)) return platform::core::Fail(err);
      }
    }
  }

  using Update = Status (ContainerResourcesPatch::*)(std::string_view, std::string_view, std::string_view);
  using Set = void (ContainerResourcesPatch::*)(std::string_view, std::string_view, std::string_view);
  // Applies the settings of one resource in a fixed order, which also decides which error is
  // reported when several values are bad.
  auto apply = [&](std::string_view resource, const Resource& r) -> Status {
    // The tables pair a map of texts by container with the setter that takes them. Setters that
    // can fail and setters that cannot have different types, hence the separate tables and loops.
    const std::pair<const ByContainer*, Update> checked_first[] = {
        {&r.optimization_goal, &ContainerResourcesPatch::OptimizationGoal},
        {&r.optimization_policy, &ContainerResourcesPatch::OptimizationPolicy},
        {&r.requests_min, &ContainerResourcesPatch::RequestsMin},
        {&r.requests_max, &ContainerResourcesPatch::RequestsMax},
    };
    for (const auto& [values, update] : checked_first) {
      for (const auto& [c, text] : *values) {
        if (auto err = (patch.*update)(c, resource, text)) return err;
      }
    }
    // The first pair spells out its type so that the braces after it can be converted to it.
    for (const auto& [values, set] :
         {std::pair<const ByContainer*, Set>{&r.requests_patch_path, &ContainerResourcesPatch::RequestsPatchPath},
          {&r.requests_patch_format, &ContainerResourcesPatch::RequestsPatchFormat}}) {
      for (const auto& [c, text] : *values) (patch.*set)(c, resource, text);
    }
    for (const auto& [values, update] :
         {std::pair<const ByContainer*, Update>{&r.limits_min, &ContainerResourcesPatch::LimitsMin},
          {&r.limits_max, &ContainerResourcesPatch::LimitsMax}}) {
      for (const auto& [c, text] : *values) {
        if (auto err = (patch.*update)(c, resource, text)) return err;
      }
    }
    for (const auto& [values, set] :
         {std::pair<const ByContainer*, Set>{&r.limits_patch_path, &ContainerResourcesPatch::LimitsPatchPath},
          {&r.limits_patch_format, &ContainerResourcesPatch::LimitsPatchFormat}}) {
      for (const auto& [c, text] : *values) (patch.*set)(c, resource, text);
    }
    // Ratios come last so that they override the policies: a container listed under
    // RequestsAndLimits with an explicit ratio of 3 ends up with 3 and not 2.
    for (const auto& [c, text] : r.limit_request_ratio) {
      if (auto err = patch.LimitRequestRatio(c, resource, text)) return err;
    }
    return {};
  };
  // The cpu settings are applied first, so with a bad value in both resources the error names cpu.
  if (auto err = apply("cpu", cpu)) return platform::core::Fail(err);
  if (auto err = apply("memory", memory)) return platform::core::Fail(err);
  return patch;
}

}  // namespace veltrane::command::resources::workloads
