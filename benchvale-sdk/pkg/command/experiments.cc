// get experiments, edit experiment and delete experiments, and the
// completion of experiment names the three share.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchvale-sdk/pkg/command/commands.h"
#include "benchvale-sdk/pkg/command/session.h"
#include "platform/cli/args.h"
#include "platform/text/terminal.h"

namespace benchvale_sdk::command {

namespace cli = platform::cli;
namespace core = platform::core;

// Locate's answer is a local copy, so its transport can be moved into the client while
// override_url stays intact for NewAPI. The API is built over the same client the Session holds. A
// client that cannot be made ends the run here, before a request is sent.
core::Result<Session> Connect(const Config& config) {
  ambrell::client::Endpoint endpoint = config.Locate();
  auto client = benchvale_sdk::api::NewClient(endpoint.server, std::move(endpoint.transport));
  if (!client) return core::Fail(client.error());
  return Session{*client, v1alpha1::NewAPI(*client, endpoint.override_url)};
}

// The returned closure owns both config and f, because completion runs long after the command's
// constructor has returned. The arguments already typed are not looked at, so a name given earlier
// on the line can be offered again.
cli::CompletionFunc ValidArgs(std::shared_ptr<const Config> config, CompletionFunction f) {
  return [config = std::move(config), f = std::move(f)](cli::Command& cmd, const std::vector<std::string>&,
                                                        std::string_view to_complete) {
    // The endpoint is located on each completion, not when the command is built, so building a
    // command needs no endpoint.
    ambrell::client::Endpoint endpoint = config->Locate();
    auto client = benchvale_sdk::api::NewClient(endpoint.server, std::move(endpoint.transport));
    // Completion has no good place to show an error, so a failed client yields no candidates, and
    // the directive asks for no file names in their stead.
    if (!client) return cli::Completions{.directive = cli::ShellCompDirective::kNoFileComp};
    CompletionLister lister{cmd.Context(), *client, std::move(endpoint.override_url)};
    return f(lister, to_complete);
  };
}

namespace {

// Whether a name holds a control character (or bytes that are not
// UTF-8). A tab would split the candidate from its description in the
// completion protocol and an escape would reach the user's terminal; an
// escaped form would name another experiment, so such a name is not
// offered at all.
bool HasControls(std::string_view name) {
  // Tab and newline are looked for on their own, so the answer does not depend on whether
  // EscapeControls rewrites them. For the rest, a name that comes back changed held something that
  // needed escaping.
  return name.find_first_of("\t\n") != std::string_view::npos || platform::text::EscapeControls(name) != name;
}

// The prefix is matched here and not by the service, so each completion walks the whole list. The
// match is case-sensitive, and an empty prefix keeps each name that has no controls. If the
// listing fails midway, the names gathered so far are still returned.
std::vector<std::string> ExperimentNames(const CompletionLister& lister, std::string_view prefix) {
  std::vector<std::string> names;
  lister.ForAllExperiments([&](v1alpha1::ExperimentItem& item) {
    if (item.experiment.name.starts_with(prefix) && !HasControls(item.experiment.name)) {
      names.push_back(item.experiment.name);
    }
  });
  return names;
}

}  // namespace

cli::CompletionFunc ValidExperimentArgs(std::shared_ptr<const Config> config) {
  return ValidArgs(std::move(config), [](const CompletionLister& lister, std::string_view word) {
    return cli::Completions{.values = ExperimentNames(lister, word), .directive = cli::ShellCompDirective::kNoFileComp};
  });
}

cli::CompletionFunc ValidTrialArgs(std::shared_ptr<const Config> config) {
  return ValidArgs(std::move(config), [](const CompletionLister& lister, std::string_view word) {
    std::vector<std::string> names = ExperimentNames(lister, word);
    // The word must be the sole candidate as well as equal to it. With experiments "web" and
    // "web-2", typing "web" matches two names, so both are listed and the user can still reach the
    // longer one.
    if (names.size() == 1 && names[0] == word) {
      return cli::Completions{.values = {names[0] + "-"},
                              .directive = cli::ShellCompDirective::kNoSpace | cli::ShellCompDirective::kNoFileComp};
    }
    return cli::Completions{.values = std::move(names), .directive = cli::ShellCompDirective::kNoFileComp};
  });
}

namespace {

// The 500 is repeated as the default of the chunk-size flag in NewGetExperimentsCommand; a change
// to one needs the other.
struct GetOptions {
  int64_t chunk_size = 500;
  std::string selector;
  std::string sort_by;
};

// Both ways of walking, by name and by listing, feed the one callback "add", which either streams
// a row or collects it for sorting and printing at the end. The callback holds references to the
// locals "rows" and "out", so both must outlive the walk.
core::Status RunGet(cli::Command& cmd, const Config& config, Printer& printer, const GetOptions& o,
                    const std::vector<std::string>& names) {
  auto s = Connect(config);
  if (!s) return s.error();
  v1alpha1::Lister lister = s->NewLister(o.chunk_size);
  // Unsorted rows of a table-style format are made as the experiments
  // come and not kept.
  std::unique_ptr<RowStream> rows = o.sort_by.empty() ? printer.StreamRows(cmd.OutOrStdout()) : nullptr;
  ExperimentOutput out;
  // Must be set before the first Add, which reads it to decide whether the row keeps the service's
  // record.
  out.records = printer.ShowsRecords();
  std::function<core::Status(v1alpha1::ExperimentItem&)> add = [&out](v1alpha1::ExperimentItem& item) {
    return out.Add(std::move(item));
  };
  if (rows) {
    add = [&rows](v1alpha1::ExperimentItem& item) {
      // The item is not needed after this, so it is moved into the row. The row itself lives only
      // for this call.
      ExperimentRow row = NewExperimentRow(std::move(item));
      return rows->Add(platform::value::Ref(row));
    };
  }
  core::Status err;
  if (!names.empty()) {
    // Names take precedence: the selector is then neither parsed nor sent. The false means that a
    // name not found is an error; delete passes its ignore-not-found flag in the same place.
    err = lister.ForEachNamedExperiment(cmd.Context(), names, false, add);
  } else {
    auto labels = ParseLabelSelector(o.selector);
    if (!labels) return labels.error();
    v1alpha1::ExperimentListQuery query;
    // An empty selector parses to no map at all, and the query then goes out without a label
    // filter.
    if (*labels) query.SetLabelSelector(**labels);
    err = lister.ForEachExperiment(cmd.Context(), query, add);
  }
  // The walk's error goes through Finish instead of being returned directly, so the stream is
  // closed on failure too, after rows may already have been written.
  if (rows) return rows->Finish(std::move(err));
  // A Status is true when it holds an error. Unlike the stream, this path prints nothing if the
  // walk or the sort fails.
  if (err) return err;
  if ((err = out.SortBy(o.sort_by))) return err;
  return printer.Fprint(cmd.OutOrStdout(), platform::value::Ref(out));
}

}  // namespace

std::unique_ptr<cli::Command> NewGetExperimentsCommand(std::shared_ptr<const Config> config,
                                                       std::shared_ptr<Printer> printer) {
  // The flags write into these options through raw pointers when the arguments are parsed, and run
  // reads them later. The shared pointer captured by run keeps them alive after this function
  // returns.
  auto o = std::make_shared<GetOptions>();
  auto cmd = std::make_unique<cli::Command>("experiments [NAME ...]");
  cmd->aliases = {"experiment", "exps", "exp"};
  cmd->args = cli::ArbitraryArgs();
  cmd->valid_args_function = ValidExperimentArgs(config);
  cmd->Flags().Int64Var(&o->chunk_size, "chunk-size", "", 500, "fetch large lists in chu`n`ks rather then all at once");
  cmd->Flags().StringVar(&o->selector, "selector", "l", "", "selector (label `query`) to filter on");
  cmd->Flags().StringVar(&o->sort_by, "sort-by", "", "", "sort using `column` name");
  cmd->run = [o, config, printer](cli::Command& c, const std::vector<std::string>& args) {
    return RunGet(c, *config, *printer, *o, args);
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewEditExperimentCommand(std::shared_ptr<const Config> config,
                                                       std::shared_ptr<Printer> printer) {
  auto labels = std::make_shared<std::map<std::string, std::string>>();
  auto cmd = std::make_unique<cli::Command>("experiment NAME");
  cmd->aliases = {"exp"};
  cmd->args = cli::ExactArgs(1);
  cmd->valid_args_function = ValidExperimentArgs(config);
  cmd->Flags().StringToStringVar(labels.get(), "set-label", "", {}, "label `key=value` pairs to assign");
  cmd->run = [labels, config, printer](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    auto s = Connect(*config);
    if (!s) return s.error();
    return s->NewLister().ForEachNamedExperiment(
        c.Context(), args, false, [&](v1alpha1::ExperimentItem& item) -> core::Status {
          // Without --set-label nothing is changed, and the command only prints the experiment.
          if (!labels->empty()) {
            std::string u = item.experiment.metadata.Link(benchvale_sdk::api::RelationLabels());
            if (u.empty()) return core::New("malformed response, missing labels link");
            if (core::Status err = s->api->LabelExperiment(c.Context(), u, {*labels})) {
              // Only the not-found error is reworded, to name the experiment; the request itself
              // carried just a link. Other errors go back as they came.
              if (!benchvale_sdk::api::IsErrorType(err, v1alpha1::kErrExperimentNotFound)) return err;
              // The error is copied before its message is replaced, so the type and other fields
              // survive for callers that test them.
              auto named = std::make_shared<benchvale_sdk::api::Error>(*benchvale_sdk::api::AsError(err));
              named->message = "experiment \"" + item.experiment.name + "\" not found";
              return core::Error(std::move(named));
            }
          }
          // The move comes last because the link and the name in the error text are read from the
          // item above.
          ExperimentRow row = NewExperimentRow(std::move(item));
          return printer->Fprint(c.OutOrStdout(), platform::value::Ref(row));
        });
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewDeleteExperimentsCommand(std::shared_ptr<const Config> config,
                                                          std::shared_ptr<Printer> printer) {
  // Shared for the same reason as the options of the get command: the flag writes to it and run
  // reads it after this function has returned.
  auto ignore_not_found = std::make_shared<bool>(false);
  auto cmd = std::make_unique<cli::Command>("experiments [NAME ...]");
  cmd->aliases = {"experiment", "exps", "exp"};
  cmd->args = cli::ArbitraryArgs();
  cmd->valid_args_function = ValidExperimentArgs(config);
  cmd->Flags().BoolVar(ignore_not_found.get(), "ignore-not-found", "", false,
                       "treat not found errors as successful deletes");
  cmd->run = [ignore_not_found, config, printer](cli::Command& c,
                                                 const std::vector<std::string>& args) -> core::Status {
    // No names means nothing to delete, and success without connecting. The get command reads the
    // same empty list as every experiment, so this test must stay ahead of the walk.
    if (args.empty()) return {};
    auto s = Connect(*config);
    if (!s) return s.error();
    return s->NewLister().ForEachNamedExperiment(
        c.Context(), args, *ignore_not_found, [&](v1alpha1::ExperimentItem& item) -> core::Status {
          std::string u = item.experiment.metadata.Link(benchvale_sdk::api::kRelationSelf);
          if (u.empty()) return core::New("malformed response, missing self link");
          // The row is printed only after the delete succeeds, so the output names only
          // experiments whose delete request was accepted.
          if (core::Status err = s->api->DeleteExperiment(c.Context(), u)) return err;
          ExperimentRow row = NewExperimentRow(std::move(item));
          return printer->Fprint(c.OutOrStdout(), platform::value::Ref(row));
        });
  };
  return cmd;
}

}  // namespace benchvale_sdk::command
