#include "platform/url/url.h"

#include <algorithm>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/quote.h"
#include "platform/url/path.h"

namespace platform::url {
namespace {

using core::Error;
using core::Fail;
using core::Result;

std::string_view Before(std::string_view s, char sep) {
  size_t i = s.find(sep);
  return i == std::string_view::npos ? s : s.substr(0, i);
}

bool ContainsControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < ' ' || b == 0x7F;
  });
}

// Either "" or ':' followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// RFC 3986 userinfo characters; %-escapes are checked when unescaping.
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@': continue;
      default: return false;
    }
  }
  return true;
}

struct SchemeSplit {
  std::string_view scheme;
  std::string_view rest;
};

// Splits "scheme:rest" when raw starts with a valid scheme
// ([a-zA-Z][a-zA-Z0-9+.-]*); otherwise the scheme is empty.
Result<SchemeSplit> GetScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return SchemeSplit{{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      return SchemeSplit{raw.substr(0, i), raw.substr(i + 1)};
    }
    return SchemeSplit{{}, raw};
  }
  return SchemeSplit{{}, raw};
}

Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // An IP literal, possibly with an RFC 6874 zone after "%25", which may
    // use %-escapes the rest of a host may not.
    const size_t i = host.rfind(']');
    if (i == std::string_view::npos) return Fail("missing ']' in host");
    const std::string_view colon_port = host.substr(i + 1);
    if (!ValidOptionalPort(colon_port)) {
      return Fail("invalid port " + core::Quote(colon_port) + " after host");
    }
    const size_t zone = host.substr(0, i).find("%25");
    if (zone != std::string_view::npos) {
      auto host1 = Unescape(host.substr(0, zone), Encoding::kHost);
      if (!host1) return host1;
      auto host2 = Unescape(host.substr(zone, i - zone), Encoding::kZone);
      if (!host2) return host2;
      auto host3 = Unescape(host.substr(i), Encoding::kHost);
      if (!host3) return host3;
      return *host1 + *host2 + *host3;
    }
  } else if (const size_t i = host.rfind(':'); i != std::string_view::npos) {
    const std::string_view colon_port = host.substr(i);
    if (!ValidOptionalPort(colon_port)) {
      return Fail("invalid port " + core::Quote(colon_port) + " after host");
    }
  }
  return Unescape(host, Encoding::kHost);
}

Error ParseAuthority(std::string_view authority, URL& u) {
  const size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  u.host = std::move(*host);
  if (at == std::string_view::npos) return {};

  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return core::New("net/url: invalid userinfo");
  const size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) {
    auto name = Unescape(userinfo, Encoding::kUserPassword);
    if (!name) return name.error();
    u.user = Userinfo::User(std::move(*name));
    return {};
  }
  auto name = Unescape(userinfo.substr(0, colon), Encoding::kUserPassword);
  if (!name) return name.error();
  auto password = Unescape(userinfo.substr(colon + 1), Encoding::kUserPassword);
  if (!password) return password.error();
  u.user = Userinfo::UserPassword(std::move(*name), std::move(*password));
  return {};
}

Result<URL> ParseNoFragment(std::string_view raw, bool via_request) {
  if (ContainsControlByte(raw)) return Fail("net/url: invalid control character in URL");
  if (raw.empty() && via_request) return Fail("empty url");
  URL u;
  if (raw == "*") {
    u.path = "*";
    return u;
  }

  auto split = GetScheme(raw);
  if (!split) return Fail(split.error());
  u.scheme = core::ToLowerAscii(split->scheme);
  std::string_view rest = split->rest;

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      // A rootless path after a scheme is opaque data (mailto:x@y).
      u.opaque = std::string(rest);
      return u;
    }
    if (via_request) return Fail("invalid URI for request");
    // A colon in the first segment of a relative reference would read as a
    // scheme when printed back, so it is refused (cache_object:foo/bar).
    if (Before(rest, '/').find(':') != std::string_view::npos) {
      return Fail("first path segment in URL cannot contain colon");
    }
  }

  if ((!u.scheme.empty() || (!via_request && !rest.starts_with("///"))) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Error err = ParseAuthority(authority, u)) return Fail(err);
  } else if (!u.scheme.empty() && !rest.empty() && rest[0] == '/') {
    u.omit_host = true;
  }

  if (Error err = u.SetPath(rest)) return Fail(err);
  return u;
}

