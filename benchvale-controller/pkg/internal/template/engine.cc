/*
 * Renders the Go-style templates of patches, Helm values and metric queries against data taken
 * from a trial. NewPatchData and NewMetricData gather that data, the DescribeRecord overloads give
 * its fields the names that templates use, and Render parses and executes a text with the function
 * table from FuncMap. The query functions in that table run a second, inner template: they turn
 * label selectors into PromQL matchers and fill one of the fixed query texts. Data is handed to
 * the engine by reference, so each caller keeps its record alive until the rendering has ended.
 */
#include "benchvale-controller/pkg/internal/template/engine.h"

#include <re2/re2.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "platform/core/format.h"
#include "platform/core/format_float.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"
#include "platform/json/writer.h"
#include "platform/kube/gvk.h"
#include "platform/kube/labels.h"
#include "platform/kube/quantity.h"
#include "platform/template/sprig.h"
#include "platform/template/template.h"
#include "platform/yaml/convert.h"

namespace benchvale_controller::internal::tmpl {

namespace core = platform::core;
namespace value = platform::value;
namespace kube = platform::kube;
using platform::tmpl::ArgType;
using platform::tmpl::Function;

namespace {

// CPU use as a percentage of what was requested. The numerator is CPU seconds used; the
// denominator adds up the requested cores at one-second steps, which gives requested CPU seconds.
// A pod that uses 30 seconds in a minute with one core requested scores about 50. The
// kube_pod_labels series has the value 1, so multiplying by it only restricts the sum to the
// selected pods. MetricSelector brings its own braces.
constexpr std::string_view kCPUUtilization = R"(
scalar(
  round(
    (
      sum(
        sum(
          increase(container_cpu_usage_seconds_total{container="", image=""}[{{ .Range }}])
        ) by (pod)
        *
        on (pod) group_left
        max_over_time(kube_pod_labels{{ .MetricSelector }}[{{ .Range }}])
      )
      /
      sum(
        sum_over_time(kube_pod_container_resource_requests{resource="cpu"}[{{ .Range }}:1s])
        *
        on (pod) group_left
        max_over_time(kube_pod_labels{{ .MetricSelector }}[{{ .Range }}])
      )
    )
  * 100, 0.0001)
))";

// Peak memory of each pod as a percentage of its requests, averaged over the pods. Unlike the CPU
// query, this is a mean of ratios: pods at 50 and 100 give 75, whatever their sizes. The time
// range applies only to the label lookup.
constexpr std::string_view kMemoryUtilization = R"(
scalar(
  round(
    (
      avg(
        max(
          container_memory_max_usage_bytes
        ) by (pod)
        *
        on (pod) group_left
        max_over_time(kube_pod_labels{{ .MetricSelector }}[{{ .Range }}])
        /
        sum(
          kube_pod_container_resource_requests{resource="memory"}
        ) by (pod)
      )
    )
  * 100, 0.0001)
))";

// Requested cores, averaged over the range for each container and then summed over the selected
// pods. No rounding is done here.
constexpr std::string_view kCPURequests = R"(
scalar(
  sum(
    avg_over_time(kube_pod_container_resource_requests{resource="cpu"}[{{ .Range }}])
    *
    on (pod) group_left
    max_over_time(kube_pod_labels{{ .MetricSelector }}[{{ .Range }}])
  )
))";

// The same shape as the CPU query, for memory, so the result is in bytes and can be scaled with a
// function such as GiB.
constexpr std::string_view kMemoryRequests = R"(
scalar(
  sum(
    avg_over_time(kube_pod_container_resource_requests{resource="memory"}[{{ .Range }}])
    *
    on (pod) group_left
    max_over_time(kube_pod_labels{{ .MetricSelector }}[{{ .Range }}])
  )
))";

