/*
 * Builds the get, create and edit commands for test cases and runs them against the load-testing
 * service. Each builder ties its flags to an options object that the run closure also holds and
 * hands to RunGet, RunCreate or RunEdit. Create and edit bundle the file first, then upload it
 * through the same call and print one row; get lists, fetches or downloads. NewTestCaseRow makes
 * the rows for all three, and the DescribeRecord functions describe them to the printer.
 */
#include "pkg/command/internal/perftestcmd/test_cases.h"

#include "pkg/command/internal/perftestcmd/bundle.h"
#include "pkg/command/internal/perftestcmd/completion.h"
#include "pkg/command/internal/perftestcmd/shared.h"
#include "platform/cli/args.h"
#include "platform/core/ascii.h"
#include "platform/core/quote.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;
namespace value = platform::value;
using platform::cli::Command;

namespace {

constexpr std::string_view kFromFileUsage = "javascript `file` containing the test case definition";

// Shared by create and edit, so both demand the flag and complete the same extensions. The flag is
// defined before it is marked, since MustSucceed stops the program on a refusal.
void AddFromFileFlag(Command& cmd, std::string* from_file) {
  cmd.Flags().StringVar(from_file, "from-file", "f", "", kFromFileUsage);
  MustSucceed(cmd.MarkFlagRequired("from-file"));
  MustSucceed(cmd.MarkFlagFilename("from-file", {"js", "mjs"}));
}

// Warnings of a stored definition go to standard error under "WARN".
void PrintWarnings(std::ostream& err, const perftest::TestCaseAnswer& answer) {
  // An empty list passed on would be printed under INFO, and an absent one must not be
  // dereferenced.
  if (!answer.item.meta.warnings || answer.item.meta.warnings->empty()) return;
  PrintErrorPayload(err, true, answer.meta ? answer.meta->message : "", *answer.item.meta.warnings);
}

// Leaves items unset until the first row, so an output without rows differs from one with an empty
// list.
void AppendRow(TestCaseOutput& out, TestCaseRow row) {
  if (!out.items) out.items.emplace();
  out.items->push_back(std::move(row));
}

struct GetOptions {
  std::string only;
  bool javascript = false;
};

core::Status RunGet(Command& cmd, const Config& config, Printer& printer, const GetOptions& o,
                    const std::vector<std::string>& args) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  const core::Context& ctx = cmd.Context();
  TestCaseOutput out;
  // The references decide the mode: with none the service is asked for the list, and o.javascript
  // is not looked at.
  if (args.empty()) {
    auto items = perftest::ListTestCases(client, ctx, o.only);
    if (!items) return core::WithCause("ListTestCases failed: " + items.error().Message(), items.error());
    for (const auto& item : *items) AppendRow(out, NewTestCaseRow(item));
  } else if (o.javascript) {
    // Definitions are written raw, without names or separators, so several in one output could not
    // be told apart.
    if (args.size() > 1)
      return core::New("must specify a single test case reference to download JavaScript definition");
    auto js = perftest::DownloadTestCaseJS(client, ctx, args[0]);
    if (!js) return core::WithCause("DownloadTestCaseJS failed: " + js.error().Message(), js.error());
    std::ostream& w = cmd.OutOrStdout();
    // Written byte for byte, past the printer and with no added line feed, so redirected output
    // holds the definition unchanged.
    w.write(js->data(), static_cast<std::streamsize>(js->size()));
    w.flush();
    // Checked after the flush, because a buffered write error may show up no earlier.
    if (!w) return core::New("write: cannot write the definition to standard output");
    return {};
  } else {
    for (const std::string& ref : args) {
      auto item = perftest::GetTestCase(client, ctx, ref);
      // One failed reference ends the command, and rows already fetched are not printed, since
      // printing happens once at the end.
      if (!item) return core::WithCause("GetTestCase failed: " + item.error().Message(), item.error());
      AppendRow(out, NewTestCaseRow(*item));
    }
  }
  return printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
}

struct CreateOptions {
  std::string from_file;
  std::shared_ptr<keyvalue::Map> defines;
  std::string dry_run;
  bool no_update = false;
};

