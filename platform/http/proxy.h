// Choosing the proxy for a request from HTTP_PROXY, HTTPS_PROXY and
// NO_PROXY, with the rules of Go's http.ProxyFromEnvironment.
//
// Each variable is read upper case first, then lower case. HTTPS_PROXY
// serves https URLs, HTTP_PROXY http URLs. NO_PROXY is a comma-separated
// list of "*", IP addresses, CIDR ranges and domain names, each optionally
// with a port; "foo.com" matches foo.com and its subdomains, ".foo.com"
// only the subdomains. localhost and loopback addresses are never proxied.
// Under CGI (REQUEST_METHOD set) an HTTP_PROXY that would apply is refused,
// since a client can set it through the Proxy request header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/url/url.h"

namespace platform::http {

struct ProxyConfig {
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;
  bool cgi = false;

  // The configuration the process environment gives now.
  static ProxyConfig FromEnvironment();
};

// The proxy for a request URL, or nullopt for a direct connection.
using ProxyFunc = std::function<core::Result<std::optional<url::URL>>(const url::URL& request_url)>;

// A ProxyFunc for cfg, parsed once. Proxy values that are not a URL with
// scheme http, https or socks5 are read as "http://" + value; values that
// still do not parse are ignored.
ProxyFunc MakeProxyFunc(const ProxyConfig& cfg);

// The proxy for request_url from the environment as it was at the first
// call (the environment is read once per process, as Go does).
core::Result<std::optional<url::URL>> ProxyFromEnvironment(const url::URL& request_url);

// Go's net.SplitHostPort: "host:port", "[v6]:port".
core::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport);
// Go's net.JoinHostPort: brackets a host that holds a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace platform::http
