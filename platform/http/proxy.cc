/*
 * Decides which proxy, if any, a request URL should go through. Parse turns a ProxyConfig into an
 * immutable Parsed once, and MakeProxyFunc returns a function that consults it for each request.
 * That function picks a proxy by the request's scheme, builds a host:port with CanonicalAddr and
 * asks UseProxy whether the exclusion list applies; an empty optional means a direct connection.
 * SplitHostPort and JoinHostPort serve both sides, taking apart list entries and request addresses
 * alike. List entries and request hosts are both lower-cased before domain names are compared.
 */
#include "platform/http/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"

namespace platform::http {
namespace {

using IP = std::array<uint8_t, 16>;

bool IsV4Mapped(const IP& ip) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), kPrefix, sizeof kPrefix) == 0;
}

// Go's net.ParseIP: IPv4 held as an IPv4-mapped IPv6 address.
std::optional<IP> ParseIP(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not guarantee.
  std::string s(text);
  IP ip{};
  in_addr v4;
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, &v4, 4);
    return ip;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(ip.data(), &v6, 16);
    return ip;
  }
  return std::nullopt;
}

bool IsLoopback(const IP& ip) {
  if (IsV4Mapped(ip)) return ip[12] == 127;
  static constexpr IP kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kLoopback6;
}

struct Cidr {
  IP network{};
  int bits = 0;  // prefix length within the address family
  bool v4 = false;

  bool Contains(const IP& ip) const {
    // As in Go, an IPv4 range holds only IPv4 addresses and an IPv6 range
    // only IPv6 ones.
    if (v4 != IsV4Mapped(ip)) return false;
    // IPv4 bytes sit at the end of the array, so an IPv4 prefix is counted from byte 12.
    int offset = v4 ? 12 : 0;
    int full = bits / 8;
    if (std::memcmp(ip.data() + offset, network.data() + offset, static_cast<size_t>(full)) != 0) return false;
    int rest = bits % 8;
    // Besides saving work, this return keeps the index below in range: for a /32 or a /128, offset
    // + full is 16, one past the end.
    if (rest == 0) return true;
    uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (ip[static_cast<size_t>(offset + full)] & mask) == (network[static_cast<size_t>(offset + full)] & mask);
  }
};

std::optional<Cidr> ParseCidr(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto ip = ParseIP(text.substr(0, slash));
  if (!ip) return std::nullopt;
  std::string_view digits = text.substr(slash + 1);
  // Three digits at most keep bits no higher than 999, so the sum cannot overflow before the range
  // check.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int bits = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  // The family comes from the text, because after ParseIP both families have the same 16-byte
  // form.
  bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  if (bits > (v4 ? 32 : 128)) return std::nullopt;
  return Cidr{*ip, bits, v4};
}

struct DomainMatch {
  std::string host;  // with a leading "."
  std::string port;
  bool match_host = false;
};

struct IpMatch {
  IP ip{};
  std::string port;
};

struct Parsed {
  std::optional<url::URL> http_proxy;
  std::optional<url::URL> https_proxy;
  bool cgi = false;
  bool all = false;
  std::vector<Cidr> cidrs;
  std::vector<IpMatch> ips;
  std::vector<DomainMatch> domains;

  bool UseProxy(const std::string& addr) const;
};

std::string ToLowerTrimmed(std::string_view s) { return core::ToLowerAscii(core::TrimAsciiSpace(s)); }

std::optional<url::URL> ParseProxy(const std::string& value) {
  if (value.empty()) return std::nullopt;
  auto u = url::Parse(value);
  // A value without one of these schemes is retried as an http URL, so a bare "proxy:3128" can be
  // read as host and port. If the retry fails, the first parse result, if there is one, still
  // stands.
  if (!u || (u->scheme != "http" && u->scheme != "https" && u->scheme != "socks5")) {
    auto prefixed = url::Parse("http://" + value);
    if (prefixed) return *prefixed;
  }
  if (!u) return std::nullopt;  // Go ignores a proxy value that does not parse
  return *u;
}

std::string DefaultPort(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  if (scheme == "socks5") return "1080";
  return "";
}

// The request's host and port, the port filled in from the scheme.
std::string CanonicalAddr(const url::URL& u) {
  std::string port = u.Port();
  if (port.empty()) port = DefaultPort(u.scheme);
  return JoinHostPort(u.Hostname(), port);
}

bool Parsed::UseProxy(const std::string& addr) const {
  if (addr.empty()) return true;
  auto split = SplitHostPort(addr);
  if (!split) return false;
  const auto& [raw_host, port] = *split;
  if (raw_host == "localhost") return false;
  auto ip = ParseIP(raw_host);
  // Loopback addresses go direct whatever the list says, so this comes before any list check.
  if (ip && IsLoopback(*ip)) return false;
  if (all) return false;
  std::string host = ToLowerTrimmed(raw_host);
  if (ip) {
    for (const Cidr& c : cidrs) {
      if (c.Contains(*ip)) return false;
    }
    for (const IpMatch& m : ips) {
      if (m.ip == *ip && (m.port.empty() || m.port == port)) return false;
    }
  }
  for (const DomainMatch& m : domains) {
    // The stored leading dot makes ".example.com" match "api.example.com" but not
    // "notexample.com". With match_host set, the name without its dot matches too.
    bool hit = host.ends_with(m.host) || (m.match_host && std::string_view(host) == std::string_view(m.host).substr(1));
    if (hit && (m.port.empty() || m.port == port)) return false;
  }
  return true;
}

