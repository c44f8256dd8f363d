/*
 * Launches test runs and lists or follows existing ones. Each command constructor binds its flags
 * to a shared options struct, and the run callback hands that struct to RunCreate or RunGet.
 * Creating goes through checks of the options, the launch, the watch, the NFR check, the metrics
 * export and printing, in that order, and an error ends the sequence at that step. Watching is
 * shared by both commands through WatchTestRun, whose polls are paced by WatchTicker. A Gate wraps
 * the watched paths and has the last word on the status they return.
 */
#include "pkg/command/internal/perftestcmd/test_runs.h"

#include <algorithm>
#include <sstream>

#include "pkg/command/internal/perftestcmd/bundle.h"
#include "pkg/command/internal/perftestcmd/completion.h"
#include "pkg/command/internal/perftestcmd/gate.h"
#include "pkg/command/internal/perftestcmd/metricsexport/metricsexport.h"
#include "pkg/command/internal/perftestcmd/shared.h"
#include "platform/cli/args.h"
#include "platform/core/file.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;
namespace value = platform::value;
using platform::cli::Command;

namespace {

const std::vector<std::string> kAliases = {"test_run", "test_runs", "test-run", "test-runs",
                                           "testrun",  "testruns",  "tr",       "trs"};
constexpr std::string_view kTestCaseUsage =
    "test case `reference` that should be used to launch the test run (name or UID)";
constexpr std::string_view kWatchTimeoutUsage = "maximum duration in `seconds` to wait for the test case to finish";
constexpr std::string_view kMetricsUsage =
    "`destination` for metrics export after the test run finishes (implies --watch)";

// "shop/1 (uid: 900)": the run as messages name it, its path made safe for
// a terminal.
std::string RunName(const std::ostream& err, const perftest::TestRunItem& run) {
  // With an empty path only the id is left, as in "uid: 900" without parentheses.
  std::string id = "uid: " + ForTerminal(err, run.id);
  return run.path.empty() ? id : ForTerminal(err, run.path) + " (" + id + ")";
}

// The metrics destination: the flag, else PUSHGATEWAY_URL (said on
// standard error, without a line end: the watch notice follows).
std::string MetricsDestination(const Config& config, const std::string& flag, std::ostream& err) {
  // An explicit flag wins, and the environment is then neither consulted nor announced. An empty
  // result means no export; callers treat a non-empty one as a request to watch as well.
  if (!flag.empty()) return flag;
  std::string env = config.PushgatewayURL();
  if (!env.empty()) {
    err << "PUSHGATEWAY_URL found; enabling metrics-output and watch";
    err.flush();
  }
  return env;
}

// Exports the run's statistics. A failure names the run, which has ended
// and whose result the user would otherwise not learn, and the commands
// that show it.
core::Status Export(const Command& cmd, const Config& config, std::string_view destination,
                    const perftest::TestRunItem& run) {
  platform::http::Client client;
  client.transport = config.Locate().transport;
  core::Status err =
      metricsexport::Publish(cmd.Context(), client, destination, metricsexport::Format(run.basic_statistics));
  // A Status is true when it holds an error, so this is the success path.
  if (!err) return {};
  // The suggested commands start with the root command's own name and address the run by its uid,
  // for example "uid:900", so they point at exactly this run.
  const std::string root = cmd.Root().Name();
  const std::string ref = "uid:" + run.id;
  // The destination appears only in its redacted form, and the original error stays attached as
  // the cause.
  return core::WithCause("the metrics of test run " + RunName(cmd.ErrOrStderr(), run) + " were not exported to " +
                             metricsexport::Redacted(destination) + ": " + err.Message() + "; `" + root +
                             " get test-runs " + ref + "` shows its result and `" + root + " check nfr --test-run " +
                             ref + " --from-file FILE` checks it",
                         err);
}

// Flag values of create test-run. The flags write through pointers into this struct, so it must
// outlive the command's parsing and run.
struct CreateOptions {
  std::string test_case;
  std::string from_file;
  std::shared_ptr<keyvalue::Map> defines;
  std::string title;
  std::string notes;
  // Filled by both --label and --label-file; a null pointer leaves the request's labels at their
  // default.
  std::shared_ptr<keyvalue::Map> labels;
  std::string pool;
  std::string sizing;
  bool skip_wait = false;
  bool validate = false;
  // "-" stands for standard input; an empty string means no check file.
  std::string nfr_check_file;
  bool watch = false;
  // Zero means the watch has no time limit of its own.
  std::chrono::nanoseconds watch_timeout{0};
  std::string metrics_output;
};

// Does the work of create test-run in an order that matters: conflicting options and an unreadable
// check file are rejected before the launch, so that such a mistake does not start a run. The gate
// is told the run's name as soon as there is one.
core::Status RunCreateSteps(Command& cmd, const Config& config, Printer& printer, const CreateOptions& o, Gate& gate) {
  std::ostream& err = cmd.ErrOrStderr();
  // Guards against an empty value as well as an absent flag: --test-case "" ends here.
  if (o.test_case.empty()) return core::New("must specify testcase parameter");
  perftest::Client client = CreateClient(config, err);
  perftest::CreateTestRunOptions options{
      .title = o.title, .notes = o.notes, .pool = o.pool, .cluster_sizing = o.sizing, .skip_wait = o.skip_wait};
  if (o.labels) options.labels = *o.labels;
  bool watch = o.watch;
  std::optional<std::string> nfr;
  if (!o.nfr_check_file.empty()) {
    // Standard input can be read once.
    if (o.nfr_check_file == "-" && o.from_file == "-")
      return core::New("--from-file and --nfr-check-file cannot both read standard input");
    // "-" is standard input here as in check nfr.
    auto text = ReadStdinOrFile(o.nfr_check_file);
    if (!text) return core::WithCause("--nfr-check-file: " + text.error().Message(), text.error());
    nfr = std::move(*text);
    // The check needs the results of a finished run, so asking for it turns the watch on.
    watch = true;
  }
  std::string destination = MetricsDestination(config, o.metrics_output, err);
  if (!destination.empty()) watch = true;
  bool default_validation = false;
  if (o.validate) {
    if (!o.sizing.empty()) return core::New("changing the sizing is not supported in combination with --validate");
    options.validate = true;
    watch = true;
    // The default check applies only when the user gave no check file; with both flags the file's
    // definition is used and the run is still launched in validation mode.
    default_validation = !nfr;
  }
  // Declared outside the if so that the bundled definition still exists when CreateTestRun uses
  // the name, stream and decoder put into the options.
  std::optional<PreparedDefinition> prepared;
  if (!o.from_file.empty()) {
    auto p = BundleTestCase(cmd.Context(), config, o.from_file, o.defines, err, /*upload=*/true);
    if (!p) return p.error();
    prepared = std::move(*p);
    options.file_name = prepared->definition.name;
    options.definition = prepared->definition.stream;
    options.error_decoder = prepared->error_decoder;
  }
  auto run = perftest::CreateTestRun(client, cmd.Context(), o.test_case, options);
  if (!run) {
    // After an interrupting signal the API error is not printed separately, as the failure then
    // comes with the interruption; the returned status carries its message either way.
    if (!InterruptingSignal(cmd.Context())) PrintIfAPIError(err, run.error());
    return core::WithCause("error creating test run on server: " + run.error().Message(), run.error());
  }
  perftest::TestRunItem item = std::move(*run);
  // From here on the run exists on the service, so the gate must know it before the long steps
  // that may be interrupted.
  gate.SetRun(RunName(err, item));
  if (watch) {
    // Addresses the run by uid, not by the test case reference, so the watch follows the run just
    // launched. A watch error, which includes a run that ended in a failed state, returns here: no
    // check, no export and no output row.
    WatchResult w = WatchTestRun(cmd.Context(), err, client, "uid:" + item.id, o.watch_timeout);
    if (w.err) return w.err;
    // The launch answer is replaced by the last fetched run, so the export and the output show the
    // final state and statistics.
    item = std::move(w.run);
  }
  std::optional<CheckNFrOutput> check;
  if (nfr || default_validation) {
    // Must live through the call below, which gets a pointer to it. For the default check the
    // pointer is null instead, and the empty text made here goes unused.
    std::istringstream nfr_text(nfr.value_or(""));
    auto results = perftest::CheckTestRunNfrResults(client, cmd.Context(), "uid:" + item.id, o.nfr_check_file,
                                                    nfr ? &nfr_text : nullptr, default_validation);
    if (!results) {
      if (!InterruptingSignal(cmd.Context())) PrintIfAPIError(err, results.error());
      return results.error();
    }
    if (default_validation) {
      // The default check's results about requests this test never made say nothing.
      results->erase(
          std::remove_if(results->begin(), results->end(),
                         [](const perftest::NfrResult& r) { return r.type == "checks" && !r.subject_available; }),
          results->end());
    }
    // No results leave check unset, so the output has a null nfr_check and CheckResult gets a null
    // pointer.
    if (!results->empty()) {
      check.emplace();
      for (auto& r : *results) check->Add(std::move(r));
    }
  }
  // A non-empty destination has already forced the watch, so item holds a finished run here. A
  // failed export returns before anything is printed, which is why its message has to name the
  // run.
  if (!destination.empty()) {
    if (core::Status e = Export(cmd, config, destination, item)) return e;
  }
  CreateTestRunOutput out{NewTestRunRow(item), std::move(check)};
  // The output is printed before the check is judged, so a failing check still shows its results.
  if (core::Status e = printer.Fprint(cmd.OutOrStdout(), value::Ref(out))) return e;
  return CheckResult(out.nfr_check ? &*out.nfr_check : nullptr);
}

// Runs the steps under a gate and decides whether the gate may change their status. A run that is
// launched and not followed returns the status of the steps as it is.
core::Status RunCreate(Command& cmd, const Config& config, Printer& printer, const CreateOptions& o) {
  // A run launched with a check is a gate; one that is watched reports
  // how it ended. Either fails when interrupted, at any step.
  const bool gated = !o.nfr_check_file.empty() || o.validate;
  // Repeats the conditions under which RunCreateSteps turns its watch on: a check file,
  // --validate, --watch or a metrics destination from the flag or the environment. A new reason to
  // watch has to be added in both places, or the gate's verdict is skipped for it.
  const bool watched = gated || o.watch || !o.metrics_output.empty() || !config.PushgatewayURL().empty();
  Gate gate(cmd.Context(), gated ? Gate::Kind::kCheck : Gate::Kind::kWatch);
  core::Status err = RunCreateSteps(cmd, config, printer, o, gate);
  return watched ? gate.Finish(std::move(err)) : err;
}

// Flag values of get test-runs. The watch and metrics options need a single run as argument;
// test_case and only narrow the listing.
struct GetOptions {
  std::string test_case;
  std::string only;
  bool watch = false;
  std::chrono::nanoseconds watch_timeout{0};
  std::string metrics_output;
};

// One run, watched when asked or when its metrics are exported.
core::Status GetOneRun(Command& cmd, const Config& config, const perftest::Client& client, const GetOptions& o,
                       const std::string& ref, const std::string& destination, TestRunOutput& out) {
  if (o.watch || !destination.empty()) {
    WatchResult w = WatchTestRun(cmd.Context(), cmd.ErrOrStderr(), client, ref, o.watch_timeout);
    // A run that ended in a state other than done or aborted counts as a watch error, so it is
    // neither exported nor shown.
    if (w.err) return w.err;
  }
  // Fetches the run in both cases; after a watch this is one more request, and its answer is what
  // gets exported and printed.
  auto run = perftest::GetTestRun(client, cmd.Context(), ref);
  if (!run) return run.error();
  if (!destination.empty()) {
    if (core::Status e = Export(cmd, config, destination, *run)) return e;
  }
  out.items = std::vector<TestRunRow>{NewTestRunRow(*run)};
  return {};
}

// With one argument it shows that run, watching it if needed; with none it lists runs.
// PUSHGATEWAY_URL is looked up only for a single run, so a listing works with the variable set and
// rejects just the explicit flag.
core::Status RunGet(Command& cmd, const Config& config, Printer& printer, const GetOptions& o,
                    const std::vector<std::string>& args) {
  std::ostream& err = cmd.ErrOrStderr();
  perftest::Client client = CreateClient(config, err);
  if (args.size() > 1) return core::New("can only get test runs for a single test case at a time");
  TestRunOutput out;
  if (args.size() == 1) {
    if (!o.test_case.empty()) return core::New("unsupported usage of --test-case with argument list");
    std::string destination = MetricsDestination(config, o.metrics_output, err);
    if (!o.watch && destination.empty()) {
      if (core::Status e = GetOneRun(cmd, config, client, o, args[0], destination, out)) return e;
      return printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
    }
    // A watch reports how the run ended: it fails when interrupted.
    Gate gate(cmd.Context(), Gate::Kind::kWatch);
    // The run has not been fetched yet, so the gate names it by the reference the user typed.
    gate.SetRun(ForTerminal(err, args[0]));
    core::Status e = GetOneRun(cmd, config, client, o, args[0], destination, out);
    // Prints only after success; the gate then gets the first error of fetching, watching,
    // exporting or printing.
    if (!e) e = printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
    return gate.Finish(std::move(e));
  }
  if (o.watch) return core::New("--watch can only be used with a specific test run");
  if (!o.metrics_output.empty()) return core::New("--metrics-output can only be used with a specific test run");
  // Translates the flag to the value sent on: empty becomes "all", and both "inprogress" and
  // "in-progress" become "in_progress". Anything else is an error before a request is made.
  std::string only;
  if (o.only.empty() || o.only == "all")
    only = "all";
  else if (o.only == "archived")
    only = "archived";
  else if (o.only == "inprogress" || o.only == "in-progress")
    only = "in_progress";
  else
    return core::New("unexpected value for --only: '" + o.only + "'");
  auto runs = perftest::ListTestRuns(client, cmd.Context(), o.test_case, only);
  if (!runs) return runs.error();
  // The list is created with the first run, so an empty answer leaves items unset rather than an
  // empty list.
  for (const auto& r : *runs) {
    if (!out.items) out.items.emplace();
    out.items->push_back(NewTestRunRow(r));
  }
  return printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
}

}  // namespace

