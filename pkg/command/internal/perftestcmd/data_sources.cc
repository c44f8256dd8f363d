/*
 * Lists, uploads and deletes the data files of load tests, which come in two kinds, raw and
 * structured. The get and create builders keep their flag values in shared storage captured by the
 * run function, which passes them to RunGet or RunCreate; RunDelete takes its references from the
 * arguments. All three print once at the end, so a failure while talking to the service leaves
 * standard output without a partial result. The DescribeRecord functions tell the printer which
 * fields go to tables, CSV and JSON.
 */
#include "pkg/command/internal/perftestcmd/data_sources.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "pkg/command/internal/perftestcmd/completion.h"
#include "pkg/command/internal/perftestcmd/shared.h"
#include "platform/cli/args.h"
#include "platform/core/file.h"
#include "platform/url/path.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;
namespace value = platform::value;
using platform::cli::Command;

namespace {

// Shared by the get, create and delete commands, so singular and plural spellings work under each.
const std::vector<std::string> kAliases = {"datasource",  "datasources",  "data-source", "data-sources",
                                           "data_source", "data_sources", "ds"};

// items stays unset until the first row arrives, so a result without rows is an absent list, not
// an empty one.
template <class Out, class Row>
void Append(Out& out, Row row) {
  if (!out.items) out.items.emplace();
  out.items->push_back(std::move(row));
}

// id and name are copied before the item is moved into the row; after the move they could be
// empty.
FileFixtureRow StructuredRow(perftest::StructuredFileFixtureItem item) {
  FileFixtureRow row{.id = item.id, .name = item.name, .type = "structured"};
  row.structured = std::move(item);
  return row;
}

FileFixtureRow RawRow(perftest::RawFileFixtureItem item) {
  FileFixtureRow row{.id = item.id, .name = item.name, .type = "raw"};
  row.raw = std::move(item);
  return row;
}

// An empty filter lists both kinds, structured first. Either list failing ends the command before
// anything is printed.
core::Status RunGet(Command& cmd, const Config& config, Printer& printer, const std::string& only) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  // An unknown kind is refused before any list is requested; otherwise both blocks below would be
  // skipped and an empty result printed as success.
  if (!only.empty() && only != "structured" && only != "raw")
    return core::New("invalid datasource type fixture specified (must be one of: structured, raw)");
  FileFixtureOutput out;
  if (only.empty() || only == "structured") {
    auto items = perftest::ListStructuredFileFixtures(client, cmd.Context());
    if (!items)
      return core::WithCause("ListStructuredFileFixtures call failed: " + items.error().Message(), items.error());
    for (auto& i : *items) Append(out, StructuredRow(std::move(i)));
  }
  if (only.empty() || only == "raw") {
    auto items = perftest::ListRawFileFixtures(client, cmd.Context());
    if (!items) return core::WithCause("ListRawFileFixtures call failed: " + items.error().Message(), items.error());
    for (auto& i : *items) Append(out, RawRow(std::move(i)));
  }
  return printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
}

struct CreateOptions {
  std::vector<std::string> from_file;
  bool raw = false;
  std::string name;
  std::string name_prefix;
  std::string delimiter;
  std::string fields;
  bool auto_field_names = false;
};

