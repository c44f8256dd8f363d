// Runs of kubectl with the cluster settings first: a get whose printed
// resources are read as nodes, and a patch fed resources on its standard
// input. The argument options append their flags to a prepared run, in the
// order they are given.
//
//   Kubectl k{.kube_config = path, .namespace_ = "shop"};
//   auto nodes = k.Get(ctx, Resource{"deployments"}, Selector{"app=web"}).Read();
//   auto err = k.Patch(ctx, PatchType{"application/merge-patch+json"},
//                      Patch{R"({"spec":{"replicas":2}})"}).Write(*nodes);
#pragma once

#include <chrono>
#include <concepts>
#include <string>
#include <vector>

#include "platform/core/context.h"
#include "platform/proc/command.h"
#include "tessold/pkg/pipes/exec.h"

namespace tessold::pipes {

namespace core = platform::core;
namespace proc = platform::proc;

// An option that can add itself to a get run, or to a patch run.
struct GetOption {
  virtual ~GetOption() = default;
  virtual void GetCmd(Process& process) const = 0;
};
struct PatchOption {
  virtual ~PatchOption() = default;
  virtual void PatchCmd(Process& process) const = 0;
};

// An option with an empty (or false) value appends nothing.

// The resource argument ("deployments,statefulsets" or "deployment/web").
// A value that would read as an option ("--server=...") is refused: the
// run fails before kubectl starts.
struct Resource final : GetOption, PatchOption {
  explicit Resource(std::string v) : value(std::move(v)) {}
  std::string value;
  void GetCmd(Process& process) const override;
  void PatchCmd(Process& process) const override;
};
// The names joined by "," as one resource argument.
Resource ResourceType(const std::vector<std::string>& names);

struct Selector final : GetOption {
  explicit Selector(std::string v) : value(std::move(v)) {}
  std::string value;
  void GetCmd(Process& process) const override;
};

struct IgnoreNotFound final : GetOption {
  explicit IgnoreNotFound(bool v) : value(v) {}
  bool value;
  void GetCmd(Process& process) const override;
};

// "none", "client" or "server".
struct DryRun final : PatchOption {
  explicit DryRun(std::string v) : value(std::move(v)) {}
  std::string value;
  // Whether the run changes nothing: any value but "" and "none".
  bool IsDryRun() const { return !value.empty() && value != "none"; }
  void PatchCmd(Process& process) const override;
};

struct Output final : PatchOption {
  explicit Output(std::string v) : value(std::move(v)) {}
  std::string value;
  void PatchCmd(Process& process) const override;
};

struct FieldManager final : PatchOption {
  explicit FieldManager(std::string v) : value(std::move(v)) {}
  std::string value;
  void PatchCmd(Process& process) const override;
};

// A patch media type ("application/merge-patch+json") or kubectl's own
// word for one ("merge").
struct PatchType final : PatchOption {
  explicit PatchType(std::string v) : value(std::move(v)) {}
  std::string value;
  void PatchCmd(Process& process) const override;
};

// The patch document.
struct Patch final : PatchOption {
  explicit Patch(std::string v) : value(std::move(v)) {}
  std::string value;
  void PatchCmd(Process& process) const override;
};

struct Kubectl {
  // The program; empty means "kubectl" on the search path.
  std::string bin;
  std::string kube_config;
  std::string context;
  std::string namespace_;
  // Zero means none given.
  std::chrono::nanoseconds request_timeout{0};

  // kubectl with the settings given, then args; bound to ctx (killed when
  // it ends first). Nothing is started.
  Process Command(const core::Context& ctx, std::vector<std::string> args) const;

  // "get --output=yaml" and the options.
  template <class... Options>
  requires(std::derived_from<Options, GetOption>&&...) ExecReader
      Get(const core::Context& ctx, const Options&... options)
  const {
    Process p = Command(ctx, {"get", "--output=yaml"});
    (options.GetCmd(p), ...);
    return ExecReader{std::move(p)};
  }

  // "patch --filename=-" and the options.
  template <class... Options>
  requires(std::derived_from<Options, PatchOption>&&...) ExecWriter
      Patch(const core::Context& ctx, const Options&... options)
  const {
    Process p = Command(ctx, {"patch", "--filename=-"});
    (options.PatchCmd(p), ...);
    return ExecWriter{std::move(p)};
  }
};

// kubectl's name of one resource: Deployment.v1.apps/web, ConfigMap.v1./settings.
std::string ResourceKindName(std::string_view api_version, std::string_view kind, std::string_view name);

}  // namespace tessold::pipes
