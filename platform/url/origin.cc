/*
 * Reduces a URL to a comparable string of scheme, host and port, and decides whether a host stands
 * for this machine. Origins are compared as text, so letter case and default ports are settled
 * before the parts are joined. Both loopback checks strip the host to a plain form and hand it to
 * getaddrinfo, whose binary addresses are then tested. The check without a lookup runs first, and
 * ResolvesToLoopback goes on to the resolver just when that one says no.
 */
#include "platform/url/origin.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/core/ascii.h"

namespace platform::url {

namespace {

// The scheme must already be in lower case, as it is compared as it stands. Other schemes without
// a port give "", and Origin then leaves out the colon too.
std::string DefaultPort(const URL& u, const std::string& scheme) {
  std::string port = u.Port();
  if (!port.empty()) return port;
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return port;
}

bool IsLoopbackAddress(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    const uint32_t a = ntohl(in->sin_addr.s_addr);
    return (a >> 24) == 127 || a == 0;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    const unsigned char* b = in6->sin6_addr.s6_addr;
    static constexpr unsigned char kZero[16] = {};
    if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMapped, 12) == 0) {
      return b[12] == 127 || (b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 0);
    }
  }
  return false;
}

// Whether any address the resolver gives for host is loopback; with
// numeric_only, host is read only as an address and never looked up.
bool AnyLoopbackAddress(const std::string& host, bool numeric_only) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With AI_NUMERICHOST a name makes getaddrinfo fail instead of starting a lookup, and the answer
  // is then false.
  hints.ai_flags = numeric_only ? AI_NUMERICHOST : 0;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  bool loopback = false;
  for (const addrinfo* a = found; a != nullptr && !loopback; a = a->ai_next) {
    loopback = a->ai_addr != nullptr && IsLoopbackAddress(a->ai_addr);
  }
  freeaddrinfo(found);
  return loopback;
}

// host without brackets and a final dot, in lower case.
std::string Plain(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.ends_with('.')) host.remove_suffix(1);
  return core::ToLowerAscii(host);
}

}  // namespace

std::string Origin(const URL& u) {
  const std::string scheme = core::ToLowerAscii(u.scheme);
  const std::string port = DefaultPort(u, scheme);
  std::string host = core::ToLowerAscii(u.Hostname());
  // The brackets keep the address apart from the port: ::1 with port 80 gives [::1]:80.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

bool SameOrigin(const URL& a, const URL& b) { return Origin(a) == Origin(b); }

bool IsLoopbackHost(std::string_view host) {
  const std::string h = Plain(host);
  // c_str() ends at the first NUL, so the resolver would judge just the part before it.
  if (h.empty() || h.find('\0') != std::string::npos) return false;
  if (h == "localhost" || h.ends_with(".localhost")) return true;
  return AnyLoopbackAddress(h, true);
}

bool ResolvesToLoopback(std::string_view host) {
  if (IsLoopbackHost(host)) return true;
  // A false from IsLoopbackHost also covers empty hosts and those with a NUL, so both are ruled
  // out again before the lookup.
  const std::string h = Plain(host);
  if (h.empty() || h.find('\0') != std::string::npos) return false;
  return AnyLoopbackAddress(h, false);
}

}  // namespace platform::url
