/*
 * Checks Experiment documents in two passes and turns the results into text lines.
 * LintWriter::Write keeps the Experiment nodes, runs ValidateSchema on each against the CRD, then
 * has a Checker walk those that could be read into a record. Walk hands the parts of the
 * experiment to the rule methods of Lint, along with a LintContext that carries the path so far.
 * Findings from both passes end in the one Reporter the context points to, so output order follows
 * call order. The budget floor has to be set on the Checker before Walk, since the optimization
 * rule reads it from there.
 */
#include "benchvale-controller/pkg/experiment/lint.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "ambrell/pkg/veltrane/profile.h"
#include "benchvale-controller/internal/registry/registry.h"
#include "benchvale-controller/pkg/experiment/crd.h"
#include "benchvale-controller/pkg/internal/template/engine.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/kube/gvk.h"
#include "platform/kyaml/rnode.h"
#include "platform/url/url.h"
#include "tessold/pkg/filters/meta.h"

namespace benchvale_controller::experiment {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace value = platform::value;
namespace v1beta2 = api::v1beta2;
using value::Value;

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kCyan = "\x1b[36m";

// Spaces, control bytes, bytes from 0x7f up, double quotes and backslashes call for quoting, which
// keeps the fields of a line separable. An empty string needs none and prints as a bare "name=".
bool NeedsQuotes(std::string_view s) {
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\\') return true;
  }
  return false;
}

std::string FieldText(const Value& v) {
  if (v.IsString()) return NeedsQuotes(v.AsString()) ? core::Quote(v.AsString()) : std::string(v.AsString());
  auto json = platform::json::Write(v);
  return json ? *json : std::string();
}

Value I32(int32_t n) { return Value::Int(n, value::NumType::kInt32); }
Value S(std::string_view s) { return Value::String(std::string(s)); }

}  // namespace

// Callers may pass fields in any order: path, error and baseline come out as error, baseline,
// path. An empty message leaves out its space as well, so an unreadable document gives "ERR
// error=...".
std::string FormatFinding(Level level, std::string_view message, FindingFields fields, bool color) {
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    if ((a.first == "error") != (b.first == "error")) return a.first == "error";
    return a.first < b.first;
  });
  std::string line;
  std::string_view lvl = level == Level::kWarning ? "WRN" : "ERR";
  if (color) {
    line += std::string(level == Level::kWarning ? kYellow : kRed) + std::string(lvl) + std::string(kReset);
  } else {
    line += lvl;
  }
  if (!message.empty()) {
    line += " ";
    line += color ? std::string(kBold) + std::string(message) + std::string(kReset) : std::string(message);
  }
  for (const auto& [name, v] : fields) {
    line += " ";
    std::string text = FieldText(v);
    if (color) {
      line += std::string(kCyan) + name + "=" + std::string(kReset);
      line += name == "error" ? std::string(kBold) + std::string(kRed) + text + std::string(kReset) : text;
    } else {
      line += name + "=" + text;
    }
  }
  return line;
}

void Reporter::Report(Level level, std::string_view message, FindingFields fields) {
  ++count_;
  out_(FormatFinding(level, message, std::move(fields), color_) + "\n");
}

// The first segment is an empty string, and joining puts the leading slash after it: {"", "spec",
// "parameters"} gives "/spec/parameters". An empty path is treated as that lone empty segment.
std::string LintContext::Path() const {
  std::vector<std::string> segments = path.empty() ? std::vector<std::string>{""} : path;
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) out += (i ? "/" : "") + segments[i];
  return out;
}

// Works on a copy, so one parent context can serve many children. The empty root segment is added
// on the first step down; without it the path would lose its leading slash.
LintContext LintContext::With(std::string_view segment) const {
  LintContext c = *this;
  if (c.path.empty()) c.path.push_back("");
  c.path.emplace_back(segment);
  return c;
}

