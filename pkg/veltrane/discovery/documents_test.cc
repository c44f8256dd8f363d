/*
 * Checks the environment table, the exact text of two production documents, and that the cache
 * answers the built-in URLs without a request. CachedClient stacks the static tier and a memory
 * tier over a stub transport that counts calls and answers "{}". A count that stays still
 * therefore proves a cache answer, and a body with real content proves that it came from the
 * built-in tier.
 */
#include "pkg/veltrane/discovery/documents.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ambrell/pkg/oauth2/http_client.h"
#include "ambrell/pkg/oauth2/metadata.h"
#include "platform/http/client.h"
#include "platform/http/reader.h"
#include "platform/http/wire.h"
#include "platform/json/reader.h"

namespace veltrane::discovery {
namespace {

namespace core = platform::core;
namespace http = platform::http;

// An OAuth HTTP client whose cache has the built-in tier in front of the
// memory tier, over a network that only counts requests.
struct CachedClient {
  // The stub transport below captures this to reach the counter, so the client must not be used
  // after the CachedClient is gone. The atomic member also keeps the struct from being copied or
  // moved, which would leave that pointer behind.
  std::atomic<int> network{0};
  std::shared_ptr<http::Client> client;
  CachedClient() {
    auto net = std::make_shared<http::TransportFunc>([this](const http::Request& req) -> core::Result<http::Response> {
      ++network;
      http::Response resp;
      resp.status_code = 200;
      resp.status = "200 OK";
      resp.header.Set("Content-Type", "application/json");
      // An hour of freshness counted from the current Date lets the memory tier keep the answer,
      // which the repeated request at the end of the last test relies on.
      resp.header.Set("Cache-Control", "max-age=3600");
      resp.header.Set("Date", http::HttpDate(core::Now()));
      resp.body = std::make_unique<http::BytesReader>(std::string("{}"));
      resp.request = req;
      return resp;
    });
    auto store = std::make_shared<http::TieredStore>(
        std::vector<std::shared_ptr<http::CacheStore>>{NewStaticCache(), std::make_shared<http::MemoryStore>()});
    client =
        std::make_shared<http::Client>(http::Client{.transport = std::make_shared<http::CachingTransport>(store, net)});
  }
  core::Result<std::string> Get(const std::string& url) {
    auto resp = client->Get({}, url);
    if (!resp) return core::Fail(resp.error());
    return http::ReadAll(*resp->body);
  }
};

TEST(DocumentsTest, EnvironmentValues) {
  ASSERT_EQ(Environments().size(), 3u);
  for (const Environment& env : Environments()) {
    EXPECT_TRUE(env.api_base_url.starts_with("https://") && env.api_base_url.ends_with("/")) << env.name;
    EXPECT_TRUE(env.authorization_base_url.starts_with("https://") && env.authorization_base_url.ends_with("/"));
    // The length and the alphanumeric check below catch an identifier that was cut short or pasted
    // with stray characters.
    EXPECT_EQ(env.client_id.size(), 32u);
    for (char c : env.client_id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << env.name;
  }
  EXPECT_EQ(AllDocuments().size(), 9u);
}

TEST(DocumentsTest, ClientDocumentText) {
  const Environment& prod = Environments()[0];
  auto docs = Documents(prod);
  // The whole text is compared, so a change in member order, indentation or the missing final line
  // break fails here as well.
  EXPECT_EQ(docs.at(std::string(prod.api_base_url) + ".client-metadata/veltrane"),
            "{\n  \"iss\": \"https://auth.veltrane.example/\",\n  \"client_name\": \"Veltrane CLI\",\n"
            "  \"software_id\": \"RLUsYGHAvT2vucEJCkKbgjFjeRk67Ggm\",\n"
            "  \"redirect_uris\": [\n    \"http://127.0.0.1:8085/\"\n  ]\n}");
  EXPECT_EQ(docs.at(std::string(prod.api_base_url) + ".well-known/openid-configuration"),
            "{\n  \"issuer\": \"https://api.veltrane.example/\",\n"
            "  \"token_endpoint\": \"https://api.veltrane.example/oauth/token\",\n"
            "  \"registration_endpoint\": \"https://api.veltrane.example/clients\"\n}");
}

TEST(DocumentsTest, BuiltInDocumentsNeverReachTheNetwork) {
  CachedClient cc;
  for (const Environment& env : Environments()) {
    std::string client_doc = std::string(env.api_base_url) + ".client-metadata/veltrane";
    for (int i = 0; i < 3; ++i) {
      auto body = cc.Get(client_doc);
      ASSERT_TRUE(body) << body.error().Message();
      EXPECT_NE(body->find(env.client_id), std::string::npos);
    }
    // Discovery of the authorisation server is answered by its built-in copy.
    auto ctx = ambrell::oauth2::WithHTTPClient({}, cc.client);
    auto md = ambrell::oauth2::Fetch(ctx, std::string(env.authorization_base_url), "openid-configuration");
    ASSERT_TRUE(md) << md.error().Message();
    // The stub network answers "{}", so these filled endpoints can only come from the built-in
    // document.
    EXPECT_EQ(md->device_authorization_endpoint, std::string(env.authorization_base_url) + "oauth/device/code");
    EXPECT_EQ(md->registration_endpoint, std::string(env.api_base_url) + "clients");
  }
  // Three environments with three client document reads and one discovery each make twelve
  // lookups, none of which may reach the stub.
  EXPECT_EQ(cc.network.load(), 0);

  // Near misses go to the network (and then to the memory tier).
  std::string base(Environments()[0].api_base_url);
  // Lookup is by exact URL: a trailing slash, a query, a host in other letter case and an extra
  // path segment each make a different key.
  for (std::string url : {base + ".client-metadata/veltrane/", base + ".client-metadata/veltrane?x=1",
                          std::string("https://API.veltrane.example/.client-metadata/veltrane"),
                          base + "tenant/.client-metadata/veltrane"}) {
    ASSERT_TRUE(cc.Get(url)) << url;
  }
  EXPECT_EQ(cc.network.load(), 4);
  // The fourth URL is asked for again; the count stays at 4 because its first answer was stored.
  ASSERT_TRUE(cc.Get(base + "tenant/.client-metadata/veltrane"));
  EXPECT_EQ(cc.network.load(), 4) << "served again from memory";
}

}  // namespace
}  // namespace veltrane::discovery
