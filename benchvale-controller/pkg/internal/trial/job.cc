/*
 * Builds the batch/v1 Job that runs a trial, as a generic value tree. NewJob copies metadata and
 * spec from the trial's job template, checks their shapes, then sets labels, namespace, name and
 * defaults. AddEnv next extends the containers' environment, a sleeping container is put in if the
 * template has none, and MergePatches applies the trial's own patches last. The order matters,
 * since later steps work on what earlier ones checked or filled in. Errors end the build, except a
 * token that cannot be obtained, which is only logged.
 */
#include "benchvale-controller/pkg/internal/trial/job.h"

#include "benchvale-controller/internal/registry/registry.h"
#include "benchvale-controller/pkg/internal/meta/meta.h"
#include "benchvale-controller/pkg/internal/meta/schema.h"
#include "benchvale-controller/pkg/internal/setup/setup.h"
#include "benchvale-controller/pkg/internal/trial/trial.h"
#include "platform/core/duration.h"
#include "platform/core/format.h"
#include "platform/json/reader.h"
#include "platform/kube/strategic_merge.h"
#include "platform/log/logger.h"

namespace benchvale_controller::internal::trial {

namespace core = platform::core;
namespace v1beta2 = api::v1beta2;
using platform::value::List;
using platform::value::Map;
using platform::value::Value;

namespace {

constexpr std::string_view kStrategicMergePatch = "application/strategic-merge-patch+json";
constexpr std::string_view kTokenVariable = "VELTRANE_TOKEN";

// Sleeps for the approximate runtime plus the start time offset. A missing or zero runtime counts
// as 120 seconds, so an offset of 30 seconds alone gives "sleep 150".
Value DefaultContainer(const v1beta2::Trial& trial) {
  core::Duration d = std::chrono::seconds(120);
  if (trial.spec.approximate_runtime && trial.spec.approximate_runtime->value.count() != 0) {
    d = trial.spec.approximate_runtime->value;
  }
  if (trial.spec.start_time_offset) d += trial.spec.start_time_offset->value;
  // The count is in nanoseconds; whole seconds and remainder are converted separately, and "%.0f"
  // then rounds the sum, so 90.4 seconds sleeps for 90.
  double seconds = static_cast<double>(d.count() / 1000000000) + static_cast<double>(d.count() % 1000000000) / 1e9;
  return Value::MakeMap(
      {{"name", "default-trial-run"},
       {"image", "busybox"},
       {"command", Value::MakeList({"/bin/sh"})},
       {"args", Value::MakeList({"-c", core::Sprintf("echo 'Sleeping for %s...' && sleep %.0f && echo 'Done.'",
                                                     core::FormatDuration(d), seconds)})}});
}

// VELTRANE_TOKEN as a reference to the token's Secret, in place of any
// entry of that name.
void SetTokenRef(List& env, const TokenSecretRef& ref) {
  Value from = Value::MakeMap({{"secretKeyRef", Value::MakeMap({{"name", ref.name}, {"key", ref.key}})}});
  // Only the first entry of that name is rewritten, in its place in the list. The return is needed
  // because the reference has been moved out by then.
  for (Value& e : env) {
    if (!e.IsMap() || meta::Text(e.AsMap(), "name") != kTokenVariable) continue;
    // Kubernetes refuses a variable that has both a value and a valueFrom, so the literal has to
    // go.
    e.MutableMap().Erase("value");
    e.MutableMap().Set("valueFrom", std::move(from));
    return;
  }
  env.push_back(Value::MakeMap({{"name", kTokenVariable}, {"valueFrom", std::move(from)}}));
}

// Adds the variables to each container of the list under key.
core::Status AddEnv(const core::Context& ctx, const v1beta2::Trial& trial, Map& pod_spec, std::string_view key,
                    bool push_gateway, const TokenSource* tokens) {
  // An absent or null list is left as it is and is no error; NewJob later fills in the default
  // container when "containers" is such a list.
  Value* list = pod_spec.Find(key);
  if (list == nullptr || list->IsNull()) return {};
  std::string path = "jobTemplate.spec.template.spec." + std::string(key);
  if (!list->IsList()) return core::New(path + " must be a list");
  for (Value& c : list->MutableList()) {
    if (!c.IsMap()) return core::New("each of " + path + " must be an object");
    Map& container = c.MutableMap();
    auto env = meta::ListField(container, "env", path + ".env");
    if (!env) return env.error();
    // The token comes after the other variables, so SetTokenRef also finds and replaces an entry
    // of its name that was added here.
    setup::AppendAssignmentEnv(trial, **env);
    if (push_gateway) setup::AppendPrometheusEnv(trial, **env);
    // Only containers whose image registry::Trusted accepts get the token reference. If no token
    // can be had, the container keeps the environment it has so far and the Job is still built.
    if (tokens != nullptr && registry::Trusted(meta::Text(container, "image"))) {
      if (auto ref = tokens->Token(ctx)) {
        SetTokenRef(**env, *ref);
      } else {
        platform::log::FromContext(ctx)
            .Error()
            .Err(ref.error())
            .Msg("Failed to obtain a valid token for the trial run job");
      }
    }
    // Keeps an empty "env" list out of the Job when nothing was added.
    if ((*env)->empty()) container.Erase("env");
  }
  return {};
}

// Merges the trial's strategic-merge patches of its own Job, in order.
core::Status MergePatches(const v1beta2::Trial& trial, Value& job) {
  // Each patch applies to the result of the one before. The index in error messages counts all
  // operations of the trial, including those skipped for their type or target.
  const auto& ops = trial.status.patch_operations;
  for (size_t i = 0; i < ops.size(); ++i) {
    const v1beta2::PatchOperation& op = ops[i];
    if (op.patch_type != kStrategicMergePatch || !IsTrialJobReference(trial, op.target_ref)) continue;
    auto fail = [&](const core::Error& err) {
      return core::Errorf("patch operation %d of the trial job (Job %q): %w", i, op.target_ref.name, err);
    };
    auto patch = platform::json::Parse(op.data.data);
    if (!patch) return fail(patch.error());
    // The Job schema tells the merge which lists are merged by key: a patch for one container
    // changes the container of that name instead of replacing the whole list.
    auto merged =
        platform::kube::StrategicMergePatch(job, *patch, platform::kube::PatchSchema::ForKind({"batch", "v1", "Job"}));
    if (!merged) return fail(merged.error());
    if (!merged->IsMap()) return fail(core::New("the patched Job is not an object"));
    // The merged Job must read back as a Job: a value of the wrong shape
    // ("spec: 5", "backoffLimit: x") would be printed and then refused.
    if (core::Status err = meta::CheckDecodes(*merged, "io.k8s.api.batch.v1.Job")) return fail(err);
    // Reached only after the checks, so a failing patch leaves the job as the previous patch made
    // it.
    job = std::move(*merged);
  }
  return {};
}

}  // namespace

// Returns a new Job and leaves the trial unchanged. With null tokens no container gets a token
// reference.
core::Result<Value> NewJob(const core::Context& ctx, const v1beta2::Trial& trial, const TokenSource* tokens) {
  Value job = Value::MakeMap({{"apiVersion", "batch/v1"}, {"kind", "Job"}});
  Map& top = job.MutableMap();
  const Value& tmpl = trial.spec.job_template;
  if (!tmpl.IsNull() && !tmpl.IsMap()) return core::Fail("jobTemplate must be an object");
  // Only these two parts are taken from the template. A missing or null one becomes an empty
  // object, so that later steps can look it up without a null check.
  for (std::string_view key : {"metadata", "spec"}) {
    const Value* part = tmpl.IsMap() ? tmpl.AsMap().Find(key) : nullptr;
    if (part != nullptr && !part->IsNull() && !part->IsMap()) {
      return core::Fail("jobTemplate." + std::string(key) + " must be an object");
    }
    top.Set(key, part != nullptr && part->IsMap() ? *part : Value::MakeMap());
  }
  top.Set("status", Value::MakeMap());

  auto spec = meta::MapField(top, "spec", "jobTemplate.spec");
  // If spec failed, its error is passed on as pod, so the single check below covers both lookups.
  auto pod = spec ? meta::MapField(**spec, "template", "jobTemplate.spec.template") : spec;
  if (!pod) return core::Fail(pod.error());
  // Later code dereferences the pod template's metadata and spec without a null check and relies
  // on this loop having run.
  for (std::string_view key : {"metadata", "spec"}) {
    if (auto part = meta::MapField(**pod, key, "jobTemplate.spec.template." + std::string(key)); !part) {
      return core::Fail(part.error());
    }
  }
  for (auto [metadata, path] : {std::pair{top.Find("metadata"), "jobTemplate.metadata"},
                                std::pair{(*pod)->Find("metadata"), "jobTemplate.spec.template.metadata"}}) {
    // Labels of another type are refused before AddLabel touches them; null labels are let
    // through.
    const Value* labels = metadata->AsMap().Find("labels");
    if (labels != nullptr && !labels->IsNull() && !labels->IsMap()) {
      return core::Fail(std::string(path) + ".labels must be an object");
    }
  }

  const std::string experiment = trial.ExperimentNamespacedName().second;
  // The same three labels go on the Job and on its pod template, so both the Job and its pods can
  // be selected by trial.
  for (Value* object : {&job, (*spec)->Find("template")}) {
    meta::AddLabel(*object, v1beta2::LabelExperiment(), experiment);
    meta::AddLabel(*object, v1beta2::LabelTrial(), trial.metadata.name);
    meta::AddLabel(*object, v1beta2::LabelTrialRole(), "trialRun");
  }

  Map& metadata = top.Find("metadata")->MutableMap();
  // The trial's namespace wins over the template's, and an empty one removes the template's entry.
  // A name in the template is kept, and the trial's name is used only when there is none.
  if (trial.metadata.namespace_.empty()) {
    metadata.Erase("namespace");
  } else {
    metadata.Set("namespace", Value::String(trial.metadata.namespace_));
  }
  if (meta::Text(metadata, "name").empty()) metadata.Set("name", Value::String(trial.metadata.name));

  spec = meta::MapField(top, "spec", "jobTemplate.spec");
  Map& pod_spec = (*spec)->Find("template")->MutableMap().Find("spec")->MutableMap();
  // Jobs accept only Never or OnFailure, while pods default to Always, so an unset policy has to
  // be filled in.
  if (meta::Text(pod_spec, "restartPolicy").empty()) pod_spec.Set("restartPolicy", "Never");
  // Kubernetes would otherwise retry failed pods up to its own default; with 0 the first failure
  // ends the run. A limit set in the template stays.
  if (const Value* limit = (*spec)->Find("backoffLimit"); limit == nullptr || limit->IsNull()) {
    (*spec)->Set("backoffLimit", 0);
  }

  // Init containers get the assignments but not the Prometheus variables, which go to the main
  // containers only.
  if (core::Status err = AddEnv(ctx, trial, pod_spec, "initContainers", false, tokens)) return core::Fail(err);
  if (core::Status err = AddEnv(ctx, trial, pod_spec, "containers", true, tokens)) return core::Fail(err);
  // AddEnv has already refused a value that is not a list, so AsList is valid here. The default
  // container is added after the environment step and therefore carries no variables.
  const Value* containers = pod_spec.Find("containers");
  if (containers == nullptr || containers->IsNull() || containers->AsList().empty()) {
    pod_spec.Set("containers", Value::MakeList({DefaultContainer(trial)}));
  }

  // Patches come last so that they see, and can override, the defaults, labels and variables set
  // above, including the default container.
  if (core::Status err = MergePatches(trial, job)) return core::Fail(err);
  return job;
}

}  // namespace benchvale_controller::internal::trial
