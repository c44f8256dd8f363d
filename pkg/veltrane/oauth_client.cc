/*
 * Assembles the OAuth client from the inside out: tiered store, caching transport over next,
 * layered transport around that, then the time limit.
 */
#include "pkg/veltrane/oauth_client.h"

#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/veltrane/discovery/documents.h"
#include "platform/http/cache.h"

namespace veltrane {

std::shared_ptr<platform::http::Client> NewOAuthHTTPClient(std::shared_ptr<platform::http::Transport> next) {
  // The order of the vector is the lookup order, so the built-in documents come before anything
  // held in memory.
  auto store = std::make_shared<platform::http::TieredStore>(std::vector<std::shared_ptr<platform::http::CacheStore>>{
      discovery::NewStaticCache(), std::make_shared<platform::http::MemoryStore>()});
  auto cache = std::make_shared<platform::http::CachingTransport>(store, std::move(next));
  auto client = std::make_shared<platform::http::Client>();
  client->transport = std::make_shared<ambrell::oauth2::LayeredTransport>(cache);
  client->timeout = kOAuthClientTimeout;
  return client;
}

}  // namespace veltrane