// The assignments by name, as templates see them under .Values. A repeated name keeps its last
// value. Integers are tagged as 32-bit, which is what "percent" takes; the unit functions refuse
// them, because they accept only 64-bit integers.
std::map<std::string, value::Value> Assignments(const api::v1beta2::Trial& trial) {
  std::map<std::string, value::Value> values;
  for (const api::v1beta2::Assignment& a : trial.spec.assignments) {
    values[a.name] = a.value.is_string ? value::Value::String(a.value.str_val)
                                       : value::Value::Int(a.value.int_val, value::NumType::kInt32);
  }
  return values;
}

// What the query builders render their fixed texts over: the metric data
// and the label matchers of the builder's selectors.
struct QueryData {
  MetricData data;
  std::string metric_selector;
};

// Embedding the metric data lets the fixed texts write .Range directly, next to .MetricSelector.
// The pointer argument is never read; it only selects the overload for the type.
const value::RecordType& DescribeRecord(const QueryData*) {
  static const value::RecordType type = value::RecordBuilder<QueryData>("template.queryData")
                                            .Embed("MetricData", &QueryData::data)
                                            .Field("MetricSelector", &QueryData::metric_selector)
                                            .Build();
  return type;
}

// Seconds since the epoch of a time value, as a double.
double Seconds(const value::TimeValue& t) { return static_cast<double>(t.unix_seconds) + t.nanos / 1e9; }

// Gives null for anything that is not a map, so lookups can be chained through an object of
// unknown shape without checking each level.
const value::Value* Find(const value::Value& v, std::string_view key) {
  return v.IsMap() ? v.AsMap().Find(key) : nullptr;
}