// The '/'-separated path full (ref resolved against base) with "." and
// ".." elements applied, always rooted.
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    const size_t i = base.rfind('/');
    full = i == std::string_view::npos ? std::string() : std::string(base.substr(0, i + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";

  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    const size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = found ? remaining.substr(0, slash) : remaining;
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      // Drop the last element written, never the leading slash.
      const size_t index = std::string_view(dst).substr(1).rfind('/');
      if (index == std::string_view::npos) {
        dst.resize(1);
        first = true;
      } else {
        dst.resize(index + 1);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

std::pair<std::string_view, std::string_view> SplitHostPort(std::string_view host_port) {
  std::string_view host = host_port, port;
  if (size_t colon = host.rfind(':'); colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {host, port};
}

}  // namespace

std::string UrlError::Message() const { return op_ + " " + core::Quote(url_) + ": " + err_.Message(); }

Userinfo Userinfo::User(std::string username) {
  Userinfo u;
  u.username_ = std::move(username);
  return u;
}

Userinfo Userinfo::UserPassword(std::string username, std::string password) {
  Userinfo u;
  u.username_ = std::move(username);
  u.password_ = std::move(password);
  u.password_set_ = true;
  return u;
}

std::string Userinfo::String() const {
  std::string s = Escape(username_, Encoding::kUserPassword);
  if (password_set_) {
    s += ':';
    s += Escape(password_, Encoding::kUserPassword);
  }
  return s;
}

core::Status URL::SetPath(std::string_view escaped) {
  auto decoded = Unescape(escaped, Encoding::kPath);
  if (!decoded) return decoded.error();
  path = std::move(*decoded);
  // The raw form is kept only when it differs from the default encoding,
  // so that callers do not come to rely on it.
  if (Escape(path, Encoding::kPath) == escaped) {
    raw_path.clear();
  } else {
    raw_path = std::string(escaped);
  }
  return {};
}

core::Status URL::SetFragment(std::string_view escaped) {
  auto decoded = Unescape(escaped, Encoding::kFragment);
  if (!decoded) return decoded.error();
  fragment = std::move(*decoded);
  if (Escape(fragment, Encoding::kFragment) == escaped) {
    raw_fragment.clear();
  } else {
    raw_fragment = std::string(escaped);
  }
  return {};
}

std::string URL::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Encoding::kPath)) {
    auto p = Unescape(raw_path, Encoding::kPath);
    if (p && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Encoding::kPath);
}

std::string URL::EscapedFragment() const {
  if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Encoding::kFragment)) {
    auto f = Unescape(raw_fragment, Encoding::kFragment);
    if (f && *f == fragment) return raw_fragment;
  }
  return Escape(fragment, Encoding::kFragment);
}

std::string URL::String() const {
  std::string buf;
  if (!scheme.empty()) {
    buf += scheme;
    buf += ':';
  }
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user) {
      if (!(omit_host && host.empty() && !user)) {
        if (!host.empty() || !path.empty() || user) buf += "//";
        if (user) {
          buf += user->String();
          buf += '@';
        }
        if (!host.empty()) buf += Escape(host, Encoding::kHost);
      }
    }
    const std::string p = EscapedPath();
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    if (buf.empty()) {
      // A relative path whose first segment has a colon is printed as
      // "./a:b" so that it does not read as a scheme.
      if (Before(p, '/').find(':') != std::string_view::npos) buf += "./";
    }
    buf += p;
  }
  if (force_query || !raw_query.empty()) {
    buf += '?';
    buf += raw_query;
  }
  if (!fragment.empty()) {
    buf += '#';
    buf += EscapedFragment();
  }
  return buf;
}

