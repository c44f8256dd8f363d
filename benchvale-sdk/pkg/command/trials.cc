// create trial, edit trial, get trials and delete trials.
#include <memory>
#include <string>
#include <vector>

#include "benchvale-sdk/pkg/api/experiments/v1alpha1/assignments.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"
#include "benchvale-sdk/pkg/command/commands.h"
#include "benchvale-sdk/pkg/command/session.h"
#include "platform/cli/args.h"
#include "platform/core/format.h"
#include "platform/core/quote.h"

namespace benchvale_sdk::command {

namespace cli = platform::cli;
namespace core = platform::core;

namespace {

// A numbered trial the walk did not find among the active ones: a new
// trial is staged, a finished one completed or failed, and neither can be
// abandoned; the error says so and what lists it. Other errors, and a
// trial the service itself no longer knows, pass unchanged.
core::Status NotActive(cli::Command& cmd, const core::Status& err, const std::vector<std::string>& names) {
  const benchvale_sdk::api::Error* e = benchvale_sdk::api::AsError(err);
  // Also lets through errors that are not the API's own, for which AsError gives null.
  if (e == nullptr || e->type != v1alpha1::kErrTrialNotFound) return err;
  for (const std::string& name : names) {
    // The match is on the whole message, with the name quoted just as here. If the wording differs
    // at all, the error passes without the hint, so this text must stay in step with the message
    // it looks for.
    if (e->message != "trial not found: " + core::Quote(name)) continue;
    // The hint is added to a copy, so the error handed in stays as it was and the new one keeps
    // its type.
    auto hinted = std::make_shared<benchvale_sdk::api::Error>(*e);
    hinted->message += core::Sprintf(
        ": no active trial has that number, and only active trials are deleted; \"%s get trials %s --all\" lists "
        "the trials in every state",
        cmd.Root().Name(), v1alpha1::SplitTrialName(name).first);
    return core::Error(std::move(hinted));
  }
  return err;
}

struct CreateOptions {
  std::map<std::string, std::string> assign;
  std::string default_behavior;
};

// Looks the experiment up by name, builds the assignments from it, and posts them to its trials
// link. The printed row is put together from what was sent plus the number in the reply's
// location; the trial is not fetched again.
core::Status RunCreate(cli::Command& cmd, const Config& config, Printer& printer, const CreateOptions& o,
                       const std::string& name) {
  auto s = Connect(config);
  if (!s) return s.error();
  auto exp = s->api->GetExperimentByName(cmd.Context(), name);
  if (!exp) return exp.error();
  std::string u = exp->metadata.Link(benchvale_sdk::api::RelationTrials());
  if (u.empty()) return core::New("malformed response, missing trials link");
  // Done before the request, so assignments that cannot be built end the run with no trial
  // created.
  auto assignments = v1alpha1::NewTrialAssignments(*exp, o.assign, nullptr, o.default_behavior);
  if (!assignments) return assignments.error();
  auto created = s->api->CreateTrial(cmd.Context(), u, *assignments);
  if (!created) return created.error();
  v1alpha1::TrialItem trial;
  trial.assignments = assignments->assignments;
  trial.labels = assignments->labels;
  // By now the trial exists, so a location without a readable number does not fail the command;
  // the number becomes 0 and the name ends in "000".
  trial.number = v1alpha1::ParseTrialNumber(v1alpha1::LastLocationElement(created->metadata.Location())).value_or(0);
  // The experiment is moved only here, after its link and the assignments have been taken from it.
  // The row needs it for the name and the experiment column.
  trial.experiment = std::make_shared<const v1alpha1::Experiment>(std::move(*exp));
  TrialRow row = NewTrialRow(std::move(trial));
  return printer.Fprint(cmd.OutOrStdout(), platform::value::Ref(row));
}

// Shares its name with the options in experiments.cc; both sit in unnamed namespaces, so they stay
// separate types.
struct GetOptions {
  std::string selector;
  bool all = false;
  std::string sort_by;
};

core::Status RunGet(cli::Command& cmd, const Config& config, Printer& printer, const GetOptions& o,
                    const std::vector<std::string>& names) {
  // Parsed before connecting, so a selector that is refused costs no request.
  auto labels = ParseLabelSelector(o.selector);
  if (!labels) return labels.error();
  auto s = Connect(config);
  if (!s) return s.error();
  v1alpha1::TrialListQuery query;
  if (*labels) query.SetLabelSelector(**labels);
  // The states are always spelled out, so staged trials are left out unless --all adds them.
  query.SetStatus({"active", "completed", "failed"});
  if (o.all) query.AddStatus("staged");
  // Unsorted rows of a table-style format are made as the trials come
  // and not kept.
  if (std::unique_ptr<RowStream> rows = o.sort_by.empty() ? printer.StreamRows(cmd.OutOrStdout()) : nullptr) {
    core::Status err =
        s->NewLister().ForEachNamedTrial(cmd.Context(), names, query, false, [&rows](v1alpha1::TrialItem& t) {
          TrialRow row = NewTrialRow(std::move(t));
          return rows->Add(platform::value::Ref(row));
        });
    // Finish receives the walk's error and its status is the command's result, so the stream is
    // ended on success and failure alike.
    return rows->Finish(std::move(err));
  }
  TrialOutput out;
  // Set before the walk, since each Add reads it to decide whether to drop the trial's record
  // after its columns are made.
  out.records = printer.ShowsRecords();
  if (core::Status err = s->NewLister().ForEachNamedTrial(
          cmd.Context(), names, query, false, [&out](v1alpha1::TrialItem& t) { return out.Add(std::move(t)); })) {
    // Nothing has been printed at this point, so a failed walk shows only its error and no partial
    // list.
    return err;
  }
  if (core::Status err = out.SortBy(o.sort_by)) return err;
  return printer.Fprint(cmd.OutOrStdout(), platform::value::Ref(out));
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateTrialCommand(std::shared_ptr<const Config> config,
                                                    std::shared_ptr<Printer> printer) {
  auto o = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<cli::Command>("trial EXP_NAME");
  // Exactly one argument is what makes args[0] in run valid.
  cmd->args = cli::ExactArgs(1);
  cmd->Flags().StringToStringVar(&o->assign, "assign", "A", {}, "assign an explicit `key=value` to a parameter");
  cmd->Flags().StringVar(&o->default_behavior, "default", "", "",
                         "select the `behavior` for default values; one of: none|min|max|rand");
  cmd->run = [o, config, printer](cli::Command& c, const std::vector<std::string>& args) {
    return RunCreate(c, *config, *printer, *o, args[0]);
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewEditTrialCommand(std::shared_ptr<const Config> config,
                                                  std::shared_ptr<Printer> printer) {
  auto labels = std::make_shared<std::map<std::string, std::string>>();
  auto cmd = std::make_unique<cli::Command>("trial EXP_NAME/TRIAL_NUM");
  cmd->args = cli::ExactArgs(1);
  cmd->valid_args_function = ValidTrialArgs(config);
  cmd->Flags().StringToStringVar(labels.get(), "set-label", "", {}, "label `key=value` pairs to assign");
  cmd->run = [labels, config, printer](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    auto s = Connect(*config);
    if (!s) return s.error();
    v1alpha1::TrialListQuery query;
    // Only completed trials are asked for, so a trial in another state is not offered to the
    // callback for labelling.
    query.SetStatus({"completed"});
    return s->NewLister().ForEachNamedTrial(
        c.Context(), args, query, false, [&](v1alpha1::TrialItem& trial) -> core::Status {
          // With no labels given, no link is needed and no request is made; the trial is just
          // printed.
          if (!labels->empty()) {
            std::string u = trial.metadata.Link(benchvale_sdk::api::RelationLabels());
            if (u.empty()) return core::New("malformed response, missing labels link");
            if (core::Status err = s->api->LabelTrial(c.Context(), u, {*labels})) {
              return err;
            }
          }
          // The trial is moved into the row only after its labels link has been read.
          TrialRow row = NewTrialRow(std::move(trial));
          return printer->Fprint(c.OutOrStdout(), platform::value::Ref(row));
        });
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewGetTrialsCommand(std::shared_ptr<const Config> config,
                                                  std::shared_ptr<Printer> printer) {
  // Held by a shared pointer because the flags fill it at parsing, after this function has
  // returned, and run reads it then.
  auto o = std::make_shared<GetOptions>();
  auto cmd = std::make_unique<cli::Command>("trials EXP_NAME | EXP_NAME/TRIAL_NUM ...");
  cmd->aliases = {"trial"};
  cmd->args = cli::MinimumNArgs(1);
  cmd->valid_args_function = ValidTrialArgs(config);
  cmd->Flags().StringVar(&o->selector, "selector", "l", "", "selector (label `query`) to filter on");
  cmd->Flags().BoolVar(&o->all, "all", "A", false, "include all resources");
  cmd->Flags().StringVar(&o->sort_by, "sort-by", "", "", "sort using `column` name");
  cmd->run = [o, config, printer](cli::Command& c, const std::vector<std::string>& args) {
    return RunGet(c, *config, *printer, *o, args);
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewDeleteTrialsCommand(std::shared_ptr<const Config> config,
                                                     std::shared_ptr<Printer> printer) {
  auto cmd = std::make_unique<cli::Command>("trials EXP_NAME | EXP_NAME/TRIAL_NUM ...]");
  cmd->aliases = {"trial"};
  cmd->args = cli::MinimumNArgs(1);
  cmd->valid_args_function = ValidTrialArgs(config);
  cmd->run = [config, printer](cli::Command& c, const std::vector<std::string>& args) -> core::Status {
    auto s = Connect(*config);
    if (!s) return s.error();
    v1alpha1::TrialListQuery query;
    // Limits the walk to active trials, so a finished or staged one given by number is reported as
    // not found; NotActive then explains why.
    query.SetStatus({"active"});
    // Tells an error raised in the callback from one raised by the walk. Both come back as the
    // same Status, but only the walk's may mean that the trial was not active.
    bool visitor_failed = false;
    core::Status err = s->NewLister().ForEachNamedTrial(
        c.Context(), args, query, false, [&](v1alpha1::TrialItem& trial) -> core::Status {
          std::string u = trial.metadata.Link(benchvale_sdk::api::kRelationSelf);
          core::Status e = u.empty() ? core::New("malformed response, missing self link")
                                     : s->api->AbandonRunningTrial(c.Context(), u);
          // The row is printed only once the trial has been abandoned. A failure to print counts
          // as the callback's error too.
          if (!e) {
            TrialRow row = NewTrialRow(std::move(trial));
            e = printer->Fprint(c.OutOrStdout(), platform::value::Ref(row));
          }
          // Written on each visit, so after the walk it tells how the last visited trial went.
          visitor_failed = static_cast<bool>(e);
          return e;
        });
    // An error from abandoning or printing is returned untouched, even a not-found from the
    // service, since the walk had found that trial active.
    if (!err || visitor_failed) return err;
    return NotActive(c, err, args);
  };
  return cmd;
}

}  // namespace benchvale_sdk::command
