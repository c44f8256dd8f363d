/*
 * Builds kubectl argument lists without running anything. Command lays down the program, the
 * cluster flags and the caller's words; each option then appends to the same Process, so arguments
 * stand in the order of the calls. A bad resource argument is recorded in the Process, and the
 * later Read or Write reports it.
 */
#include "tessold/pkg/pipes/kubectl.h"

#include <fmt/format.h>

#include "platform/core/duration.h"
#include "platform/core/quote.h"

namespace tessold::pipes {

void Resource::GetCmd(Process& process) const {
  if (value.empty()) return;
  // Only the first refusal is kept. The value is still appended below, which does no harm because
  // a refused run is never started.
  if (value.starts_with('-') && !process.refused) {
    process.refused = core::New(fmt::format("resource argument {} must not begin with \"-\"", core::Quote(value)));
  }
  process.command.args.push_back(value);
}
void Resource::PatchCmd(Process& process) const { GetCmd(process); }

Resource ResourceType(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : ",") + n;
  return Resource(std::move(joined));
}

void Selector::GetCmd(Process& process) const {
  proc::Command& cmd = process.command;
  if (!value.empty()) cmd.args.insert(cmd.args.end(), {"--selector", value});
}

void IgnoreNotFound::GetCmd(Process& process) const {
  proc::Command& cmd = process.command;
  if (value) cmd.args.push_back("--ignore-not-found");
}

void DryRun::PatchCmd(Process& process) const {
  proc::Command& cmd = process.command;
  // "none" is passed on as --dry-run=none; only an empty value leaves the flag out.
  if (!value.empty()) cmd.args.push_back("--dry-run=" + value);
}

void Output::PatchCmd(Process& process) const {
  proc::Command& cmd = process.command;
  if (!value.empty()) cmd.args.push_back("--output=" + value);
}

void FieldManager::PatchCmd(Process& process) const {
  proc::Command& cmd = process.command;
  if (!value.empty()) cmd.args.insert(cmd.args.end(), {"--field-manager", value});
}

void PatchType::PatchCmd(Process& process) const {
  proc::Command& cmd = process.command;
  if (value.empty()) return;
  // Media types become kubectl's short words; any other value goes through as it is, so "merge"
  // gives --type=merge.
  if (value == "application/json-patch+json") {
    cmd.args.push_back("--type=json");
  } else if (value == "application/merge-patch+json") {
    cmd.args.push_back("--type=merge");
  } else if (value == "application/strategic-merge-patch+json") {
    cmd.args.push_back("--type=strategic");
  } else {
    cmd.args.push_back("--type=" + value);
  }
}

void Patch::PatchCmd(Process& process) const {
  proc::Command& cmd = process.command;
  if (!value.empty()) cmd.args.insert(cmd.args.end(), {"--patch", value});
}

Process Kubectl::Command(const core::Context& ctx, std::vector<std::string> args) const {
  Process p{.context = ctx};
  p.command.program = bin.empty() ? "kubectl" : bin;
  auto& a = p.command.args;
  if (!kube_config.empty()) a.insert(a.end(), {"--kubeconfig", kube_config});
  if (!context.empty()) a.insert(a.end(), {"--context", context});
  if (!namespace_.empty()) a.insert(a.end(), {"--namespace", namespace_});
  // The duration is written in units kubectl reads: 90 seconds becomes 1m30s.
  if (request_timeout.count() != 0) a.insert(a.end(), {"--request-timeout", core::FormatDuration(request_timeout)});
  a.insert(a.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return p;
}

std::string ResourceKindName(std::string_view api_version, std::string_view kind, std::string_view name) {
  std::string out(kind);
  // For "apps/v1" the slash is at 4, so the version "v1" is written before the group "apps".
  if (size_t slash = api_version.find('/'); slash != std::string_view::npos) {
    out += '.';
    out += api_version.substr(slash + 1);
    out += '.';
    out += api_version.substr(0, slash);
  } else {
    // Without a slash there is no group; the dot after the version stays and marks the group as
    // empty.
    out += '.';
    out += api_version;
    out += '.';
  }
  out += '/';
  out += name;
  return out;
}

}  // namespace tessold::pipes
