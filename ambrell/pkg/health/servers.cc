/*
 * Turns a server name and the known service addresses into the one HTTP exchange that shows
 * whether that server is healthy. NewServerInfoWithConfig starts from a HEAD request for the root
 * of the named host and expects 200, then the branch for the canonical name overwrites what
 * differs. The api and in branches take their address from the configured server, and auth leaves
 * the choice to AuthProbe. Nothing is sent here.
 */
#include "ambrell/pkg/health/servers.h"

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/quote.h"
#include "platform/core/ulid.h"
#include "platform/http/proxy.h"
#include "platform/url/values.h"

namespace ambrell::health {

namespace core = platform::core;
namespace url = platform::url;

namespace {

// Request identifiers of API probes: millisecond time and random bits.
core::Result<std::string> NewRequestID() {
  static core::UlidGenerator generator;
  auto id = generator.Next();
  if (!id) return core::Fail(id.error());
  return id->String();
}

// The in host: the server's host with its first label replaced.
url::URL IngestURL(url::URL u) {
  std::string host = u.host;
  std::string port;
  if (auto hp = platform::http::SplitHostPort(u.host)) {
    host = hp->first;
    port = hp->second;
  }
  size_t dot = host.find('.');
  // A host without a dot, such as localhost:9000, has no label to replace and comes back unchanged
  // with its port. With one, api.stage.example.com:8443 becomes in.stage.example.com:8443.
  if (dot == std::string::npos) return u;
  std::string in_host = "in" + host.substr(dot);
  u.host = port.empty() ? in_host : platform::http::JoinHostPort(in_host, port);
  return u;
}

// Tries the configuration in a fixed order: token endpoint with a client id, then authorization
// endpoint, then issuer. Each address is parsed before the probe is touched, so a failure leaves
// it as it was; with none of the three the caller's default HEAD probe stands.
core::Status AuthProbe(ServerInfo& probe, const ServerConfig& c) {
  if (!c.token_endpoint.empty() && !c.client_id.empty()) {
    auto u = url::Parse(c.token_endpoint);
    if (!u) return u.error();
    // The expected status is not set here, so the caller's 200 stays.
    probe.method = "POST";
    probe.url = std::move(*u);
    probe.header.Set("Content-Type", "application/x-www-form-urlencoded");
    url::Values form;
    form.Set("grant_type", "client_credentials");
    form.Set("client_id", c.client_id);
    form.Set("client_secret", c.client_secret);
    form.Set("audience", c.server);
    probe.body = form.Encode();
    probe.secret = !c.client_secret.empty();
    return {};
  }
  if (!c.authorization_endpoint.empty()) {
    auto u = url::Parse(c.authorization_endpoint);
    if (!u) return u.error();
    url::Values query;
    query.Set("response_type", "code");
    if (!c.software_id.empty()) query.Set("client_id", c.software_id);
    // This replaces the whole query, so an x=1 on the configured endpoint is not sent.
    u->raw_query = query.Encode();
    probe.method = "GET";
    probe.url = std::move(*u);
    probe.status_code = 302;
    return {};
  }
  if (!c.issuer.empty()) {
    auto u = url::Parse(c.issuer);
    if (!u) return u.error();
    u->path = "/.well-known/openid-configuration";
    u->raw_path.clear();
    probe.method = "GET";
    // The host is read before the url is moved out on the next line. An issuer on a host such as
    // api.example.com is expected to answer 404.
    probe.status_code = u->host.starts_with("api.") ? 404 : 200;
    probe.url = std::move(*u);
  }
  return {};
}

}  // namespace

std::vector<std::string> ListServers(bool describe) {
  static constexpr std::string_view kOrder[] = {"api", "auth", "in",        "registry",
                                                "app", "docs", "downloads", "localhost"};
  const auto& descriptions = veltrane::ServerDescriptions();
  std::vector<std::string> names;
  for (std::string_view name : kOrder) {
    std::string entry(name);
    if (describe) {
      // The lookup needs the bare name, so it comes before the tab is appended. A name without a
      // description still ends in a tab.
      auto it = descriptions.find(entry);
      entry += "\t";
      if (it != descriptions.end()) entry += it->second;
    }
    names.push_back(std::move(entry));
  }
  return names;
}

core::Result<ServerInfo> NewServerInfoWithConfig(std::string_view name, const ServerConfig& config) {
  ServerInfo probe;
  probe.method = "HEAD";
  probe.url.scheme = "https";
  probe.url.host = std::string(name) + "." + std::string(veltrane::kProductDomain);
  probe.url.path = "/";
  probe.status_code = 200;

  std::string canonical = veltrane::CanonicalValue(name, veltrane::ServerAliases(), veltrane::EqualFold);
  if (canonical == "api") {
    auto u = url::Parse(config.server);
    if (!u) return core::Fail(u.error());
    auto id = NewRequestID();
    if (!id) return core::Fail(id.error());
    probe.url = std::move(*u);
    probe.header.Set("X-Request-ID", *id);
    probe.status_code = 404;
  } else if (canonical == "in") {
    auto u = url::Parse(config.server);
    if (!u) return core::Fail(u.error());
    probe.url = IngestURL(std::move(*u));
    probe.status_code = 404;
  } else if (canonical == "auth") {
    // A Status that tests true holds an error.
    if (core::Status err = AuthProbe(probe, config)) return core::Fail(std::move(err));
  } else if (canonical == "localhost") {
    probe.url.scheme = "http";
    probe.url.host = "localhost:8085";
  } else if (canonical == "app" || canonical == "docs" || canonical == "registry" || canonical == "downloads") {
    // The default probe.
  } else {
    return core::Fail("unknown server: " + core::Quote(name));
  }
  return probe;
}

}  // namespace ambrell::health
