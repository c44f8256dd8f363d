/*
 * Decides which Job is a trial's run Job and whether a trial's assignments fit its experiment.
 * RunJobName and IsTrialJobReference share one lookup of the name in the Job template, so they
 * agree on when a template names its Job. CheckAssignments gathers faults in four lists before it
 * fails, and AssignmentError joins those lists into one message.
 */
#include "benchvale-controller/pkg/internal/trial/trial.h"

#include <algorithm>
#include <map>

#include "platform/core/quote.h"

namespace benchvale_controller::internal::trial {

namespace v1beta2 = api::v1beta2;

namespace {

// The name the Job template gives the run Job; empty when it gives none.
std::string_view TemplateJobName(const v1beta2::Trial& trial) {
  const platform::value::Value& job = trial.spec.job_template;
  // The template is free-form data, so each level is tested before it is entered. A name that is
  // missing or not a string counts as no name.
  if (!job.IsMap()) return {};
  const platform::value::Value* meta = job.AsMap().Find("metadata");
  if (!meta || !meta->IsMap()) return {};
  const platform::value::Value* name = meta->AsMap().Find("name");
  return name && name->IsString() ? name->AsString() : std::string_view();
}

void AppendList(std::string& out, bool& first, std::string_view what, const std::vector<std::string>& names) {
  if (names.empty()) return;
  // The flag falls at the first list that has names, so empty lists leave no stray separator,
  // whichever list comes first.
  out += first ? ": " : "; ";
  first = false;
  out += what;
  out += ": ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += platform::core::Quote(names[i]);
  }
}

}  // namespace

std::string AssignmentError::Message() const {
  std::string out = "invalid assignments";
  bool first = true;
  AppendList(out, first, "unassigned", unassigned);
  AppendList(out, first, "undefined", undefined);
  AppendList(out, first, "out of bounds", out_of_bounds);
  AppendList(out, first, "duplicated", duplicated);
  return out;
}

std::string RunJobName(const v1beta2::Trial& trial) {
  std::string_view name = TemplateJobName(trial);
  return name.empty() ? trial.metadata.name : std::string(name);
}

bool IsTrialJobReference(const v1beta2::Trial& trial, const v1beta2::ObjectReference& ref) {
  if (ref.kind != "Job") return false;
  if (!ref.api_version.empty() && ref.api_version != "batch/v1") return false;
  if (!ref.namespace_.empty() && ref.namespace_ != trial.metadata.namespace_) return false;
  // A named run Job is known by that name alone: a reference to another
  // Job whose name happens to begin the trial's is not the trial's.
  std::string_view job_name = TemplateJobName(trial);
  if (!job_name.empty()) return ref.name.empty() || ref.name == job_name;
  // For the trial "exp-012" the name "exp-" matches and "exp-0123" does not.
  return trial.metadata.name.starts_with(ref.name);
}

platform::core::Status CheckAssignments(const v1beta2::Trial& trial, const v1beta2::Experiment& experiment) {
  auto err = std::make_shared<AssignmentError>();
  std::map<std::string, const v1beta2::IntOrString*> index;
  std::vector<std::string> order;
  for (const v1beta2::Assignment& a : trial.spec.assignments) {
    // The first value stays and is the one checked against the bounds; a name assigned three times
    // is listed here twice.
    if (index.contains(a.name)) {
      err->duplicated.push_back(a.name);
      continue;
    }
    index[a.name] = &a.value;
    // The map sorts by name, so this list keeps the assignment order for the undefined names.
    order.push_back(a.name);
  }
  for (const v1beta2::Parameter& p : experiment.spec.parameters) {
    auto it = index.find(p.name);
    if (it == index.end()) {
      err->unassigned.push_back(p.name);
      continue;
    }
    const v1beta2::IntOrString& v = *it->second;
    // Both limits are inclusive. A string is looked up in the listed values and never read as a
    // number, so "3" fails for a parameter that has just min 1 and max 5.
    bool in_bounds = v.is_string ? std::find(p.values.begin(), p.values.end(), v.str_val) != p.values.end()
                                 : p.min <= v.int_val && p.max >= v.int_val;
    if (!in_bounds) err->out_of_bounds.push_back(p.name);
    // Each parameter takes its entry out, whether in bounds or not, so what remains afterwards is
    // no parameter.
    index.erase(it);
  }
  for (const std::string& name : order) {
    if (index.contains(name)) err->undefined.push_back(name);
  }
  if (err->unassigned.empty() && err->undefined.empty() && err->out_of_bounds.empty() && err->duplicated.empty()) {
    return {};
  }
  return platform::core::Error(std::move(err));
}

}  // namespace benchvale_controller::internal::trial