LintContext LintContext::With(int64_t index) const { return With(std::to_string(index)); }

LintContext LintContext::With(const std::map<std::string, std::string>& entries) const {
  LintContext c = *this;
  if (c.path.empty()) c.path.push_back("");
  for (const auto& [k, v] : entries) c.path.push_back("[" + k + "=" + v + "]");
  return c;
}

void Checker::SetMinExperimentBudget(size_t parameters) {
  // Capping the count at 1000 first keeps the cast and the product well inside int64. 0 parameters
  // give 0, raised to 20; 2 give 40; 20 or more give 400.
  int64_t n = static_cast<int64_t>(std::min<size_t>(parameters, 1000)) * 20;
  min_experiment_budget = std::clamp<int64_t>(n, 20, 400);
}

namespace {

// Holds the rules for the parts of an Experiment. The object keeps no results between calls and
// reads the budget floor through a reference, so the Checker must outlive it, as it does inside
// Walk.
class Lint {
 public:
  Lint(const Checker& checker) : checker_(checker) {}

  void Report(const LintContext& ctx, Level level, std::string_view message, FindingFields fields = {}) {
    if (!ctx.reporter) return;
    fields.emplace_back("path", S(ctx.Path()));
    ctx.reporter->Report(level, message, std::move(fields));
  }

  // Tests for the key alone: a label with an empty value passes.
  void Labels(const LintContext& ctx, const std::map<std::string, std::string>& labels) {
    for (const std::string& key : {v1beta2::LabelApplication(), v1beta2::LabelScenario()}) {
      if (!labels.contains(key)) Report(ctx, Level::kError, "Experiment label is required", {{"key", S(key)}});
    }
  }

  void Optimization(const LintContext& ctx, const v1beta2::Optimization& o) {
    if (o.name != "experimentBudget") return;
    std::string_view v = o.value;
    bool digits = !v.empty();
    // One leading sign is allowed. A sign with nothing after it, such as "+", is turned down, as
    // is an empty value.
    size_t start = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
    if (start == v.size()) digits = false;
    for (size_t i = start; i < v.size(); ++i) digits = digits && v[i] >= '0' && v[i] <= '9';
    // Text that failed the digit test never reaches ParseInt and gets a syntax error built here,
    // as "ten" does. Plain digits can still fail in ParseInt when the number does not fit 64 bits.
    core::Result<int64_t> n = digits ? core::ParseInt(v, 64)
                                     : core::Result<int64_t>(core::Fail(core::MakeError<core::NumError>(
                                           "ParseInt", std::string(v), core::kErrSyntax)));
    if (!n) {
      Report(ctx, Level::kError, "Optimization parameter value must be an integer",
             {{"error", S(n.error().Message())}, {"value", S(o.value)}});
      return;
    }
    if (checker_.min_experiment_budget > 0 && *n < checker_.min_experiment_budget) {
      Report(ctx, Level::kWarning, "Experiment budget should be increased",
             {{"experimentBudget", Value::Int(*n)}, {"recommended", Value::Int(checker_.min_experiment_budget)}});
    }
  }

  void Parameters(const LintContext& ctx, const std::vector<v1beta2::Parameter>& ps) {
    if (ps.empty()) Report(ctx, Level::kError, "Parameters are required");
    bool some = false, none = false;
    for (const auto& p : ps) (p.baseline ? some : none) = true;
    if (some && none) Report(ctx, Level::kError, "Baseline must be specified on all parameters");
  }

