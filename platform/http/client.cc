#include "platform/http/client.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/base_encoding.h"
#include "platform/core/quote.h"
#include "platform/http/proxy.h"
#include "platform/url/url.h"

namespace platform::http {

const core::Error kErrUseLastResponse = core::New("net/http: use last response");

namespace {

using Clock = core::Context::Clock;

std::string ErrorOp(std::string_view method) {
  if (method.empty()) return "Get";
  // "GET" reads "Get", as Go's client names the operation.
  return std::string(method.substr(0, 1)) + core::ToLowerAscii(method.substr(1));
}

// The URL for an error message, a password replaced by "***".
std::string StripPassword(const url::URL& u) {
  std::string s = u.String();
  if (u.user && u.user->PasswordSet()) {
    std::string auth = u.user->String() + "@";
    size_t at = s.find(auth);
    if (at != std::string::npos) s.replace(at, auth.size(), u.user->Username() + ":***@");
  }
  return s;
}

std::string CanonicalAddr(const url::URL& u) {
  std::string port = u.Port();
  if (port.empty()) port = u.scheme == "https" ? "443" : "80";
  return JoinHostPort(u.Hostname(), port);
}

bool IsDomainOrSubdomain(std::string_view sub, std::string_view parent) {
  if (sub == parent) return true;
  if (!sub.ends_with(parent) || sub.size() == parent.size()) return false;
  return sub[sub.size() - parent.size() - 1] == '.';
}

// The Referer for a hop from last to next: none from https to http, and
// never the credentials of last.
std::string RefererFor(const url::URL& last, const url::URL& next) {
  if (last.scheme == "https" && next.scheme == "http") return "";
  url::URL clean = last;
  clean.user.reset();
  return clean.String();
}

// A body that ends the client's deadline once dropped, and says so when a
// read fails because the deadline passed.
class DeadlineBody final : public Reader {
 public:
  DeadlineBody(std::unique_ptr<Reader> inner, core::CancelFunc cancel, Clock::time_point deadline)
      : inner_(std::move(inner)), cancel_(std::move(cancel)), deadline_(deadline) {}
  ~DeadlineBody() override {
    inner_.reset();
    cancel_();
  }

  core::Result<size_t> Read(std::span<char> buffer) override {
    auto n = inner_->Read(buffer);
    if (!n && Clock::now() >= deadline_) {
      return core::Fail(core::WithCause(
          n.error().Message() + " (Client.Timeout or context cancellation while reading body)", n.error()));
    }
    return n;
  }

  std::string TakeBuffered() override { return inner_->TakeBuffered(); }