// Bundles the file, then either validates it in a dry run or uploads it. Each step returns on
// failure, so a failed bundle reaches neither.
core::Status RunCreate(Command& cmd, const Config& config, Printer& printer, const CreateOptions& o,
                       const std::vector<std::string>& args) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  // The command accepts any number of arguments, so the count is enforced here, and args[0] below
  // relies on it.
  if (args.size() != 1) return core::New("create test-case requires exactly 1 argument: the name of the test case");
  if (o.from_file.empty())
    return core::New("must specify a valid filename with the --from-file flag ('-' to read from STDIN)");
  auto prepared = BundleTestCase(cmd.Context(), config, o.from_file, o.defines, cmd.ErrOrStderr(), /*upload=*/true);
  if (!prepared) return prepared.error();
  // A dry run returns here, before the call that stores; the NAME argument then plays no part.
  if (!o.dry_run.empty())
    return DryRunTestCase(cmd.Context(), cmd.ErrOrStderr(), client, o.dry_run, prepared->definition.name,
                          *prepared->definition.stream, prepared->error_decoder);
  // The request borrows the definition as a raw pointer, so prepared must outlive the call. With
  // --no-update the update field is false, which asks for an insert only.
  auto answer = perftest::CreateOrUpdateTestCase(client, cmd.Context(),
                                                 {.name = args[0],
                                                  .file_name = prepared->definition.name,
                                                  .definition = prepared->definition.stream,
                                                  .update = !o.no_update,
                                                  .error_decoder = prepared->error_decoder});
  if (!answer) {
    // The numbered details go to standard error here; the returned error carries a one-line
    // summary with the original as its cause.
    PrintIfAPIError(cmd.ErrOrStderr(), answer.error());
    return core::WithCause("error creating test case on server: " + answer.error().Message(), answer.error());
  }
  PrintWarnings(cmd.ErrOrStderr(), *answer);
  TestCaseRow row = NewTestCaseRow(answer->item);
  return printer.Fprint(cmd.OutOrStdout(), value::Ref(row));
}

struct EditOptions {
  std::string from_file;
  std::shared_ptr<keyvalue::Map> defines;
};

// Follows the path of RunCreate, but without a dry run and with update fixed to true; the error
// wording differs too.
core::Status RunEdit(Command& cmd, const Config& config, Printer& printer, const EditOptions& o,
                     const std::vector<std::string>& args) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  if (args.size() != 1) return core::New("update test-case requires exactly 1 argument: the name of the test case");
  auto prepared = BundleTestCase(cmd.Context(), config, o.from_file, o.defines, cmd.ErrOrStderr(), /*upload=*/true);
  if (!prepared) return prepared.error();
  auto answer = perftest::CreateOrUpdateTestCase(client, cmd.Context(),
                                                 {.name = args[0],
                                                  .file_name = prepared->definition.name,
                                                  .definition = prepared->definition.stream,
                                                  .update = true,
                                                  .error_decoder = prepared->error_decoder});
  if (!answer) {
    PrintIfAPIError(cmd.ErrOrStderr(), answer.error());
    return core::WithCause("error updating test case on server: " + answer.error().Message(), answer.error());
  }
  PrintWarnings(cmd.ErrOrStderr(), *answer);
  // The row comes from the service's answer, not from the arguments, so it shows the test case as
  // the service reports it.
  TestCaseRow row = NewTestCaseRow(answer->item);
  return printer.Fprint(cmd.OutOrStdout(), value::Ref(row));
}

}  // namespace

const std::vector<std::string>& TestCaseAliases() {
  static const std::vector<std::string> aliases = {"test_case", "test-cases", "test-case", "testcases",
                                                   "testcase",  "tc",         "tcs"};
  return aliases;
}

// Cuts at a byte limit without splitting a character, so the result can be shorter than max. For
// 19 letters followed by a two-byte "é" and max 20, byte 20 is a continuation byte, end steps back
// to 19 and the whole character is dropped.
std::string CutUTF8(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  // s[end] is in range, as s is longer than max here.
  size_t end = max;
  // Back to the first byte of the character that would be cut.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

// Flattens an item into table columns and keeps the full item beside them, so shortening the
// description to 20 bytes loses nothing in JSON. An empty description becomes "-".
TestCaseRow NewTestCaseRow(const perftest::TestCaseItem& item) {
  TestCaseRow row;
  row.id = item.id;
  row.name = item.name;
  row.description = item.description.empty() ? "-" : CutUTF8(item.description, 20);
  row.created_at = item.created_at;
  row.last_test_run_started_at = item.last_test_run_started_at;
  row.item = item;
  return row;
}

// Derives the word from the service's message. "update" is looked for first, so "created and
// updated" gives "updated"; the search is case-sensitive.
core::Result<std::string> TestCaseRow::CreatedOrUpdated() const {
  const std::string& message = item.meta.message;
  if (message.find("update") != std::string::npos) return std::string("updated");
  if (message.find("create") != std::string::npos) return std::string("created");
  // The test case is stored either way; an unusual wording of the
  // service's message is no failure of the upload.
  return std::string("stored");
}

// Validates without storing. A failure is both printed, if it has a service payload, and returned;
// success prints a notice without details, which PrintErrorPayload heads with INFO.
core::Status DryRunTestCase(const core::Context& ctx, std::ostream& err, const perftest::Client& client,
                            std::string_view dry_run, const std::string& file_name, std::istream& definition,
                            const perftest::ErrorDecoder& decoder) {
  // Letter case is ignored, so "JavaScript" passes too; another type is refused before the service
  // is called.
  if (core::ToLowerAscii(dry_run) != "javascript")
    return core::New("unknown dry run type specified: " + std::string(dry_run));
  if (core::Status e = perftest::ValidateTestCaseJS(client, ctx, file_name, definition, decoder)) {
    PrintIfAPIError(err, e);
    return e;
  }
  PrintErrorPayload(err, true, "Test Case valid", {});
  return {};
}

std::unique_ptr<Command> GetTestCasesCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  // Held by the run closure as well, so the raw pointers given to the flags stay valid after this
  // function returns.
  auto o = std::make_shared<GetOptions>();
  auto cmd = std::make_unique<Command>("test-cases [test case identifier ...]");
  cmd->aliases = TestCaseAliases();
  cmd->short_text = "Returns a test case or its javascript definition";
  cmd->args = platform::cli::ArbitraryArgs();
  cmd->valid_args_function = TestCaseReferenceCompletion(config);
  cmd->Flags().StringVar(&o->only, "only", "", "", "`filter` for test cases (all, archived)");
  cmd->Flags().BoolVar(&o->javascript, "javascript", "", false,
                       "download JavaScript definition for specified test case");
  cmd->run = [config, printer, o](Command& c, const std::vector<std::string>& args) {
    return RunGet(c, *config, *printer, *o, args);
  };
  return cmd;
}

