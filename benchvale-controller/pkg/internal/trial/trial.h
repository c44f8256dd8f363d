// Rules over one trial: whether a reference names the trial's own run Job,
// and whether its assignments fit the experiment's parameters.
#pragma once

#include <string>
#include <vector>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/error.h"

namespace benchvale_controller::internal::trial {

// The error of assignments that do not fit: "invalid assignments",
// followed by the parameter names of each fault, so that the user sees
// what to mend ("invalid assignments: unassigned: "cpu"; out of bounds:
// "mode"").
class AssignmentError final : public platform::core::ErrorBase {
 public:
  // Parameters the trial leaves out, in parameter order.
  std::vector<std::string> unassigned;
  // Assigned names that are no parameter, in assignment order.
  std::vector<std::string> undefined;
  // Parameters whose value is out of bounds, in parameter order.
  std::vector<std::string> out_of_bounds;
  // Names assigned more than once, once per repeat.
  std::vector<std::string> duplicated;

  std::string Message() const override;
};

// The name of the trial's run Job: its Job template's name, or the trial's.
std::string RunJobName(const api::v1beta2::Trial& trial);

// Whether the reference names the trial's own run Job: kind "Job", API
// version empty or "batch/v1", namespace empty or the trial's, and then,
// when the Job template names the Job, no name or that name; otherwise a
// name that begins the trial's name (no name included).
bool IsTrialJobReference(const api::v1beta2::Trial& trial, const api::v1beta2::ObjectReference& ref);

// Every parameter assigned once, within its bounds, and nothing else.
platform::core::Status CheckAssignments(const api::v1beta2::Trial& trial, const api::v1beta2::Experiment& experiment);

}  // namespace benchvale_controller::internal::trial