  // Stops at the first finding, so a parameter yields at most one. The range checks come first, so
  // the baseline checks can rely on a valid numeric range, a value list, or neither.
  void Parameter(const LintContext& ctx, const v1beta2::Parameter& p) {
    // Either bound being nonzero counts as a range, so min 0 with max 0 reads the same as no
    // range. Min 1 with max 0 is a range, and the check of min against max reports it.
    bool range = p.min != 0 || p.max != 0;
    if (!p.values.empty() && range) {
      Report(ctx, Level::kWarning, "Parameter has both a numeric and string range defined");
      return;
    }
    if (p.min >= p.max && range) {
      Report(ctx, Level::kError, "Parameter minimum must be strictly less then maximum",
             {{"min", I32(p.min)}, {"max", I32(p.max)}});
      return;
    }
    if (!p.baseline) return;
    const v1beta2::IntOrString& b = *p.baseline;
    if (!b.is_string) {
      if (!p.values.empty()) {
        Report(ctx, Level::kError, "Parameter defines a string range but has a numeric baseline value");
      } else if (!range) {
        Report(ctx, Level::kError, "Parameter has a numeric baseline but no min or max");
      } else if (b.int_val < p.min || b.int_val > p.max) {
        Report(ctx, Level::kError, "Parameter baseline is not in range",
               {{"min", I32(p.min)}, {"max", I32(p.max)}, {"baseline", I32(b.int_val)}});
      }
      return;
    }
    // A string baseline is not converted, so '3' with min 1 and max 10 is a mismatch of kinds,
    // though 3 would lie in range. With a value list it must equal an entry exactly.
    if (range) {
      Report(ctx, Level::kError, "Parameter defines a numeric range but has a string baseline value");
    } else if (p.values.empty()) {
      Report(ctx, Level::kError, "Parameter has a string baseline but no values");
    } else if (std::find(p.values.begin(), p.values.end(), b.str_val) == p.values.end()) {
      std::string joined;
      for (size_t i = 0; i < p.values.size(); ++i) joined += (i ? "," : "") + p.values[i];
      Report(ctx, Level::kError, "Parameter baseline is not in range",
             {{"values", S(joined)}, {"baseline", S(b.str_val)}});
    }
  }

  // The query checks form one chain: a missing query or the resourceRequests warning ends it, and
  // the query is not rendered. The type, bounds and URL are checked regardless. An empty type is
  // handled as "kubernetes".
  void Metric(const LintContext& ctx, const v1beta2::Metric& m) {
    static const std::set<std::string, std::less<>> kTypes = {"kubernetes", "prometheus", "datadog", "newrelic",
                                                              "jsonpath"};
    if (!m.type.empty() && !kTypes.contains(m.type)) {
      Report(ctx, Level::kError, "Metric type is invalid", {{"type", S(m.type)}});
    }
    if (m.query.empty()) {
      Report(ctx, Level::kError, "Metric query is required");
    } else if ((m.type.empty() || m.type == "kubernetes") && m.query.find("resourceRequests") != std::string::npos &&
               (!m.target || m.target->kind != "PodList")) {
      Report(ctx, Level::kWarning,
             "The `resourceRequests` query function expects the 'target.kind' field to be 'PodList'");
    } else {
      Value target = Value::MakeMap();
      if (m.target && !m.target->kind.empty()) {
        target.MutableMap().Set("apiVersion", S(m.target->GroupVersionKind().ApiVersion()));
        target.MutableMap().Set("kind", S(m.target->kind));
      } else {
        target.MutableMap().Set("apiVersion", S(v1beta2::APIVersion()));
        target.MutableMap().Set("kind", S("Trial"));
      }
      // A default-constructed Trial serves as the data, so this tests whether the template parses
      // and runs, not what a real trial would give.
      v1beta2::Trial trial;
      auto rendered = internal::tmpl::RenderMetricQueries(m, trial, target);
      if (!rendered) {
        Report(ctx, Level::kError, "Metric query failed to render",
               {{"error", S(rendered.error().Message())}, {"query", S(m.query)}});
      }
      // The brace is looked for in the rendered text, so the "{{" of a template action does not
      // satisfy it. The test of rendered has to come first because rendered->first is read after
      // it; a jsonpath query that failed to render gets both findings.
      if (m.type == "jsonpath" && (!rendered || rendered->first.find('{') == std::string::npos)) {
        Report(ctx, Level::kWarning, "JSON Path query should contain an {} expression", {{"query", S(m.query)}});
      }
    }
    if (m.min && m.max && m.min->Cmp(*m.max) >= 0) {
      Report(ctx, Level::kError, "Metric minimum must be strictly less then maximum");
    }
    auto u = platform::url::Parse(m.url);
    if (!u) {
      Report(ctx, Level::kError, "Metric has invalid URL");
    } else if (u->Hostname() == ambrell::veltrane::kLegacyProductDomain) {
      Report(ctx, Level::kError, "Metric requires manual conversion to latest version for URL");
    }
  }