// "data/users.csv" gives "users.csv" and "data/" gives "data"; a path made of slashes alone gives
// an empty string.
std::string LastSlashElement(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Uploads one file at a time in the order given and stops at the first failure. Files stored
// before it stay on the server, but their rows are not printed.
core::Status RunCreate(Command& cmd, const Config& config, Printer& printer, const CreateOptions& o) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  auto paths = GlobArray(o.from_file);
  if (!paths) return core::New("failed to resolve globs passed to --from-file");
  // A plain path that names no file is a mistake, not an empty match: a
  // job would pass and its test run on data left from before.
  for (const std::string& p : o.from_file) {
    if (p.find_first_of("*?[\\") != std::string::npos) continue;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return core::PathError("--from-file", p, errno);
  }
  // Counts the files after expansion, not the flags: one pattern that matches two files is refused
  // with --name, and so is one that matches none.
  if (!o.name.empty() && paths->size() != 1) return core::New("cannot use --name with more than one file to upload");
  CreateFileFixtureOutput out;
  std::vector<std::string> uploaded;
  for (const std::string& path : *paths) {
    // The prefix is joined without a separator: "load/" with "data/users.csv" gives
    // "load/users.csv", while "load" gives "loadusers.csv". A --name takes the place of the file's
    // own name and still gets the prefix.
    perftest::UpsertFileFixtureOptions options{
        .name = o.name_prefix + (o.name.empty() ? LastSlashElement(path) : o.name),
        .field_names = o.fields,
        .delimiter = o.delimiter,
        .first_row_headers = o.auto_field_names};
    // The file the pattern matched, "-" included: a data source is never
    // standard input. Read whole, with the program's bound and signal rule.
    auto file = core::ReadFile(path);
    if (!file) {
      // Said, with what is already stored, instead of a silent exit.
      std::string message = file.error().Message();
      if (!uploaded.empty()) {
        message += " (already uploaded:";
        for (const auto& u : uploaded) message += " " + u;
        message += ")";
      }
      return core::WithCause(message, file.error());
    }
    std::istringstream content(std::move(*file));
    CreateFileFixtureRow row{.source_filename = path};
    // A default Status means success and tests false; the branches below set either the row or
    // failure.
    core::Status failure;
    if (o.raw) {
      auto item = perftest::UpsertRawFileFixture(client, cmd.Context(), path, content, options);
      if (item)
        row.row = RawRow(std::move(*item));
      else
        failure = item.error();
    } else {
      auto item = perftest::UpsertStructuredFileFixture(client, cmd.Context(), path, content, options);
      if (item)
        row.row = StructuredRow(std::move(*item));
      else
        failure = item.error();
    }
    if (failure) {
      PrintIfAPIError(cmd.ErrOrStderr(), failure);
      return core::WithCause("creating the file fixture on the server failed: " + failure.Message(), failure);
    }
    // Recorded after the server has taken the file, so the message about a later unreadable file
    // names what was really stored.
    uploaded.push_back(path);
    Append(out, std::move(row));
  }
  return printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
}

// Deletes in the order given and stops at the first error; earlier references stay deleted and no
// count is printed. The count is reached when every call has succeeded, so the number of arguments
// serves as the number of deletions.
core::Status RunDelete(Command& cmd, const Config& config, Printer& printer, const std::vector<std::string>& args) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  for (const std::string& ref : args)
    if (core::Status err = perftest::DeleteFileFixture(client, cmd.Context(), ref)) return err;
  DeleteDataSourceOutput out{static_cast<int64_t>(args.size())};
  return printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
}

}  // namespace

// Keeps the order of the patterns and does not drop duplicates: "a*.csv" with "a1.csv" gives
// a1.csv twice when that file exists, and RunCreate then uploads it twice. The first pattern that
// fails discards the matches so far.
core::Result<std::vector<std::string>> GlobArray(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const std::string& p : patterns) {
    auto matches = platform::url::path::Glob(p);
    if (!matches) return core::Fail(matches.error());
    out.insert(out.end(), matches->begin(), matches->end());
  }
  return out;
}

std::unique_ptr<Command> GetDatasourcesCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  // Shared with run because parsing writes the value after this function has returned.
  auto only = std::make_shared<std::string>();
  auto cmd = std::make_unique<Command>("data-sources");
  cmd->short_text = "Lists all available data sources";
  cmd->aliases = kAliases;
  cmd->args = platform::cli::ArbitraryArgs();
  cmd->Flags().StringVar(only.get(), "only", "", "", "`filter` for datasources (structured, raw)");
  cmd->run = [config, printer, only](Command& c, const std::vector<std::string>&) {
    return RunGet(c, *config, *printer, *only);
  };
  return cmd;
}