// Copies the displayed columns out of the item and keeps the whole item beside them for the
// structured formats.
TestRunRow NewTestRunRow(const perftest::TestRunItem& item) {
  TestRunRow row;
  row.id = item.id;
  row.path = item.path;
  row.state = item.state;
  row.title = item.title;
  // Without links the report URL stays empty; likewise the sizing below without a test
  // configuration.
  if (item.links) row.report_url = item.links->self_web;
  if (item.test_configuration)
    row.cluster_sizing =
        item.test_configuration->session_validation_mode ? "Validation Run" : item.test_configuration->cluster_sizing;
  row.item = item;
  return row;
}

// Moves the schedule on after a poll. With ticks every 5 s, a poll of the 10 s tick that ends at
// 35 s first moves tick_ to 15 s, which has passed and becomes pending. Then (35 - 15) / 5 + 1 = 5
// intervals bring tick_ to 40 s. The pending poll ending at 35.2 s only clears the flag, leaving
// 40 s due next.
void WatchTicker::Took(Clock::time_point now) {
  // Without a positive interval there is no grid to keep and the division below would fail, so the
  // next poll is due at once.
  if (interval_ <= Clock::duration::zero()) {
    tick_ = now;
    return;
  }
  // When a pending tick was taken, tick_ already points at the tick after it; advancing it again
  // would skip one.
  if (pending_)
    pending_ = false;
  else
    tick_ += interval_;
  // A tick that falls exactly on now counts as missed and becomes pending.
  if (tick_ > now) return;
  // The ticks that fell during the poll: the first waits, the others are
  // dropped.
  pending_ = true;
  // Saved before tick_ moves on, since Due reports this time while the tick is pending.
  pending_at_ = tick_;
  // Whole intervals are added, so later ticks stay on the grid set by the start. The division
  // rounds down and the extra one puts tick_ strictly after now.
  tick_ += ((now - tick_) / interval_ + 1) * interval_;
}

