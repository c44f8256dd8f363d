// Rules over one trial: whether a reference names the trial's own run Job,
// and whether its assignments fit the experiment's parameters.
#pragma once

#include <string>
#include <vector>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/error.h"

namespace benchvale_controller::internal::trial {

// The error of assignments that do not fit: always "invalid assignments",
// with the parameter names of each fault.
class AssignmentError final : public platform::core::ErrorBase {
 public:
  std::vector<std::string> unassigned;
  std::vector<std::string> undefined;
  std::vector<std::string> out_of_bounds;
  std::vector<std::string> duplicated;

  std::string Message() const override { return "invalid assignments"; }
};

// Whether the reference names the trial's own run Job: kind "Job", API
// version empty or "batch/v1", namespace empty or the trial's, and a name
// that begins the trial's name.
bool IsTrialJobReference(const api::v1beta2::Trial& trial, const api::v1beta2::ObjectReference& ref);

// Every parameter assigned once, within its bounds, and nothing else.
platform::core::Status CheckAssignments(const api::v1beta2::Trial& trial, const api::v1beta2::Experiment& experiment);

}  // namespace benchvale_controller::internal::trial
