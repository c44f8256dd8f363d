/*
 * Turns descriptions of a kustomization, a chart and a cluster query into command lines, runs them
 * and reads their output as nodes. The first two split the work: Prepare only assembles the
 * command, and Read attaches the node budget and runs it. The cluster reader instead settles the
 * namespaces, then the types, and builds one command per namespace for a single pipeline. Values
 * that end up as positional arguments pass CheckPositional first and are placed after "--".
 */
#include "tessold/pkg/readers/program_readers.h"

#include <fmt/format.h>

#include "platform/proc/look_path.h"
#include "platform/url/path.h"
#include "tessold/pkg/filters/meta.h"
#include "tessold/pkg/filters/pipeline.h"

namespace tessold::readers {

namespace {

// Under Kubernetes selector rules "notin" also matches an object that lacks the key, so resources
// without a hook annotation are kept.
constexpr std::string_view kTestHookSelector = "helm.sh/hook notin (test-success, test-failure)";

// Takes the command by value and moves it into shared ownership, the form a pipeline's inputs
// have; the budget stays with the caller.
std::shared_ptr<Command> Shared(Command c, kyaml::NodeBudget* budget) {
  c.budget = budget;
  return std::make_shared<Command>(std::move(c));
}

}  // namespace

core::Result<Command> KustomizeReader::Prepare() const {
  if (auto err = CheckPositional("kustomization root", kustomize.root)) return core::Fail(err);
  Command cmd;
  // kubectl steps in only if no bin is set, kustomize is not found and kubectl is. If neither
  // program is found, the kustomize command is still prepared.
  if (runtime.bin.empty() && !platform::proc::LookPath("kustomize") && platform::proc::LookPath("kubectl")) {
    cmd = runtime.MakeCommand("kubectl");
    cmd.process.args = {"kustomize", "--", kustomize.root};
  } else {
    cmd = runtime.MakeCommand("kustomize");
    cmd.process.args = {"build", "--", kustomize.root};
  }
  if (remote_content) {
    // Every git that kustomize starts takes these: network transports
    // only, so neither a base nor a submodule can bring in a repository
    // of this machine.
    cmd.process.env.push_back("GIT_ALLOW_PROTOCOL=https:http:ssh:git");
    // Tells git that the URL was not typed by a user, which rules out transports it allows to
    // users only.
    cmd.process.env.push_back("GIT_PROTOCOL_FROM_USER=0");
  }
  return cmd;
}

core::Result<kyaml::Nodes> KustomizeReader::Read() {
  auto cmd = Prepare();
  if (!cmd) return core::Fail(cmd.error());
  // Prepare leaves the budget unset, so whoever runs a prepared command directly has to attach
  // one.
  cmd->budget = budget;
  return cmd->Read();
}

core::Result<Command> HelmReader::Prepare() const {
  if (auto err = CheckPositional("release name", helm.release_name)) return core::Fail(err);
  if (auto err = CheckPositional("chart", helm.chart)) return core::Fail(err);
  Command cmd = runtime.MakeCommand("helm");
  auto& args = cmd.process.args;
  args.push_back("template");
  // Goes with the test near the end: without a name, the chart is the only positional argument.
  if (helm.release_name.empty()) args.push_back("--generate-name");
  if (!helm.version.empty()) args.insert(args.end(), {"--version", helm.version});
  if (!helm.release_namespace.empty()) args.insert(args.end(), {"--namespace", helm.release_namespace});
  if (!helm.repository.empty()) args.insert(args.end(), {"--repo", helm.repository});
  // Flags keep the order of the list, which matters because helm lets a later values file override
  // an earlier one.
  for (const api::HelmValue& v : helm.values) {
    if (!v.file.empty()) {
      auto matches = platform::url::path::Glob(v.file);
      // A pattern that matches a.yaml and b.yaml becomes two "--values" pairs. With no match, or a
      // pattern that cannot be evaluated, the text is passed on as written and helm judges it.
      if (matches && !matches->empty()) {
        for (const std::string& m : *matches) args.insert(args.end(), {"--values", m});
      } else {
        args.insert(args.end(), {"--values", v.file});
      }
    } else if (!v.name.empty()) {
      // load_file takes precedence over force_string. These are reached only when the entry has no
      // file; an entry with neither file nor name adds nothing.
      args.push_back(v.load_file ? "--set-file" : v.force_string ? "--set-string" : "--set");
      args.push_back(v.name + "=" + v.value);
    }
  }
  // Flags first, then the positional release name and chart after "--", so
  // that neither can be taken for an option.
  args.push_back("--");
  if (!helm.release_name.empty()) args.push_back(helm.release_name);
  args.push_back(helm.chart);
  return cmd;
}

core::Result<kyaml::Nodes> HelmReader::Read() {
  auto cmd = Prepare();
  if (!cmd) return core::Fail(cmd.error());
  filters::Pipeline p{.inputs = {Shared(std::move(*cmd), budget)}};
  if (!helm.include_tests) {
    p.filters.push_back(
        kyaml::AsFilter(filters::ResourceMetaFilter{.annotation_selector = std::string(kTestHookSelector)}));
  }
  return p.Read();
}

// Shared by the namespace lookup and the listings, so that both address the same cluster. Empty
// settings add no option and leave the choice to kubectl.
Command KubernetesReader::Kubectl() const {
  Command cmd = runtime.MakeCommand("kubectl");
  if (!kubeconfig.empty()) cmd.process.args.insert(cmd.process.args.end(), {"--kubeconfig", kubeconfig});
  if (!context.empty()) cmd.process.args.insert(cmd.process.args.end(), {"--context", context});
  return cmd;
}

// The first source of namespaces that is set wins: all_namespaces, namespace_, namespaces, then
// the selector.
core::Result<kyaml::Nodes> KubernetesReader::Read() {
  const api::Kubernetes& k = kubernetes;
  std::vector<std::string> namespaces;
  if (k.all_namespaces) {
    // An empty name stands for one run without "--namespace".
    namespaces = {""};
  } else if (!k.namespace_.empty()) {
    namespaces = {k.namespace_};
  } else if (!k.namespaces.empty()) {
    namespaces = k.namespaces;
  } else if (!k.namespace_selector.empty()) {
    Command list = Kubectl();
    list.process.args.insert(list.process.args.end(),
                             {"get", "namespace", "--selector", k.namespace_selector, "--output", "name"});
    auto out = list.Output();
    if (!out) return core::Fail(out.error());
    std::string_view text = *out;
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
      if (line.empty()) continue;
      // "--output name" prints lines such as "namespace/a", of which "a" is kept.
      size_t slash = line.rfind('/');
      namespaces.emplace_back(slash == std::string_view::npos ? line : line.substr(slash + 1));
    }
    // A selector that matches nothing means no resources; it must not widen to the context's
    // namespace.
    if (namespaces.empty()) return kyaml::Nodes{};
  } else {
    namespaces = {""};
  }
  std::vector<std::string> types;
  for (const std::string& t : k.types) {
    if (!t.empty()) types.push_back(t);
  }
  // The defaults apply only if no non-empty type was asked for.
  if (types.empty()) {
    for (const std::string& t : default_types) {
      if (!t.empty()) types.push_back(t);
    }
  }
  if (types.empty()) return core::Fail("no types specified");
  std::string joined;
  for (const std::string& t : types) {
    // Each type is checked before joining, because in "pods,--x" the leading dash of the second
    // would no longer stand at the front.
    if (auto err = CheckPositional("resource type", t)) return core::Fail(err);
    joined += (joined.empty() ? "" : ",") + t;
  }
  filters::Pipeline p;
  for (const std::string& ns : namespaces) {
    Command get = Kubectl();
    auto& args = get.process.args;
    args.insert(args.end(), {"get", "--ignore-not-found", "--output", "yaml", "--selector", k.selector,
                             "--field-selector", k.field_selector});
    if (k.all_namespaces) args.push_back("--all-namespaces");
    // ns is empty both for all namespaces and for the context's own namespace, so neither run gets
    // this option.
    if (!ns.empty()) args.insert(args.end(), {"--namespace", ns});
    args.push_back("--");
    args.push_back(joined);
    // All the listings draw on the same budget, so it covers them together and not one by one.
    p.inputs.push_back(Shared(std::move(get), budget));
  }
  return p.Read();
}

}  // namespace tessold::readers