// Polls until the run is no longer in progress, a poll fails or the context ends. The result
// carries the last run fetched, which is a default one if the watch ended before the first answer.
WatchResult WatchTestRun(const core::Context& ctx, std::ostream& w, const perftest::Client& client,
                         std::string_view ref, std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval) {
  core::Context watch = ctx;
  core::CancelFunc release = [] {};
  // A derived context carries the time limit, so the caller's own context is not affected by it.
  // Zero or a negative timeout leaves the watch on the caller's context alone.
  if (timeout.count() > 0) {
    auto [c, cancel] = core::WithTimeout(ctx, std::chrono::duration_cast<core::Context::Clock::duration>(timeout));
    watch = c;
    release = cancel;
  }
  // Calls the cancel function on every way out of the function, including the early returns in the
  // loop. It refers to release, which is declared earlier and so outlives it; without a timeout
  // that is a no-op.
  struct Release {
    core::CancelFunc& f;
    ~Release() { f(); }
  } released{release};
  w << "Watching test run progress...\n";
  w.flush();
  WatchTicker ticker(WatchTicker::Clock::now(), std::chrono::duration_cast<WatchTicker::Clock::duration>(interval));
  WatchResult result;
  while (true) {
    // Blocks without spending CPU until the tick or the end of the watch.
    if (watch.WaitUntil(ticker.Due())) break;
    auto run = perftest::GetTestRun(client, watch, ref);
    ticker.Took(WatchTicker::Clock::now());
    // One failed poll ends the watch; there is no retry here.
    if (!run) {
      result.err = core::WithCause("failed to get test run status: " + run.error().Message(), run.error());
      return result;
    }
    result.run = std::move(*run);
    if (result.run.in_progress) {
      w << "[" << ForTerminal(w, result.run.state) << "]\t" << result.run.progress << "%..\n";
      w.flush();
      continue;
    }
    // An aborted run is a regular end like a done one. Any other final state is an error, with the
    // run still in the result.
    if (result.run.state != "done" && result.run.state != "aborted")
      result.err = core::New("test run failed with state=" + result.run.state);
    return result;
  }
  // Reached only when the wait reported the end of the context. An expired deadline is worded in
  // terms of the flag; a cancellation is passed on unchanged.
  if (core::Is(watch.Err(), core::kErrDeadlineExceeded))
    result.err = core::New("watch reached --watch-timeout");
  else
    result.err = watch.Err();
  return result;
}

