/*
 * Checks that the default transport can be swapped underneath layers and clients that already
 * exist, and that requests can be cloned, reopen their bodies and validate their method. The
 * transport test changes process-wide state, so it saves the current transport first and puts it
 * back at the end.
 */
#include "platform/http/transport.h"

#include <gtest/gtest.h>

#include "platform/http/cache.h"
#include "platform/http/client.h"

namespace platform::http {
namespace {

// The body is captured by value, but calls stays a raw pointer, so the counter must outlive the
// use of the returned transport.
std::shared_ptr<Transport> Answering(std::string body, int* calls) {
  return std::make_shared<TransportFunc>([body, calls](const Request& req) -> core::Result<Response> {
    ++*calls;
    Response r;
    r.status_code = 200;
    r.status = "200 OK";
    r.body = std::make_unique<BytesReader>(body);
    r.request = req;
    return r;
  });
}

TEST(DefaultTransport, LayersBuiltEarlierSeeTheTransportInstalledLater) {
  std::shared_ptr<Transport> saved = DefaultTransport();
  int first_calls = 0;
  int second_calls = 0;
  SetDefaultTransport(Answering("first", &first_calls));
  // A cache made now, over "whatever the default is", as start-up code does
  // before the command's own layers are installed.
  CachingTransport cache(std::make_shared<MemoryStore>(), nullptr);
  Client client;  // no transport: the default
  auto get = [&](Transport& t) {
    auto req = NewRequest({}, "POST", "http://x.test/");  // POST: never answered from the cache
    return *ReadAll(*t.RoundTrip(*req)->body);
  };
  EXPECT_EQ(get(cache), "first");
  SetDefaultTransport(Answering("second", &second_calls));
  EXPECT_EQ(get(cache), "second");
  EXPECT_EQ(*ReadAll(*client.Get({}, "http://x.test/")->body), "second");
  // Just the first get reached the first transport; the cache's second get and the client's Get
  // make up the two calls on the second.
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(second_calls, 2);
  SetDefaultTransport(saved);
}

TEST(Request, CloneAndBodiesThatCanBeOpenedAgain) {
  auto req = NewRequest({}, "PUT", "http://x.test/a", std::string("payload"));
  ASSERT_TRUE(req);
  EXPECT_EQ(req->content_length, 7);
  Request copy = req->Clone();
  copy.header.Set("X-Layer", "1");
  EXPECT_FALSE(req->header.Has("X-Layer"));

  int opened = 0;
  Request streamed = *NewRequest({}, "POST", "http://x.test/b");
  ASSERT_FALSE(streamed.SetBody(
      [&opened]() -> core::Result<std::unique_ptr<Reader>> {
        ++opened;
        return std::make_unique<BytesReader>(std::string("again"));
      },
      5));
  EXPECT_EQ(*ReadAll(*streamed.body), "again");
  auto fresh = streamed.get_body();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*ReadAll(**fresh), "again");
  // One opening was for the body itself, the other for get_body.
  EXPECT_EQ(opened, 2);

  Request once = *NewRequest({}, "POST", "http://x.test/c");
  // A ready-made reader cannot be opened a second time, so get_body stays empty, and the length of
  // -1 comes back from OutgoingLength.
  once.SetBody(std::make_unique<BytesReader>(std::string("x")), -1);
  EXPECT_FALSE(once.get_body);
  EXPECT_EQ(once.OutgoingLength(), -1);

  auto bad = NewRequest({}, "GE T", "http://x.test/");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "net/http: invalid method \"GE T\"");
  // An empty method becomes GET, and a colon with no port after it is dropped from the host.
  EXPECT_EQ(NewRequest({}, "", "http://x.test:/")->method, "GET");
  EXPECT_EQ(NewRequest({}, "", "http://x.test:/")->url.host, "x.test");
}

}  // namespace
}  // namespace platform::http
