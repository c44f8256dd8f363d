// edit cluster: sends a patch built from the flags to one cluster.
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/clusters/cluster_patch.h"
#include "pkg/command/resources/clusters/commands.h"
#include "pkg/command/resources/clusters/completion.h"
#include "pkg/command/resources/clusters/row.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::clusters {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;

namespace {

// The raw string keeps each backslash and line break as written, so the example can be pasted into
// a shell. The command path is a template field, not fixed text.
constexpr std::string_view kEditExample =
    R"(  # Take the instance categories from the node label of an outside auto-scaler
  # (setting category values replaces the configuration, so give all of them)
  {{ .CommandPath }} my-cluster --set-instance-category-key autoscaler.example.com/instance-category \
    --set-instance-category "c,2,Compute Optimized" \
    --set-instance-category "m,4,General Purpose" \
    --set-instance-category "r,8,Memory Optimized"

  # Go back to the default instance categories
  {{ .CommandPath }} my-cluster --set-instance-category-key - --reset-instance-categories)";

// Shared by the flags, which fill it in, and by RunEdit, which reads it once parsing is done.
struct EditOptions {
  explicit EditOptions(const CLI& cli) : printer(NewPrinter(cli, "cluster \"{{ .Name }}\" updated.\n")) {}

  Printer printer;
  std::string dry_run;
  ClusterEdit edit;
};

// Turns the flags into a patch, then either prints that patch or sends it and prints the record
// that comes back.
core::Status RunEdit(cli::Command& cmd, CLI& cli, EditOptions& o, const std::string& name) {
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  // This has to stay ahead of the dry-run branch and the update, so that a bad flag value fails
  // the same way in every mode.
  auto patch = BuildClusterPatch(o.edit);
  if (!patch) return patch.error();

  // The service's cluster update has no dry run of its own, so "server"
  // is answered here like "client": a dry run never changes anything.
  if (o.dry_run == "client" || o.dry_run == "server") {
    // Works on a copy, so that forcing JSON leaves the format chosen by the user untouched in the
    // options. The default "updated" sentence would be wrong here, as nothing was updated.
    Printer printer = o.printer;
    printer.output_format = "json";
    return printer.Fprint(cmd.OutOrStdout(), *patch);
  }

  // The patch may hold "$patch" directives, such as "replace" for the categories or "delete" for a
  // node, which have meaning only in a strategic merge.
  auto updated = client->UpdateCluster(cmd.Context(), api::ClusterName(name), "strategic", *patch);
  if (!updated) return updated.error();
  ClusterRow row = NewClusterRow((*updated)->Cluster());
  return o.printer.Fprint(cmd.OutOrStdout(), platform::value::Ref(row));
}

}  // namespace

std::unique_ptr<cli::Command> NewEditCommand(CLI& cli) {
  auto o = std::make_shared<EditOptions>(cli);
  auto cmd = std::make_unique<cli::Command>("cluster NAME");
  cmd->short_text = "Edit a cluster";
  cmd->example = std::string(kEditExample);
  // RunEdit is handed args[0] without a further check, so exactly one argument must be enforced
  // here.
  cmd->args = cli::ExactArgs(1);
  cmd->annotations["Scope"] = "manage:clusters";
  cmd->valid_args_function = ValidNames(cli);

  internal::shared::AddDryRunFlag(*cmd, &o->dry_run);
  internal::shared::AddPrinterFlags(*cmd, o->printer, {"", "json", "yaml"});
  cli::FlagSet& flags = cmd->Flags();
  // The flags below store addresses inside o->edit. They stay valid because the run function holds
  // a share of o.
  ClusterEdit& e = o->edit;
  // A value of "-" removes the label: team=- reaches the patch as "team": null.
  flags.StringToStringVar(&e.labels, "set-label", "", {}, "label `key=value` pairs to assign");
  flags.BoolVar(&e.reset_uid, "reset-uid", "", false, "reset the Kubernetes identifier associated with the cluster");
  flags.StringVar(&e.provider, "set-provider", "", "", "set the cluster cloud provider `name`");
  (void)flags.MarkHidden("set-provider");
  flags.StringVar(&e.auto_scaler, "set-auto-scaler", "", "", "set the cluster auto-scaler `product`");
  (void)flags.MarkHidden("set-auto-scaler");
  flags.StringVar(&e.instance_category_key, "set-instance-category-key", "", "",
                  "set the instance category `label` key");
  // Each use of the flag adds one whole text, commas included: "c,2,Compute" stays a single entry
  // and is split later by BuildClusterPatch.
  flags.StringArrayVar(&e.instance_categories, "set-instance-category", "", {},
                       "set one of the instance categories as `name,ratio,title`");
  // Takes precedence over --set-instance-category: given both, the patch carries null for the
  // category values.
  flags.BoolVar(&e.reset_instance_categories, "reset-instance-categories", "", false,
                "reset the instance categories associated with the cluster");
  flags.StringVar(&e.remove_node, "remove-node", "", "", "remove the `name`d node from the cluster");
  (void)flags.MarkHidden("remove-node");
  flags.StringVar(&e.update_node, "update-node", "", "", "update the `name`d node on the cluster");
  (void)flags.MarkHidden("update-node");
  // Without --update-node these labels add nothing to the patch, and that is not reported as an
  // error.
  flags.StringToStringVar(&e.node_labels, "node-label", "", {},
                          "label `key=value` pairs to assign to a node, requires --update-node");
  (void)flags.MarkHidden("node-label");
  (void)cmd->MarkFlagsMutuallyExclusive({"remove-node", "update-node"});

  // Captures o by value to keep the options alive, and cli by reference, so the CLI must outlive
  // the command.
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>& args) { return RunEdit(c, cli, *o, args[0]); };
  return cmd;
}

}  // namespace veltrane::command::resources::clusters