std::string URL::Redacted() const {
  if (user && user->PasswordSet()) {
    URL copy = *this;
    copy.user = Userinfo::UserPassword(user->Username(), "xxxxx");
    return copy.String();
  }
  return String();
}

std::string URL::Hostname() const { return std::string(SplitHostPort(host).first); }

std::string URL::Port() const { return std::string(SplitHostPort(host).second); }

std::string URL::RequestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = EscapedPath();
    if (result.empty()) result = "/";
  } else if (result.starts_with("//")) {
    result = scheme + ":" + result;
  }
  if (force_query || !raw_query.empty()) {
    result += '?';
    result += raw_query;
  }
  return result;
}

Values URL::Query() const {
  Values v;
  // Query() keeps the pairs that parse and drops malformed ones; callers
  // that need to know call ParseQuery.
  (void)ParseQueryInto(raw_query, v);
  return v;
}

URL URL::JoinPath(std::span<const std::string_view> elems) const {
  const std::string escaped = EscapedPath();
  std::vector<std::string_view> all;
  all.reserve(elems.size() + 1);
  std::string rooted;
  std::string p;
  if (!escaped.starts_with('/')) {
    // A relative URL stays relative, but no ".." may climb out of it.
    rooted = "/" + escaped;
    all.push_back(rooted);
    all.insert(all.end(), elems.begin(), elems.end());
    p = path::Join(all).substr(1);
  } else {
    all.push_back(escaped);
    all.insert(all.end(), elems.begin(), elems.end());
    p = path::Join(all);
  }
  if (all.back().ends_with('/') && !p.ends_with('/')) p += '/';
  URL u = *this;
  // The elements are escaped already, so an invalid escape leaves the path
  // as Go does: the copy keeps its old path.
  (void)u.SetPath(p);
  return u;
}

URL URL::JoinPath(std::initializer_list<std::string_view> elems) const {
  return JoinPath(std::span<const std::string_view>(elems.begin(), elems.size()));
}

URL URL::ResolveReference(const URL& ref) const {
  URL u = ref;
  if (ref.scheme.empty()) u.scheme = scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.user) {
    // An absolute URI or network-path reference keeps its own authority.
    (void)u.SetPath(ResolvePath(ref.EscapedPath(), ""));
    return u;
  }
  if (!ref.opaque.empty()) {
    u.user.reset();
    u.host.clear();
    u.path.clear();
    return u;
  }
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    u.raw_query = raw_query;
    if (ref.fragment.empty()) {
      u.fragment = fragment;
      u.raw_fragment = raw_fragment;
    }
  }
  u.host = host;
  u.user = user;
  (void)u.SetPath(ResolvePath(EscapedPath(), ref.EscapedPath()));
  return u;
}

Result<URL> URL::Parse(std::string_view ref) const {
  auto r = url::Parse(ref);
  if (!r) return r;
  return ResolveReference(*r);
}

Result<URL> Parse(std::string_view raw) {
  const size_t hash = raw.find('#');
  const std::string_view before = raw.substr(0, hash);
  auto u = ParseNoFragment(before, false);
  if (!u) return Fail(core::MakeError<UrlError>("parse", std::string(before), u.error()));
  if (hash == std::string_view::npos) return u;
  const std::string_view frag = raw.substr(hash + 1);
  if (frag.empty()) return u;
  if (Error err = u->SetFragment(frag)) {
    return Fail(core::MakeError<UrlError>("parse", std::string(raw), err));
  }
  return u;
}

Result<URL> ParseRequestURI(std::string_view raw) {
  auto u = ParseNoFragment(raw, true);
  if (!u) return Fail(core::MakeError<UrlError>("parse", std::string(raw), u.error()));
  return u;
}

Result<std::string> JoinPath(std::string_view base, std::span<const std::string_view> elems) {
  auto u = Parse(base);
  if (!u) return Fail(u.error());
  return u->JoinPath(elems).String();
}

Result<std::string> JoinPath(std::string_view base, std::initializer_list<std::string_view> elems) {
  return JoinPath(base, std::span<const std::string_view>(elems.begin(), elems.size()));
}

}  // namespace platform::url
