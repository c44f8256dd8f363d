// URLs parsed and printed with the rules of Go's net/url.
//
// A URL keeps both the decoded path and fragment and, where the input used a
// non-default escaping, their raw forms, so that a parsed URL prints back as
// it was written. Parse failures are UrlError values whose message reads
// like Go's (`parse "x": missing protocol scheme`).
//
//   auto u = Parse("https://user:pw@example.com:8443/a%2Fb?q=1#top");
//   u->Hostname();      // "example.com"
//   u->Port();          // "8443"
//   u->EscapedPath();   // "/a%2Fb" (path is "/a/b")
//   u->Redacted();      // "https://user:xxxxx@example.com:8443/a%2Fb?q=1#top"
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/url/escape.h"
#include "platform/url/values.h"

namespace platform::url {

// An operation on a URL that failed: `<op> "<url>": <cause>`.
class UrlError final : public core::ErrorBase {
 public:
  UrlError(std::string op, std::string url, core::Error err)
      : op_(std::move(op)), url_(std::move(url)), err_(std::move(err)) {}
  std::string Message() const override;
  std::vector<core::Error> Unwrap() const override { return {err_}; }

  const std::string& Op() const { return op_; }
  const std::string& Url() const { return url_; }
  const core::Error& Err() const { return err_; }

 private:
  std::string op_;
  std::string url_;
  core::Error err_;
};

// The user name and optional password of a URL's authority.
class Userinfo {
 public:
  // A user name without a password.
  static Userinfo User(std::string username);
  // A user name with a password (which may be empty but is set).
  static Userinfo UserPassword(std::string username, std::string password);

  const std::string& Username() const { return username_; }
  const std::string& Password() const { return password_; }
  bool PasswordSet() const { return password_set_; }

  // "username[:password]", escaped.
  std::string String() const;

  friend bool operator==(const Userinfo&, const Userinfo&) = default;

 private:
  std::string username_;
  std::string password_;
  bool password_set_ = false;
};

struct URL {
  std::string scheme;
  std::string opaque;            // encoded opaque data
  std::optional<Userinfo> user;  // user name and password
  std::string host;              // host or host:port
  std::string path;              // decoded path (relative paths may omit the leading slash)
  std::string raw_path;          // encoded path, set only when not the default encoding
  bool omit_host = false;        // print no empty authority ("file:/x", not "file:///x")
  bool force_query = false;      // print a '?' even with an empty query
  std::string raw_query;         // encoded query, without '?'
  std::string fragment;          // decoded fragment, without '#'
  std::string raw_fragment;      // encoded fragment, set only when not the default encoding

  // The URL reassembled: scheme:opaque?query#fragment or
  // scheme://userinfo@host/path?query#fragment.
  std::string String() const;
  // String() with any password replaced by "xxxxx".
  std::string Redacted() const;

  // Whether the URL has a scheme.
  bool IsAbs() const { return !scheme.empty(); }
  // The host without any valid port, and without the brackets of an IPv6
  // literal.
  std::string Hostname() const;
  // The numeric port of the host without its colon, or "".
  std::string Port() const;

  // raw_path when it is a valid encoding of path, else path escaped.
  std::string EscapedPath() const;
  // raw_fragment when it is a valid encoding of fragment, else fragment escaped.
  std::string EscapedFragment() const;
  // Sets path and raw_path from an escaped path.
  core::Status SetPath(std::string_view escaped);
  // Sets fragment and raw_fragment from an escaped fragment.
  core::Status SetFragment(std::string_view escaped);

  // The encoded path?query (or opaque?query) an HTTP request line uses.
  std::string RequestURI() const;
  // The query decoded; malformed settings are dropped.
  Values Query() const;

  // A copy with the elements joined to the path and the result cleaned of
  // "." and ".." elements and repeated slashes; a trailing slash on the last
  // element is kept.
  URL JoinPath(std::span<const std::string_view> elems) const;
  URL JoinPath(std::initializer_list<std::string_view> elems) const;

  // ref resolved against this URL as base (RFC 3986 section 5.2).
  URL ResolveReference(const URL& ref) const;
  // ref parsed and resolved against this URL.
  core::Result<URL> Parse(std::string_view ref) const;

  friend bool operator==(const URL&, const URL&) = default;
};

// Parses an absolute or relative URL, with an optional #fragment.
core::Result<URL> Parse(std::string_view raw);

// Parses a URL as received in an HTTP request: an absolute URI or an
// absolute path, without a fragment.
core::Result<URL> ParseRequestURI(std::string_view raw);

// base parsed, the elements joined to its path, and the result printed.
core::Result<std::string> JoinPath(std::string_view base, std::span<const std::string_view> elems);
core::Result<std::string> JoinPath(std::string_view base, std::initializer_list<std::string_view> elems);

}  // namespace platform::url