std::unique_ptr<Command> CreateDataSourcesCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  auto o = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<Command>("data-source --from-file=FILE...");
  cmd->short_text = "Creates or updates one or more datasources from files";
  cmd->aliases = kAliases;
  cmd->args = platform::cli::NoArgs();
  auto& f = cmd->Flags();
  f.StringSliceVar(&o->from_file, "from-file", "f", {},
                   "`filename` of raw or structured data file(s) to upload (specify multiple times to upload multiple "
                   "files)");
  // The marks refer to the flag by name, so they come after its registration.
  MustSucceed(cmd->MarkFlagRequired("from-file"));
  MustSucceed(cmd->MarkFlagFilename("from-file"));
  f.BoolVar(&o->raw, "raw", "r", false, "enable to upload file as raw fixture");
  f.StringVar(&o->name, "name", "n", "", "`name` for the file fixture");
  f.StringVar(&o->name_prefix, "name-prefix-path", "p", "", "`prefix` for name for the file fixture");
  f.StringVar(&o->delimiter, "delimiter", "d", "", "column `delimiter` (defaults to ',' for structured file fixtures)");
  f.StringVar(&o->fields, "fields", "", "", "comma-separated list of `fields`");
  f.BoolVar(&o->auto_field_names, "auto-field-names", "", false, "enable to interpret first row as headers");
  cmd->run = [config, printer, o](Command& c, const std::vector<std::string>&) {
    return RunCreate(c, *config, *printer, *o);
  };
  return cmd;
}

std::unique_ptr<Command> DeleteDataSourcesCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  auto cmd = std::make_unique<Command>("data-source REFERENCE [REFERENCE...]");
  cmd->short_text = "Delete one or more datasources";
  cmd->aliases = kAliases;
  cmd->args = platform::cli::MinimumNArgs(1);
  cmd->valid_args_function = DataSourcesReferenceCompletion(config);
  cmd->run = [config, printer](Command& c, const std::vector<std::string>& args) {
    return RunDelete(c, *config, *printer, args);
  };
  return cmd;
}

// The pointer parameter serves to select the overload and is not read. Tables and CSV show id,
// name and type; JSON leaves those out and writes the full item under Structured or Raw, omitting
// the one that is unset. The static is built on the first call and its reference stays valid for
// later ones.
const value::RecordType& DescribeRecord(const FileFixtureRow*) {
  static const value::RecordType type =
      value::RecordBuilder<FileFixtureRow>("perftestcmd.FileFixtureRow")
          .Field("ID", &FileFixtureRow::id, R"(table:"id" csv:"id" json:"-")")
          .Field("Name", &FileFixtureRow::name, R"(table:"name" csv:"name" json:"-")")
          .Field("Type", &FileFixtureRow::type, R"(table:"type" csv:"type" json:"-")")
          .Field("Structured", &FileFixtureRow::structured, R"(table:"-" csv:"-" json:"Structured,omitempty")")
          .Field("Raw", &FileFixtureRow::raw, R"(table:"-" csv:"-" json:"Raw,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const FileFixtureOutput*) {
  static const value::RecordType type = value::RecordBuilder<FileFixtureOutput>("perftestcmd.FileFixtureOutput")
                                            .Field("Items", &FileFixtureOutput::items, R"(json:"items")")
                                            .Build();
  return type;
}

// Embedding places the fields of the inner row beside source_filename instead of under a key of
// their own.
const value::RecordType& DescribeRecord(const CreateFileFixtureRow*) {
  static const value::RecordType type =
      value::RecordBuilder<CreateFileFixtureRow>("perftestcmd.CreateFileFixtureRow")
          .Field("SourceFilename", &CreateFileFixtureRow::source_filename, R"(json:"source_filename")")
          .Embed(&CreateFileFixtureRow::row, R"(json:",inline")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const CreateFileFixtureOutput*) {
  static const value::RecordType type =
      value::RecordBuilder<CreateFileFixtureOutput>("perftestcmd.CreateFileFixtureOutput")
          .Field("Items", &CreateFileFixtureOutput::items, R"(json:"items")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const DeleteDataSourceOutput*) {
  static const value::RecordType type =
      value::RecordBuilder<DeleteDataSourceOutput>("perftestcmd.DeleteDataSourceOutput")
          .Field("Count", &DeleteDataSourceOutput::count)
          .Build();
  return type;
}

}  // namespace veltrane::command::internal::perftestcmd
