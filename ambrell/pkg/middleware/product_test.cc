/*
 * Runs the product middleware with and without tokens, and checks that the inner handler is called
 * both times and that its status is kept.
 */
#include "ambrell/pkg/middleware/product.h"

#include <gtest/gtest.h>

namespace ambrell::middleware {
namespace {

TEST(ProductTest, StampsTheServerHeaderWhenThereAreTokens) {
  Product named;
  ASSERT_FALSE(named.Server.Add("veltrane-agent", "1.2.3", {"linux"}));
  Product unnamed;
  for (const Product* p : {&named, &unnamed}) {
    bool called = false;
    auto handler = p->Handler([&](const platform::http::ServerRequest&, platform::http::ServerResponse& resp) {
      called = true;
      resp.status = 204;
    });
    platform::http::ServerRequest req;
    platform::http::ServerResponse resp;
    handler(req, resp);
    EXPECT_TRUE(called);
    EXPECT_EQ(resp.status, 204);
    EXPECT_EQ(resp.header.Get("Server"), p == &named ? "veltrane-agent/1.2.3 (linux)" : "");
    // Get gives an empty string for a missing header, so Has is needed to show that no blank
    // header was set.
    EXPECT_EQ(resp.header.Has("Server"), p == &named);
  }
}

}  // namespace
}  // namespace ambrell::middleware