  // Reads the raw tree, since the job template is held as a Value. A missing spec, or a missing or
  // null backoffLimit, gives no finding.
  void JobTemplate(const LintContext& ctx, const Value& job) {
    const Value* spec = job.IsMap() ? job.AsMap().Find("spec") : nullptr;
    const Value* limit = spec && spec->IsMap() ? spec->AsMap().Find("backoffLimit") : nullptr;
    if (!limit || limit->IsNull()) return;
    std::optional<int64_t> n = limit->ToInt64();
    if (n && *n == 0) return;
    Report(ctx, Level::kWarning, "Job backoffLimit should be 0",
           {{"backoffLimit", I32(static_cast<int32_t>(n.value_or(0)))}});
  }

  void SetupTask(const LintContext& ctx, const v1beta2::SetupTask& t) {
    std::string chart = internal::registry::DefaultPrometheusChart();
    if (t.name.empty()) Report(ctx, Level::kError, "Setup task requires a name");
    if (t.image.empty() && t.helm_chart.empty())
      Report(ctx, Level::kError, "Setup task requires an image or Helm chart");
    if (!t.helm_chart.empty() && !t.command.empty()) {
      Report(ctx, Level::kWarning, "Setup task command is ignored when using a Helm chart");
    }
    if (!t.helm_chart.empty() && (t.skip_create || t.skip_delete)) {
      Report(ctx, Level::kWarning, "Partially run setup tasks may not behave correctly when using a Helm chart");
    }
    if ((t.args.size() == 2 && t.args[0] == "prometheus" && t.args[1] == "$(MODE)") ||
        t.helm_chart == "../prometheus") {
      Report(ctx, Level::kWarning, "Setup task uses legacy built-in Prometheus notation");
    }
    // This check and the one below tie the name "prometheus" to the default chart in both
    // directions, so at most one of them fires. A task named prometheus with just an image falls
    // under the second.
    if (t.helm_chart == chart && t.name != "prometheus") {
      Report(ctx, Level::kWarning, "Setup task for the built-in Prometheus should use the name 'prometheus'");
    }
    if (t.helm_chart != chart && t.name == "prometheus") {
      Report(ctx, Level::kWarning, "Setup task name 'prometheus' should only be used for the built-in Prometheus");
    }
  }

  void Patch(const LintContext& ctx, const v1beta2::PatchTemplate& p) {
    if (p.target_ref) {
      const v1beta2::ObjectReference& ref = *p.target_ref;
      if (ref.kind.empty()) {
        Report(ctx, Level::kError, "Patch target kind is required");
      } else if (!IsBuiltIn(ref.api_version, ref.kind)) {
        // An empty apiVersion makes IsBuiltIn false whatever the kind, so a Deployment without one
        // lands here too. An empty patch type counts as strategic, and such a patch then gets both
        // findings.
        if (ref.api_version.empty()) Report(ctx, Level::kError, "Patch target apiVersion is required");
        if (p.type.empty() || p.type == "strategic") {
          Report(ctx, Level::kWarning, "Strategic merge patch may not work with custom resources");
        }
      }
    }
    // (?m) lets $ match at the end of each line, so spaces before a line break are found as well
    // as those at the end of the text. Tabs are not matched.
    static const RE2 kTrailing("(?m) +$");
    if (RE2::PartialMatch(p.patch, kTrailing)) {
      Report(ctx, Level::kWarning, "Patch lines contains trailing space which may cause formatting issues");
    }
    v1beta2::Trial trial;
    if (auto r = internal::tmpl::RenderPatch(p, trial); !r) {
      Report(ctx, Level::kError, "Patch is not valid", {{"error", S(r.error().Message())}});
    }
  }

