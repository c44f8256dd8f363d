#include "veltrane-sdk/pkg/schedule/ticker.h"

#include <chrono>

#include "veltrane-sdk/pkg/schedule/canonical.h"

namespace veltrane_sdk::schedule {

namespace core = platform::core;

namespace {

core::Time TruncateToMinute(const core::Time& t) {
  return t.Add(-core::Duration(std::chrono::seconds(((t.Unix() % 60) + 60) % 60)) - core::Duration(t.Nanosecond()));
}

}  // namespace

core::Result<Ticker> Ticker::NewForWorkload(std::string_view cluster, std::string_view resource,
                                            std::string_view namespace_, std::string_view name,
                                            const core::Time& created, std::string_view schedule) {
  Ticker t;
  t.schedule_ = std::string(schedule);
  t.cluster_ = std::string(cluster);
  t.resource_ = std::string(resource);
  t.namespace_ = std::string(namespace_);
  t.name_ = std::string(name);
  if (!created.IsZero()) {
    t.creation_ = created;
    t.initial_ = TruncateToMinute(created) + std::chrono::minutes(10);
    t.learning_complete_ = created + std::chrono::hours(24);
  } else {
    t.creation_ = core::Now();
  }
  if (core::Result<std::string> canonical = t.CanonicalExpression(); !canonical) return core::Fail(canonical.error());
  return t;
}

uint64_t Ticker::HashWorkload64() const { return schedule::HashWorkload64(cluster_, resource_, namespace_, name_); }

core::Result<std::string> Ticker::CanonicalExpression() const {
  return schedule::CanonicalExpression(schedule_, HashWorkload64(), HashRules::kVersion3);
}

std::string Ticker::EffectiveSchedule() const { return CanonicalExpression().value_or(schedule_); }

}  // namespace veltrane_sdk::schedule
