/*
 * Builds the shared command-line flags by binding each to a field of the command's records, so
 * that parsing writes straight into them. Overloads of AddResourceFlags for derived records cast
 * to the base, let that overload add its flags, and then add their own. Valid values and
 * completions are attached by flag name, so the flag has to be defined first. A refusal while
 * attaching a completion or marking flags required ends in ConstructorDefect, which does not
 * return.
 */
#include "pkg/command/internal/shared/flags.h"

#include "pkg/command/internal/shared/flag_values.h"
#include "pkg/command/internal/shared/output.h"
#include "platform/core/ascii.h"
#include "platform/core/defect.h"
#include "platform/core/format.h"
#include "platform/log/logger.h"

namespace veltrane::command::internal::shared {

namespace cli = platform::cli;
namespace core = platform::core;
namespace api = veltrane_sdk::api;

namespace {

// Puts the separator before every item but the first, so a single item stands alone and an empty
// list gives empty text.
std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// A command built wrongly cannot be used at all; stop before it runs.
[[noreturn]] void ConstructorDefect(cli::Command& cmd, std::string_view flag, const core::Error& err,
                                    std::string_view message) {
  // For a flag "mode" missing from the command "get", Lookup's text reads "Failed to look up flag:
  // command get, flag mode: flag does not exist".
  core::Defect(core::Sprintf("%s: command %s, flag %s: %s", message, cmd.CommandPath(), flag, err.Message()));
}

cli::Flag& Lookup(cli::Command& cmd, std::string_view flag) {
  cli::Flag* f = cmd.Flags().Lookup(flag);
  if (!f) ConstructorDefect(cmd, flag, core::New("flag does not exist"), "Failed to look up flag");
  return *f;
}

// Fills in the scanned type's states when the caller offers none, making
// options when there are none, so that embedded records see them.
ResourceFlagOptions* WithDefaultStates(ResourceFlagOptions* options, ResourceFlagOptions& local,
                                       std::initializer_list<const char*> states) {
  // The caller owns local because the returned pointer may refer to it; it has to live until the
  // nested AddResourceFlags call is done.
  if (!options) options = &local;
  // Only an empty list is filled, and it is filled in the caller's own object. The outermost
  // record therefore decides: once it has set its states, the overloads of its bases find a
  // non-empty list and leave it alone.
  if (options->valid_states.empty()) options->valid_states.assign(states.begin(), states.end());
  return options;
}

const std::initializer_list<const char*> kClusterAndWorkloadStates = {"Created", "Inactive", "all"};

void AddSelectorFlag(cli::Command& cmd, std::string* selector) {
  // Every value is checked as a label selector while the flags are parsed.
  cmd.Flags().Var(std::make_unique<LabelSelectorValue>(cli::NewStringValue(selector, *selector)), "selector", "l",
                  "selector (label `query`) to filter on");
}

void AddStateFlag(cli::Command& cmd, std::vector<std::string>* state, ResourceFlagOptions* options) {
  cmd.Flags().StringSliceVar(state, "state", "", *state, "state `value`s to filter on");
  // Comes after the flag is defined, since the registration looks it up by name. Without states
  // the flag still works but offers no completion and names no values.
  if (options && !options->valid_states.empty()) RegisterFlagValidValues(cmd, "state", options->valid_states);
}

void AddClusterFlag(cli::Command& cmd, std::string* cluster, ResourceFlagOptions* options) {
  // The environment variable becomes the flag's default.
  if (cluster->empty() && options) *cluster = options->cluster_default;
  // By now *cluster holds the command's own name or, failing that, the default from the options;
  // it is passed on as the flag's default, so help shows it as well.
  cmd.Flags().StringVar(cluster, "cluster", "", *cluster, "cluster `name` to filter on");
  if (options && options->cluster_completion) RegisterFlagCompletionFunc(cmd, "cluster", options->cluster_completion);
}

void AddTextFilter(cli::Command& cmd, std::string* target, std::string_view flag, std::string_view usage,
                   const cli::CompletionFunc* completion) {
  cmd.Flags().StringVar(target, flag, "", *target, usage);
  // Two cases register nothing: a null pointer, when the caller had no options, and a pointer to
  // an empty function, when the options leave that completion out.
  if (completion && *completion) RegisterFlagCompletionFunc(cmd, flag, *completion);
}

void AddWorkloadFilters(cli::Command& cmd, std::string* cluster, std::string* resource, std::string* namespace_,
                        std::string* name, ResourceFlagOptions* options) {
  // The four filters are added without shorthands, in the order cluster, resource, namespace,
  // name.
  AddClusterFlag(cmd, cluster, options);
  AddTextFilter(cmd, resource, "resource", "workload resource `type` to filter on",
                options ? &options->resource_completion : nullptr);
  AddTextFilter(cmd, namespace_, "namespace", "workload `namespace` to filter on",
                options ? &options->namespace_completion : nullptr);
  AddTextFilter(cmd, name, "name", "workload `name` to filter on", options ? &options->name_completion : nullptr);
}

}  // namespace

std::string ClusterDefault(const platform::core::Environment& env) {
  return std::string(env.Get("VELTRANE_CLUSTER_NAME"));
}

void AddPrinterFlags(cli::Command& cmd, ambrell::formatting::Printer& printer,
                     const std::vector<std::string>& formats) {
  // An empty list keeps the formats the printer already allows.
  if (!formats.empty()) printer.allowed_formats = formats;
  if (printer.output_format.empty() && !printer.allowed_formats.empty()) {
    // The first allowed format becomes the default unless the printer has one set. This happens
    // even when no --output flag follows: with {"yaml"} alone the printer is fixed to yaml.
    printer.output_format = printer.allowed_formats.front();
  }
  // With a single format there is nothing to choose, so --output is left out.
  if (printer.allowed_formats.size() > 1) {
    std::vector<std::string> named;
    for (const std::string& f : printer.allowed_formats) {
      // The empty format has no name to type and is kept out of the usage: {"", "name"} leaves one
      // entry and the text ends in a quoted "name", while {"", "json", "yaml"} ends in "one of:
      // json|yaml".
      if (!f.empty()) named.push_back(f);
    }
    std::string usage = "output `format`";
    if (named.size() >= 2)
      usage += "; one of: " + Join(named, "|");
    else if (named.size() == 1)
      usage += core::Sprintf("; %q", named.front());
    cmd.Flags().StringVar(&printer.output_format, "output", "o", printer.output_format, usage);
  }
  if (printer.AllowsTableFormat()) {
    cmd.Flags().BoolVar(&printer.no_header, "no-headers", "", printer.no_header, "don't print headers");
    // The annotation is read now, not when the command runs, so the constructor has to set it
    // before calling AddPrinterFlags.
    auto it = cmd.annotations.find("PrinterShowLabels");
    if (it != cmd.annotations.end() && it->second == "true") {
      cmd.Flags().BoolVar(&printer.show_labels, "show-labels", "", printer.show_labels,
                          "when printing, show all labels as the last column");
    }
  }
  if (printer.HasAllowedFormat("go-template")) {
    cmd.Flags().StringVar(&printer.template_text, "template", "", printer.template_text,
                          "template string to use for '-o `go-template`'");
  }
}

void AddOutputFlags(cli::Command& cmd, const platform::value::Value& row, std::string* field_selector,
                    std::string* sort_by) {
  if (!sort_by) return;
  std::vector<std::string> columns = TableRow::FieldNames(row);
  // A value without columns, such as plain text in place of a record, gets neither flag, as there
  // is nothing to sort or filter by.
  if (columns.empty()) return;
  cmd.Flags().StringVar(sort_by, "sort-by", "", *sort_by, "sort using `column` name");
  RegisterFlagValidValues(cmd, "sort-by", columns);
  if (field_selector) {
    cmd.Flags().StringVar(field_selector, "field-selector", "", *field_selector,
                          "field `selector` to perform client side filtering with, supports sort-by fields");
  }
}

void AddDryRunFlag(cli::Command& cmd, std::string* dry_run) {
  cmd.Flags().StringVar(dry_run, "dry-run", "", *dry_run, "dry run `mode` used to apply manifests");
  // Also extends the usage with "; one of: none|server|client". The values are offered and
  // described here, not enforced.
  RegisterFlagValidValues(cmd, "dry-run", {"none", "server", "client"});
}

void AddKubectlSettingsFlags(cli::Command& cmd, std::string* kube_config, std::string* context,
                             std::string* namespace_) {
  cmd.Flags().StringVar(kube_config, "kubeconfig", "", *kube_config,
                        "path to the kubeconfig `file` to use for CLI requests");
  cmd.Flags().StringVar(context, "context", "", *context, "the `name` of the kubeconfig context to use");
  // A command whose --namespace already filters workloads keeps it; its
  // kubectl runs then take the namespace from the kubeconfig.
  if (!cmd.Flags().Lookup("namespace")) {
    cmd.Flags().StringVar(namespace_, "namespace", "n", *namespace_,
                          "if present, the `name`space scope for this CLI request");
  }
}

void AddResourceFlags(cli::Command& cmd, api::IterationConfiguration& r, ResourceFlagOptions*) {
  // Zero counts as not set; a chunk size the command chose beforehand is kept and shown as the
  // default.
  if (r.chunk_size == 0) r.chunk_size = 1000;
  cmd.Flags().Int32Var(&r.chunk_size, "chunk-size", "", r.chunk_size,
                       "fetch large lists in chu`n`ks rather then all at once");
  cmd.Flags().Uint8Var(&r.concurrency, "concurrency", "", r.concurrency,
                       "fetch lists co`n`currently rather then all at once");
  (void)cmd.Flags().MarkHidden("concurrency");
  // Scans pass over items deleted while they run; AddResourceByNameFlags
  // turns this back off for commands that name their items.
  r.ignore_not_found = true;
}

void AddResourceFlags(cli::Command& cmd, api::LabelStateIteration& r, ResourceFlagOptions* options) {
  // The cast picks the base overload; without it the call would select this same function and
  // recurse. Options are not passed on because that overload uses none.
  AddResourceFlags(cmd, static_cast<api::IterationConfiguration&>(r), nullptr);
  AddSelectorFlag(cmd, &r.selector);
  AddStateFlag(cmd, &r.state, options);
}

void AddResourceFlags(cli::Command& cmd, api::ClusterIteration& r, ResourceFlagOptions* options) {
  ResourceFlagOptions local;
  // States are settled before the base overload runs, because that is where --state is defined and
  // its usage written.
  options = WithDefaultStates(options, local, kClusterAndWorkloadStates);
  AddResourceFlags(cmd, static_cast<api::LabelStateIteration&>(r), options);
}

void AddResourceFlags(cli::Command& cmd, api::WorkloadIteration& r, ResourceFlagOptions* options) {
  ResourceFlagOptions local;
  options = WithDefaultStates(options, local, kClusterAndWorkloadStates);
  AddResourceFlags(cmd, static_cast<api::LabelStateIteration&>(r), options);
  AddWorkloadFilters(cmd, &r.cluster_name, &r.resource, &r.namespace_, &r.name, options);
}

void AddResourceFlags(cli::Command& cmd, api::RecommendationSinceIteration& r, ResourceFlagOptions* options) {
  ResourceFlagOptions local;
  // These states have to be in place before the call below: the WorkloadIteration overload fills
  // in its own three only when it finds the list empty.
  options = WithDefaultStates(
      options, local,
      {"Requested", "Generated", "FailedToGenerate", "Ready", "Applied", "FailedToApply", "Inactive", "all"});
  AddResourceFlags(cmd, static_cast<api::WorkloadIteration&>(r), options);
}

void AddResourceFlags(cli::Command& cmd, api::WorkloadQuery& r, ResourceFlagOptions* options) {
  ResourceFlagOptions local;
  options = WithDefaultStates(options, local, kClusterAndWorkloadStates);
  // A query has no iteration base here, so it gets no chunk size, concurrency or tolerance of
  // missing items, just the selector, state and workload filters.
  AddSelectorFlag(cmd, &r.label_selector);
  AddStateFlag(cmd, &r.state, options);
  AddWorkloadFilters(cmd, &r.cluster_name, &r.workload_resource, &r.workload_namespace, &r.workload_name, options);
}

void AddResourceFlags(cli::Command& cmd, api::WorkloadName& r, ResourceFlagOptions* options) {
  // A name identifies one workload, so neither a selector nor states are offered.
  AddWorkloadFilters(cmd, &r.cluster_name, &r.workload_resource, &r.workload_namespace, &r.workload_name, options);
}

void AddResourceFlags(cli::Command& cmd, api::RecommendationName& r, ResourceFlagOptions* options) {
  // Adds the first four flags of the group; all five have to exist before they are marked as
  // required together.
  AddResourceFlags(cmd, static_cast<api::WorkloadName&>(r), options);
  cmd.Flags().StringVar(&r.recommendation_name, "recommendation", "", r.recommendation_name,
                        "workload recommendation `name` to filter on");
  // A recommendation is named by all five or not at all.
  if (core::Status err =
          cmd.MarkFlagsRequiredTogether({"cluster", "resource", "namespace", "name", "recommendation"})) {
    ConstructorDefect(cmd, "recommendation", err, "Failed to mark flags required together");
  }
}

void AddResourceFlags(cli::Command& cmd, api::ClusterName& r, ResourceFlagOptions* options) {
  AddClusterFlag(cmd, &r.name, options);
  MarkFlagRequired(cmd, "cluster");
}

void AddResourceByNameFlags(cli::Command& cmd, api::LabelStateIteration& r) {
  // Binding with the default false overwrites the true that AddResourceFlags stored, so this has
  // to run after it. In the other order the tolerance would be switched back on.
  cmd.Flags().BoolVar(&r.ignore_not_found, "ignore-not-found", "", false, "ignore not found errors");
}

void RegisterFlagValidValues(cli::Command& cmd, std::string_view flag, const std::vector<std::string>& values) {
  // The values are captured by copy because the function runs during completion, when the caller's
  // vector may be gone. They keep their descriptions here; only the usage text drops them.
  RegisterFlagCompletionFunc(cmd, flag, [values](cli::Command&, const std::vector<std::string>&, std::string_view) {
    return cli::Completions{values, cli::ShellCompDirective::kDefault};
  });
  cli::Flag& f = Lookup(cmd, flag);
  std::vector<std::string> shown;
  shown.reserve(values.size());
  // Cuts at the first tab: "fast\tas fast as it goes" shows as "fast". Without a tab, find gives
  // npos and substr keeps the whole text.
  for (const std::string& v : values) shown.push_back(v.substr(0, v.find('\t')));
  // A flag that takes a list may combine values, hence "any of" for it and "one of" for the rest.
  f.usage += f.value->Type() == "stringSlice" ? "; any of: " : "; one of: ";
  f.usage += Join(shown, "|");
}

void RegisterFlagCompletionFunc(cli::Command& cmd, std::string_view flag, cli::CompletionFunc fn) {
  // A flag takes one completion function; registering a second for the same flag is refused and
  // stops the program.
  if (core::Status err = cmd.RegisterFlagCompletionFunc(flag, std::move(fn))) {
    ConstructorDefect(cmd, flag, err, "Failed to register completion function");
  }
}

void MarkFlagRequired(cli::Command& cmd, std::string_view flag) {
  if (core::Status err = cmd.MarkFlagRequired(flag)) ConstructorDefect(cmd, flag, err, "Failed to mark flag required");
  // The suffix is appended to whatever the usage holds now, so it follows any list of valid values
  // registered earlier.
  Lookup(cmd, flag).usage += " (required)";
}

}  // namespace veltrane::command::internal::shared
