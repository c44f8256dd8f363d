// The flags the resource commands share: printer flags, client-side sort
// and filter, kubectl settings, the filters of a list query or scan, and
// ignoring missing items. Each builder runs once in a command constructor
// and binds its flags to fields that the command reads when it runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/formatting/printer.h"
#include "platform/cli/command.h"
#include "platform/core/environment.h"
#include "platform/value/value.h"
#include "veltrane-sdk/pkg/api/iterations.h"
#include "veltrane-sdk/pkg/api/parameters.h"
#include "veltrane-sdk/pkg/api/scan.h"

namespace veltrane::command::internal::shared {

// What AddResourceFlags offers for completion; empty members offer
// nothing. Empty valid_states are filled with the scanned type's states.
struct ResourceFlagOptions {
  std::vector<std::string> valid_states;
  // The --cluster default when the command sets none: VELTRANE_CLUSTER_NAME
  // of the invocation's environment (ClusterDefault).
  std::string cluster_default;
  platform::cli::CompletionFunc cluster_completion;
  platform::cli::CompletionFunc resource_completion;
  platform::cli::CompletionFunc namespace_completion;
  platform::cli::CompletionFunc name_completion;
};

// The --cluster default env gives: its VELTRANE_CLUSTER_NAME.
std::string ClusterDefault(const platform::core::Environment& env);

// --output, --no-headers, --show-labels and --template, as the printer's
// formats allow; a non-empty formats list replaces its allowed formats.
void AddPrinterFlags(platform::cli::Command& cmd, ambrell::formatting::Printer& printer,
                     const std::vector<std::string>& formats = {});

// --sort-by (offering the columns of row, a record of the command's row
// type) and --field-selector; nothing without a sort-by target.
void AddOutputFlags(platform::cli::Command& cmd, const platform::value::Value& row, std::string* field_selector,
                    std::string* sort_by);

// --dry-run, and for kubectl settings (a record with kube_config, context
// and namespace_ texts) --kubeconfig, --context and --namespace/-n.
void AddDryRunFlag(platform::cli::Command& cmd, std::string* dry_run);
void AddKubectlSettingsFlags(platform::cli::Command& cmd, std::string* kube_config, std::string* context,
                             std::string* namespace_);
template <class Kubectl>
void AddKubectlFlags(platform::cli::Command& cmd, Kubectl* kubectl, std::string* dry_run) {
  if (dry_run) AddDryRunFlag(cmd, dry_run);
  if (kubectl) AddKubectlSettingsFlags(cmd, &kubectl->kube_config, &kubectl->context, &kubectl->namespace_);
}

// The filter and scan flags of a record, embedded records first.
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::IterationConfiguration& r,
                      ResourceFlagOptions* options = nullptr);
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::LabelStateIteration& r,
                      ResourceFlagOptions* options = nullptr);
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::ClusterIteration& r,
                      ResourceFlagOptions* options = nullptr);
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::WorkloadIteration& r,
                      ResourceFlagOptions* options = nullptr);
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::RecommendationSinceIteration& r,
                      ResourceFlagOptions* options = nullptr);
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::WorkloadQuery& r,
                      ResourceFlagOptions* options = nullptr);
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::WorkloadName& r,
                      ResourceFlagOptions* options = nullptr);
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::RecommendationName& r,
                      ResourceFlagOptions* options = nullptr);
void AddResourceFlags(platform::cli::Command& cmd, veltrane_sdk::api::ClusterName& r,
                      ResourceFlagOptions* options = nullptr);

// --ignore-not-found; it also undoes the tolerance AddResourceFlags turns
// on, so a command that fetches by name fails on a missing item by default.
void AddResourceByNameFlags(platform::cli::Command& cmd, veltrane_sdk::api::LabelStateIteration& r);

// Fixed completion values ("value" or "value\tdescription"), named in the
// flag's usage.
void RegisterFlagValidValues(platform::cli::Command& cmd, std::string_view flag,
                             const std::vector<std::string>& values);
// A refusal by the framework is a defect of the command's constructor: it
// is logged and the program stops.
void RegisterFlagCompletionFunc(platform::cli::Command& cmd, std::string_view flag, platform::cli::CompletionFunc fn);
void MarkFlagRequired(platform::cli::Command& cmd, std::string_view flag);

}  // namespace veltrane::command::internal::shared
