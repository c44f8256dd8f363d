// The experiment and trial commands of the experiments service: get, edit
// and delete experiments; create, edit, get and delete trials. Each
// constructor binds its flags; the client is built when the command runs,
// from the Config, and what it shows goes through the Printer.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "benchvale-sdk/pkg/command/config.h"
#include "benchvale-sdk/pkg/command/rows.h"
#include "platform/cli/command.h"

namespace benchvale_sdk::command {

std::unique_ptr<platform::cli::Command> NewGetExperimentsCommand(std::shared_ptr<const Config> config,
                                                                 std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> NewEditExperimentCommand(std::shared_ptr<const Config> config,
                                                                 std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> NewDeleteExperimentsCommand(std::shared_ptr<const Config> config,
                                                                    std::shared_ptr<Printer> printer);

std::unique_ptr<platform::cli::Command> NewCreateTrialCommand(std::shared_ptr<const Config> config,
                                                              std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> NewEditTrialCommand(std::shared_ptr<const Config> config,
                                                            std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> NewGetTrialsCommand(std::shared_ptr<const Config> config,
                                                            std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> NewDeleteTrialsCommand(std::shared_ptr<const Config> config,
                                                               std::shared_ptr<Printer> printer);

using CompletionFunction =
    std::function<platform::cli::Completions(const CompletionLister& lister, std::string_view to_complete)>;
// Argument completion over a lister of the configured service; no
// candidates when no client can be made.
platform::cli::CompletionFunc ValidArgs(std::shared_ptr<const Config> config, CompletionFunction f);
// Experiment names that begin with the word.
platform::cli::CompletionFunc ValidExperimentArgs(std::shared_ptr<const Config> config);
// The same, with "NAME-" offered alone when the word is the one name, so
// that the trial number is typed next.
platform::cli::CompletionFunc ValidTrialArgs(std::shared_ptr<const Config> config);

}  // namespace benchvale_sdk::command