  static bool IsBuiltIn(std::string_view api_version, std::string_view kind) {
    if (api_version.empty()) return false;
    auto gv = platform::kube::ParseGroupVersion(api_version);
    if (!gv) return false;
    return platform::kube::IsBuiltInKind({gv->group, gv->version, std::string(kind)});
  }

 private:
  const Checker& checker_;
};

}  // namespace

// The fixed order of the calls sets the order of the findings. The budget rule uses
// min_experiment_budget as it stands at this call, and a Checker that was never given one skips
// that rule.
void Checker::Walk(const LintContext& root, const v1beta2::Experiment& e) {
  Lint lint(*this);
  LintContext meta = root.With("metadata");
  lint.Labels(meta.With("labels"), e.metadata.labels);
  LintContext spec = root.With("spec");
  LintContext opt = spec.With("optimization");
  for (const auto& o : e.spec.optimization) lint.Optimization(opt.With({{"name", o.name}}), o);
  LintContext params = spec.With("parameters");
  lint.Parameters(params, e.spec.parameters);
  for (const auto& p : e.spec.parameters) lint.Parameter(params.With({{"name", p.name}}), p);
  LintContext metrics = spec.With("metrics");
  if (e.spec.metrics.empty()) lint.Report(metrics, Level::kError, "Metrics are required");
  for (const auto& m : e.spec.metrics) lint.Metric(metrics.With({{"name", m.name}}), m);
  LintContext patches = spec.With("patches");
  for (size_t i = 0; i < e.spec.patches.size(); ++i)
    lint.Patch(patches.With(static_cast<int64_t>(i)), e.spec.patches[i]);
  LintContext tt = spec.With("trialTemplate").With("spec");
  if (!e.spec.trial_template.spec.job_template.IsNull()) {
    lint.JobTemplate(tt.With("jobTemplate"), e.spec.trial_template.spec.job_template);
  }
  LintContext tasks = tt.With("setupTasks");
  for (const auto& t : e.spec.trial_template.spec.setup_tasks) lint.SetupTask(tasks.With({{"name", t.name}}), t);
}

