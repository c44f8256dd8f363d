// How the experiment commands name a document in their errors: the file it
// was read from, then its kind and name ("exp.yaml: Experiment \"tune\"").
#pragma once

#include <string>

#include "platform/kyaml/rnode.h"

namespace benchvale_controller::command {

std::string DocumentName(const platform::kyaml::Node& node);

}  // namespace benchvale_controller::command
