/*
 * Gives the load-testing commands their common path from configuration and input to a client, a
 * definition stream and readable failures. Input is read whole into memory before a Definition is
 * made from it, so a read error surfaces here and not in the middle of an upload. PrintIfAPIError
 * feeds the details of a service error to PrintErrorPayload, which passes service text through
 * ForTerminal.
 */
#include "pkg/command/internal/perftestcmd/shared.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "pkg/command/internal/perftestcmd/httputil/tee.h"
#include "platform/core/defect.h"
#include "platform/core/file.h"
#include "platform/core/quote.h"
#include "platform/log/console.h"
#include "platform/text/terminal.h"
#include "ravenlog/leveled_log.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;
namespace http = platform::http;

namespace {

bool ColorsOn(const std::ostream& w) { return IsTerminal(w) && platform::text::ColorsAllowed(); }

// Wraps text in a colour sequence and a reset, so "33" shows WARN in yellow; on a stream without
// colours the bare text is returned.
std::string Colored(const std::ostream& w, std::string_view text, std::string_view sgr) {
  if (!ColorsOn(w)) return std::string(text);
  return "\x1b[" + std::string(sgr) + "m" + std::string(text) + "\x1b[0m";
}

}  // namespace

void MustSucceed(core::Status st) {
  // A Status converts to true when it holds an error.
  if (!st) return;
  core::Defect(st.Message());
}

perftest::Client CreateClient(const Config& config, std::ostream& err) {
  ambrell::client::Endpoint endpoint = config.Locate();
  std::string base = std::move(endpoint.override_url);
  if (base.empty()) {
    base = std::move(endpoint.server);
    while (!base.empty() && base.back() == '/') base.pop_back();
    base += "/perftest";
  }
  http::Client client;
  client.transport = std::move(endpoint.transport);
  client.timeout = perftest::kClientTimeout;
  if (config.PerftestDebug()) {
    err << "Enabled http request debugging: printing response data\n";
    err.flush();
    // The tee wraps the transport already chosen, so debugging does not bypass the invocation's
    // own; when none is set, the default takes its place.
    client.transport = std::make_shared<httputil::TeeTransport>(
        err, client.transport ? client.transport : http::CurrentDefaultTransport());
  }
  return perftest::Client(std::move(base), std::move(client));
}

// "a\b/" loses its last separator and gives "b", while "/" is stripped to nothing and gives ".".
std::string BaseName(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  if (path.empty()) return ".";
  size_t sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

core::Result<std::string> ReadStdinOrFile(std::string_view path) {
  // With the program's bound and its signal rule: a terminal, a pipe or a
  // device (/dev/zero) named as the input ends at the size limit or at an
  // interrupt instead of growing for ever.
  if (path == "-") return core::ReadDescriptor(0, "standard input");
  return core::ReadFile(path);
}

core::Result<Definition> ReadFromStdinOrReadFromArgument(std::string_view path, std::string_view stdin_name) {
  auto text = ReadStdinOrFile(path);
  if (!text) return core::Fail(text.error());
  Definition d;
  d.name = path == "-" ? std::string(stdin_name) : BaseName(path);
  auto stream = std::make_unique<std::istringstream>(std::move(*text));
  // Taken before the move below; the stream keeps its heap address when d.owned, or the whole
  // Definition, is moved.
  d.stream = stream.get();
  d.owned = std::move(stream);
  return d;
}

bool IsTerminal(const std::ostream& w) { return platform::text::IsTerminal(w); }

std::string ForTerminal(const std::ostream& w, std::string_view s) {
  if (!IsTerminal(w)) return std::string(s);
  return platform::text::EscapeControls(s);
}

void PrintErrorPayload(std::ostream& w, bool notice, std::string_view message,
                       const std::vector<perftest::ErrorDetail>& details) {
  std::string label;
  if (notice && details.empty())
    label = "INFO";
  else if (notice)
    label = Colored(w, "WARN", "33");
  else
    label = Colored(w, "ERROR", "31");
  // The label was coloured separately, because ForTerminal would turn its colour codes into
  // visible escapes.
  std::string out = label + ": " + ForTerminal(w, message) + "\n";
  constexpr std::string_view kAttributes = "/data/attributes/";
  for (size_t i = 0; i < details.size(); ++i) {
    const perftest::ErrorDetail& d = details[i];
    out += "\n" + std::to_string(i + 1) + ")";
    if (!d.code.empty()) out += " " + ForTerminal(w, d.code) + ":";
    if (!d.title.empty()) out += " " + ForTerminal(w, d.title);
    // Shortens "/data/attributes/name" to "name"; a pointer to another place is left out.
    if (d.source.pointer.starts_with(kAttributes))
      out += " " + ForTerminal(w, std::string_view(d.source.pointer).substr(kAttributes.size()));
    out += "\n";
    if (!d.formatted_error.empty()) out += "   " + ForTerminal(w, d.formatted_error) + "\n";
  }
  w << out;
  w.flush();
}

void PrintIfAPIError(std::ostream& w, const core::Error& err) {
  // Looks through wrapping, so an error given extra context on the way up still prints its
  // payload.
  const auto* api = core::As<perftest::Error>(err);
  if (!api) return;
  PrintErrorPayload(w, false, api->Headline(), api->payload().errors);
}

}  // namespace veltrane::command::internal::perftestcmd