namespace {

// One problem of schema validation.
struct Problem {
  std::string name;  // dotted
  std::string message;
  Value value;
  bool names_value = false;  // message ends with the value quoted
};

// Number text is classed by its spelling: 4000000000 is an integer, while 1.0 and 1e3 are numbers
// because of the point or exponent.
std::string_view TypeOf(const Value& v) {
  if (v.IsNull()) return "null";
  if (v.IsBool()) return "boolean";
  if (v.IsString()) return "string";
  if (v.IsList()) return "array";
  if (v.IsMap()) return "object";
  if (v.IsInt() || v.IsUint()) return "integer";
  if (v.IsNumberText()) {
    std::string_view t = v.AsNumberText();
    return t.find_first_of(".eE") == std::string_view::npos ? "integer" : "number";
  }
  return "number";
}

// The schema's patterns, compiled once.
const RE2& Compiled(const std::string& pattern) {
  // Returned references stay good while the cache grows, since each RE2 is its own heap object and
  // no entry is removed.
  static std::map<std::string, std::unique_ptr<RE2>, std::less<>> cache;
  auto it = cache.find(pattern);
  if (it == cache.end()) it = cache.emplace(pattern, std::make_unique<RE2>(pattern, RE2::Quiet)).first;
  return *it->second;
}

std::string Join(const std::string& a, std::string_view b) {
  return a.empty() ? std::string(b) : a + "." + std::string(b);
}

// Walks schema and value together and appends problems to out in the order met. A wrong type ends
// the check of that node, so an object given where an array belongs yields one problem and its
// contents are not looked at.
void Validate(const Value& schema, const Value& v, const std::string& name, std::vector<Problem>& out) {
  if (!schema.IsMap()) return;
  const value::Map& s = schema.AsMap();
  auto text = [&](std::string_view key) -> std::string {
    const Value* f = s.Find(key);
    return f && f->IsString() ? std::string(f->AsString()) : std::string();
  };
  // Int-or-string fields are settled here and return early, so the type, format and child checks
  // below do not apply to them. The pattern is tested against strings alone; integers pass as they
  // are.
  if (const Value* ios = s.Find("x-kubernetes-int-or-string"); ios && ios->IsBool() && ios->AsBool()) {
    std::string_view t = TypeOf(v);
    if (t != "integer" && t != "string") {
      out.push_back({name, name + " in body must be of type integer-or-string: \"" + std::string(t) + "\"", v});
      return;
    }
    if (t == "string") {
      std::string pattern = text("pattern");
      if (!pattern.empty() && !RE2::PartialMatch(v.AsString(), Compiled(pattern))) {
        out.push_back({name, name + " in body should match '" + pattern + "'", v});
      }
    }
    return;
  }
  std::string type = text("type");
  std::string_view got = TypeOf(v);
  bool type_ok = type.empty() || type == got || (type == "number" && got == "integer");
  if (!type_ok) {
    out.push_back({name, name + " in body must be of type " + type + ": \"" + std::string(got) + "\"", v});
    return;
  }
  std::string format = text("format");
  // Checks the range by parsing again at the width the format names: 4000000000 is an integer but
  // above the int32 limit of 2147483647, so it fails.
  if (format == "int32" || format == "int64") {
    std::string digits =
        v.IsNumberText() ? std::string(v.AsNumberText()) : (v.IsInt() ? std::to_string(v.AsInt()) : "");
    auto n = core::ParseInt(digits, format == "int32" ? 32 : 64);
    if (!n) {
      out.push_back({name, name + " in body must be of type " + format + ": \"" + digits + "\"", v, true});
    }
  } else if (format == "date-time" && v.IsString()) {
    if (!value::ParseRfc3339(v.AsString())) {
      out.push_back({name, name + " in body must be of type date-time: " + core::Quote(v.AsString()), v, true});
    }
  }
  if (got == "object") {
    if (const Value* req = s.Find("required"); req && req->IsList()) {
      for (const Value& r : req->AsList()) {
        // The problem is named after the missing field, not its parent, so a second parameter
        // without a name shows as spec.parameters.1.name. A field that is there with a null value
        // counts as present.
        if (r.IsString() && !v.AsMap().Find(r.AsString())) {
          out.push_back({Join(name, r.AsString()), Join(name, r.AsString()) + " in body is required", Value()});
        }
      }
    }
    const Value* props = s.Find("properties");
    const Value* extra = s.Find("additionalProperties");
    for (const auto& [k, item] : v.AsMap()) {
      // Declared properties win; other keys use additionalProperties when that is a schema. A key
      // with neither is passed over without a problem.
      const Value* sub = props && props->IsMap() ? props->AsMap().Find(k.view()) : nullptr;
      if (!sub && extra && extra->IsMap()) sub = extra;
      if (sub) Validate(*sub, item, Join(name, k.view()), out);
    }
  } else if (got == "array") {
    if (const Value* items = s.Find("items")) {
      const auto& list = v.AsList();
      for (size_t i = 0; i < list.size(); ++i) Validate(*items, list[i], Join(name, std::to_string(i)), out);
    }
  }
}

// When several versions carry a schema, the last one in the list is used. The result points into
// crd and must not outlive it; null means that no version had a schema.
const Value* SchemaOf(const Value& crd) {
  const Value* spec = crd.IsMap() ? crd.AsMap().Find("spec") : nullptr;
  const Value* versions = spec && spec->IsMap() ? spec->AsMap().Find("versions") : nullptr;
  const Value* found = nullptr;
  if (versions && versions->IsList()) {
    for (const Value& version : versions->AsList()) {
      const Value* schema = version.IsMap() ? version.AsMap().Find("schema") : nullptr;
      const Value* open = schema && schema->IsMap() ? schema->AsMap().Find("openAPIV3Schema") : nullptr;
      if (open) found = open;
    }
  }
  return found;
}

}  // namespace

