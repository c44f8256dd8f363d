/*
 * Builds the Kubernetes Job that runs a trial's setup tasks, and the environment entries that
 * containers take from a trial. NewJob merges the labels, turns each task that is not skipped into
 * one container through ChartContainer or PlainContainer, and then drops the volumes that none of
 * those containers mounts. Both helpers fill a container passed by reference and report a status;
 * the first error ends the build, so no partial Job comes out. Variables that must replace an
 * existing entry go through SetEnv, which matches by name, so the order in which PlainContainer
 * adds its variables decides which value stays.
 */
#include "benchvale-controller/pkg/internal/setup/setup.h"

#include <algorithm>
#include <set>

#include "benchvale-controller/internal/registry/registry.h"
#include "benchvale-controller/pkg/internal/meta/meta.h"
#include "benchvale-controller/pkg/internal/template/engine.h"
#include "platform/core/ascii.h"
#include "platform/core/format.h"

namespace benchvale_controller::internal::setup {

namespace core = platform::core;
namespace v1beta2 = api::v1beta2;
using platform::value::List;
using platform::value::Map;
using platform::value::Value;

namespace {

constexpr std::string_view kDefaultChartImage = "alpine/helm:3.10.2";
constexpr std::string_view kCacheVolume = "helm-repository-cache";

Value Texts(const std::vector<std::string>& items) {
  List out;
  out.reserve(items.size());
  for (const std::string& s : items) out.emplace_back(s);
  return Value::MakeList(std::move(out));
}

// The experiment name of a trial, as its Jobs' labels carry it.
std::string ExperimentName(const v1beta2::Trial& trial) { return trial.ExperimentNamespacedName().second; }

// A task's list-valued field (env, volumeMounts) as a list; another kind
// is an error naming the task.
core::Result<List> TaskList(const Value& v, const v1beta2::SetupTask& task, std::string_view field) {
  // An absent field reads as an empty list, so callers can append to the result without a null
  // check. What they get is their own list; the task stays as it was.
  if (v.IsNull()) return List();
  if (!v.IsList()) return core::Fail(core::Sprintf("setup task %q: %s must be a list", task.name, field));
  for (const Value& item : v.AsList()) {
    if (!item.IsMap())
      return core::Fail(core::Sprintf("setup task %q: each of %s must be an object", task.name, field));
  }
  return v.AsList();
}

Value Mount(std::string_view name, std::string_view path, bool read_only) {
  Value m = Value::MakeMap({{"name", name}, {"mountPath", path}});
  if (read_only) m.MutableMap().Set("readOnly", true);
  return m;
}

// A parameter reference wins over the inline value and yields the assignment's text as it stands,
// without template rendering. Only an inline value goes through the template engine, so "v{{
// .Values.replicas }}" with replicas 3 becomes "v3".
core::Result<std::string> HelmValueText(const v1beta2::Trial& trial, const v1beta2::HelmValue& hv) {
  if (hv.value_from) {
    if (!hv.value_from->parameter_ref) return core::Fail(core::Sprintf("unknown source for Helm value %q", hv.name));
    auto [value, ok] = trial.GetAssignment(hv.value_from->parameter_ref->name);
    if (!ok) {
      return core::Fail(core::Sprintf("invalid parameter reference %q for Helm value %q",
                                      hv.value_from->parameter_ref->name, hv.name));
    }
    return value.String();
  }
  return tmpl::RenderHelmValue(hv, trial);
}

// A chart task's container and the volumes it adds to the pod.
core::Status ChartContainer(const v1beta2::Trial& trial, std::string_view mode, const v1beta2::SetupTask& task,
                            Value& container, List& volumes) {
  // The release name depends on the trial and the task but not on the mode. The "delete" Job
  // therefore names the same release that the "create" Job installed, for example t1-prom.
  std::string release = trial.metadata.name + "-" + task.name;
  std::string version = task.helm_chart_version;
  // A version is filled in only for the built-in chart. Another chart without a version gets no
  // --version flag, which leaves the choice to Helm.
  if (version.empty() && task.helm_chart == registry::DefaultPrometheusChart()) {
    version = registry::DefaultPrometheusChartVersion();
  }
  std::vector<std::string> args;
  if (mode == "create" || mode == "build") {
    args = {
        mode == "create" ? "install" : "template", release, task.helm_chart, "--no-hooks", "--skip-crds", "--atomic"};
    if (!task.helm_repository.empty()) args.insert(args.end(), {"--repo", task.helm_repository});
    if (!version.empty()) {
      args.insert(args.end(), {"--version", version});
      // A hyphen is taken as the sign of a prerelease, as in 1.2.0-rc.1, and adds --devel; 0.3.3
      // does not.
      if (version.find('-') != std::string::npos) args.push_back("--devel");
    }
  } else if (mode == "delete") {
    args = {"uninstall", release, "--no-hooks", "--wait"};
  } else {
    return core::New(core::Sprintf("unknown mode %q", mode));
  }
  if (!trial.metadata.namespace_.empty()) args.insert(args.end(), {"--namespace", trial.metadata.namespace_});
  for (const v1beta2::HelmValue& hv : task.helm_values) {
    auto text = HelmValueText(trial, hv);
    if (!text) return text.error();
    // Helm guesses types with --set, so 7 arrives as a number; --set-string keeps it as text.
    args.push_back(hv.force_string ? "--set-string" : "--set");
    args.push_back(hv.name + "=" + *text);
  }
  auto mounts = TaskList(task.volume_mounts, task, "volumeMounts");
  if (!mounts) return mounts.error();
  mounts->push_back(Mount(kCacheVolume, "/.cache", false));
  // The emptyDir gives the container's unprivileged user a directory it can write to. Each chart
  // task adds this same entry, and NewJob later keeps one, so the chart containers of a pod share
  // the cache.
  volumes.push_back(Value::MakeMap({{"name", kCacheVolume}, {"emptyDir", Value::MakeMap()}}));
  for (const v1beta2::HelmValuesFromSource& from : task.helm_values_from) {
    if (!from.config_map) return core::New("unknown source for Helm values");
    const std::string& cm = from.config_map->name;
    // The ConfigMap is mounted as a directory under its own name, so it must have a key called
    // values.yaml for this path to exist.
    args.insert(args.end(), {"--values", "/apps/" + cm + "/values.yaml"});
    mounts->push_back(Mount(cm, "/apps/" + cm, true));
    volumes.push_back(Value::MakeMap({{"name", cm}, {"configMap", Value::MakeMap({{"name", cm}})}}));
  }
  args.push_back("--debug");
  // The task's own arguments come last, so a single-valued flag repeated here takes effect over
  // the one set above.
  args.insert(args.end(), task.args.begin(), task.args.end());

  // The numeric user matters: the pod demands runAsNonRoot, and the kubelet can check that only
  // against a numeric id.
  container = Value::MakeMap({
      {"name", core::Sprintf("%s-%s-%s", trial.metadata.name, mode, task.name)},
      {"image", task.image.empty() ? std::string(kDefaultChartImage) : task.image},
      {"args", Texts(args)},
      {"securityContext",
       Value::MakeMap({{"allowPrivilegeEscalation", false}, {"runAsUser", 65534}, {"runAsGroup", 65534}})},
      {"volumeMounts", Value::MakeList(std::move(*mounts))},
  });
  return {};
}

// Builds the container of a task that brings its own image. The environment is layered: the task's
// entries, then the four fixed variables, then the assignments, then the failure reason. The last
// two layers replace the first entry of the same name.
core::Status PlainContainer(const v1beta2::Trial& trial, std::string_view mode, const v1beta2::SetupTask& task,
                            Value& container) {
  auto env = TaskList(task.env, task, "env");
  if (!env) return env.error();
  auto mounts = TaskList(task.volume_mounts, task, "volumeMounts");
  if (!mounts) return mounts.error();
  // These are appended without looking for an existing name. Since the assignments follow through
  // SetEnv, an assignment named "mode" overwrites MODE when the task's env has no MODE of its own.
  for (auto [name, value] : {std::pair<std::string_view, std::string_view>{"NAMESPACE", trial.metadata.namespace_},
                             {"NAME", task.name},
                             {"TRIAL", trial.metadata.name},
                             {"MODE", mode}}) {
    env->push_back(Value::MakeMap({{"name", name}, {"value", value}}));
  }
  AppendAssignmentEnv(trial, *env);
  // FAILURE_REASON is set only when a failed condition has status "True". An empty reason becomes
  // "Failed", so the variable is never blank when present.
  for (const v1beta2::Condition& c : trial.status.conditions) {
    if (c.type == v1beta2::TrialFailed() && c.status == "True") {
      SetEnv(*env, "FAILURE_REASON", c.reason.empty() ? std::string_view("Failed") : std::string_view(c.reason));
    }
  }
  container = Value::MakeMap({
      {"name", core::Sprintf("%s-%s-%s", trial.metadata.name, mode, task.name)},
      {"image", task.image},
  });
  Map& m = container.MutableMap();
  if (!task.command.empty()) m.Set("command", Texts(task.command));
  if (!task.args.empty()) m.Set("args", Texts(task.args));
  m.Set("env", Value::MakeList(std::move(*env)));
  m.Set("securityContext", Value::MakeMap({{"allowPrivilegeEscalation", false}}));
  if (!mounts->empty()) m.Set("volumeMounts", Value::MakeList(std::move(*mounts)));
  return {};
}

Map Labels(const std::map<std::string, std::string>& base) {
  Map out;
  for (const auto& [k, v] : base) out.Set(k, Value::String(v));
  return out;
}

}  // namespace

void SetEnv(List& env, std::string_view name, std::string_view value) {
  for (Value& e : env) {
    if (!e.IsMap() || meta::Text(e.AsMap(), "name") != name) continue;
    Map& m = e.MutableMap();
    m.Set("value", Value::String(value));
    // Kubernetes rejects an entry that has both a non-empty value and a valueFrom, so the old
    // source has to go.
    m.Erase("valueFrom");
    return;
  }
  env.push_back(Value::MakeMap({{"name", name}, {"value", value}}));
}

void AppendAssignmentEnv(const v1beta2::Trial& trial, List& env) {
  for (const v1beta2::Assignment& a : trial.spec.assignments) {
    std::string name = core::ToUpperAscii(a.name);
    // Different names can meet after this mapping: "a.b" and "a/b" both become A_B, and SetEnv
    // then leaves the value of the later assignment. Other characters stay, so "cache-size"
    // becomes CACHE-SIZE.
    std::replace(name.begin(), name.end(), '.', '_');
    std::replace(name.begin(), name.end(), '/', '_');
    SetEnv(env, name, a.value.String());
  }
}

void AppendPrometheusEnv(const v1beta2::Trial& trial, List& env) {
  const std::string chart = registry::DefaultPrometheusChart();
  // Three forms count as an installation: the relative chart path, the default chart of the
  // registry, and a plain task whose arguments are exactly "prometheus" and "$(MODE)". A third
  // argument breaks the match.
  bool installs = std::any_of(trial.spec.setup_tasks.begin(), trial.spec.setup_tasks.end(), [&](const auto& t) {
    return t.helm_chart == "../prometheus" ||
           (t.args.size() == 2 && t.args[0] == "prometheus" && t.args[1] == "$(MODE)") || t.helm_chart == chart;
  });
  if (!installs) return;
  SetEnv(env, "PUSHGATEWAY_URL",
         "http://tunora-" + trial.metadata.namespace_ + "-prometheus:9091/metrics/job/trialRun/instance/" +
             trial.metadata.name);
}

core::Result<Value> NewJob(const v1beta2::Trial& trial, std::string_view mode) {
  std::map<std::string, std::string> task_labels;
  // Labels are collected from skipped tasks as well, and a later task wins over an earlier one
  // with the same key.
  for (const v1beta2::SetupTask& task : trial.spec.setup_tasks) {
    for (const auto& [k, v] : task.labels) task_labels[k] = v;
  }
  Map job_labels = Labels(task_labels), pod_labels = Labels(task_labels);
  // The controller's own labels are set after the tasks' labels, so a task cannot replace them.
  for (Map* labels : {&job_labels, &pod_labels}) {
    labels->Set(v1beta2::LabelExperiment(), Value::String(ExperimentName(trial)));
    labels->Set(v1beta2::LabelTrial(), Value::String(trial.metadata.name));
    labels->Set(v1beta2::LabelTrialRole(), "trialSetup");
  }
  // Only the Job carries the mode; the pod template's labels are the same in each mode.
  job_labels.Set(v1beta2::LabelSetupMode(), Value::String(mode));

  List volumes;
  if (!trial.spec.setup_volumes.IsNull()) {
    if (!trial.spec.setup_volumes.IsList()) return core::Fail("setupVolumes must be a list");
    // The trial's volumes go in before those of the chart tasks. With the first of each name kept
    // below, a trial can supply its own "helm-repository-cache" in place of the emptyDir.
    volumes = trial.spec.setup_volumes.AsList();
  }
  List containers;
  for (size_t i = 0; i < trial.spec.setup_tasks.size(); ++i) {
    const v1beta2::SetupTask& task = trial.spec.setup_tasks[i];
    // The name is checked before the skip flags, so a nameless task is an error even in a mode
    // that would skip it.
    if (task.name.empty()) return core::Fail(core::Sprintf("setup task %d has no name", i));
    if ((task.skip_create && mode == "create") || (task.skip_delete && mode == "delete")) continue;
    Value container;
    if (!task.helm_chart.empty()) {
      if (core::Status err = ChartContainer(trial, mode, task, container, volumes)) return core::Fail(err);
    } else if (task.image.empty()) {
      return core::Fail(core::Sprintf("setup task %q must have an image or Helm chart", task.name));
    } else if (core::Status err = PlainContainer(trial, mode, task, container)) {
      return core::Fail(err);
    }
    containers.push_back(std::move(container));
  }
  // A pod needs at least one container, so a harmless one stands in when each task was skipped or
  // the trial has none.
  if (containers.empty()) {
    containers.push_back(Value::MakeMap({{"name", "default-setup-task"},
                                         {"image", "busybox"},
                                         {"command", Value::MakeList({"/bin/sh"})},
                                         {"args", Value::MakeList({"-c", "echo 'All setup tasks were skipped'"})}}));
  }

  // Only volumes that a container mounts stay, the first of each name.
  std::set<std::string, std::less<>> mounted, kept;
  for (const Value& c : containers) {
    const Value* mounts = c.AsMap().Find("volumeMounts");
    if (mounts == nullptr || !mounts->IsList()) continue;
    for (const Value& m : mounts->AsList()) {
      if (m.IsMap()) mounted.insert(std::string(meta::Text(m.AsMap(), "name")));
    }
  }
  List pod_volumes;
  for (const Value& v : volumes) {
    std::string_view name = v.IsMap() ? meta::Text(v.AsMap(), "name") : std::string_view();
    // The mount test comes first, so a name enters "kept" only when its volume is used. Duplicate
    // volume names would make Kubernetes refuse the pod.
    if (mounted.contains(name) && kept.insert(std::string(name)).second) pod_volumes.push_back(v);
  }

  // With restartPolicy "Never" here and a backoffLimit of 0 below, a failing setup task fails the
  // Job at once instead of being retried.
  Value pod_spec = Value::MakeMap({{"restartPolicy", "Never"},
                                   {"securityContext", Value::MakeMap({{"runAsNonRoot", true}})},
                                   {"containers", Value::MakeList(std::move(containers))}});
  if (!trial.spec.setup_service_account_name.empty()) {
    pod_spec.MutableMap().Set("serviceAccountName", Value::String(trial.spec.setup_service_account_name));
  }
  if (!pod_volumes.empty()) pod_spec.MutableMap().Set("volumes", Value::MakeList(std::move(pod_volumes)));

  // The mode is part of the name, so the "create" and "delete" Jobs of one trial, such as
  // t1-create and t1-delete, can exist side by side.
  Value metadata = Value::MakeMap({{"name", core::Sprintf("%s-%s", trial.metadata.name, mode)}});
  if (!trial.metadata.namespace_.empty()) {
    metadata.MutableMap().Set("namespace", Value::String(trial.metadata.namespace_));
  }
  metadata.MutableMap().Set("labels", Value(std::move(job_labels)));
  return Value::MakeMap({
      {"apiVersion", "batch/v1"},
      {"kind", "Job"},
      {"metadata", std::move(metadata)},
      {"spec",
       Value::MakeMap(
           {{"backoffLimit", 0},
            {"template", Value::MakeMap({{"metadata", Value::MakeMap({{"labels", Value(std::move(pod_labels))}})},
                                         {"spec", std::move(pod_spec)}})}})},
      {"status", Value::MakeMap()},
  });
}

}  // namespace benchvale_controller::internal::setup
