#include "pkg/command/internal/perftestcmd/logs.h"

#include "pkg/command/internal/perftestcmd/shared.h"
#include "platform/cli/args.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;
namespace value = platform::value;
using platform::cli::Command;

const std::string_view kShareURLTemplate =
    "\nURL:\t\t{{ .URL }}\nExpires At:\t{{ with .ExpiresAt }}{{ . }}{{ else }}<nil>{{ end }}\n";

namespace {

struct LogsOptions {
  std::string test_run;
  std::string kind;
  bool all = false;
};

core::Result<std::vector<perftest::LogPart>> ListParts(const core::Context& ctx, const perftest::Client& client,
                                                       const std::string& test_run, const std::string& kind) {
  auto parts = perftest::ListLogs(client, ctx, test_run, kind);
  if (!parts)
    return core::Fail(core::WithCause("listing log parts failed (" + parts.error().Message() + ")", parts.error()));
  return parts;
}

core::Status RunLogs(Command& cmd, const Config& config, Printer& printer, const LogsOptions& o,
                     const std::vector<std::string>& args) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  std::ostream& out = cmd.OutOrStdout();
  if (o.all) {
    if (o.test_run.empty()) return core::New("invalid usage: --test-run required to fetch all log parts");
    if (o.kind.empty()) return core::New("invalid usage: --kind required to fetch all log parts");
    if (!args.empty()) return core::New("invalid usage: Arguments are not supported when fetching all log parts");
    auto parts = ListParts(cmd.Context(), client, o.test_run, o.kind);
    if (!parts) return parts.error();
    for (const auto& p : *parts)
      if (core::Status err = PrintLogPart(cmd.Context(), out, client, p.id)) return err;
    return {};
  }
  if (args.empty()) {
    if (o.test_run.empty()) return core::New("invalid usage: --test-run required to list log parts");
    auto parts = ListParts(cmd.Context(), client, o.test_run, o.kind);
    if (!parts) return parts.error();
    ListLogPartsOutput list;
    for (auto& p : *parts) {
      if (!list.items) list.items.emplace();
      list.items->push_back({p.id, p.part, p.kind, p.comment, std::move(p)});
    }
    return printer.Fprint(out, value::Ref(list));
  }
  for (const std::string& id : args)
    if (core::Status err = PrintLogPart(cmd.Context(), out, client, id)) return err;
  return {};
}

}  // namespace

core::Status PrintLogPart(const core::Context& ctx, std::ostream& w, const perftest::Client& client,
                          std::string_view id) {
  auto log = perftest::OpenLog(client, ctx, id);
  if (!log)
    return core::WithCause("failed to fetch log content for '" + std::string(id) + "': " + log.error().Message(),
                           log.error());
  std::string chunk(1 << 16, '\0');
  int64_t left = log->content_length;
  while (left != 0) {
    size_t want = chunk.size();
    if (left > 0 && static_cast<uint64_t>(left) < want) want = static_cast<size_t>(left);
    auto n = log->body->Read(std::span<char>(chunk.data(), want));
    // A body that ends early, cleanly or with the transfer's error, is
    // told by the part and the bytes missing first.
    if (left > 0 && (!n || *n == 0)) {
      w.flush();
      std::string message = "the log part '" + std::string(id) + "' ended " + std::to_string(left) +
                            " bytes short of its announced length: ";
      if (n) return core::New(message + "unexpected EOF");
      return core::WithCause(message + n.error().Message(), n.error());
    }
    if (!n) return n.error();
    if (*n == 0) break;
    w.write(chunk.data(), static_cast<std::streamsize>(*n));
    if (!w) return core::New("write: cannot write the log to standard output");
    if (left > 0) left -= static_cast<int64_t>(*n);
  }
  w.flush();
  return {};
}

