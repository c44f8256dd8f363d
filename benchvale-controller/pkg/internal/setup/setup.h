// The setup Job of a trial: one batch/v1 Job per mode that runs the
// trial's setup tasks, chart installations through the chart tool and
// plain containers, before the trial ("create"), after it ("delete"), or
// rendering the charts only ("build"). Also the environment variables that
// hand a trial's assignments and its push gateway to containers, which the
// run Job shares. Pure: objects in, objects out.
//
//   auto job = NewJob(trial, "create");   // a batch/v1 Job as data
#pragma once

#include <string_view>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/result.h"
#include "platform/value/value.h"

namespace benchvale_controller::internal::setup {

// The setup Job of the trial for the mode, as a Job document (apiVersion,
// kind, metadata, spec and an empty status), or the first task's error.
platform::core::Result<platform::value::Value> NewJob(const api::v1beta2::Trial& trial, std::string_view mode);

// The variables of an environment list ({name, value} maps) are set by
// replacing the value, and dropping any value source, of the first entry
// with the same name, or by appending an entry.
void SetEnv(platform::value::List& env, std::string_view name, std::string_view value);

// One variable per assignment of the trial: the name upper-cased with "."
// and "/" turned into "_", the value the integer in decimal or the text.
void AppendAssignmentEnv(const api::v1beta2::Trial& trial, platform::value::List& env);

// PUSHGATEWAY_URL, the push gateway of the built-in Prometheus, when a
// setup task of the trial installs it; otherwise nothing.
void AppendPrometheusEnv(const api::v1beta2::Trial& trial, platform::value::List& env);

}  // namespace benchvale_controller::internal::setup
