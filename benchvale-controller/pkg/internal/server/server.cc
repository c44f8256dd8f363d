/*
 * Translates between the cluster's records and the service's. Going out, one pass over the
 * parameters fills both the service parameters and the baseline assignments, and the constraints
 * are converted next, because the finished baseline is checked against them in their service form.
 * Coming back, a trial is changed in place: annotation, name, assignments and labels are written
 * first, and the status is recomputed from the result. Only the outward direction can report an
 * error.
 */
#include "benchvale-controller/pkg/internal/server/server.h"

#include <algorithm>
#include <limits>

#include "ambrell/pkg/veltrane/profile.h"
#include "benchvale-controller/pkg/internal/trial/status.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/assignments.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"
#include "platform/core/format.h"

namespace benchvale_controller::internal::server {

namespace core = platform::core;
namespace v1beta2 = api::v1beta2;
namespace svc = benchvale_sdk::api::experiments::v1alpha1;
using benchvale_sdk::api::NumberOrString;

namespace {

// Whether min equals max without values: the parameter's one value is its
// bound, so there is nothing to ask or to give a baseline for.
bool FixedRange(const v1beta2::Parameter& p) { return p.min == p.max && p.values.empty(); }

// Covers a range such as 1 to 1 and a list with one text. FixedRange looks at values as well,
// because a parameter with a list may have equal bounds that mean nothing.
bool SingleValued(const v1beta2::Parameter& p) { return FixedRange(p) || p.values.size() == 1; }

// Goes through whole thousandths: 1500m is 1500, then 1.5.
double Thousandths(const platform::kube::Quantity& q) { return static_cast<double>(q.MilliValue()) / 1000; }

// The baseline of one parameter, checked against its values or bounds.
core::Result<svc::Assignment> Baseline(const v1beta2::Parameter& p) {
  // The caller must have seen that a baseline is set. Text is looked up only in values, so "5"
  // fails for a range of 1 to 10, whose list is empty; a number is held against the bounds, both
  // ends included.
  const v1beta2::IntOrString& b = *p.baseline;
  bool ok = b.is_string ? std::find(p.values.begin(), p.values.end(), b.str_val) != p.values.end()
                        : p.min <= b.int_val && b.int_val <= p.max;
  if (!ok) return core::Fail(core::Sprintf("baseline out of range for parameter '%s'", p.name));
  return svc::Assignment{
      p.name, b.is_string ? NumberOrString::String(b.str_val) : NumberOrString::Number(std::to_string(b.int_val))};
}

}  // namespace

core::Result<ServiceExperiment> FromClusterExperiment(const v1beta2::Experiment& exp) {
  ServiceExperiment out;
  out.name = exp.metadata.name;
  svc::Experiment& s = out.experiment;
  s.name = exp.metadata.name;
  const std::string prefix = std::string(ambrell::veltrane::kProductDomain) + "/";
  for (const auto& [k, v] : exp.metadata.labels) {
    // With the product domain veltrane.example, veltrane.example/application becomes application.
    // Other keys pass unchanged, and if two keys end up equal the one visited last is kept.
    s.labels[k.starts_with(prefix) ? k.substr(prefix.size()) : k] = v;
  }
  for (const v1beta2::Optimization& o : exp.spec.optimization) s.optimization.push_back({o.name, o.value});

  svc::TrialAssignments baseline;
  baseline.labels["baseline"] = "true";
  for (const v1beta2::Parameter& p : exp.spec.parameters) {
    if (!SingleValued(p)) {
      svc::Parameter sp;
      sp.name = p.name;
      if (!p.values.empty()) {
        sp.type = std::string(svc::kParameterTypeCategorical);
        sp.values = p.values;
      } else {
        sp.type = std::string(svc::kParameterTypeInteger);
        sp.bounds =
            svc::Bounds{NumberOrString::Number(std::to_string(p.min)), NumberOrString::Number(std::to_string(p.max))};
      }
      s.parameters.push_back(std::move(sp));
    }
    // A fixed range skips even the check, so a baseline of 9 on a range of 2 to 2 is ignored. A
    // list with one value goes on and has its baseline checked.
    if (FixedRange(p) || !p.baseline) continue;
    auto a = Baseline(p);
    if (!a) return core::Fail(a.error());
    // A single-valued parameter is no service parameter, so its (checked)
    // baseline is not part of the baseline trial either.
    if (!SingleValued(p)) baseline.assignments.push_back(std::move(*a));
  }

  for (const v1beta2::Constraint& c : exp.spec.constraints) {
    svc::Constraint sc;
    sc.name = c.name;
    // Order is looked at first and wins if both are set. A constraint with neither is skipped and
    // never reaches the service.
    if (c.order) {
      sc.constraint_type = std::string(svc::kConstraintOrder);
      sc.order_constraint = std::make_shared<svc::OrderConstraint>(
          svc::OrderConstraint{c.order->lower_parameter, c.order->upper_parameter});
    } else if (c.sum) {
      sc.constraint_type = std::string(svc::kConstraintSum);
      auto sum = std::make_shared<svc::SumConstraint>();
      sum->is_upper_bound = c.sum->is_upper_bound;
      sum->bound = Thousandths(c.sum->bound);
      for (const v1beta2::SumConstraintParameter& sp : c.sum->parameters) {
        // A zero weight adds nothing to the sum, so the parameter is left out.
        if (sp.weight.IsZero()) continue;
        sum->parameters.push_back({sp.name, Thousandths(sp.weight)});
      }
      sc.sum_constraint = std::move(sum);
    } else {
      continue;
    }
    s.constraints.push_back(std::move(sc));
  }
  for (const v1beta2::Metric& m : exp.spec.metrics) s.metrics.push_back({m.name, m.minimize, m.optimize});

  if (!baseline.assignments.empty()) {
    // Assignments are collected only for parameters that were also added to the service list, so
    // equal counts mean that each has a baseline. One baseline for two parameters gives 1 against
    // 2 and fails; none at all never gets here.
    if (baseline.assignments.size() != s.parameters.size()) {
      return core::Fail("baseline must be specified on all or none of the parameters");
    }
    if (core::Status err = svc::CheckParameterConstraints(baseline.assignments, s.constraints)) return core::Fail(err);
    out.baseline = std::move(baseline);
  }
  return out;
}

// Assignments are appended to those the trial already holds, so the same set should be applied
// only once. Annotation, labels and finalizer can be applied again without piling up.
void ToClusterTrial(v1beta2::Trial& trial, const svc::TrialAssignments& assignments) {
  const std::string location = assignments.metadata.Location();
  trial.metadata.annotations[v1beta2::AnnotationReportTrialURL()] = location;

  if (trial.metadata.name.empty() && !trial.metadata.generate_name.empty() && !location.empty()) {
    const std::string last = svc::LastLocationElement(location);
    if (!last.empty()) {
      std::optional<int64_t> n = svc::ParseTrialNumber(last);
      // Numbers are padded to three digits but not cut: with exp- as the prefix, 7 gives exp-007
      // and 1234 gives exp-1234. Anything else is appended as it stands, so abc gives exp-abc.
      trial.metadata.name =
          n ? core::Sprintf("%s%03d", trial.metadata.generate_name, *n) : trial.metadata.generate_name + last;
    }
  }

  for (const svc::Assignment& a : assignments.assignments) {
    v1beta2::IntOrString v;
    if (a.value.is_string) {
      v = v1beta2::IntOrString::FromString(a.value.str_val);
    } else {
      // Clamped while still 64 bits wide, since the cast alone would wrap: 3000000000 becomes
      // 2147483647 here, not -1294967296.
      int64_t n = std::clamp<int64_t>(a.value.Int64Value(), std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max());
      v = v1beta2::IntOrString::FromInt(static_cast<int32_t>(n));
    }
    trial.spec.assignments.push_back({a.parameter_name, std::move(v)});
  }

  for (const auto& [k, v] : assignments.labels) {
    if (v.empty()) {
      trial.metadata.labels.erase(k);
    } else {
      trial.metadata.labels[k] = v;
    }
  }

  // Runs after the assignments are in place, because the status text lists them.
  trial::UpdateStatus(trial);

  const std::string finalizer = v1beta2::ServerFinalizer();
  auto& finalizers = trial.metadata.finalizers;
  // Added only when absent, which keeps a second call from listing it twice and leaves other
  // finalizers alone.
  if (std::find(finalizers.begin(), finalizers.end(), finalizer) == finalizers.end()) finalizers.push_back(finalizer);
}

}  // namespace benchvale_controller::internal::server
