#include "benchvale-controller/pkg/internal/trial/trial.h"

#include <algorithm>
#include <map>

namespace benchvale_controller::internal::trial {

namespace v1beta2 = api::v1beta2;

bool IsTrialJobReference(const v1beta2::Trial& trial, const v1beta2::ObjectReference& ref) {
  if (ref.kind != "Job") return false;
  if (!ref.api_version.empty() && ref.api_version != "batch/v1") return false;
  if (!ref.namespace_.empty() && ref.namespace_ != trial.metadata.namespace_) return false;
  return trial.metadata.name.starts_with(ref.name);
}

platform::core::Status CheckAssignments(const v1beta2::Trial& trial, const v1beta2::Experiment& experiment) {
  auto err = std::make_shared<AssignmentError>();
  std::map<std::string, const v1beta2::IntOrString*> index;
  std::vector<std::string> order;
  for (const v1beta2::Assignment& a : trial.spec.assignments) {
    if (index.contains(a.name)) {
      err->duplicated.push_back(a.name);
      continue;
    }
    index[a.name] = &a.value;
    order.push_back(a.name);
  }
  for (const v1beta2::Parameter& p : experiment.spec.parameters) {
    auto it = index.find(p.name);
    if (it == index.end()) {
      err->unassigned.push_back(p.name);
      continue;
    }
    const v1beta2::IntOrString& v = *it->second;
    bool in_bounds = v.is_string ? std::find(p.values.begin(), p.values.end(), v.str_val) != p.values.end()
                                 : p.min <= v.int_val && p.max >= v.int_val;
    if (!in_bounds) err->out_of_bounds.push_back(p.name);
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
