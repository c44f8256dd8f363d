// The notice for Experiment documents of a legacy version: the commands
// that read experiments as records (check experiment, debug trial, rbac)
// see nothing in them, and without a word the user would take the silence
// for a clean result.
//
//   pipeline.filters.insert(pipeline.filters.begin(), WarnLegacyExperiments(cmd.ErrOrStderr()));
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/kyaml/kio.h"

namespace benchvale_controller::command {

// The warning for one document: set when it is an Experiment of the legacy
// API group (any version), naming the document and its version.
std::optional<std::string> LegacyExperimentWarning(const platform::yaml::Node& node);

// A filter that passes every document on unchanged and writes one warning
// line on err for each legacy Experiment among them.
std::shared_ptr<platform::kyaml::ResourceFilter> WarnLegacyExperiments(std::ostream& err);

}  // namespace benchvale_controller::command
