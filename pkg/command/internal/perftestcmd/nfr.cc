/*
 * Checks a finished test run against an NFR file and turns the outcome into a report and a status.
 * RunCheckSteps reads the file, asks the service for the results, collects them in a
 * CheckNFrOutput and prints it; CheckResult then derives the status that RunCheck hands to its
 * Gate. The templates read the records through names registered in the two DescribeRecord
 * functions, so both must change together.
 */
#include "pkg/command/internal/perftestcmd/nfr.h"

#include "pkg/command/internal/perftestcmd/gate.h"
#include "pkg/command/internal/perftestcmd/shared.h"
#include "platform/cli/args.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;
namespace value = platform::value;
using platform::cli::Command;

// Holds definitions alone, with trim marks eating the line breaks between them, so it renders
// nothing until a template is called by name. With expectation "<500", subject "420" and unit
// "ms", a passing row reads "expected to be <500 ms; was 420 ms".
const std::string_view kNfrTemplates = R"tmpl(
{{- define "perftest-nfr-checkstatus" -}}
  {{- if .SubjectAvailable -}}{{- if .Success -}}✓{{- else -}}✘{{- end -}}{{- else -}}?{{- end -}}
{{- end -}}
{{- define "perftest-nfr-subject" -}}
  {{- if .SubjectAvailable -}}
    {{- if .Success -}}was {{ .SubjectWithUnit }}{{- else -}}but actually was {{ .SubjectWithUnit }}{{- end -}}
  {{- else -}}was *not available*{{- end -}}
{{- end -}}
{{- define "perftest-nfr-filter" -}}
  {{- if and .Filter (ne .Filter "null") -}}(where {{ .Filter }}){{- end -}}
{{- end -}}
{{- define "perftest-nfr-row" -}}
  {{- if not .Disabled -}}
    * {{ template "perftest-nfr-checkstatus" . }} {{ .Metric }} expected to be {{ .ExpectationWithUnit }}; {{ template "perftest-nfr-subject" . }} ({{ .Type }}) {{ template "perftest-nfr-filter" . }}
  {{- else -}}
    * ? DISABLED {{ .Metric }} expected to be {{ .ExpectationWithUnit }} {{ .Type }}
  {{- end -}}
{{- end -}}
{{- define "perftest-nfr" -}}
  {{- range .Items -}}{{ template "perftest-nfr-row" . }}{{ "\n" }}{{- end -}}
  {{- "\n" -}}
  {{- .PassedItemCount }}/{{ .ItemCount }} checks passed.{{ "\n\n" -}}
  {{- if .AllPassed -}}All checks passed!{{ "\n" }}{{- end -}}
{{- end -}}
)tmpl";

std::string CheckNfrTemplate() { return std::string(kNfrTemplates) + R"({{- template "perftest-nfr" . -}})"; }

// Joins value and unit with a space, "420" and "ms" giving "420 ms"; without a unit the value
// stands alone, with no trailing space.
std::string CheckNfrResultRow::SubjectWithUnit() const {
  return result.subject_unit.empty() ? result.subject : result.subject + " " + result.subject_unit;
}

std::string CheckNfrResultRow::ExpectationWithUnit() const {
  return result.subject_unit.empty() ? result.expectation : result.expectation + " " + result.subject_unit;
}

// Creates the list on the first call, so an output that received no result keeps items unset
// rather than empty.
void CheckNFrOutput::Add(perftest::NfrResult result) {
  if (!items) items.emplace();
  items->push_back({std::move(result)});
}

int64_t CheckNFrOutput::PassedItemCount() const {
  int64_t n = 0;
  if (items)
    for (const auto& i : *items) n += i.result.success ? 1 : 0;
  return n;
}

// With no items both counts are 0, so the comparison holds and CheckResult reports no failure.
bool CheckNFrOutput::AllPassed() const { return PassedItemCount() == ItemCount(); }

core::Status CheckResult(const CheckNFrOutput* output) {
  if (!output || output->AllPassed()) return {};
  return core::New("NFR checks failed");
}