// The text calls perftest-nfr, so kNfrTemplates goes in front of it. The "{{-" on the second line
// trims the line break of the raw string, so line ends come only from the explicit "\n" actions.
// Without a check the with block prints nothing.
std::string CreateTestRunTemplate() {
  return std::string(kNfrTemplates) +
         R"(Test Run (uid: {{ .TestRun.ID }}) {{ .TestRun.State }}.{{ "\n" }}
{{- with .NFRCheck }}{{ template "perftest-nfr" . }}{{ "\n" }}{{ end -}})";
}

std::unique_ptr<Command> CreateTestRunCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  // Shared because the flags hold raw pointers into it while the run callback below captures it by
  // value, which keeps it alive as long as the command can run.
  auto o = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<Command>("test-run --test-case TESTCASE");
  cmd->short_text = "Launches a new test run";
  cmd->aliases = kAliases;
  cmd->args = platform::cli::NoArgs();
  auto& f = cmd->Flags();
  f.StringVar(&o->test_case, "test-case", "", "", kTestCaseUsage);
  MustSucceed(cmd->MarkFlagRequired("test-case"));
  MustSucceed(cmd->RegisterFlagCompletionFunc("test-case", TestCaseReferenceFlagCompletion(config)));
  f.StringVar(&o->from_file, "from-file", "", "",
              "`file` with javascript definition to update the test case to before launching");
  MustSucceed(cmd->MarkFlagFilename("from-file"));
  AddDefineFlag(*cmd, &o->defines);
  f.StringVar(&o->title, "title", "", "", "`title` for the test run");
  f.StringVar(&o->notes, "notes", "", "", "`notes` for the test run - markdown formatting supported");
  // Both label flags fill the same map, so labels from the command line and from files end up
  // together.
  f.Var(std::make_unique<keyvalue::KeyValueFlag>(&o->labels, true), "label", "",
        "adds a label to the test run (format: `label=value`)");
  f.Var(std::make_unique<keyvalue::KeyValueFileFlag>(&o->labels, true), "label-file", "", "reads labels from a `file`");
  f.StringVar(&o->pool, "pool", "", "", "overwrites the `pool` / region to launch the test run in");
  f.StringVar(&o->sizing, "sizing", "", "", "overwrites the cluster `sizing` to launch the test run in");
  f.BoolVar(&o->skip_wait, "skip-wait", "", false, "skips wait() calls during test run execution, if enabled");
  f.BoolVar(&o->validate, "validate", "", false,
            "runs test case in validation mode and checks report for via NFR check (implies --watch)");
  f.StringVar(&o->nfr_check_file, "nfr-check-file", "", "",
              "check test result against NFR definition from `file` (implies --watch)");
  MustSucceed(cmd->MarkFlagFilename("nfr-check-file"));
  f.BoolVar(&o->watch, "watch", "", false, "enables watching the test run until it finishes or the timeout is reached");
  f.DurationVar(&o->watch_timeout, "watch-timeout", "", std::chrono::nanoseconds(0), kWatchTimeoutUsage);
  f.StringVar(&o->metrics_output, "metrics-output", "", "", kMetricsUsage);
  cmd->run = [config, printer, o](Command& c, const std::vector<std::string>&) {
    return RunCreate(c, *config, *printer, *o);
  };
  return cmd;
}

