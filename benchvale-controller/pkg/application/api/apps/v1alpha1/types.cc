/*
 * Fills in what an Application leaves out and describes its records for JSON. Application::Default
 * is the way in: it makes sure there is a parameter to tune, then has each parameter, scenario and
 * objective default itself in place. An Objective defaults its goals first, because the goals and
 * the name it adds depend on the metrics and names they end up with. Within a Goal the two feed
 * each other: a name can choose the metric, and a metric can supply the name. The DescribeRecord
 * overloads stand apart from this and tie the fields of each record to their JSON keys.
 */
#include "benchvale-controller/pkg/application/api/apps/v1alpha1/types.h"

#include <algorithm>
#include <cctype>

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/ascii.h"
#include "platform/kube/quantity_value.h"

namespace benchvale_controller::application::api::apps::v1alpha1 {

namespace kube = platform::kube;
using platform::value::RecordBuilder;
using platform::value::RecordType;

// The domain comes from the profile header, so the group, and with it APIVersion(), follows any
// change made there.
std::string GroupName() { return "apps.tunora." + std::string(ambrell::veltrane::kProductDomain); }
std::string APIVersion() { return GroupName() + "/" + std::string(kVersion); }

namespace {

// These two are filled in together, and only when a filter names no kind. A group given without a
// kind is therefore replaced.
constexpr std::string_view kDefaultGroup = "apps|extensions";
constexpr std::string_view kDefaultKind = "Deployment|StatefulSet";

// "_" becomes "-", everything else lower case.
std::string ToName(std::string_view s) {
  // For example, "CPU_Requests" becomes "cpu-requests", which lets the name tables below list one
  // spelling only.
  std::string out;
  for (char c : s) out += c == '_' ? '-' : platform::core::ToLowerAscii(c);
  return out;
}

// A whole number as a Quantity in decimal notation, used for the cost weights.
kube::Quantity Int(int64_t n) { return kube::Quantity::FromInt(n, kube::QuantityFormat::kDecimalSI); }

// Trailing slashes are dropped first, so "tests/load/" gives "load"; a text without a slash is
// returned whole, and an empty one gives ".".
std::string LastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  size_t i = path.rfind('/');
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

// The first usable file name of the list, without its extension, as a name.
std::string DefaultScenarioName(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    // A text with a line break is taken as the content of a file, not a path, so no name can be
    // drawn from it.
    if (t.find('\n') != std::string::npos) continue;
    // An empty text becomes "." and is skipped by the next check, which lets callers pass unset
    // fields as they are.
    std::string base = LastElement(t.empty() ? "." : t);
    // "locustfile.py" is passed over as well, so a scenario using that file name ends up as
    // "default" rather than "locustfile".
    if (base == "." || base == "locustfile.py") continue;
    // Only the last extension goes: "load_test.v2.js" becomes "load_test.v2", and then
    // "load-test.v2".
    if (size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
    return ToName(base);
  }
  return "default";
}

// Checks for a map before reading it, since a pod template is generic data and may hold another
// shape. The pointer refers into v and is valid only as long as v is unchanged.
const platform::value::Value* MapField(const platform::value::Value& v, std::string_view key) {
  return v.IsMap() ? v.AsMap().Find(key) : nullptr;
}
// A null v, a missing key and a value that is not a string all give the empty text, so lookups can
// be chained without checks between them.
std::string TextField(const platform::value::Value* v, std::string_view key) {
  const platform::value::Value* f = v ? MapField(*v, key) : nullptr;
  return f && f->IsString() ? std::string(f->AsString()) : std::string();
}

// Tries the pod template's metadata name, then its first container's name, then the scenario's own
// image, then that container's image. Unlike file names, the result does not go through ToName, so
// its case and underscores stay.
std::string DefaultCustomScenarioName(const CustomScenario& c) {
  const platform::value::Value* first = nullptr;
  if (!c.pod_template.IsNull()) {
    std::string name = TextField(MapField(c.pod_template, "metadata"), "name");
    if (!name.empty()) return name;
    const platform::value::Value* spec = MapField(c.pod_template, "spec");
    const platform::value::Value* containers = spec ? MapField(*spec, "containers") : nullptr;
    // Points into c.pod_template, which is not changed here; it stays null when there is no
    // container, and TextField accepts that.
    if (containers && containers->IsList() && !containers->AsList().empty()) first = &containers->AsList()[0];
    std::string cname = TextField(first, "name");
    if (!cname.empty()) return cname;
  }
  std::string image = c.image;
  if (image.empty()) image = TextField(first, "image");
  if (image.empty()) return "default";
  // The path must go before the tag. With "registry:5000/team/load_gen:1.2" the cut at the last
  // slash leaves "load_gen:1.2", and the colon then ends the name at "load_gen"; the other way
  // round, the port's colon would be found first.
  if (size_t slash = image.rfind('/'); slash != std::string::npos) image = image.substr(slash + 1);
  if (size_t colon = image.find(':'); colon != std::string::npos && colon > 0) image.erase(colon);
  return image;
}

// Turns the short selector form into the filter's label selector, replacing one already there, and
// turns on create. Clearing the source makes a second call do nothing, so defaulting twice does
// not overwrite a later change to the filter.
void MoveSelector(ResourceMetaFilter& filter, std::string& selector, bool& create) {
  if (selector.empty()) return;
  filter.label_selector = selector;
  create = true;
  selector.clear();
}

}  // namespace

// The selector moves first, but it does not count as a kind: a record with only the selector
// "app=web" gets that label selector, create turned on and the default group and kind as well.
void ContainerResources::Default() {
  MoveSelector(filter, selector, create_if_not_present);
  if (filter.kind.empty()) {
    filter.group = kDefaultGroup;
    filter.kind = kDefaultKind;
    // This path fits the default kinds and is set together with them, whatever path was there;
    // when a kind is given, path is left alone. The container name placeholder is stored as text
    // and not filled in here.
    path = "/spec/template/spec/containers/[name={ .ContainerName }]/resources";
  }
  // A list that is given is kept whole, so naming only "cpu" does not bring "memory" back.
  if (resources.empty()) resources = {"cpu", "memory"};
}

void Replicas::Default() {
  MoveSelector(filter, selector, create_if_not_present);
  if (filter.kind.empty()) {
    filter.group = kDefaultGroup;
    filter.kind = kDefaultKind;
  }
  // Tested apart from the kind, so a given path survives the default kinds, and a given kind
  // without a path still gets this one.
  if (path.empty()) path = "/spec/replicas";
}

// Has no short selector to move and does not touch create. As with container resources, the path
// is set only along with the default kinds and replaces what was there.
void EnvironmentVariable::Default() {
  if (filter.kind.empty()) {
    filter.group = kDefaultGroup;
    filter.kind = kDefaultKind;
    path = "/spec/template/spec/containers/[name={ .ContainerName }]/env/[name={ .VariableName }]/value";
  }
}

// At most one member is defaulted, in this order; if several are set, the later ones are left as
// they are.
void Parameter::Default() {
  if (container_resources) {
    container_resources->Default();
  } else if (replicas) {
    replicas->Default();
  } else if (environment_variable) {
    environment_variable->Default();
  }
}

// A given name is kept exactly as written. Otherwise the first member that is set decides, and a
// scenario with none of the three tested here is named "default".
void Scenario::Default() {
  if (!name.empty()) return;
  if (veltrane) {
    // The test case is tried before its file, so the file names the scenario only when the test
    // case is empty or unusable.
    name = DefaultScenarioName({veltrane->test_case, veltrane->test_case_file});
  } else if (locust) {
    name = DefaultScenarioName({locust->locustfile});
  } else if (custom) {
    name = DefaultCustomScenarioName(*custom);
  } else {
    name = "default";
  }
}

// Maps the spellings of a latency measure to one form by dropping all but letters and digits:
// "P-95" is reduced to "p95" and gives "percentile_95". A result put in again comes back
// unchanged, and an unknown text gives the empty string, which callers must test for.
std::string FixLatency(std::string_view text) {
  std::string kept;
  for (char c : text) {
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold for bytes outside ASCII.
    if (std::isalnum(static_cast<unsigned char>(c))) kept += platform::core::ToLowerAscii(c);
  }
  if (kept == "p50" || kept == "med" || kept == "median" || kept == "percentile50") return "percentile_50";
  if (kept == "p95" || kept == "percentile95") return "percentile_95";
  if (kept == "p99" || kept == "percentile99") return "percentile_99";
  if (kept == "avg" || kept == "mean" || kept == "average") return "mean";
  if (kept == "min" || kept == "minimum") return "minimum";
  if (kept == "max" || kept == "maximum") return "maximum";
  return "";
}

// An empty map means that the name says nothing about resources; Goal::Default uses this both to
// detect a requests goal and to fall back to equal weights.
std::map<std::string, kube::Quantity> DefaultCostWeights(std::string_view name) {
  std::string n = ToName(name);
  if (n == "cost") return {{"cpu", Int(17)}, {"memory", Int(3)}};
  if (n == "cpu" || n == "cpu-requests") return {{"cpu", Int(1)}};
  if (n == "memory" || n == "memory-requests") return {{"memory", Int(1)}};
  return {};
}

void Goal::Default() {
  // The name is read for a metric only when none is set, so an explicit metric is never replaced
  // because of what its goal is called.
  if (!name.empty() && !requests && !latency && !error_rate && !duration && !prometheus && !datadog) {
    std::string n = ToName(name);
    if (n == "time" || n == "duration" || n == "elapsed-time" || n == "time-elapsed") {
      duration = "trial";
    } else if (n == "errors" || n == "error-rate" || n == "error-ratio") {
      error_rate = "requests";
    } else {
      // Cost and latency are tested independently of each other, and a name that fits neither
      // leaves the goal without a metric.
      if (auto w = DefaultCostWeights(n); !w.empty()) requests = RequestsGoal{.weights = std::move(w)};
      std::string rest = n;
      // Removes every "latency", seven characters at a time, to leave the measure: "p95-latency"
      // becomes "p95-", which FixLatency turns into "percentile_95".
      for (size_t i; (i = rest.find("latency")) != std::string::npos;) rest.erase(i, 7);
      if (std::string l = FixLatency(rest); !l.empty()) latency = l;
    }
  }
  // Covers a requests goal given without weights: one named "cpu" counts only CPU, while an
  // unnamed one or one with an unlisted name gets 1 for both resources.
  if (requests && requests->weights.empty()) {
    requests->weights = DefaultCostWeights(name);
    if (requests->weights.empty()) requests->weights = {{"cpu", Int(1)}, {"memory", Int(1)}};
  }
  // Comes last, so it sees the metric in its final state. A latency of "p95" gives "latency-p95",
  // as the text is used just as it was given. Prometheus and Datadog goals get no name here and
  // stay unnamed.
  if (name.empty()) {
    if (requests) {
      name = "requests";
    } else if (latency) {
      name = latency->empty() ? "latency" : "latency-" + *latency;
    } else if (error_rate) {
      name = "error-rate";
    } else if (duration) {
      name = "duration";
    }
  }
}

void Objective::Default() {
  // Must run before the checks below, since a goal given only as "p95-latency" has no latency set
  // until its name has been read.
  for (Goal& g : goals) g.Default();
  // A lone goal gets a counterpart to trade off against: latency is paired with cost, and requests
  // with latency. A lone goal of another metric stays alone.
  if (goals.size() == 1) {
    if (goals[0].latency) {
      // The name alone is enough, because Default derives the weights from "cost": 17 for CPU and
      // 3 for memory.
      goals.push_back(Goal{.name = "cost"});
      goals.back().Default();
    } else if (goals[0].requests) {
      goals.push_back(Goal{.name = "p95-latency"});
      goals.back().Default();
    }
  }
  // Looked up after the counterpart is added, so a lone requests goal, which has just gained a
  // latency goal, gets the error limit too.
  bool has_latency = std::any_of(goals.begin(), goals.end(), [](const Goal& g) { return g.latency.has_value(); });
  bool has_error_rate = std::any_of(goals.begin(), goals.end(), [](const Goal& g) { return g.error_rate.has_value(); });
  if (has_latency && !has_error_rate) {
    auto max = kube::ParseQuantity("0.05");
    // A limit, not a target: optimize is false, so the goal bounds the error rate at 0.05 without
    // counting towards the objective's name. Once it is there, has_error_rate holds, and
    // defaulting again adds no second one.
    Goal g{.name = "error-ratio", .optimize = false, .error_rate = "requests", .ignorable = true};
    if (max) g.max = *max;
    g.Default();
    goals.push_back(std::move(g));
  }
  if (name.empty()) {
    // The pointers refer into goals, so nothing may be added to that list from here on.
    std::vector<const Goal*> optimized;
    for (const Goal& g : goals) {
      // An unset optimize counts as true; only an explicit false leaves a goal out.
      if (!g.optimize || *g.optimize) optimized.push_back(&g);
    }
    if (optimized.size() == 1) {
      name = optimized[0]->name;
    } else if (optimized.size() == 2) {
      // A lone "p95-latency" goal ends up here with "cost" beside it and gives
      // "p95-latency-vs-cost". With no optimized goal, or more than two, the name is "default".
      name = optimized[0]->name + "-vs-" + optimized[1]->name;
    } else {
      name = "default";
    }
  }
}

void Application::Default() {
  // Has to come before the loop, which completes the new parameter with the default kinds, path
  // and both resources. Create is set by hand because only a selector would turn it on, and there
  // is none. Empty scenario and objective lists stay empty.
  if (configuration.empty()) {
    Parameter p;
    p.container_resources = ContainerResources{.create_if_not_present = true};
    configuration.push_back(std::move(p));
  }
  for (Parameter& p : configuration) p.Default();
  for (Scenario& s : scenarios) s.Default();
  for (Objective& o : objectives) o.Default();
}

// The pointer serves only to pick the overload by type and is never read. The table is built on
// the first call, which C++ makes safe across threads, and the reference stays valid for the rest
// of the program.
const RecordType& DescribeRecord(const ResourceMetaFilter*) {
  using R = ResourceMetaFilter;
  static const RecordType t =
      RecordBuilder<R>("v1alpha1.ResourceMetaFilter")
          .Field("Group", &R::group, R"(json:"group,omitempty")")
          .Field("Version", &R::version, R"(json:"version,omitempty")")
          .Field("Kind", &R::kind, R"(json:"kind,omitempty")")
          .Field("Namespace", &R::namespace_, R"(json:"namespace,omitempty")")
          .Field("Name", &R::name, R"(json:"name,omitempty")")
          .Field("LabelSelector", &R::label_selector, R"(json:"labelSelector,omitempty")")
          .Field("AnnotationSelector", &R::annotation_selector, R"(json:"annotationSelector,omitempty")")
          .Field("InvertMatch", &R::invert_match, R"(json:"invertMatch,omitempty")")
          .Build();
  return t;
}

// The filter is embedded inline, so its keys stand beside the record's own. This is why "selector"
// and the filter's "labelSelector" can both appear at the same level.
const RecordType& DescribeRecord(const ContainerResources*) {
  using R = ContainerResources;
  static const RecordType t =
      RecordBuilder<R>("v1alpha1.ContainerResources")
          .Embed(&R::filter, R"(json:",inline")")
          .Field("Selector", &R::selector, R"(json:"selector,omitempty")")
          .Field("ContainerName", &R::container_name, R"(json:"containerName,omitempty")")
          .Field("Path", &R::path, R"(json:"path,omitempty")")
          .Field("Resources", &R::resources, R"(json:"resources,omitempty")")
          .Field("CreateIfNotPresent", &R::create_if_not_present, R"(json:"create,omitempty")")
          .Field("ContainerLimitRange", &R::container_limit_range, R"(json:"containerLimitRange,omitempty")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const Replicas*) {
  using R = Replicas;
  static const RecordType t = RecordBuilder<R>("v1alpha1.Replicas")
                                  .Embed(&R::filter, R"(json:",inline")")
                                  .Field("Selector", &R::selector, R"(json:"selector,omitempty")")
                                  .Field("Path", &R::path, R"(json:"path,omitempty")")
                                  .Field("CreateIfNotPresent", &R::create_if_not_present, R"(json:"create,omitempty")")
                                  .Build();
  return t;
}

// The keys for the value's prefix and suffix are shorter than the field names, and manifests
// depend on the keys.
const RecordType& DescribeRecord(const EnvironmentVariable*) {
  using R = EnvironmentVariable;
  static const RecordType t = RecordBuilder<R>("v1alpha1.EnvironmentVariable")
                                  .Embed(&R::filter, R"(json:",inline")")
                                  .Field("VariableName", &R::variable_name, R"(json:"variableName,omitempty")")
                                  .Field("ContainerName", &R::container_name, R"(json:"containerName,omitempty")")
                                  .Field("Path", &R::path, R"(json:"path,omitempty")")
                                  .Field("ValuePrefix", &R::value_prefix, R"(json:"prefix,omitempty")")
                                  .Field("ValueSuffix", &R::value_suffix, R"(json:"suffix,omitempty")")
                                  .Field("Values", &R::values, R"(json:"values,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const Parameter*) {
  using R = Parameter;
  static const RecordType t =
      RecordBuilder<R>("v1alpha1.Parameter")
          .Field("ContainerResources", &R::container_resources, R"(json:"containerResources,omitempty")")
          .Field("Replicas", &R::replicas, R"(json:"replicas,omitempty")")
          .Field("EnvironmentVariable", &R::environment_variable, R"(json:"environmentVariable,omitempty")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const Ingress*) {
  using R = Ingress;
  static const RecordType t =
      RecordBuilder<R>("v1alpha1.Ingress").Field("URL", &R::url, R"(json:"url,omitempty")").Build();
  return t;
}

const RecordType& DescribeRecord(const VeltraneScenario*) {
  using R = VeltraneScenario;
  static const RecordType t = RecordBuilder<R>("v1alpha1.VeltraneScenario")
                                  .Field("TestCase", &R::test_case, R"(json:"testCase,omitempty")")
                                  .Field("TestCaseFile", &R::test_case_file, R"(json:"testCaseFile,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const LocustScenario*) {
  using R = LocustScenario;
  static const RecordType t = RecordBuilder<R>("v1alpha1.LocustScenario")
                                  .Field("Locustfile", &R::locustfile, R"(json:"locustfile,omitempty")")
                                  .Field("Users", &R::users, R"(json:"users,omitempty")")
                                  .Field("SpawnRate", &R::spawn_rate, R"(json:"spawnRate,omitempty")")
                                  .Field("RunTime", &R::run_time, R"(json:"runTime,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const K6Scenario*) {
  using R = K6Scenario;
  static const RecordType t =
      RecordBuilder<R>("v1alpha1.K6Scenario").Field("Script", &R::script, R"(json:"script,omitempty")").Build();
  return t;
}

const RecordType& DescribeRecord(const JMeterScenario*) {
  using R = JMeterScenario;
  static const RecordType t = RecordBuilder<R>("v1alpha1.JMeterScenario")
                                  .Field("TestPlan", &R::test_plan, R"(json:"testPlan,omitempty")")
                                  .Field("Args", &R::args, R"(json:"args,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const CustomScenario*) {
  using R = CustomScenario;
  static const RecordType t =
      RecordBuilder<R>("v1alpha1.CustomScenario")
          .Field("UsePushGateway", &R::use_push_gateway, R"(json:"pushGateway,omitempty")")
          .Field("PodTemplate", &R::pod_template, R"(json:"podTemplate,omitempty")")
          .Field("InitialDelaySeconds", &R::initial_delay_seconds, R"(json:"initialDelaySeconds,omitempty")")
          .Field("ApproximateRuntimeSeconds", &R::approximate_runtime_seconds,
                 R"(json:"approximateRuntimeSeconds,omitempty")")
          .Field("Image", &R::image, R"(json:"image,omitempty")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const Scenario*) {
  using R = Scenario;
  static const RecordType t = RecordBuilder<R>("v1alpha1.Scenario")
                                  .Field("Name", &R::name, R"(json:"name,omitempty")")
                                  .Field("Veltrane", &R::veltrane, R"(json:"veltranePerf,omitempty")")
                                  .Field("Locust", &R::locust, R"(json:"locust,omitempty")")
                                  .Field("K6", &R::k6, R"(json:"k6,omitempty")")
                                  .Field("JMeter", &R::jmeter, R"(json:"jmeter,omitempty")")
                                  .Field("Custom", &R::custom, R"(json:"custom,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const RequestsGoal*) {
  using R = RequestsGoal;
  static const RecordType t = RecordBuilder<R>("v1alpha1.RequestsGoal")
                                  .Field("Selector", &R::selector, R"(json:"selector,omitempty")")
                                  .Field("Weights", &R::weights, R"(json:"weights,omitempty")")
                                  .Build();
  return t;
}

// The query has no omitempty, so it is written even when empty, unlike the URL and the direction.
const RecordType& DescribeRecord(const PrometheusGoal*) {
  using R = PrometheusGoal;
  static const RecordType t = RecordBuilder<R>("v1alpha1.PrometheusGoal")
                                  .Field("Query", &R::query, R"(json:"query")")
                                  .Field("URL", &R::url, R"(json:"url,omitempty")")
                                  .Field("Maximize", &R::maximize, R"(json:"maximize,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const DatadogGoal*) {
  using R = DatadogGoal;
  static const RecordType t = RecordBuilder<R>("v1alpha1.DatadogGoal")
                                  .Field("Query", &R::query, R"(json:"query")")
                                  .Field("Aggregator", &R::aggregator, R"(json:"aggregator,omitempty")")
                                  .Field("Maximize", &R::maximize, R"(json:"maximize,omitempty")")
                                  .Build();
  return t;
}

// The "-" keys keep Implemented and Ignorable out of the JSON, so the ignorable mark that
// Objective::Default sets does not survive being written and read back.
const RecordType& DescribeRecord(const Goal*) {
  using R = Goal;
  static const RecordType t = RecordBuilder<R>("v1alpha1.Goal")
                                  .Field("Name", &R::name, R"(json:"name,omitempty")")
                                  .Field("Max", &R::max, R"(json:"max,omitempty")")
                                  .Field("Min", &R::min, R"(json:"min,omitempty")")
                                  .Field("Optimize", &R::optimize, R"(json:"optimize,omitempty")")
                                  .Field("Requests", &R::requests, R"(json:"requests,omitempty")")
                                  .Field("Latency", &R::latency, R"(json:"latency,omitempty")")
                                  .Field("ErrorRate", &R::error_rate, R"(json:"errorRate,omitempty")")
                                  .Field("Duration", &R::duration, R"(json:"duration,omitempty")")
                                  .Field("Prometheus", &R::prometheus, R"(json:"prometheus,omitempty")")
                                  .Field("Datadog", &R::datadog, R"(json:"datadog,omitempty")")
                                  .Field("Implemented", &R::implemented, R"(json:"-")")
                                  .Field("Ignorable", &R::ignorable, R"(json:"-")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const Objective*) {
  using R = Objective;
  static const RecordType t = RecordBuilder<R>("v1alpha1.Objective")
                                  .Field("Name", &R::name, R"(json:"name,omitempty")")
                                  .Field("Goals", &R::goals, R"(json:"goals,omitempty")")
                                  .Build();
  return t;
}

// The type fields are inlined at the top level, while the metadata, though embedded as well, has a
// key of its own and so forms a nested object.
const RecordType& DescribeRecord(const Application*) {
  using R = Application;
  static const RecordType t = RecordBuilder<R>("v1alpha1.Application")
                                  .Embed(&R::type_meta, R"(json:",inline")")
                                  .Embed("ObjectMeta", &R::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Resources", &R::resources, R"(json:"resources,omitempty")")
                                  .Field("Configuration", &R::configuration, R"(json:"configuration,omitempty")")
                                  .Field("Ingress", &R::ingress, R"(json:"ingress,omitempty")")
                                  .Field("Scenarios", &R::scenarios, R"(json:"scenarios,omitempty")")
                                  .Field("Objectives", &R::objectives, R"(json:"objectives,omitempty")")
                                  .Build();
  return t;
}

}  // namespace benchvale_controller::application::api::apps::v1alpha1