// Writes a PromQL string literal. Backslashes and double quotes are escaped so that a value cannot
// end the literal early.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The label matchers of the selectors, the trial's namespace first.
core::Result<std::string> MetricSelector(const MetricData& data, std::span<const value::Value> selectors) {
  std::string joined;
  for (size_t i = 0; i < selectors.size(); ++i) {
    if (i) joined += ",";
    // All selectors are joined into one, so each of them must hold. An argument that is not text
    // contributes its type name, which then goes through the selector parser like any other text.
    joined += selectors[i].IsString() ? std::string(selectors[i].AsString()) : value::GoTypeName(selectors[i]);
  }
  auto sel = kube::ParseSelector(joined);
  if (!sel) return core::Fail(sel.error());
  const std::string& ns = data.trial.metadata.namespace_;
  std::vector<std::string> matchers = {"namespace=" + Quote(ns)};
  static const RE2 kInvalid("[^a-zA-Z0-9_]");
  std::vector<kube::Requirement> reqs = sel->requirements();
  // Sorting by key makes the query text independent of the order in which different keys were
  // given. The sort is stable, so several requirements on one key keep their order.
  std::stable_sort(reqs.begin(), reqs.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
  for (const kube::Requirement& r : reqs) {
    std::string key = r.key();
    // An existing "label_" prefix is removed because one is added below, so "app" and "label_app"
    // give the same matcher. Other characters are replaced as Prometheus label names need:
    // app.kubernetes.io/name becomes label_app_kubernetes_io_name.
    if (key.starts_with("label_")) key.erase(0, 6);
    RE2::GlobalReplace(&key, kInvalid, "_");
    // The set sorts the values and removes repeats, so "tier in (b,a,b)" ends up as
    // label_tier=~"a|b".
    std::set<std::string> values(r.values().begin(), r.values().end());
    std::string joined_values;
    for (const auto& v : values) joined_values += (joined_values.empty() ? "" : "|") + v;
    std::string op;
    switch (r.op()) {
      case kube::SelectorOperator::kEquals:
      case kube::SelectorOperator::kDoubleEquals: op = "="; break;
      case kube::SelectorOperator::kNotEquals: op = "!="; break;
      case kube::SelectorOperator::kIn: op = "=~"; break;
      case kube::SelectorOperator::kNotIn: op = "!~"; break;
      // Prometheus treats a missing label as an empty one. Existence is therefore "at least one
      // character", and absence, below, is equality with the empty text.
      case kube::SelectorOperator::kExists:
        op = "=~";
        joined_values = ".+";
        break;
      case kube::SelectorOperator::kDoesNotExist:
        op = "=";
        joined_values.clear();
        break;
      // Operators without a case above, such as numeric comparison, have no matching form in a
      // PromQL selector.
      default: return core::Fail("unsupported label selector: " + r.String());
    }
    matchers.push_back("label_" + key + op + Quote(joined_values));
  }
  // For namespace "ns" and the selector "app=db,tier in (b,a)" the result is
  // {namespace="ns",label_app="db",label_tier=~"a|b"}.
  std::string out = "{";
  for (size_t i = 0; i < matchers.size(); ++i) out += (i ? "," : "") + matchers[i];
  return out + "}";
}

// Makes a template function that takes the metric data and any number of label selectors, called
// for example as cpuUtilization . "app=db". The text is captured as a view and not copied, so it
// must outlive the function; the callers pass constants.
Function QueryBuilder(std::string_view text) {
  return Function(
      {ArgType::kAny, ArgType::kString},
      [text](std::span<const value::Value> a) -> core::Result<value::Value> {
        // The first argument is declared as any kind, so its type is checked here. Passing a field
        // in place of the dot ends in the error below.
        const MetricData* data = a[0].IsRecord() ? value::RecordAs<MetricData>(a[0]) : nullptr;
        if (data == nullptr) {
          std::string got = a[0].IsNull() ? "<nil>" : value::GoTypeName(a[0]);
          return core::Fail("wrong type for value; expected template.MetricData; got " + got);
        }
        auto selector = MetricSelector(*data, a.subspan(1));
        if (!selector) return core::Fail(selector.error());
        // The inner template refers to this local record, so it must stay in scope until Execute
        // returns. The template gets no function table, as the fixed texts use fields only.
        QueryData query{*data, std::move(*selector)};
        platform::tmpl::Template t("query");
        if (core::Status err = t.Parse(text)) return core::Fail(err);
        std::string out;
        if (core::Status err = t.Execute(out, value::Ref(std::as_const(query)))) return core::Fail(err);
        return value::Value::String(std::move(out));
      },
      true);
}

// Makes a scaling function whose action depends on the kind of its argument. Text is taken as a
// query and gets the division appended, to be done by the server; numbers are divided at once and
// returned as text. The two parameters must describe the same number.
Function Unit(double divisor, std::string divisor_text) {
  return Function(
      {ArgType::kAny}, [divisor, divisor_text](std::span<const value::Value> a) -> core::Result<value::Value> {
        const value::Value& v = a[0];
        if (v.IsString()) return value::Value::String(std::string(v.AsString()) + "/" + divisor_text);
        // An untyped constant is a Go int, which the functions do not take.
        if (v.IsInt() && v.num_type() == value::NumType::kInt64) {
          // Integers lose their fraction: 1500000000 through GB gives "1".
          return value::Value::String(
              std::to_string(static_cast<int64_t>(std::trunc(static_cast<double>(v.AsInt()) / divisor))));
        }
        if (v.IsFloat() && v.num_type() == value::NumType::kFloat64) {
          // Floats keep the fraction in the shortest exact form, so 2.5e9 through GB gives "2.5".
          return value::Value::String(core::FormatFloat(v.AsFloat() / divisor, 'g', -1, 64));
        }
        return core::Fail(
            core::Sprintf("wrong type for value; expected string, float64, int64; got %s", value::GoTypeName(v)));
      });
}

// The weighted sum of the pods' container requests, in thousandths.
core::Result<value::Value> ResourceRequests(std::span<const value::Value> a) {
  // The work runs in three stages: check the object's shape, parse the weights, then add up. The
  // shape and the weights are checked in full before any quantity is read.
  const value::Value& object = a[0];
  if (object.IsNull()) return core::Fail("missing pod list, the metric type may be incorrect");
  // A missing or null "items" counts as an empty list and sums to 0; any other kind that is not a
  // list is an error.
  const value::Value* items = Find(object, "items");
  if (!object.IsMap() || (items && !items->IsList() && !items->IsNull())) {
    return core::Fail("unable to get pod list: the object is not a pod list");
  }
  // Only a list of pods converts to a pod list: any other object would read
  // as an empty one and sum to 0.
  auto convertible = [](const value::Value& v, std::initializer_list<std::string_view> kinds) -> core::Status {
    const value::Value* kind = Find(v, "kind");
    std::string_view k = kind && kind->IsString() ? kind->AsString() : std::string_view();
    // An object without a kind is let through, since items inside a list often omit it. A named
    // kind must be one of those allowed, and the first of them appears in the error.
    if (k.empty() || std::find(kinds.begin(), kinds.end(), k) != kinds.end()) return {};
    const value::Value* api_version = Find(v, "apiVersion");
    kube::GroupVersionKind gvk = kube::FromAPIVersionAndKind(
        api_version && api_version->IsString() ? api_version->AsString() : std::string_view(), k);
    return core::New("converting (" + gvk.String() + ") to (/v1, Kind=" + std::string(*kinds.begin()) +
                     "): unknown conversion");
  };
  if (core::Status err = convertible(object, {"PodList", "List"})) {
    return core::Fail(core::Errorf("unable to get pod list: %w", err));
  }
  if (items && items->IsList()) {
    for (const value::Value& pod : items->AsList()) {
      if (!pod.IsMap()) return core::Fail("unable to get pod list: an item is not an object");
      if (core::Status err = convertible(pod, {"Pod"})) {
        return core::Fail(core::Errorf("unable to get pod list: %w", err));
      }
    }
  }
  // Weights are kept by resource name, so in "cpu=1,cpu=2" the second one counts.
  std::map<std::string, double> weights;
  std::string_view text = a[1].AsString();
  size_t start = 0;
  // The bound includes the end of the text on purpose. An empty text, or one that ends in a comma
  // such as "cpu=1,", still yields an empty piece, which is then reported as not being
  // name=weight.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      return core::Fail("unable to parse weights: " + core::Quote(std::string(piece)) + " is not name=weight");
    }
    std::string name(piece.substr(0, eq));
    std::string_view rest = piece.substr(eq + 1);
    // Anything from a second "=" on is ignored, so "cpu=1=2" has the weight 1.
    rest = rest.substr(0, rest.find('='));
    auto w = core::ParseFloat(rest);
    if (!w) return core::Fail("unable to parse weight for " + name);
    weights[name] = *w;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  double sum = 0;
  if (items && items->IsList()) {
    for (const value::Value& pod : items->AsList()) {
      const value::Value* spec = Find(pod, "spec");
      const value::Value* containers = spec ? Find(*spec, "containers") : nullptr;
      // A pod without a container list adds nothing. Only spec.containers is read, so init
      // containers do not count.
      if (!containers || !containers->IsList()) continue;
      for (const value::Value& c : containers->AsList()) {
        const value::Value* res = Find(c, "resources");
        const value::Value* req = res ? Find(*res, "requests") : nullptr;
        for (const auto& [name, weight] : weights) {
          const value::Value* q = req ? Find(*req, name) : nullptr;
          if (!q) continue;
          // A quantity can be text such as "250m" or a bare number, depending on how the object
          // was written, so each form is turned into text before parsing.
          std::string qtext = q->IsString() ? std::string(q->AsString()) : value::GoTypeName(*q);
          if (q->IsInt()) qtext = std::to_string(q->AsInt());
          if (q->IsNumberText()) qtext = std::string(q->AsNumberText());
          auto quantity = kube::ParseQuantity(qtext);
          if (!quantity) return core::Fail(quantity.error());
          kube::Quantity copy = *quantity;
          // Summing thousandths keeps fractions of a core: requests of 250m and 1 with the weight
          // cpu=1 add up to 1250.
          sum += static_cast<double>(copy.MilliValue()) * weight;
        }
      }
    }
  }
  return value::Value(sum);
}

}  // namespace

