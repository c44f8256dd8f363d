// The Experiment custom resource definition, generated from the cluster
// records themselves so that its schema stays in step with them: every
// field with its JSON name and type, integer formats, date-time for times,
// integer-or-string alternatives (with the quantity pattern for
// quantities) and the required fields. The Kubernetes core types the
// records carry as data (Job template, volumes, rules, ...) are objects
// whose unknown fields are kept.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace benchvale_controller::experiment {

// The CRD as a document (apiextensions.k8s.io/v1).
const platform::value::Value& ExperimentCRD();
// The same as YAML text.
std::string ExperimentCRDText();

}  // namespace benchvale_controller::experiment
