/*
 * Runs kubectl to find the one controller pod and judge whether it is ready, then asks the program
 * inside its container for its version and identity. Every kubectl run starts from Settings, which
 * fills in the namespace and time-out on a copy. Ready and Wait both build on IsReady: Ready turns
 * false into an error, while Wait passes it on to `kubectl wait`. Version and WhoAmI share
 * ExecInto, which decodes the YAML through the DescribeRecord overloads. The command checks
 * readiness before it execs, and prints a single CheckResult at the end.
 */
#include "benchvale-controller/pkg/command/check_controller.h"

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "platform/kyaml/rnode.h"
#include "platform/proc/process_state.h"
#include "platform/semver/semver.h"
#include "tessold/pkg/pipes/values.h"
#include "tessold/pkg/tracing/exec.h"

namespace benchvale_controller::command {

namespace cli = platform::cli;
namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace pipes = tessold::pipes;
using platform::value::RecordBuilder;
using platform::value::RecordType;

namespace {

constexpr std::string_view kDefaultNamespace = "veltrane-system";
constexpr std::string_view kSelector = "control-plane=controller-manager";
constexpr std::string_view kContainer = "manager";

// The controller program inside its container, asked for one of its
// records as YAML.
std::vector<std::string> ExecArguments(std::string_view what) {
  // What follows `--` goes to the controller program, so `--output=yaml` is that program's flag
  // and not kubectl's.
  return {"exec", "deployment/benchvale-controller", "--container",     std::string(kContainer),
          "--",   "/benchvale-controller",           std::string(what), "--output=yaml"};
}

// Runs kubectl and decodes the one document it prints into out.
template <class T>
core::Status ExecInto(const core::Context& ctx, const pipes::Kubectl& kubectl, std::string_view what, T& out) {
  pipes::ExecReader reader(kubectl.Command(ctx, ExecArguments(what)));
  auto nodes = reader.Read();
  // Only a failed run has its error reworded; a decoding error passes through below as it is.
  if (!nodes) return WrapKubectlError(nodes.error());
  // Exactly one document is accepted: empty output fails with "expected 1, got 0", two documents
  // with "expected 1, got 2".
  return pipes::Decode(out)->Write(*nodes);
}

// The text of a scalar at path, or "" when the path leads nowhere.
std::string_view TextAt(const kyaml::Node& node, std::initializer_list<std::string> path) {
  std::vector<std::string> steps(path);
  const kyaml::Node* found = kyaml::Lookup(node, steps);
  // The view points into the node's own value, so it must not outlive the tree. A mapping or a
  // list at the path counts as absent.
  return found != nullptr && found->kind == platform::yaml::Kind::kScalar ? std::string_view(found->value)
                                                                          : std::string_view();
}

}  // namespace

// The pointer is never read; its type alone picks the overload. The json tags are the keys looked
// for in the controller's YAML, so they must match what it prints.
const RecordType& DescribeRecord(const Version*) {
  static const RecordType t = RecordBuilder<Version>("command.Version")
                                  .Field("Version", &Version::version, R"(json:"version")")
                                  .Field("BuildCommit", &Version::build_commit, R"(json:"buildCommit")")
                                  .Field("BuildDate", &Version::build_date, R"(json:"buildDate")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const WhoAmI*) {
  static const RecordType t =
      RecordBuilder<WhoAmI>("command.WhoAmI").Field("Subject", &WhoAmI::subject, R"(json:"sub")").Build();
  return t;
}

const RecordType& DescribeRecord(const CheckResult*) {
  static const RecordType t = RecordBuilder<CheckResult>("command.checkControllerOutput")
                                  .Field("Version", &CheckResult::version, "")
                                  .Field("WhoAmI", &CheckResult::who_am_i, "")
                                  .Method("Name", &CheckResult::Name)
                                  .Build();
  return t;
}

core::Error WrapKubectlError(const core::Error& err) {
  // Only a kubectl that ran and exited with a failure has error output. One that could not be
  // started keeps its own error.
  const auto* exit = core::As<platform::proc::ExitError>(err);
  if (exit == nullptr) return err;
  std::string_view text = core::TrimSpace(exit->error_output());
  if (text.empty()) return err;
  return core::New(std::string(text));
}

pipes::Kubectl Checker::Settings(bool timeout) const {
  // Working on a copy keeps the user's settings as given, so one Checker can serve runs with and
  // without a time-out.
  pipes::Kubectl k = kubectl;
  if (k.namespace_.empty()) k.namespace_ = kDefaultNamespace;
  if (!timeout) {
    // Zero lifts the limit even when the user set one, because a watch held open by `kubectl wait`
    // would be cut off by it.
    k.request_timeout = std::chrono::nanoseconds(0);
  } else if (k.request_timeout.count() == 0) {
    k.request_timeout = std::chrono::seconds(1);
  }
  return k;
}

core::Result<Version> Checker::Version(const core::Context& ctx) const {
  // The namespace is needed here: inside Checker the plain name means this method, not the record.
  command::Version v;
  if (core::Status err = ExecInto(ctx, Settings(true), "version", v)) return core::Fail(err);
  return v;
}

core::Result<WhoAmI> Checker::WhoAmI(const core::Context& ctx) const {
  command::WhoAmI w;
  if (core::Status err = ExecInto(ctx, Settings(true), "whoami", w)) return core::Fail(err);
  return w;
}

// Gives true for a ready pod, false for a single pod that is there but not ready, and an error
// when there is no pod, more than one, or an image that may not be pulled. With retry only the
// lookup is repeated; readiness is judged once, on the first single pod found.
core::Result<bool> Checker::IsReady(const core::Context& ctx, bool retry) const {
  pipes::Kubectl k = Settings(true);
  kyaml::NodePtr pod;
  core::Error lookup;
  // At least one look is made even if lookup_attempts is zero or negative. With none, lookup would
  // stay empty and the null pod would be dereferenced below.
  const int attempts = retry ? std::max(lookup_attempts, 1) : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // The pause comes before every look but the first, so 30 attempts make 29 pauses. A context
    // that ends during a pause gives its own error.
    if (attempt > 0 && ctx.WaitFor(lookup_interval)) return core::Fail(ctx.Err());
    auto pods =
        k.Get(ctx, pipes::Resource{"pods"}, pipes::Selector{std::string(kSelector)}, pipes::IgnoreNotFound{true})
            .Read();
    // A failed kubectl run is retried just like a missing pod; the error of the last look is the
    // one reported.
    if (!pods) {
      lookup = pods.error();
    } else if (pods->empty()) {
      lookup = core::New(fmt::format("unable to find controller in namespace '{}'", k.namespace_));
    } else if (pods->size() > 1) {
      lookup = core::New(fmt::format("found multiple controllers in namespace '{}'", k.namespace_));
    } else {
      pod = pods->front();
      // Clears what an earlier look left behind, or a pod found on the second look would still be
      // reported as missing.
      lookup = {};
      break;
    }
    // A cancelled run ends the wait at once instead of 29 more tries.
    if (ctx.Done()) break;
  }
  // Keeping the lookup error as the cause lets WrapKubectlError find a kubectl exit inside it.
  // Such a failure then shows kubectl's words alone, while a missing pod keeps this prefix.
  if (lookup) return core::Fail(core::WithCause("controller is not found, " + lookup.Message(), lookup));

  // A pod without a Ready condition yields "" here and so counts as not ready.
  if (core::EqualFoldAscii(TextAt(*pod, {"status", "conditions", "[type=Ready]", "status"}), "True")) return true;
  // A cluster keeps a waiting container's reason and message under its
  // state; an image the node may not pull is what the operator must hear.
  const kyaml::Node* waiting =
      kyaml::Lookup(*pod, std::vector<std::string>{"status", "containerStatuses",
                                                   "[name=" + std::string(kContainer) + "]", "state", "waiting"});
  // This becomes an error rather than false so that Wait stops at once instead of waiting on the
  // pod. Without a message it stays a plain false.
  if (waiting != nullptr && TextAt(*waiting, {"reason"}) == "ErrImageNeverPull") {
    if (std::string_view message = TextAt(*waiting, {"message"}); !message.empty()) {
      return core::Fail(core::New("controller is not ready, " + std::string(message)));
    }
  }
  return false;
}

core::Status Checker::Ready(const core::Context& ctx) const {
  auto ready = IsReady(ctx, false);
  if (!ready) return WrapKubectlError(ready.error());
  if (!*ready) return core::New("controller is not ready");
  return {};
}

core::Status Checker::Wait(const core::Context& ctx) const {
  auto ready = IsReady(ctx, true);
  if (!ready) return WrapKubectlError(ready.error());
  if (*ready) return {};
  // Reached only once a pod exists, since `kubectl wait` fails at once when its selector matches
  // nothing.
  pipes::Process p = Settings(false).Command(
      ctx, {"wait", "pods", "--selector", std::string(kSelector), "--for", "condition=Ready=True"});
  p.command.output = platform::proc::Sink::Discard();
  platform::proc::RunResult run = tessold::tracing::Exec(p.context, p.command);
  if (run.err) {
    core::Error cause = WrapKubectlError(tessold::tracing::RunError(p.command, run));
    return core::WithCause("could not wait for controller pod: " + cause.Message(), cause);
  }
  return {};
}

std::unique_ptr<cli::Command> NewCheckControllerCommand(std::shared_ptr<benchvale_sdk::command::Printer> printer) {
  struct Options {
    Checker checker;
    bool wait = false;
  };
  // The flags write through raw pointers into these options after this function has returned; the
  // run closure shares ownership and keeps them alive.
  auto opts = std::make_shared<Options>();
  auto cmd = std::make_unique<cli::Command>("controller");
  auto& flags = cmd->Flags();
  pipes::Kubectl& k = opts->checker.kubectl;
  flags.StringVar(&k.kube_config, "kubeconfig", "", "", "path to the kubeconfig `file` to use for CLI requests");
  flags.StringVar(&k.context, "context", "", "", "the `name` of the kubeconfig context to use");
  flags.StringVar(&k.namespace_, "namespace", "n", "", "if present, the `name`space scope for this CLI request");
  flags.BoolVar(&opts->wait, "wait", "", false, "wait for the controller to be ready before returning");
  cmd->run = [opts, printer](cli::Command& c, const std::vector<std::string>&) -> core::Status {
    const core::Context& ctx = c.Context();
    const Checker& checker = opts->checker;
    // A Status tests true when it holds an error. Readiness comes first because exec needs a
    // running container.
    if (core::Status err = opts->wait ? checker.Wait(ctx) : checker.Ready(ctx)) return err;
    CheckResult result;
    auto version = checker.Version(ctx);
    if (!version) return version.error();
    result.version = std::move(*version);
    // For "3.2.5" the major version is 3 and the identity is fetched. Any other major version, or
    // one that cannot be parsed, leaves who_am_i empty without an error.
    if (auto parsed = platform::semver::ParseTolerant(result.version.version); parsed && parsed->major == 3) {
      auto who = checker.WhoAmI(ctx);
      if (!who) return who.error();
      result.who_am_i = std::move(*who);
    }
    return printer->Fprint(c.OutOrStdout(), platform::value::Ref(result));
  };
  return cmd;
}

}  // namespace benchvale_controller::command
