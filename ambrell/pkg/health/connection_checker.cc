/*
 * Runs one HTTP probe and gathers its timings and errors into a single record. The trace hooks and
 * the probing code both write through a shared Recorder, whose lock and closed flag decide which
 * writes still count. A probe may first serve a local callback port, then sends the request, reads
 * the body, checks the status and looks up the proxy. A failure before a response arrives ends the
 * probe early and leaves the later fields at their defaults, while later failures are stored side
 * by side.
 */
#include "ambrell/pkg/health/connection_checker.h"

#include <charconv>
#include <mutex>

#include "ambrell/pkg/logs/access_log.h"
#include "platform/http/curl_transport.h"
#include "platform/http/proxy.h"
#include "platform/http/server.h"
#include "platform/http/trace.h"
#include "platform/log/logger.h"

namespace ambrell::health {

namespace core = platform::core;
namespace http = platform::http;
namespace log = platform::log;
namespace value = platform::value;

using Clock = core::Context::Clock;

namespace {

// Go's Duration.Round(time.Millisecond): halves away from zero.
std::chrono::nanoseconds RoundToMillisecond(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  constexpr int64_t kMs = 1000000;
  // r takes the sign of ns. For 1,500,000 ns, r is 500,000 and its double is not below kMs, so the
  // result is 2,000,000; -1,500,000 likewise becomes -2,000,000.
  int64_t r = ns % kMs;
  if (ns >= 0) {
    ns = r + r < kMs ? ns - r : ns + kMs - r;
  } else {
    ns = -r - r < kMs ? ns - r : ns - kMs - r;
  }
  return std::chrono::nanoseconds(ns);
}

// The record a probe fills, shared with the trace hooks. A transport may
// still deliver a stage after the probe has returned (a time-out); once
// closed the record ignores it, so the returned copy never changes.
struct Recorder {
  std::mutex mu;
  bool closed = false;
  Details details;