// Starts from the Sprig functions and adds those of this package. The additions are assigned
// afterwards, so they replace any Sprig function of the same name.
platform::tmpl::FuncMap FuncMap() {
  platform::tmpl::FuncMap m = platform::tmpl::SprigFunctions();
  // Templates come with manifests; they do not read the environment.
  m.erase("env");
  m.erase("expandenv");
  m["duration"] =
      Function({ArgType::kAny, ArgType::kAny}, [](std::span<const value::Value> a) -> core::Result<value::Value> {
        // A value that is not a time gives 0 instead of an error. So does an end that is not later
        // than the start, through the comparison below.
        if (!a[0].IsTime() || !a[1].IsTime()) return value::Value(0.0);
        double start = Seconds(a[0].AsTime()), end = Seconds(a[1].AsTime());
        return value::Value(start < end ? end - start : 0.0);
      });
  // The value times the percentage over 100, truncated toward zero.
  m["percent"] =
      Function({ArgType::kInt32, ArgType::kInt32}, [](std::span<const value::Value> a) -> core::Result<value::Value> {
        // The product is formed in floating point, so two large 32-bit values do not overflow. 33
        // and 10 give 3.3 and so "3"; -15 and 10 give "-1". The result is text, not a number.
        double v = static_cast<double>(a[0].AsInt()) * static_cast<double>(a[1].AsInt()) / 100;
        return value::Value(std::to_string(static_cast<int64_t>(std::trunc(v))));
      });
  m["resourceRequests"] = Function({ArgType::kAny, ArgType::kString}, ResourceRequests);
  m["indexResource"] =
      Function({ArgType::kAny, ArgType::kString}, [](std::span<const value::Value> a) -> core::Result<value::Value> {
        const value::Value* q = Find(a[0], a[1].AsString());
        // A missing resource, or an argument that is not a map, reads as the text "0", so a
        // template can go on using the result as a quantity.
        if (!q) return value::Value::String("0");
        return *q;
      });
  m["cpuUtilization"] = QueryBuilder(kCPUUtilization);
  m["memoryUtilization"] = QueryBuilder(kMemoryUtilization);
  m["cpuRequests"] = QueryBuilder(kCPURequests);
  m["memoryRequests"] = QueryBuilder(kMemoryRequests);
  // Each divisor is given twice, as a number for numeric arguments and as plain digits for
  // queries; change both together. GB, MB and KB are powers of 1000, GiB, MiB and KiB powers of
  // 1024.
  m["GB"] = Unit(1e9, "1000000000");
  m["MB"] = Unit(1e6, "1000000");
  m["KB"] = Unit(1e3, "1000");
  m["GiB"] = Unit(1073741824.0, "1073741824");
  m["MiB"] = Unit(1048576.0, "1048576");
  m["KiB"] = Unit(1024.0, "1024");
  return m;
}