namespace {

struct CheckOptions {
  std::string test_run;
  std::string from_file;
};

core::Status RunCheckSteps(Command& cmd, const Config& config, Printer& printer, const CheckOptions& o) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  // Read before the request, so an unreadable file ends the command without asking the service.
  // The variable file owns the stream behind file->stream and must live through the call below.
  auto file = ReadFromStdinOrReadFromArgument(o.from_file, "nfr.yaml");
  if (!file) return file.error();
  auto results = perftest::CheckTestRunNfrResults(client, cmd.Context(), o.test_run, o.from_file, file->stream, false);
  if (!results) {
    // After an interrupting signal the error is returned without printing its payload.
    if (!InterruptingSignal(cmd.Context())) PrintIfAPIError(cmd.ErrOrStderr(), results.error());
    return results.error();
  }
  CheckNFrOutput out;
  for (auto& r : *results) out.Add(std::move(r));
  // The report comes before the verdict, so failed checks still show their rows; a print error is
  // returned in place of the verdict.
  if (core::Status err = printer.Fprint(cmd.OutOrStdout(), value::Ref(out))) return err;
  return CheckResult(&out);
}

// check nfr is a gate: interrupted at any step, the NFR file's read
// included, it fails.
core::Status RunCheck(Command& cmd, const Config& config, Printer& printer, const CheckOptions& o) {
  Gate gate(cmd.Context(), Gate::Kind::kCheck);
  gate.SetRun(ForTerminal(cmd.ErrOrStderr(), o.test_run));
  // The steps run first, as the argument, so their early returns pass through Finish as well.
  return gate.Finish(RunCheckSteps(cmd, config, printer, o));
}

}  // namespace

std::unique_ptr<Command> CheckNfr(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  // Shared with the run closure, because the flags write through raw pointers into this object
  // after CheckNfr has returned.
  auto o = std::make_shared<CheckOptions>();
  auto cmd = std::make_unique<Command>("nfr --test-run TESTRUN --from-file FILE");
  cmd->short_text = "Checks a test run result for non-functional requirements";
  cmd->args = platform::cli::NoArgs();
  cmd->Flags().StringVar(&o->test_run, "test-run", "", "", "`reference` to the test run to check (name or UID)");
  cmd->Flags().StringVar(&o->from_file, "from-file", "", "", "`file` with the NFR definition");
  MustSucceed(cmd->MarkFlagRequired("test-run"));
  MustSucceed(cmd->MarkFlagRequired("from-file"));
  MustSucceed(cmd->MarkFlagFilename("from-file"));
  cmd->run = [config, printer, o](Command& c, const std::vector<std::string>&) {
    return RunCheck(c, *config, *printer, *o);
  };
  return cmd;
}

// The unnamed pointer just selects the overload. Embed lets the templates read fields of result,
// such as .Metric, directly on the row.
const value::RecordType& DescribeRecord(const CheckNfrResultRow*) {
  static const value::RecordType type = value::RecordBuilder<CheckNfrResultRow>("perftestcmd.CheckNfrResultRow")
                                            .Embed(&CheckNfrResultRow::result, R"(json:",inline")")
                                            .Method("SubjectWithUnit", &CheckNfrResultRow::SubjectWithUnit)
                                            .Method("ExpectationWithUnit", &CheckNfrResultRow::ExpectationWithUnit)
                                            .Build();
  return type;
}

// The methods are registered for the summary lines of the template, which calls them by these
// names.
const value::RecordType& DescribeRecord(const CheckNFrOutput*) {
  static const value::RecordType type = value::RecordBuilder<CheckNFrOutput>("perftestcmd.CheckNFrOutput")
                                            .Field("Items", &CheckNFrOutput::items, R"(json:"items")")
                                            .Method("ItemCount", &CheckNFrOutput::ItemCount)
                                            .Method("PassedItemCount", &CheckNFrOutput::PassedItemCount)
                                            .Method("AllPassed", &CheckNFrOutput::AllPassed)
                                            .Build();
  return type;
}

}  // namespace veltrane::command::internal::perftestcmd