  template <class F>
  void Update(F&& f) {
    // f runs under the lock, so it must not call Update or Close on the same recorder: the mutex
    // is not recursive.
    std::lock_guard lock(mu);
    if (!closed) f(details);
  }
  // Setting the flag and copying share one critical section, so a hook's write is either in the
  // copy or dropped.
  Details Close() {
    std::lock_guard lock(mu);
    closed = true;
    return details;
  }
};

// Each hook holds the shared_ptr by value, which keeps the recorder alive for as long as a
// transport keeps the trace, even after CheckConnection has returned.
std::shared_ptr<http::ClientTrace> NewTrace(const std::shared_ptr<Recorder>& rec) {
  auto trace = std::make_shared<http::ClientTrace>();
  trace->dns_start = [rec](Clock::time_point at, const std::string& host) {
    rec->Update([&](Details& d) {
      d.dns_start = at;
      d.host = host;
    });
  };
  trace->dns_done = [rec](Clock::time_point at, const std::vector<std::string>& addrs, const core::Error& err) {
    rec->Update([&](Details& d) {
      // Measured from the time the dns_start hook stored, so that hook has to run first.
      d.dns_elapsed = RoundToMillisecond(at - d.dns_start);
      d.dns_err = err;
      // Appended, not assigned: a second look-up in the same probe adds its addresses, while the
      // elapsed time and error are those of the last one.
      d.addrs.insert(d.addrs.end(), addrs.begin(), addrs.end());
    });
  };
  trace->tls_handshake_start = [rec](Clock::time_point at) { rec->Update([&](Details& d) { d.tls_start = at; }); };
  trace->tls_handshake_done = [rec](Clock::time_point at, const core::Error& err) {
    rec->Update([&](Details& d) {
      d.tls_elapsed = RoundToMillisecond(at - d.tls_start);
      d.tls_err = err;
    });
  };
  // The response time counts from here, so connecting and sending are not part of it.
  trace->wrote_request = [rec](Clock::time_point at) { rec->Update([&](Details& d) { d.response_start = at; }); };
  return trace;
}

// The local callback endpoint of the sign-in flow: a server that answers
// every request with an empty 200, so that the probe shows whether the
// port can be bound and served.
core::Result<std::unique_ptr<http::LoopbackServer>> ServeCallbackPort(const platform::url::URL& u) {
  auto hp = http::SplitHostPort(u.host);
  if (!hp) return core::Fail(core::Wrap(hp.error(), "listen tcp " + u.host));
  int port = -1;
  const std::string& p = hp->second;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
  // The whole string must be a number. "80a" parses as 80 but stops before the end, and an empty
  // or overflowing port sets ec.
  if (ec != std::errc() || end != p.data() + p.size()) {
    return core::Fail("listen tcp " + u.host + ": unknown port");
  }
  http::ServerOptions options;
  options.host = hp->first;
  options.port = port;
  auto server = std::make_unique<http::LoopbackServer>(options);
  server->Handle("/", [](const http::ServerRequest&, http::ServerResponse& resp) { resp.status = 200; });
  if (core::Status err = server->Start()) return core::Fail(std::move(err));
  return server;
}

}  // namespace

std::string Details::Status() const {
  // Only this error type reads as a bad response; another kind of check_err falls through to the
  // next test and gives "Failed".
  if (check_err && core::As<IncorrectStatusCodeError>(check_err)) return "Bad Response";
  if (err || proxy_err || dns_err || tls_err || read_err || check_err) return "Failed";
  return "OK";
}

const value::RecordType& DescribeRecord(const Details*) {
  static const value::RecordType type =
      value::RecordBuilder<Details>("health.Details")
          .Field("WallElapsed", &Details::wall_elapsed)
          .Field("ProxyURL", &Details::proxy_url)
          .Field("Host", &Details::host)
          .Field("Addrs", &Details::addrs)
          .Field("DNSElapsed", &Details::dns_elapsed)
          .Field("TLSElapsed", &Details::tls_elapsed)
          .Field("ResponseElapsed", &Details::response_elapsed)
          .Method("Status", &Details::Status)
          .Method("Err", 0,
                  [](const Details& d, std::span<const value::Value>) -> core::Result<value::Value> {
                    // Exposes the text of check_err alone. A failure to send is not visible
                    // through Err, though Status still reports it.
                    return d.Err() ? value::Value(d.Err().Message()) : value::Value();
                  })
          .Build();
  return type;
}

Details ConnectionChecker::CheckConnection(const core::Context& parent, const ServerInfo& probe_in) const {
  const ServerInfo probe = probe_in;
  auto rec = std::make_shared<Recorder>();
  auto [ctx, cancel] = core::WithCancel(parent);
  log::Logger logger = log::FromContext(parent);

  // Declared after the context so that it shuts down first, while the
  // context is still live.
  std::unique_ptr<http::LoopbackServer> callback;
  // Both the failure path and the normal end leave through here. The record is closed first, so
  // stages reported during the shutdown or the cancellation cannot alter the result.
  auto finish = [&] {
    Details d = rec->Close();
    if (callback) (void)callback->Shutdown(std::chrono::seconds(1));
    cancel();
    return d;
  };
  auto fail = [&](core::Error err, std::string_view what) {
    // Logged first, because the next line moves err into the record.
    logger.Debug().Err(err).Msg(what);
    rec->Update([&](Details& d) { d.err = std::move(err); });
    return finish();
  };

  if (probe.url.Hostname() == "localhost") {
    auto server = ServeCallbackPort(probe.url);
    if (!server) return fail(server.error(), "unable to listen on the callback address");
    callback = std::move(*server);
  }

  auto req = probe.NewRequestWithContext(http::WithClientTrace(ctx, NewTrace(rec)));
  if (!req) return fail(req.error(), "unable to build the probe request");
  // Applied after the probe's own headers are in the request, so a configured agent wins over one
  // the probe carries.
  if (!user_agent.empty()) req->header.Set("User-Agent", user_agent);

  Clock::time_point start = Clock::now();
  rec->Update([&](Details& d) { d.start = start; });
  // A checker not made by NewConnectionChecker may have no client; the default one used then lacks
  // the settings made there.
  std::shared_ptr<const http::Client> c = client ? client : std::make_shared<http::Client>();
  auto resp = c->Do(*req);
  // A failed send returns before the wall time is written, so wall_elapsed stays zero however long
  // the attempt took.
  if (!resp) return fail(resp.error(), "unable to send the probe request");

  // Taken before the body is read: the response time excludes the body, the wall time includes it.
  Clock::time_point headers_in = Clock::now();
  std::string body;
  core::Error read_err;
  char buf[16 * 1024];
  // Zero bytes mark the end of the body. A read error does not end the probe: the bytes read so
  // far still go to CheckResponse.
  while (true) {
    auto n = resp->body->Read(std::span<char>(buf, sizeof buf));
    if (!n) {
      read_err = n.error();
      break;
    }
    if (*n == 0) break;
    body.append(buf, *n);
  }
  resp->body.reset();
  Clock::time_point end = Clock::now();
  core::Status check_err = probe.CheckResponse(*resp, body);

  // The proxy a request for the probe would take, asked with a fresh
  // request that carries no hooks.
  std::string proxy_url;
  core::Error proxy_err;
  // Success with a null proxy leaves both values empty. The answer comes from the environment even
  // when an option has replaced the client.
  if (auto fresh = probe.NewRequest(); !fresh) {
    proxy_err = fresh.error();
  } else if (auto p = http::ProxyFromEnvironment(fresh->url); !p) {
    proxy_err = p.error();
  } else if (*p) {
    proxy_url = (*p)->String();
  }

  rec->Update([&](Details& d) {
    // A zero start means the request was never reported as written; the difference would then
    // count from the clock's epoch.
    if (d.response_start != Clock::time_point{}) d.response_elapsed = RoundToMillisecond(headers_in - d.response_start);
    d.read_err = read_err;
    d.wall_elapsed = RoundToMillisecond(end - start);
    d.check_err = check_err;
    d.proxy_url = proxy_url;
    d.proxy_err = proxy_err;
  });
  return finish();
}

ConnectionChecker NewConnectionChecker(const std::vector<ConnectionCheckerOption>& options) {
  http::CurlOptions curl;
  curl.proxy = http::ProxyFromEnvironment;
  curl.enable_http2 = true;
  curl.connect_timeout = std::chrono::seconds(30);
  curl.max_idle_handles = 100;
  auto base = std::make_shared<http::CurlTransport>(std::move(curl));
  // The logger wraps the curl transport, so a request passes through it on the way out.
  auto logged = std::make_shared<logs::AccessLogRoundTripper>(log::Global(), log::kTrace, base);

  auto c = std::make_shared<http::Client>();
  c->transport = logged;
  c->timeout = std::chrono::seconds(10);
  // A redirect is an answer worth reporting, not a hop to follow.
  c->check_redirect = [](http::Request&, std::span<const http::Request>) { return http::kErrUseLastResponse; };

  ConnectionChecker checker;
  checker.client = std::move(c);
  // Options see the finished checker, so one that replaces the client also discards the transport,
  // time-outs and redirect rule set above. Empty functions are skipped, since calling one throws.
  for (const auto& option : options) {
    if (option) option(checker);
  }
  return checker;
}

ConnectionCheckerOption WithConnectionCheckerUserAgent(std::string name, std::string version) {
  return [name = std::move(name), version = std::move(version)](ConnectionChecker& c) {
    if (name.empty()) return;
    std::string ua = name;
    // "veltrane" with version "unknown" ends up as "veltrane (check connect)".
    if (!version.empty() && version != "unknown") ua += "/" + version;
    c.user_agent = ua + " (check connect)";
  };
}

ConnectionCheckerOption WithConnectionCheckerClient(std::shared_ptr<const http::Client> client) {
  return [client = std::move(client)](ConnectionChecker& c) {
    if (client) c.client = client;
  };
}

}  // namespace ambrell::health