 private:
  std::unique_ptr<Reader> inner_;
  core::CancelFunc cancel_;
  Clock::time_point deadline_;
};

// Credentials in the URL become basic authorisation on the request sent,
// unless the caller set its own; the request kept for redirects is left as
// it was.
Request WithBasicAuth(const Request& req) {
  if (!req.url.user || req.header.Has("Authorization")) return req;
  Request out = req.Clone();
  std::string pair = req.url.user->Username() + ":" + req.url.user->Password();
  out.header.Set("Authorization", "Basic " + core::Base64Encoding::Std().Encode(pair));
  return out;
}

core::Status DefaultCheckRedirect(Request&, std::span<const Request> via) {
  if (via.size() >= 10) return core::New("stopped after 10 redirects");
  return {};
}

}  // namespace

RedirectDecision RedirectBehavior(std::string_view method, int status_code, const Request& initial) {
  RedirectDecision d;
  switch (status_code) {
    case 301:
    case 302:
    case 303:
      d.method = std::string(method);
      d.follow = true;
      if (method != "GET" && method != "HEAD") d.method = "GET";
      break;
    case 307:
    case 308:
      d.method = std::string(method);
      d.follow = true;
      d.include_body = true;
      // The body cannot be sent again: hand back the redirect instead.
      if (!initial.get_body && initial.OutgoingLength() != 0) d.follow = false;
      break;
    default: break;
  }
  return d;
}

bool ShouldCopyHeaderOnRedirect(std::string_view name, const url::URL& initial, const url::URL& dest) {
  std::string key = CanonicalHeaderKey(name);
  if (key == "Authorization" || key == "Www-Authenticate" || key == "Cookie" || key == "Cookie2") {
    return IsDomainOrSubdomain(CanonicalAddr(dest), CanonicalAddr(initial));
  }
  return true;
}

core::Result<Response> Client::Do(const Request& initial) const {
  std::shared_ptr<Transport> rt = transport ? transport : DefaultTransport();
  const std::string op = ErrorOp(initial.method);

  std::optional<Clock::time_point> deadline;
  core::CancelFunc cancel = [] {};
  core::Context ctx = initial.context;
  if (timeout.count() > 0) {
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    auto [child, stop] = core::WithDeadline(initial.context, *deadline);
    ctx = std::move(child);
    cancel = std::move(stop);
  }
  struct CancelOnExit {
    core::CancelFunc* fn;
    ~CancelOnExit() {
      if (fn && *fn) (*fn)();
    }
  } guard{&cancel};

  std::vector<Request> reqs;
  Request req = initial.WithContext(ctx);
  std::optional<Response> resp;
  RedirectDecision decision;

  auto uerr = [&](core::Error err, std::optional<std::string> url_override = std::nullopt) {
    std::string where = url_override ? *url_override : StripPassword(resp ? resp->request.url : req.url);
    return core::Fail(core::MakeError<url::UrlError>(op, std::move(where), std::move(err)));
  };
  auto finish = [&](Response r) -> core::Result<Response> {
    if (deadline) {
      r.body = std::make_unique<DeadlineBody>(std::move(r.body), std::move(cancel), *deadline);
      cancel = nullptr;
    }
    return r;
  };

  for (;;) {
    if (!reqs.empty()) {
      std::string loc(resp->header.Get("Location"));
      if (loc.empty()) return finish(std::move(*resp));
      auto u = req.url.Parse(loc);
      if (!u) {
        return uerr(
            core::New(fmt::format("failed to parse Location header {}: {}", core::Quote(loc), u.error().Message())));
      }
      const Request& first = reqs.front();
      Request next;
      next.method = decision.method;
      next.url = std::move(*u);
      next.context = ctx;
      if (decision.include_body && first.get_body) {
        auto body = first.get_body();
        if (!body) return uerr(body.error());
        next.body = std::shared_ptr<Reader>(std::move(*body));
        next.get_body = first.get_body;
        next.content_length = first.content_length;
      }
      // Sensitive fields are judged against the first request's host, so
      // that a hop back from a foreign host does not recover them.
      for (const auto& field : first.header) {
        if (!ShouldCopyHeaderOnRedirect(field.name, first.url, next.url)) continue;
        for (const std::string& v : field.values) next.header.Add(field.name, v);
      }
      std::string referer = RefererFor(reqs.back().url, next.url);
      if (!referer.empty()) next.header.Set("Referer", std::move(referer));

      core::Status err = check_redirect ? check_redirect(next, reqs) : DefaultCheckRedirect(next, reqs);
      if (err && core::Is(err, kErrUseLastResponse)) return finish(std::move(*resp));
      // Read a little of a small body so that the connection can be reused.
      constexpr int64_t kSlurp = 2 << 10;
      if (resp->content_length == -1 || resp->content_length <= kSlurp) {
        char sink[kSlurp];
        (void)resp->body->Read(sink);
      }
      resp.reset();
      if (err) return uerr(err, loc);
      req = std::move(next);
    }

    reqs.push_back(req);
    auto got = rt->RoundTrip(WithBasicAuth(req));
    if (!got) {
      core::Error err = got.error();
      if (deadline && Clock::now() >= *deadline) {
        err = core::WithCause(err.Message() + " (Client.Timeout exceeded while awaiting headers)", err);
      }
      resp.reset();
      return uerr(err);
    }
    resp = std::move(*got);
    decision = RedirectBehavior(req.method.empty() ? "GET" : req.method, resp->status_code, reqs.front());
    if (!decision.follow) return finish(std::move(*resp));
  }
}

core::Result<Response> Client::Get(const core::Context& ctx, std::string_view url) const {
  auto req = NewRequest(ctx, "GET", url);
  if (!req) return core::Fail(req.error());
  return Do(*req);
}

core::Result<Response> Client::Head(const core::Context& ctx, std::string_view url) const {
  auto req = NewRequest(ctx, "HEAD", url);
  if (!req) return core::Fail(req.error());
  return Do(*req);
}

core::Result<Response> Client::Post(const core::Context& ctx, std::string_view url, std::string_view content_type,
                                    std::string body) const {
  auto req = NewRequest(ctx, "POST", url, std::move(body));
  if (!req) return core::Fail(req.error());
  req->header.Set("Content-Type", std::string(content_type));
  return Do(*req);
}

}  // namespace platform::http
