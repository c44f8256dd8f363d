// Where a URL's content belongs, and whether a host is this machine.
//
// The origin (scheme, host and port) decides where a bearer token, a client
// secret or a followed link may go: two URLs share one when all three agree,
// letter case aside and the scheme's default port filled in. Whether a host
// is this machine is judged on the address it stands for, not on how it is
// spelt: "127.1", "0x7f000001", "[::ffff:127.0.0.1]" and "0.0.0.0" all
// reach the local machine, as "localhost" does.
//
//   url::SameOrigin(*url::Parse("https://a.example/x"), *url::Parse("HTTPS://A.example:443/y"));  // true
//   url::Origin(*url::Parse("http://[::1]/"));  // "http://[::1]:80"
//   url::IsLoopbackHost("127.0.0.2");           // true
#pragma once

#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace platform::url {

// The origin of u: lower-case scheme and host and the port, the scheme's
// default filled in for http and https ("https://host:443"); an IPv6 host
// in brackets.
std::string Origin(const URL& u);

// Whether a and b have one origin.
bool SameOrigin(const URL& a, const URL& b);

// Whether a connection to host (a URL's Hostname(): no brackets, no port)
// reaches this machine: the name localhost or a name below it, or an
// address in any spelling the system's resolver reads as a number, that is
// in 127.0.0.0/8, ::1, the unspecified 0.0.0.0 or ::, or the IPv4-mapped
// form of one of those. Names are not looked up.
bool IsLoopbackHost(std::string_view host);

// IsLoopbackHost, or a name that any of the addresses the resolver gives
// for it makes loopback: for a host named by content from elsewhere, which
// must not reach a service of this machine. A name that does not resolve
// reaches nothing and is not loopback.
bool ResolvesToLoopback(std::string_view host);

}  // namespace platform::url
