/*
 * Builds the "check" command, whose subcommands probe the servers, look for a newer release and
 * run checks supplied by other packages. The two implemented here work alike: a run function fills
 * an output record, and a printer renders it through the field descriptions near the top. Options
 * live in shared pointers held by the run closures, so flags bound to them stay valid once the
 * builder has returned. The CLI is captured by reference and must outlive the command tree. Output
 * is printed only at the end, so an earlier error leaves no partial table.
 */
#include "pkg/command/check.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ambrell/pkg/health/connection_checker.h"
#include "ambrell/pkg/health/servers.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "ambrell/pkg/oauth2/token.h"
#include "ambrell/pkg/veltrane/profile.h"
#include "benchvale-controller/pkg/command/check_controller.h"
#include "benchvale-controller/pkg/command/check_experiment.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/nonfunctionalrequirements/commands.h"
#include "pkg/veltrane/printer.h"
#include "pkg/veltrane/product.h"
#include "platform/feed/feed.h"
#include "platform/semver/semver.h"
#include "platform/url/url.h"

namespace veltrane::command {

using ambrell::health::Details;
using platform::cli::Command;
using platform::core::Status;
using platform::value::RecordBuilder;
using platform::value::RecordType;

namespace {

namespace health = ambrell::health;

// One probed server as the table shows it.
struct CheckConnectRow {
  // This is the host in the probe's URL, while effective_hostname further down is the host that
  // the probe reports back. The two are filled from different sources and may differ.
  std::string hostname;
  std::string status;
  std::chrono::nanoseconds elapsed{0};
  std::chrono::nanoseconds dns_elapsed{0};
  std::chrono::nanoseconds tls_elapsed{0};
  std::chrono::nanoseconds response_elapsed{0};
  std::string proxy_url;
  std::string effective_hostname;
  std::vector<std::string> addrs;
  Details details;
};

// Rows are in the order in which the servers were probed.
struct CheckConnectOutput {
  std::vector<CheckConnectRow> items;
};

// Both latest fields stay empty when there is no newer release. JSON then leaves them out, and the
// text template takes its "is the latest version" branch.
struct CheckVersionOutput {
  std::string current_version;
  std::string latest_version;
  std::string latest_download_url;
};

// The pointer only selects the overload and is never read. The description is built once, on first
// use, and shared afterwards. Its tags decide where a field appears: a "-" keeps the status and
// the details out of JSON, and columns marked "wide" are left for the wide table.
const RecordType& DescribeRecord(const CheckConnectRow*) {
  static const RecordType type =
      RecordBuilder<CheckConnectRow>("command.checkConnectRow")
          .Field("Hostname", &CheckConnectRow::hostname, R"(json:"host" table:"host" csv:"host")")
          .Field("Status", &CheckConnectRow::status, R"(json:"-" table:"status")")
          .Field("Elapsed", &CheckConnectRow::elapsed, R"(json:"total_time" table:"total_time" csv:"total_time")")
          .Field("DNSElapsed", &CheckConnectRow::dns_elapsed, R"(json:"dns_time" table:"dns_time,wide" csv:"dns_time")")
          .Field("TLSElapsed", &CheckConnectRow::tls_elapsed, R"(json:"tls_time" table:"tls_time,wide" csv:"tls_time")")
          .Field("ResponseElapsed", &CheckConnectRow::response_elapsed,
                 R"(json:"response_time" table:"response_time,wide" csv:"response_time")")
          .Field("ProxyURL", &CheckConnectRow::proxy_url, R"(json:"proxy_url" table:"proxy_url,wide" csv:"proxy_url")")
          .Field("EffectiveHostname", &CheckConnectRow::effective_hostname,
                 R"(json:"effective_hostname" table:"effective_hostname,wide" csv:"effective_hostname")")
          .Field("Addrs", &CheckConnectRow::addrs, R"(json:"addrs" table:"addresses,wide" csv:"addrs")")
          .Field("Details", &CheckConnectRow::details, R"(json:"-")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const CheckConnectOutput*) {
  static const RecordType type = RecordBuilder<CheckConnectOutput>("command.checkConnectOutput")
                                     .Field("Items", &CheckConnectOutput::items, R"(json:"items")")
                                     .Build();
  return type;
}

// The text template refers to these field names, such as LatestVersion, so a rename here has to be
// made in the template as well.
const RecordType& DescribeRecord(const CheckVersionOutput*) {
  static const RecordType type =
      RecordBuilder<CheckVersionOutput>("command.checkVersionOutput")
          .Field("CurrentVersion", &CheckVersionOutput::current_version, R"(json:"current_version")")
          .Field("LatestVersion", &CheckVersionOutput::latest_version, R"(json:"latest_version,omitempty")")
          .Field("LatestDownloadURL", &CheckVersionOutput::latest_download_url,
                 R"(json:"latest_download_url,omitempty")")
          .Build();
  return type;
}

// The separator is added only once something precedes it, so "a" and "b" give "a|b" and an empty
// list gives an empty string.
std::string JoinedServerNames() {
  std::string names;
  for (const std::string& name : health::ListServers(false)) {
    if (!names.empty()) names += "|";
    names += name;
  }
  return names;
}

// --- check connect ---------------------------------------------------------

struct CheckConnectOptions {
  Printer printer;
};

// Probes run one after another. A connection that fails is not an error here: it becomes a row
// with its status and the loop goes on. An error from the metadata or from describing a server
// does end the command, before anything is printed.
Status RunCheckConnect(CLI& cli, CheckConnectOptions& opts, Command& cmd, const std::vector<std::string>& args) {
  // This must come first, because NewServerInfo copies the issuer and endpoints from the metadata
  // held in cli.
  if (Status err = cli.FetchServerMetadata(cmd.Context())) return err;
  std::vector<std::string> names = args;
  if (names.empty()) {
    for (const std::string& name : health::ListServers(false)) {
      // The local server is left out of the default set and is probed only when the user names it.
      if (name != "localhost") names.push_back(name);
    }
  }
  const Command& root = cmd.Root();
  health::ConnectionChecker checker =
      health::NewConnectionChecker({health::WithConnectionCheckerUserAgent(root.Name(), root.version)});
  CheckConnectOutput output;
  for (const std::string& name : names) {
    auto probe = NewServerInfo(cli, name);
    if (!probe) return probe.error();
    // Each probe works on its own copy, so the client put in below for a secret does not carry
    // over to the next server.
    health::ConnectionChecker probe_checker = checker;
    if (probe->secret) {
      // A probe that carries the client secret goes through the client
      // every other secret-bearing request takes: an endpoint that may not
      // receive it is refused before anything is sent.
      probe_checker.client = std::make_shared<const platform::http::Client>(
          ambrell::oauth2::SecretBearingClient(ambrell::oauth2::WithHTTPClient(cmd.Context(), checker.client)));
    }
    Details d = probe_checker.CheckConnection(cmd.Context(), *probe);
    if (probe->secret) {
      // Sends nothing. It asks once more whether this URL may receive a secret, so that the user
      // is told why the probe did not go out. The server still gets its row.
      if (Status refused = ambrell::oauth2::CheckSecureEndpoint(probe->url.String())) {
        cmd.OutOrStderr() << "Warning: " << name << ": the probe was not sent: " << refused.Message() << "\n";
      }
    }
    CheckConnectRow row;
    row.hostname = probe->url.Hostname();
    row.status = d.Status();
    row.elapsed = d.wall_elapsed;
    row.dns_elapsed = d.dns_elapsed;
    row.tls_elapsed = d.tls_elapsed;
    row.response_elapsed = d.response_elapsed;
    row.proxy_url = d.proxy_url;
    row.effective_hostname = d.host;
    row.addrs = d.addrs;
    // The details are moved last, because every other column is read from them first.
    row.details = std::move(d);
    output.items.push_back(std::move(row));
  }
  // The table goes to the error stream unless an output was set, whereas the version check prints
  // to standard output.
  return opts.printer.Fprint(cmd.OutOrStderr(), platform::value::Ref(output));
}

std::unique_ptr<Command> NewCheckConnectCommand(CLI& cli) {
  // The options are on the heap because the printer flags write into them when arguments are
  // parsed, long after this function has returned. The run closure keeps them alive.
  auto opts = std::make_shared<CheckConnectOptions>();
  opts->printer = NewPrinter(cli, "");
  auto cmd = std::make_unique<Command>("connect " + JoinedServerNames() + " ...");
  cmd->aliases = {"connection", "conn"};
  cmd->suggest_for = {"connections"};
  cmd->short_text = "Check server connections";
  cmd->long_text = "Test the connection to Veltrane servers.";
  cmd->example =
      "  # Check the connections from inside a cluster\n"
      "  kubectl run veltrane-check-connect --image=registry." +
      std::string(ambrell::veltrane::kProductDomain) +
      "/library/veltrane-cli --attach --rm --restart=Never --quiet -- check connect";
  // Completion offers server names and turns off file names, which mean nothing to this command.
  cmd->valid_args_function = [](Command&, const std::vector<std::string>&, std::string_view) {
    return platform::cli::Completions{health::ListServers(true), platform::cli::ShellCompDirective::kNoFileComp};
  };
  internal::shared::AddPrinterFlags(*cmd, opts->printer);
  cmd->run = [&cli, opts](Command& c, const std::vector<std::string>& args) {
    return RunCheckConnect(cli, *opts, c, args);
  };
  return cmd;
}

// --- check version ---------------------------------------------------------

constexpr std::string_view kVersionTemplate =
    "{{ if .LatestVersion }}A newer version ({{ .LatestVersion }}) is available (you have {{ .CurrentVersion }})\n\n"
    "Download the latest version:\n{{ .LatestDownloadURL }}\n{{ else }}Version {{ .CurrentVersion }} is the latest "
    "version\n{{ end }}";

// The operating system and processor architecture the program was built
// for, by the names release downloads carry.
constexpr std::string_view BuildOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  // This is the fallback, so a system not named above is also reported as linux.
  return "linux";
#endif
}

// Chosen when the program is compiled, not when it runs: an x86-64 build reports amd64 even under
// emulation. Big-endian 64-bit PowerPC matches no branch and ends up as "unknown".
constexpr std::string_view BuildArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

// The file of a release for this platform: Windows builds ship as zip
// archives, the others as compressed tar archives.
std::string DownloadFileName(std::string_view version) {
  // With version "v1.2.3" on a Linux x86-64 build this gives "veltrane_v1.2.3_linux_amd64.tar.gz".
  // The version is used as passed, including its leading "v".
  std::string name = "veltrane_" + std::string(version) + "_" + std::string(BuildOS()) + "_" + std::string(BuildArch());
  return name + (BuildOS() == "windows" ? ".zip" : ".tar.gz");
}

struct CheckVersionOptions {
  std::string url;
  bool devel = false;
  Printer printer;
};

// Reads the release feed, sorts it newest first and takes the first entry that passes all the
// filters. With v1.4.0 running and a feed of v1.4.2, v1.5.0-rc.1 and v1.4.0, the candidate is
// skipped and v1.4.2 reported; with --devel it is v1.5.0-rc.1.
Status RunCheckVersion(CLI& cli, CheckVersionOptions& opts, Command& cmd) {
  auto feed = platform::feed::Fetch(cmd.Context(), *cli.HTTPClient(), opts.url);
  if (!feed) {
    // The real cause goes only to the debug log; the user sees the short message returned below.
    platform::log::FromContext(cmd.Context()).Debug().Err(feed.error()).Msg("unable to read the release feed");
    return platform::core::New("unable to find latest version");
  }
  std::vector<platform::feed::Item> items = std::move(feed->items);
  // The loop below stops at the first match, so it relies on this descending order. Entries that
  // compare equal keep their order in the feed.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return platform::semver::Compare(a.title, b.title) > 0; });

  const std::string& version = cmd.Root().version;
  CheckVersionOutput output;
  // Release titles carry a leading "v", so "1.4.0" becomes "v1.4.0" to be comparable. A version
  // that would not be valid with the prefix, including one that already has it, is left as it is.
  output.current_version = platform::semver::IsValid("v" + version) ? "v" + version : version;
  for (const auto& item : items) {
    if (!platform::semver::IsValid(item.title)) continue;
    if (!opts.devel && !platform::semver::Prerelease(item.title).empty()) continue;
    // Skips the running version itself as well as older ones, so the same release is never offered
    // as an update.
    if (platform::semver::Compare(item.title, output.current_version) <= 0) continue;
    // The link is parsed only for the chosen release, so a malformed one elsewhere in the feed
    // does no harm.
    auto link = platform::url::Parse(item.link);
    if (!link) return link.error();
    output.latest_version = item.title;
    // The feed links to the release, and the archive name for this platform is added as the last
    // part of the path.
    output.latest_download_url = link->JoinPath({DownloadFileName(item.title)}).String();
    break;
  }
  // Also reached when no entry passed, which is a success and prints that the current version is
  // the latest.
  return opts.printer.Fprint(cmd.OutOrStdout(), platform::value::Ref(output));
}

std::unique_ptr<Command> NewCheckVersionCommand(CLI& cli) {
  auto opts = std::make_shared<CheckVersionOptions>();
  opts->printer = NewPrinter(cli, std::string(kVersionTemplate));
  auto cmd = std::make_unique<Command>("version");
  cmd->aliases = {"veltrane", "cli"};
  cmd->short_text = "Check the CLI version";
  cmd->long_text = "Check the current CLI version.";
  auto& flags = cmd->Flags();
  // Both this flag and the next are hidden: they work when given but do not show in the help.
  flags
      .StringVar(&opts->url, "url", "",
                 "https://downloads." + std::string(ambrell::veltrane::kProductDomain) + "/veltrane-cli/index.xml",
                 "the download `feed` URL")
      .hidden = true;
  flags.BoolVar(&opts->devel, "devel", "", false, "check for pre-release versions").hidden = true;
  cmd->run = [&cli, opts](Command& c, const std::vector<std::string>&) { return RunCheckVersion(cli, *opts, c); };
  return cmd;
}

// --- check benchvale --------------------------------------------------------

std::unique_ptr<Command> NewCheckBenchvaleCommand(CLI& cli) {
  // One printer object is shared: the check command prints through it and the flags added below
  // set its fields, so a chosen format reaches the check.
  auto printer =
      std::make_shared<ProductPrinter>(NewPrinter(cli, "Success, Benchvale version {{ .Version.Version }}.\n"));
  // The command arrives complete from the controller package, and the lines below replace its
  // name, help text and aliases to fit this program.
  auto cmd = benchvale_controller::command::NewCheckControllerCommand(printer);
  cmd->use = "benchvale";
  cmd->short_text = "Check Benchvale";
  cmd->aliases = {"pro"};
  cmd->suggest_for = {"controller"};
  cmd->hidden = true;
  internal::shared::AddPrinterFlags(*cmd, printer->printer);
  // The name format is a table format, so the command takes no-headers as
  // well; the shared rule counts the message template against the empty
  // format first and stops there.
  if (cmd->Flags().Lookup("no-headers") == nullptr) {
    cmd->Flags().BoolVar(&printer->printer.no_header, "no-headers", "", printer->printer.no_header,
                         "don't print headers");
  }
  return cmd;
}

}  // namespace

// Gathers what the CLI knows about its server into the form the health package expects. Server
// metadata and the client document are optional, and their fields keep their defaults when absent.
// An unusable name or configuration comes back as an error for the caller to handle.
platform::core::Result<health::ServerInfo> NewServerInfo(const CLI& cli, std::string_view name) {
  health::ServerConfig config;
  config.server = cli.server;
  if (cli.authorization_server) {
    config.issuer = cli.authorization_server->issuer;
    config.authorization_endpoint = cli.authorization_server->authorization_endpoint;
    config.token_endpoint = cli.authorization_server->token_endpoint;
  }
  config.client_id = cli.credential.client_credential.client_id;
  config.client_secret = cli.credential.client_credential.client_secret;
  if (cli.client) config.software_id = cli.client->metadata.software_id;
  return health::NewServerInfoWithConfig(name, config);
}

std::unique_ptr<Command> NewCheckCommand(CLI& cli) {
  auto cmd = std::make_unique<Command>("check");
  cmd->group_id = "setup";
  cmd->short_text = "Validate Veltrane components";
  cmd->long_text = "Validates components of the Veltrane system.";
  cmd->AddCommand(NewCheckConnectCommand(cli));
  cmd->AddCommand(NewCheckVersionCommand(cli));
  cmd->AddCommand(NewCheckBenchvaleCommand(cli));
  // Unlike its neighbours, this command receives only the CLI's environment and not the CLI
  // itself.
  cmd->AddCommand(benchvale_controller::command::NewCheckExperimentCommand(cli.environment));
  cmd->AddCommand(resources::nonfunctionalrequirements::NewCheckCommand(cli));
  return cmd;
}

}  // namespace veltrane::command