std::unique_ptr<Command> GetLogsCommand(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer) {
  auto o = std::make_shared<LogsOptions>();
  auto cmd = std::make_unique<Command>("test-run-logs {[PATH ...] | [--all] --test-run NAME [--kind KIND]}");
  cmd->short_text = "Lists and fetches test run logs";
  cmd->aliases = {"trlogs", "tr-logs"};
  cmd->hidden = !config->LoggingPreview();
  cmd->args = platform::cli::ArbitraryArgs();
  auto& f = cmd->Flags();
  f.StringVar(&o->test_run, "test-run", "", "", "test run `reference` that logs should be listed for (name or UID)");
  f.StringVar(&o->kind, "kind", "", "", "`filter` for log kind");
  f.BoolVar(&o->all, "all", "", false, "fetch and print all parts (order is unspecified)");
  cmd->run = [config, printer, o](Command& c, const std::vector<std::string>& args) {
    return RunLogs(c, *config, *printer, *o, args);
  };
  return cmd;
}

std::unique_ptr<Command> CreateTestRunShareURLCommand(std::shared_ptr<Config> config,
                                                      std::shared_ptr<Printer> printer) {
  auto expire = std::make_shared<std::chrono::nanoseconds>(0);
  auto cmd = std::make_unique<Command>("test-run-share-url TESTRUN");
  cmd->short_text = "Creates a shareable URL for a test run report";
  cmd->args = platform::cli::ExactArgs(1);
  cmd->Flags().DurationVar(expire.get(), "expire-duration", "", std::chrono::nanoseconds(0),
                           "`lifetime` for this token, e.g. 2s or 5m (default is determined by the API)");
  cmd->pre_run = [expire](Command&, const std::vector<std::string>& args) -> core::Status {
    if (args.empty() || args[0].empty()) return core::New("must specify testrun parameter");
    if (expire->count() < 0) return core::New("expire-duration cannot be negative");
    return {};
  };
  cmd->run = [config, printer, expire](Command& c, const std::vector<std::string>& args) -> core::Status {
    perftest::Client client = CreateClient(*config, c.ErrOrStderr());
    auto item = perftest::CreateTestRunShareURL(client, c.Context(), args[0],
                                                perftest::TestRunShareURLOptions{.expire_duration = *expire});
    if (!item) return item.error();
    ShareURLOutput out{item->url, item->expires_at, *item};
    return printer->Fprint(c.OutOrStdout(), value::Ref(out));
  };
  return cmd;
}

const value::RecordType& DescribeRecord(const LogPartRow*) {
  static const value::RecordType type =
      value::RecordBuilder<LogPartRow>("perftestcmd.LogPartRow")
          .Field("Path", &LogPartRow::path, R"(table:"path" csv:"path" json:"-")")
          .Field("Part", &LogPartRow::part, R"(table:"part" csv:"part" json:"-")")
          .Field("Kind", &LogPartRow::kind, R"(table:"kind" csv:"kind" json:"-")")
          .Field("Comment", &LogPartRow::comment, R"(table:"comment" csv:"comment" json:"-")")
          .Embed(&LogPartRow::log_part, R"(table:"-" csv:"-" json:",inline")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ListLogPartsOutput*) {
  static const value::RecordType type = value::RecordBuilder<ListLogPartsOutput>("perftestcmd.ListLogPartsOutput")
                                            .Field("Items", &ListLogPartsOutput::items)
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ShareURLOutput*) {
  static const value::RecordType type =
      value::RecordBuilder<ShareURLOutput>("perftestcmd.ShareURLOutput")
          .Field("URL", &ShareURLOutput::url, R"(table:"url" csv:"url" json:"-")")
          .Field("ExpiresAt", &ShareURLOutput::expires_at, R"(table:"expires_at" csv:"expires_at" json:"-")")
          .Embed(&ShareURLOutput::item, R"(table:"-" csv:"-" json:",inline")")
          .Build();
  return type;
}

}  // namespace veltrane::command::internal::perftestcmd