namespace {

// The functions hold no state, so one table serves every rendering.
const std::shared_ptr<const platform::tmpl::FuncMap>& Functions() {
  static const auto table = std::make_shared<const platform::tmpl::FuncMap>(FuncMap());
  return table;
}

// The one way by which patches, Helm values and queries are rendered with the full function table.
// A parse or execution error discards whatever was rendered so far.
core::Result<std::string> Render(std::string_view name, std::string_view text, const value::Value& data) {
  // An empty text renders to nothing, whatever the data.
  if (text.empty()) return std::string();
  platform::tmpl::Template t{std::string(name)};
  t.SharedFuncs(Functions());
  if (core::Status err = t.Parse(text)) return core::Fail(err);
  std::string rendered;
  if (core::Status err = t.Execute(rendered, data)) return core::Fail(err);
  return rendered;
}

}  // namespace

core::Result<std::string> RenderPatch(const api::v1beta2::PatchTemplate& patch, const api::v1beta2::Trial& trial) {
  // The record must be a named local because Render receives only a reference to it.
  const PatchData data = NewPatchData(trial);
  auto rendered = Render("patch", patch.patch, value::Ref(data));
  if (!rendered) return rendered;
  // The rendered text is read as YAML and written back as JSON. JSON is also accepted by a YAML
  // parser, so a patch may be written in either form.
  auto doc = platform::yaml::DecodeText(*rendered);
  if (!doc) return core::Fail(doc.error());
  return platform::json::Marshal(*doc);
}

