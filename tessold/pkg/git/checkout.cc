#include "tessold/pkg/git/checkout.h"

#include <fmt/format.h>

#include <vector>

#include "platform/core/quote.h"
#include "platform/proc/command.h"
#include "tessold/pkg/tracing/exec.h"

namespace tessold::git {

namespace proc = platform::proc;

namespace {

// These reach git as positional arguments.
core::Status CheckPositional(std::string_view what, std::string_view value) {
  if (!value.starts_with('-')) return {};
  return core::New(fmt::format("{} {} must not begin with \"-\"", what, core::Quote(value)));
}

}  // namespace

bool RemoteRepository(std::string_view repository) {
  if (repository.find("://") != std::string_view::npos) {
    for (std::string_view scheme : {"https://", "http://", "ssh://", "git://", "git+ssh://", "ssh+git://"}) {
      if (repository.starts_with(scheme)) return true;
    }
    return false;  // file:// and the like
  }
  // scp-like "user@host:path" or "host:path": a colon before any slash.
  size_t colon = repository.find(':');
  return colon != std::string_view::npos && colon > 0 && repository.find('/') > colon;
}

std::string WithoutUserInfo(std::string text, std::string_view repository) {
  size_t scheme = repository.find("://");
  if (scheme == std::string_view::npos) return text;
  std::string_view rest = repository.substr(scheme + 3);
  size_t at = rest.substr(0, rest.find('/')).rfind('@');
  if (at == std::string_view::npos) return text;
  std::string user_info(rest.substr(0, at + 1));
  for (size_t i; (i = text.find(user_info)) != std::string::npos;) text.erase(i, user_info.size());
  return text;
}

core::Status Fetch(const Checkout& checkout, const std::string& dir) {
  if (auto err = CheckPositional("git repository", checkout.repository)) return err;
  if (auto err = CheckPositional("git refspec", checkout.revision)) return err;
  const bool remote_repository = RemoteRepository(checkout.repository);
  std::vector<std::vector<std::string>> steps = {
      {"init", "--quiet"},
      {"remote", "add", "--", "origin", checkout.repository},
      {"fetch", "--quiet", "--depth=1", "--", "origin", checkout.revision.empty() ? "HEAD" : checkout.revision},
      {"checkout", "--quiet", "FETCH_HEAD"},
  };
  if (checkout.submodules) steps.push_back({"submodule", "--quiet", "update", "--init", "--recursive"});
  for (const auto& step : steps) {
    proc::Command cmd{.program = checkout.program.empty() ? "git" : checkout.program, .dir = dir};
    cmd.args = {"-c", "core.hooksPath=/dev/null", "-c", "protocol.ext.allow=never"};
    if (step[0] == "submodule" || remote_repository)
      cmd.args.insert(cmd.args.end(), {"-c", "protocol.file.allow=never"});
    cmd.args.insert(cmd.args.end(), step.begin(), step.end());
    cmd.output = proc::Sink::Discard();
    // git's own words say why a step failed; they go with the failure,
    // which the program's runner shows the user.
    cmd.error_output = proc::Sink::Capture();
    cmd.input = proc::Input::Null();
    proc::RunResult run = tracing::Exec(core::Background(), cmd);
    if (!run.err) continue;
    // The step tells a failed fetch from a failed checkout; the address is
    // left out of the message, as it may carry a credential.
    const auto* exit = core::As<proc::ExitError>(run.err);
    if (exit == nullptr) return core::Wrap(run.err, "git " + step[0]);
    core::Error said =
        core::MakeError<proc::ExitError>(exit->state(), WithoutUserInfo(exit->error_output(), checkout.repository));
    return core::Wrap(said, "git " + step[0]);
  }
  return {};
}

}  // namespace tessold::git