std::shared_ptr<const Parsed> Parse(const ProxyConfig& cfg) {
  auto p = std::make_shared<Parsed>();
  p->http_proxy = ParseProxy(cfg.http_proxy);
  p->https_proxy = ParseProxy(cfg.https_proxy);
  p->cgi = cfg.cgi;
  std::string_view list = cfg.no_proxy;
  while (true) {
    size_t comma = list.find(',');
    // Without a further comma, comma is npos and substr takes the rest of the list, so the last
    // entry is handled like the others.
    std::string entry = ToLowerTrimmed(list.substr(0, comma));
    if (!entry.empty()) {
      if (entry == "*") {
        // A lone "*" excludes every host, so the remaining entries need not be read.
        p->all = true;
        break;
      }
      if (auto cidr = ParseCidr(entry)) {
        p->cidrs.push_back(*cidr);
      } else {
        std::string host;
        std::string port;
        bool malformed = false;
        if (auto split = SplitHostPort(entry)) {
          host = split->first;
          port = split->second;
          if (host.empty()) malformed = true;
          if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        } else {
          // A failed split is normal here: it covers names without a port and bare IPv6 addresses
          // such as "::1", whose colons are not port separators. The port stays empty, which
          // matches any port.
          host = entry;
        }
        if (!malformed) {
          if (auto ip = ParseIP(host)) {
            p->ips.push_back(IpMatch{*ip, port});
          } else if (!host.empty()) {
            // "*.example.com" becomes ".example.com" and matches subdomains only, while
            // "example.com" gains a dot plus match_host and so covers itself as well.
            if (host.starts_with("*.")) host.erase(0, 1);
            bool match_host = false;
            if (host.front() != '.') {
              match_host = true;
              host.insert(0, 1, '.');
            }
            p->domains.push_back(DomainMatch{host, port, match_host});
          }
        }
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return p;
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string GetenvAny(const char* upper, const char* lower) {
  std::string v = Getenv(upper);
  // The first name wins unless it is unset or empty; the two cases are treated alike.
  return v.empty() ? Getenv(lower) : v;
}

}  // namespace

ProxyConfig ProxyConfig::FromEnvironment() {
  ProxyConfig cfg;
  cfg.http_proxy = GetenvAny("HTTP_PROXY", "http_proxy");
  cfg.https_proxy = GetenvAny("HTTPS_PROXY", "https_proxy");
  cfg.no_proxy = GetenvAny("NO_PROXY", "no_proxy");
  cfg.cgi = !Getenv("REQUEST_METHOD").empty();
  return cfg;
}

ProxyFunc MakeProxyFunc(const ProxyConfig& cfg) {
  std::shared_ptr<const Parsed> p = Parse(cfg);
  // Copies of the returned function share one Parsed, which is const and so is only read after
  // construction.
  return [p](const url::URL& u) -> core::Result<std::optional<url::URL>> {
    const std::optional<url::URL>* proxy = nullptr;
    if (u.scheme == "https") {
      proxy = &p->https_proxy;
    } else if (u.scheme == "http") {
      proxy = &p->http_proxy;
      // CGI hands request headers to the program as HTTP_ variables, so a client's Proxy header
      // would appear as HTTP_PROXY. The request fails before the exclusion list is consulted;
      // https requests are unaffected.
      if (proxy->has_value() && p->cgi) {
        return core::Fail("refusing to use HTTP_PROXY value in CGI environment; see golang.org/s/cgihttpproxy");
      }
    }
    if (proxy == nullptr || !proxy->has_value()) return std::nullopt;
    if (!p->UseProxy(CanonicalAddr(u))) return std::nullopt;
    return **proxy;
  };
}

core::Result<std::optional<url::URL>> ProxyFromEnvironment(const url::URL& request_url) {
  // The environment is read once, on the first call; later changes to the variables have no
  // effect.
  static const ProxyFunc from_env = MakeProxyFunc(ProxyConfig::FromEnvironment());
  return from_env(request_url);
}

core::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport) {
  auto fail = [&](std::string_view why) { return core::Fail(fmt::format("address {}: {}", hostport, why)); };
  size_t colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host;
  // front() is valid because a colon was found, so the view is not empty.
  if (hostport.front() == '[') {
    size_t end = hostport.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 == hostport.size()) return fail("missing port in address");
    if (end + 1 != colon) {
      // "[::1]:80:90" has a colon right after the bracket, so there are too many; "[::1]x:80" does
      // not, so the port counts as missing.
      return fail(hostport[end + 1] == ':' ? "too many colons in address" : "missing port in address");
    }
    host = hostport.substr(1, end - 1);
    if (hostport.substr(1).find('[') != std::string_view::npos) return fail("unexpected '[' in address");
    if (hostport.substr(end + 1).find(']') != std::string_view::npos) return fail("unexpected ']' in address");
  } else {
    host = hostport.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return fail("too many colons in address");
    if (host.find('[') != std::string_view::npos) return fail("unexpected '[' in address");
    if (host.find(']') != std::string_view::npos) return fail("unexpected ']' in address");
  }
  // The port is not checked and may be empty, as in "host:".
  return std::pair<std::string, std::string>(std::string(host), std::string(hostport.substr(colon + 1)));
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  // An IPv6 host gets brackets so that SplitHostPort can tell its colons from the one before the
  // port.
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

}  // namespace platform::http