// The value is turned into text before rendering, so an integer such as 7 passes through as "7".
// The Helm value's name serves as the template's name.
core::Result<std::string> RenderHelmValue(const api::v1beta2::HelmValue& v, const api::v1beta2::Trial& trial) {
  const PatchData data = NewPatchData(trial);
  return Render(v.name, v.value.String(), value::Ref(data));
}

// Patches and Helm values get the trial's metadata under .Trial, not its spec or status; the
// assignments come separately under .Values. Metric queries, in contrast, get the whole trial.
PatchData NewPatchData(const api::v1beta2::Trial& trial) { return PatchData{trial.metadata, Assignments(trial)}; }

// Collects what a metric query can refer to, including the length of the trial run as a Prometheus
// duration. A start or completion time that is not set stays at the default time value.
MetricData NewMetricData(const api::v1beta2::Trial& trial, const value::Value& target) {
  value::TimeValue zero;
  value::TimeValue start =
      trial.status.start_time && trial.status.start_time->time ? *trial.status.start_time->time : zero;
  value::TimeValue end =
      trial.status.completion_time && trial.status.completion_time->time ? *trial.status.completion_time->time : zero;
  // Whole seconds of the interval, floored at 0; the difference saturates
  // as a 64-bit nanosecond count does.
  long double diff_ns =
      (static_cast<long double>(end.unix_seconds) - start.unix_seconds) * 1e9L + (end.nanos - start.nanos);
  diff_ns = std::clamp(diff_ns, static_cast<long double>(std::numeric_limits<int64_t>::min()),
                       static_cast<long double>(std::numeric_limits<int64_t>::max()));
  // Halves round up, so 90.5 seconds give "91s", and an end at or before the start gives "0s". The
  // clamp above caps the result at "9223372037s", about 292 years.
  int64_t seconds = diff_ns <= 0 ? 0 : static_cast<int64_t>(std::llround(diff_ns / 1e9L));
  return MetricData{trial, target, start, end, std::to_string(seconds) + "s", Assignments(trial)};
}

// The strings are the names templates use, so renaming one breaks existing patches. The
// description is built on the first call and shared from then on.
const value::RecordType& DescribeRecord(const PatchData*) {
  static const value::RecordType type = value::RecordBuilder<PatchData>("template.PatchData")
                                            .Field("Trial", &PatchData::trial)
                                            .Field("Values", &PatchData::values)
                                            .Build();
  return type;
}

// These names are also reachable from the fixed query texts, through the embedding in QueryData.
// The texts depend on "Range" in particular.
const value::RecordType& DescribeRecord(const MetricData*) {
  static const value::RecordType type = value::RecordBuilder<MetricData>("template.MetricData")
                                            .Field("Trial", &MetricData::trial)
                                            .Field("Target", &MetricData::target)
                                            .Field("StartTime", &MetricData::start_time)
                                            .Field("CompletionTime", &MetricData::completion_time)
                                            .Field("Range", &MetricData::range)
                                            .Field("Values", &MetricData::values)
                                            .Method("Pods", &MetricData::Pods)
                                            .Build();
  return type;
}

// Renders the query and then the error query over the same data, so both cover the same time
// range. A failure in either one returns no queries at all.
core::Result<std::pair<std::string, std::string>> RenderMetricQueries(const api::v1beta2::Metric& metric,
                                                                      const api::v1beta2::Trial& trial,
                                                                      const value::Value& target) {
  const MetricData metric_data = NewMetricData(trial, target);
  // This value only refers to metric_data, which has to outlive both renderings.
  const value::Value data = value::Ref(metric_data);
  auto query = Render(metric.name, metric.query, data);
  if (!query) return core::Fail(query.error());
  // A metric without an error query yields an empty second text, because Render returns early for
  // an empty template.
  auto error_query = Render(metric.name, metric.error_query, data);
  if (!error_query) return core::Fail(error_query.error());
  return std::pair<std::string, std::string>{std::move(*query), std::move(*error_query)};
}

}  // namespace benchvale_controller::internal::tmpl