std::unique_ptr<Command> CreateTestCasesCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  auto o = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<Command>("test-case NAME --from-file FILE");
  cmd->aliases = TestCaseAliases();
  cmd->short_text = "Creates or updates a test case for load testing";
  cmd->args = platform::cli::ArbitraryArgs();
  // NAME is free text, so the shell is told not to offer file names.
  cmd->valid_args_function = [](Command&, const std::vector<std::string>&, std::string_view) {
    return platform::cli::Completions{.directive = platform::cli::ShellCompDirective::kNoFileComp};
  };
  AddFromFileFlag(*cmd, &o->from_file);
  AddDefineFlag(*cmd, &o->defines);
  cmd->Flags().StringVar(&o->dry_run, "dry-run", "", "",
                         "`type` must equal 'javascript' (--dry-run=javascript). Performs a dry run to validate "
                         "javascript syntax only");
  cmd->Flags().BoolVar(&o->no_update, "no-update", "", false,
                       "causes the create option to be strict, failing if there is an existing test case with the "
                       "same name or UID (insert only, not upsert)");
  cmd->run = [config, printer, o](Command& c, const std::vector<std::string>& args) {
    return RunCreate(c, *config, *printer, *o, args);
  };
  return cmd;
}

std::unique_ptr<Command> EditTestCaseCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  auto o = std::make_shared<EditOptions>();
  auto cmd = std::make_unique<Command>("test-case REFERENCE --from-file FILE");
  cmd->aliases = TestCaseAliases();
  cmd->short_text = "Update test case with new javascript definition";
  cmd->args = platform::cli::ArbitraryArgs();
  // Unlike create, edit completes references, since its argument points to a test case that
  // exists.
  cmd->valid_args_function = TestCaseReferenceCompletion(config);
  AddFromFileFlag(*cmd, &o->from_file);
  AddDefineFlag(*cmd, &o->defines);
  cmd->run = [config, printer, o](Command& c, const std::vector<std::string>& args) {
    return RunEdit(c, *config, *printer, *o, args);
  };
  return cmd;
}

// Describes two views of one record: table and CSV use the five columns and skip the embedded
// item, while JSON skips the columns and inlines the item. A new column needs json:"-" as well, or
// it would appear in JSON beside the item's own fields.
const value::RecordType& DescribeRecord(const TestCaseRow*) {
  static const value::RecordType type =
      value::RecordBuilder<TestCaseRow>("perftestcmd.TestCaseRow")
          .Field("ID", &TestCaseRow::id, R"(table:"id" csv:"id" json:"-")")
          .Field("Name", &TestCaseRow::name, R"(table:"name" csv:"name" json:"-")")
          .Field("Description", &TestCaseRow::description, R"(table:"description" csv:"description" json:"-")")
          .Field("CreatedAt", &TestCaseRow::created_at, R"(table:"created_at" csv:"created_at" json:"-")")
          .Field("LastTestRunStartedAt", &TestCaseRow::last_test_run_started_at,
                 R"(table:"last_test_run_started_at" csv:"last_test_run_started_at" json:"-")")
          .Embed(&TestCaseRow::item, R"(table:"-" csv:"-" json:",inline")")
          .Method("CreatedOrUpdated", &TestCaseRow::CreatedOrUpdated)
          .Build();
  return type;
}

// The list sits under "items" in JSON, and the rows inside it follow the TestCaseRow description.
const value::RecordType& DescribeRecord(const TestCaseOutput*) {
  static const value::RecordType type = value::RecordBuilder<TestCaseOutput>("perftestcmd.TestCaseOutput")
                                            .Field("Items", &TestCaseOutput::items, R"(json:"items")")
                                            .Build();
  return type;
}

}  // namespace veltrane::command::internal::perftestcmd
