/*
 * Builds the command that lints experiment files. Each run sets up a pipeline: the named inputs
 * are read, legacy experiments are warned about on standard error, and a LintWriter takes the
 * documents and reports through the Reporter to standard output.
 */
#include "benchvale-controller/pkg/command/check_experiment.h"

#include "benchvale-controller/pkg/command/legacy.h"
#include "benchvale-controller/pkg/experiment/lint.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/command.h"

namespace benchvale_controller::command {

namespace cli = platform::cli;
namespace core = platform::core;

std::unique_ptr<cli::Command> NewCheckExperimentCommand(core::Environment env) {
  auto cmd = std::make_unique<cli::Command>("experiment FILE...");
  cmd->aliases = {"exp"};
  cmd->short_text = "Check the validity of an experiment";
  cmd->hidden = true;
  cmd->run = [env = std::move(env)](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    std::ostream& out = c.OutOrStdout();
    // Each finding is flushed as it is written, which keeps it in step with the warnings on the
    // other stream.
    experiment::Reporter reporter([&out](std::string_view line) { out << line << std::flush; },
                                  env.Get("NO_COLOR").empty());
    // The context holds a plain pointer to the local reporter, so the pipeline must finish before
    // this function returns, as it does below.
    experiment::LintContext ctx{.reporter = &reporter};
    tessold::pipes::CommandIO io = tessold::pipes::FromCommand(c, env);
    auto writer = std::make_shared<experiment::LintWriter>(ctx, true);
    tessold::filters::Pipeline p{.inputs = tessold::pipes::CommandReaders(io, args),
                                 .filters = {WarnLegacyExperiments(c.ErrOrStderr())},
                                 .outputs = {writer},
                                 .continue_on_empty_result = true};
    return p.Execute();
  };
  return cmd;
}

}  // namespace benchvale_controller::command
