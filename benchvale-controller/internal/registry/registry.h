// The images and the chart that the experiment tooling refers to by
// default, each computed from a small template over options read from the
// environment, so that a registry mirror or a pinned tag can be set per run.
//
// Every command sees values for its own environment because the entry point
// runs UpdateLater as an initialiser before each command; until then the
// defaults hold their values for an environment with no variable set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/environment.h"
#include "platform/core/result.h"

namespace benchvale_controller::internal::registry {

// The registry host and the repository of trial-run images used when no
// variable overrides them.
inline constexpr std::string_view kDefaultHost = "registry.veltrane.example";
inline constexpr std::string_view kDefaultTrialImages = "registry.veltrane.example/benchvale/trials";

// The current defaults (copies, safe to keep).
std::string DefaultPrometheusChart();
std::string DefaultPrometheusChartVersion();
std::string DefaultLocustImage();
std::string DefaultK6Image();
std::string DefaultJMeterImage();
std::string TrustedImagePattern();

// Renders the six defaults from the options read out of env.
platform::core::Status Update(const platform::core::Environment& env);

// Update, where a failure ends the program, which with the fixed templates
// cannot happen.
void MustUpdate(const platform::core::Environment& env);

// MustUpdate, put off until a default is next read: most commands read
// none, and rendering them is a tenth of a short run's work.
void UpdateLater(const platform::core::Environment& env);

// Whether an image reference lies under the registry host; with the host
// set to the empty text, none does.
bool Trusted(std::string_view image);

// The non-empty parts joined by "/"; a single part is returned as it is.
std::string Join(const std::vector<std::string>& parts);

}  // namespace benchvale_controller::internal::registry