std::unique_ptr<Command> GetTestRunsCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  auto o = std::make_shared<GetOptions>();
  auto cmd = std::make_unique<Command>("test-runs [--test-case=TESTCASE | TESTRUN]");
  cmd->short_text = "Returns a test run";
  cmd->aliases = kAliases;
  // Accepts any number of arguments so that RunGet can reject more than one with its own message.
  cmd->args = platform::cli::ArbitraryArgs();
  auto& f = cmd->Flags();
  f.StringVar(&o->test_case, "test-case", "", "", kTestCaseUsage);
  MustSucceed(cmd->RegisterFlagCompletionFunc("test-case", TestCaseReferenceFlagCompletion(config)));
  f.StringVar(&o->only, "only", "", "", "`filter` test runs to only show 'archived', 'in-progress' or 'all' test runs");
  // Offers the three documented spellings; RunGet also takes "inprogress".
  MustSucceed(cmd->RegisterFlagCompletionFunc("only", [](Command&, const std::vector<std::string>&, std::string_view) {
    return platform::cli::Completions{{"all", "archived", "in-progress"},
                                      platform::cli::ShellCompDirective::kNoFileComp};
  }));
  f.BoolVar(&o->watch, "watch", "", false,
            "watches test run until it reaches a terminal state - prints progress updates");
  f.DurationVar(&o->watch_timeout, "watch-timeout", "", std::chrono::nanoseconds(0), kWatchTimeoutUsage);
  f.StringVar(&o->metrics_output, "metrics-output", "", "", kMetricsUsage);
  cmd->run = [config, printer, o](Command& c, const std::vector<std::string>& args) {
    return RunGet(c, *config, *printer, *o, args);
  };
  return cmd;
}