void ValidateSchema(const LintContext& ctx, const platform::yaml::Node& node) {
  const Value* schema = SchemaOf(ExperimentCRD());
  // Validate works on Value trees, so the node goes through JSON to become one. A failed
  // conversion is carried over into doc, so both kinds of failure share the single report below.
  auto json = kyaml::ToJSON(node);
  core::Result<Value> doc = json ? platform::json::Parse(*json) : core::Result<Value>(core::Fail(json.error()));
  if (!schema || !doc) {
    if (ctx.reporter) {
      ctx.reporter->Report(Level::kError, "",
                           {{"error", S(!doc ? doc.error().Message() : "the Experiment CRD has no schema")}});
    }
    return;
  }
  std::vector<Problem> problems;
  Validate(*schema, *doc, "", problems);
  for (Problem& p : problems) {
    FindingFields fields;
    std::string path = "/" + p.name;
    std::replace(path.begin(), path.end(), '.', '/');
    fields.emplace_back("path", S(path));
    // For the name spec.parameters.0.max, the message "spec.parameters.0.max in body must be of
    // type int32: ..." becomes "max must be of type int32: ..." with in=body. The full place is
    // kept in the path field.
    std::string m = p.message;
    std::string prefix = p.name + " in body ";
    if (!p.name.empty() && m.starts_with(prefix)) {
      fields.emplace_back("in", S("body"));
      size_t dot = p.name.rfind('.');
      std::string last = dot == std::string::npos ? p.name : p.name.substr(dot + 1);
      m = last + " " + m.substr(prefix.size());
    }
    if (p.names_value) {
      // Moves the value out of the message into "was", which leaves "max must be of type int32".
      // Type mismatches do not set names_value and keep their tail, as in: must be of type array:
      // "object".
      size_t colon = m.rfind(": ");
      if (colon != std::string::npos) {
        m.erase(colon);
        fields.emplace_back("was", p.value);
      }
    }
    if (ctx.reporter) ctx.reporter->Report(Level::kError, m, std::move(fields));
  }
}

// A Status that tests true is an error. Findings do not make one: they go to the reporter, and
// Write can succeed with many of them. Errors come from filtering, from building the list, or from
// an empty input when empty_is_error_ is set.
core::Status LintWriter::Write(const kyaml::Nodes& nodes) {
  tessold::filters::ResourceMetaFilter only{.kind = "Experiment"};
  auto kept = only.Filter(nodes);
  if (!kept) return kept.error();
  vlio::ObjectList list;
  if (core::Status err = list.Write(*kept)) return err;
  if (list.items.empty()) {
    if (empty_is_error_) return core::New("no experiments found");
    return {};
  }
  // The whole input passes the schema check before the first walk, so schema findings come ahead
  // of rule findings in the output.
  for (const auto& n : *kept) ValidateSchema(ctx_, *n);
  Checker checker;
  for (const auto& item : list.items) {
    if (!item.experiment) continue;
    // The Checker is shared by the loop, so the floor is set anew for each experiment; otherwise
    // the previous one's parameter count would apply.
    checker.SetMinExperimentBudget(item.experiment->spec.parameters.size());
    checker.Walk(ctx_, *item.experiment);
  }
  return {};
}

}  // namespace benchvale_controller::experiment
