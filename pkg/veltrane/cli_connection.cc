// The invocation's one transport chain and the clients that send through
// it.
#include <atomic>

#include "ambrell/pkg/command/user_agent.h"
#include "ambrell/pkg/logs/access_log.h"
#include "ambrell/pkg/middleware/request_id.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/veltrane/cli.h"
#include "pkg/veltrane/oauth_client.h"
#include "platform/log/level.h"

namespace veltrane {

namespace core = platform::core;
namespace http = platform::http;
namespace log = platform::log;

namespace {

// Sends each request through the context's chain as it is at that moment,
// so that clients made before Connect (the OAuth client rides in the root
// context from the start) use the finished chain.
class ChainTransport final : public http::Transport {
 public:
  explicit ChainTransport(const CLI& cli) : cli_(cli) {}
  core::Result<http::Response> RoundTrip(const http::Request& req) override { return cli_.Transport()->RoundTrip(req); }

 private:
  const CLI& cli_;
};

}  // namespace

struct CLI::Connection {
  std::atomic<std::shared_ptr<http::Transport>> chain;
  std::once_flag connect_once;
  std::shared_ptr<const http::Client> http_client;
  // The OAuth client's own transport, which trace mode logs around.
  std::shared_ptr<ambrell::oauth2::LayeredTransport> oauth_layer;
  std::shared_ptr<const http::Client> oauth_client;
};

CLI::Connection& CLI::connection() const {
  std::call_once(connection_once_, [this] {
    auto c = std::make_shared<Connection>();
    auto chain = std::make_shared<ChainTransport>(*this);
    c->http_client = std::make_shared<const http::Client>(http::Client{.transport = chain});
    auto oauth = NewOAuthHTTPClient(chain);
    c->oauth_layer = std::dynamic_pointer_cast<ambrell::oauth2::LayeredTransport>(oauth->transport);
    c->oauth_client = std::move(oauth);
    connection_ = std::move(c);
  });
  return *connection_;
}

void CLI::Connect(const core::Context& ctx, std::string user_agent, const log::Logger& logger) {
  Connection& c = connection();
  std::call_once(c.connect_once, [&] {
    std::shared_ptr<http::Transport> base = base_transport ? base_transport : http::DefaultTransport();
    // Trace mode is whatever lets trace events through the process logger.
    const bool trace = logger.Enabled(log::kTrace);
    if (trace) {
      // The OAuth client logs around its cache what the cache serves; a
      // miss goes on through the chain, whose own layer logs it, so each
      // request has one record.
      if (c.oauth_layer) {
        c.oauth_layer->Wrap([&](std::shared_ptr<http::Transport> inner) {
          auto layer = std::make_shared<ambrell::logs::AccessLogRoundTripper>(logger, log::kTrace, std::move(inner));
          layer->RecordOnlyCached();
          return layer;
        });
      }
      base = std::make_shared<ambrell::logs::AccessLogRoundTripper>(logger, log::kTrace, std::move(base));
    }
    std::shared_ptr<http::Transport> chain = NewTransport(ctx, std::move(base));
    if (trace) {
      ambrell::middleware::RequestID ids;
      ids.HeaderName = request_id_header;
      chain = ids.Transport(std::move(chain));
    }
    c.chain.store(std::make_shared<ambrell::command::UserAgentTransport>(std::move(user_agent), ctx, std::move(chain)));
  });
}

std::shared_ptr<http::Transport> CLI::Transport() const {
  if (auto chain = connection().chain.load()) return chain;
  return base_transport ? base_transport : http::DefaultTransport();
}

std::shared_ptr<const http::Client> CLI::HTTPClient() const { return connection().http_client; }

std::shared_ptr<const http::Client> CLI::OAuthClient() const { return connection().oauth_client; }

ambrell::hjson::Client CLI::ServerClient() const {
  ambrell::hjson::Client client;
  client.client = HTTPClient();
  if (auto u = platform::url::Parse(server)) client.base = std::move(*u);
  return client;
}

}  // namespace veltrane