// The tags split the row in two: the table and CSV show the copied columns and hide the item,
// while JSON hides the columns and inlines the item's fields. The pointer only selects the
// overload and is never read. The description is built once, on first use.
const value::RecordType& DescribeRecord(const TestRunRow*) {
  static const value::RecordType type =
      value::RecordBuilder<TestRunRow>("perftestcmd.TestRunRow")
          .Field("ID", &TestRunRow::id, R"(table:"id" csv:"id" json:"-")")
          .Field("Path", &TestRunRow::path, R"(table:"path" csv:"path" json:"-")")
          .Field("State", &TestRunRow::state, R"(table:"state" csv:"state" json:"-")")
          .Field("ReportURL", &TestRunRow::report_url, R"(table:"report_url" csv:"report_url" json:"-")")
          .Field("ClusterSizing", &TestRunRow::cluster_sizing, R"(table:"sizing" csv:"sizing" json:"-")")
          .Field("Title", &TestRunRow::title, R"(table:"title" csv:"title" json:"-")")
          .Embed(&TestRunRow::item, R"(table:"-" csv:"-" json:",inline")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const TestRunOutput*) {
  static const value::RecordType type = value::RecordBuilder<TestRunOutput>("perftestcmd.TestRunOutput")
                                            .Field("Items", &TestRunOutput::items, R"(json:"items")")
                                            .Build();
  return type;
}

// The names TestRun and NFRCheck are the ones the template of CreateTestRunTemplate refers to, so
// they have to change together.
const value::RecordType& DescribeRecord(const CreateTestRunOutput*) {
  static const value::RecordType type = value::RecordBuilder<CreateTestRunOutput>("perftestcmd.CreateTestRunOutput")
                                            .Field("TestRun", &CreateTestRunOutput::test_run, R"(json:"test_run")")
                                            .Field("NFRCheck", &CreateTestRunOutput::nfr_check, R"(json:"nfr_check")")
                                            .Build();
  return type;
}

}  // namespace veltrane::command::internal::perftestcmd
