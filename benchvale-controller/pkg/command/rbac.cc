/*
 * Builds the command that reads experiment manifests, runs them through the RBAC filter and writes
 * the formatted result. The flags fill a shared kubectl description, which the run callback uses
 * to build the resource mapper and, if no namespace was given, to look up the current one. The
 * documents then pass through the legacy warning, the RBAC filter and the formatter, in that
 * order.
 */
#include "benchvale-controller/pkg/command/rbac.h"

#include "benchvale-controller/pkg/command/legacy.h"
#include "benchvale-controller/pkg/experiment/rbac.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "benchvale-controller/pkg/vlio/rest_mapper.h"
#include "platform/core/strings.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/command.h"
#include "tessold/pkg/pipes/kubectl.h"
#include "tessold/pkg/tracing/exec.h"

namespace benchvale_controller::command {

namespace cli = platform::cli;
namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace pipes = tessold::pipes;

namespace {

// The namespace of the kubeconfig's current context; empty when kubectl
// cannot tell.
std::string CurrentNamespace(const core::Context& ctx, const pipes::Kubectl& kubectl) {
  pipes::Process p =
      kubectl.Command(ctx, {"config", "view", "--minify", "--output", "jsonpath={.contexts[*].context.namespace}"});
  // The output has to be captured, because the namespace is read from the run result rather than
  // printed.
  p.command.output = platform::proc::Sink::Capture();
  platform::proc::RunResult run = tessold::tracing::Exec(p.context, p.command);
  // A failed call looks the same to the caller as a context that sets no namespace.
  if (run.err) return "";
  return std::string(core::TrimSpace(run.output));
}

}  // namespace

std::unique_ptr<cli::Command> NewRBACCommand(core::Environment env) {
  // Shared because the flags write into it and the callback reads it after this function has
  // returned.
  auto kubectl = std::make_shared<pipes::Kubectl>();
  auto cmd = std::make_unique<cli::Command>("rbac FILE...");
  auto& flags = cmd->Flags();
  flags.StringVar(&kubectl->kube_config, "kubeconfig", "", "", "path to the kubeconfig `file` to use for CLI requests");
  flags.StringVar(&kubectl->context, "context", "", "", "the `name` of the kubeconfig context to use");
  flags.StringVar(&kubectl->namespace_, "namespace", "n", "", "if present, the `name`space scope for this CLI request");
  cmd->run = [kubectl, env = std::move(env)](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    // Without files there is nothing to read, so nothing to ask a cluster.
    if (args.empty()) return {};
    const core::Context& ctx = c.Context();
    // Without a reachable cluster the scheme's kinds and the plural guess
    // name the resources.
    auto [mapper, mapper_err] = vlio::NewRESTMapper(ctx, kubectl.get());
    (void)mapper_err;
    auto filter = std::make_shared<experiment::RBACFilter>();
    // The filter keeps a bare pointer to the local mapper, which works because the pipeline runs
    // to its end before this callback returns.
    filter->rest_mapper = &mapper;
    // An explicit --namespace wins, and kubectl is then not run for this at all.
    filter->default_namespace = kubectl->namespace_.empty() ? CurrentNamespace(ctx, *kubectl) : kubectl->namespace_;

    pipes::CommandIO io = pipes::FromCommand(c, env);
    tessold::filters::Pipeline p{
        .inputs = pipes::CommandReaders(io, args),
        .filters = {WarnLegacyExperiments(c.ErrOrStderr()),
                    std::make_shared<kyaml::FilterFunc>(
                        [filter](kyaml::Nodes nodes) { return filter->Filter(std::move(nodes)); }),
                    vlio::FormatFilter()},
        .outputs = pipes::CommandWriters(io, false),
    };
    return p.Execute();
  };
  return cmd;
}

}  // namespace benchvale_controller::command
