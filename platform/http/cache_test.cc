/*
 * Drives CachingTransport with a settable clock and an origin made from a function, then checks
 * what the caller sees, how often the origin was asked and what the store holds. Most tests use
 * Fixture: set origin.answer, Fetch, move now forward and Fetch again. Fetch reads each body to
 * its end, which is what lets a GET reach the store. The tests of size limit and static documents
 * build their own transport, and one runs over curl against a fake server.
 */
#include "platform/http/cache.h"

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/http/wire.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

// A whole second, since HTTP dates carry no fractions. It is the same instant as the Last-Modified
// value used in the revalidation test.
const core::Time kStart = core::Time::Unix(1700000000).UTC();

// An origin that answers from a function and counts what it was sent.
struct Origin {
  std::function<Response(const Request&)> answer;
  std::vector<Request> seen;

  // The transport points back at this Origin, which must therefore outlive it and stay in place.
  // answer is looked up on each call, so a test can set it after the cache has been built.
  std::shared_ptr<Transport> AsTransport() {
    return std::make_shared<TransportFunc>([this](const Request& req) -> core::Result<Response> {
      // Recorded as the cache sent it, so validators added for revalidation can be checked here.
      seen.push_back(req);
      Response r = answer(req);
      r.request = req;
      return r;
    });
  }
};

Response Answer(int status, Header header, std::string body) {
  Response r;
  r.status_code = status;
  r.status = StatusLine(status);
  r.header = std::move(header);
  // The size has to be taken before the next line moves the body away.
  r.content_length = static_cast<int64_t>(body.size());
  r.body = std::make_unique<BytesReader>(std::move(body));
  return r;
}

struct Fixture {
  core::Time now = kStart;
  Origin origin;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  // Declared last because its constructor uses store and origin, which must already exist by then.
  CachingTransport cache;

  // The clock reads now through this, so assigning f.now takes effect on the next request. For the
  // same reason a Fixture must not be copied or moved.
  Fixture() : cache(store, origin.AsTransport(), CacheOptions{.now = [this] { return now; }}) {}

  // One request read to its end: status, body and whether it came from the
  // store.
  struct Got {
    int status = 0;
    std::string body;
    bool from_cache = false;
  };
  Got Fetch(std::string_view url, Header header = {}, std::string_view method = "GET") {
    auto req = NewRequest({}, method, url);
    EXPECT_TRUE(req);
    req->header = std::move(header);
    auto resp = cache.RoundTrip(*req);
    EXPECT_TRUE(resp.has_value()) << (resp ? "" : resp.error().Message());
    if (!resp) return {};
    Got g;
    g.status = resp->status_code;
    // Reading to the end triggers the store write for a GET; without it the next Fetch would miss.
    g.body = ReadAll(*resp->body).value_or("<read error>");
    g.from_cache = resp->header.Get("X-From-Cache") == "1";
    return g;
  }
};

TEST(CachingTransport, FreshnessDecidesWhetherTheOriginIsAsked) {
  struct Case {
    std::string name;
    Header response;       // besides Date (set to the first fetch's time)
    core::Duration later;  // time of the second fetch
    Header request;        // fields of the second request
    bool second_from_store;
  };
  const std::string in_1h = HttpDate(kStart + core::Duration(1h));
  const std::string in_60s = HttpDate(kStart + core::Duration(60s));
  // In "max-age beats expires" the age of 30 s is checked against 10 s, not against the hour from
  // Expires. In "max-stale bounded" 120 s less 30 s leaves 90 s, still over 60 s. In "request
  // max-age" the request's 5 s replaces the response's 60 s.
  const Case cases[] = {
      {"max-age, young", {{"Cache-Control", "max-age=60"}}, 30s, {}, true},
      {"max-age, old", {{"Cache-Control", "max-age=60"}}, 61s, {}, false},
      {"expires, young", {{"Expires", in_60s}}, 30s, {}, true},
      {"expires, old", {{"Expires", in_60s}}, 90s, {}, false},
      {"max-age beats expires", {{"Cache-Control", "max-age=10"}, {"Expires", in_1h}}, 30s, {}, false},
      {"nothing says fresh", {}, 1s, {}, false},
      {"response no-cache", {{"Cache-Control", "no-cache, max-age=60"}}, 1s, {}, false},
      {"request no-cache", {{"Cache-Control", "max-age=60"}}, 1s, {{"Cache-Control", "no-cache"}}, false},
      {"request max-age", {{"Cache-Control", "max-age=60"}}, 30s, {{"Cache-Control", "max-age=5"}}, false},
      {"request min-fresh", {{"Cache-Control", "max-age=60"}}, 30s, {{"Cache-Control", "min-fresh=40"}}, false},
      {"request max-stale", {{"Cache-Control", "max-age=60"}}, 120s, {{"Cache-Control", "max-stale"}}, true},
      {"max-stale bounded", {{"Cache-Control", "max-age=60"}}, 120s, {{"Cache-Control", "max-stale=30"}}, false},
      {"must-revalidate",
       {{"Cache-Control", "max-age=60, must-revalidate"}},
       120s,
       {{"Cache-Control", "max-stale"}},
       false},
      {"no-store", {{"Cache-Control", "no-store, max-age=60"}}, 1s, {}, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    Header response = c.response;
    // Date stays at kStart for the second answer too, so c.later is exactly the age of the stored
    // response.
    f.origin.answer = [&](const Request&) {
      Header h = response;
      h.Set("Date", HttpDate(kStart));
      return Answer(200, h, "doc");
    };
    auto first = f.Fetch("http://origin.test/doc");
    EXPECT_FALSE(first.from_cache) << c.name;
    EXPECT_EQ(first.body, "doc") << c.name;
    f.now = kStart + c.later;
    auto second = f.Fetch("http://origin.test/doc", c.request);
    EXPECT_EQ(second.body, "doc") << c.name;
    // Both paths return the body "doc", so only the mark and the origin's request count tell them
    // apart.
    EXPECT_EQ(second.from_cache, c.second_from_store) << c.name;
    EXPECT_EQ(f.origin.seen.size(), c.second_from_store ? 1u : 2u) << c.name;
  }
}

TEST(CachingTransport, NoStoreKeepsTheStoreEmpty) {
  for (bool in_request : {false, true}) {
    Fixture f;
    f.origin.answer = [&](const Request&) {
      // With the directive in the request, the response itself allows storing, so only the request
      // can be what keeps it out.
      Header h{{"Date", HttpDate(kStart)}, {"Cache-Control", in_request ? "max-age=60" : "no-store"}};
      return Answer(200, h, "secret");
    };
    Header req;
    if (in_request) req.Set("Cache-Control", "no-store");
    EXPECT_EQ(f.Fetch("http://origin.test/s", req).body, "secret");
    EXPECT_EQ(f.store->size(), 0u) << in_request;
  }
}

// The timeline per case: stored at 0 s with max-age=10, stale at 20 s and revalidated, then served
// at 25 s without asking, because the 304 moved Date to 20 s and the age is only 5 s.
TEST(CachingTransport, RevalidatesWithValidatorsAndServesTheStoredBodyOn304) {
  struct Case {
    std::string validator_field;
    std::string validator;
    std::string condition_field;
  };
  const Case cases[] = {
      {"ETag", "\"v1\"", "If-None-Match"},
      {"Last-Modified", "Tue, 14 Nov 2023 22:13:20 GMT", "If-Modified-Since"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.origin.answer = [&](const Request& req) {
      Header h{{"Date", HttpDate(f.now)}, {"Cache-Control", "max-age=10"}, {c.validator_field, c.validator}};
      // The origin answers 304 only when the stored validator comes back unchanged in the matching
      // condition field.
      if (req.header.Get(c.condition_field) == c.validator) {
        h.Set("X-Refreshed", "yes");
        return Answer(304, h, "");
      }
      return Answer(200, h, "full body");
    };
    EXPECT_EQ(f.Fetch("http://origin.test/r").body, "full body");
    f.now = kStart + core::Duration(20s);
    auto second = f.Fetch("http://origin.test/r");
    // The caller never asked conditionally, so it must see the stored 200 and not the 304.
    EXPECT_EQ(second.status, 200) << c.validator_field;
    EXPECT_EQ(second.body, "full body") << c.validator_field;
    EXPECT_TRUE(second.from_cache) << c.validator_field;
    ASSERT_EQ(f.origin.seen.size(), 2u);
    EXPECT_EQ(f.origin.seen[1].header.Get(c.condition_field), c.validator);
    // The 304 refreshed Date, so the stored copy is fresh again.
    f.now = kStart + core::Duration(25s);
    auto third = f.Fetch("http://origin.test/r");
    EXPECT_TRUE(third.from_cache);
    EXPECT_EQ(third.body, "full body");
    EXPECT_EQ(f.origin.seen.size(), 2u) << c.validator_field;
  }
}

// At 20 s the copy is older than its 10 s, and the origin answers the revalidation with a full
// 200. At 21 s the new version is 1 s old and comes from the store, which leaves the origin at two
// requests.
TEST(CachingTransport, AChangedDocumentReplacesTheStoredOne) {
  Fixture f;
  int version = 1;
  f.origin.answer = [&](const Request&) {
    Header h{
        {"Date", HttpDate(f.now)}, {"Cache-Control", "max-age=10"}, {"ETag", "\"v" + std::to_string(version) + "\""}};
    return Answer(200, h, "version " + std::to_string(version));
  };
  EXPECT_EQ(f.Fetch("http://origin.test/c").body, "version 1");
  version = 2;
  f.now = kStart + core::Duration(20s);
  auto second = f.Fetch("http://origin.test/c");
  EXPECT_EQ(second.body, "version 2");
  EXPECT_FALSE(second.from_cache);
  f.now = kStart + core::Duration(21s);
  EXPECT_EQ(f.Fetch("http://origin.test/c").body, "version 2");
  EXPECT_EQ(f.origin.seen.size(), 2u);
}

TEST(CachingTransport, AnErrorOnRevalidationDropsTheStoredCopy) {
  Fixture f;
  int status = 200;
  f.origin.answer = [&](const Request&) {
    // Error answers carry no-store, so once the old entry is dropped the 500 is not stored in its
    // place. The 200 overwrites the field with max-age=1 and is stored.
    Header h{{"Date", HttpDate(f.now)}, {"ETag", "\"e\""}, {"Cache-Control", "no-store"}};
    if (status == 200) h.Set("Cache-Control", "max-age=1");
    return Answer(status, h, "x");
  };
  f.Fetch("http://origin.test/e");
  EXPECT_EQ(f.store->size(), 1u);
  status = 500;
  // Five seconds exceed max-age=1, so the second fetch has to ask the origin.
  f.now = kStart + core::Duration(5s);
  EXPECT_EQ(f.Fetch("http://origin.test/e").status, 500);
  EXPECT_EQ(f.store->size(), 0u);
}

// A URL has one entry, whatever the Vary values, so each differing request replaces the answer
// before it.
TEST(CachingTransport, VaryFieldsMustMatch) {
  Fixture f;
  f.origin.answer = [&](const Request& req) {
    Header h{{"Date", HttpDate(kStart)}, {"Cache-Control", "max-age=60"}, {"Vary", "Accept, Accept-Language"}};
    return Answer(200, h, std::string(req.header.Get("Accept")));
  };
  Header json{{"Accept", "application/json"}};
  Header yaml{{"Accept", "application/yaml"}};
  EXPECT_EQ(f.Fetch("http://origin.test/v", json).body, "application/json");
  auto same = f.Fetch("http://origin.test/v", json);
  EXPECT_TRUE(same.from_cache);
  auto other = f.Fetch("http://origin.test/v", yaml);
  EXPECT_FALSE(other.from_cache);
  EXPECT_EQ(other.body, "application/yaml");
  // The entry now holds the yaml answer, made without Accept-Language, so this request differs in
  // both fields.
  Header json_fr{{"Accept", "application/json"}, {"Accept-Language", "fr"}};
  EXPECT_FALSE(f.Fetch("http://origin.test/v", json_fr).from_cache);
  EXPECT_EQ(f.origin.seen.size(), 3u);
}

TEST(CachingTransport, OnlyCompleteGetAndHeadAnswersAreStored) {
  Fixture f;
  f.origin.answer = [&](const Request& req) {
    Header h{{"Date", HttpDate(kStart)}, {"Cache-Control", "max-age=60"}};
    return Answer(200, h, req.method == "HEAD" ? "" : std::string(1000, 'b'));
  };
  // A body dropped half-way is not stored.
  auto req = NewRequest({}, "GET", "http://origin.test/part");
  ASSERT_TRUE(req);
  {
    auto resp = f.cache.RoundTrip(*req);
    ASSERT_TRUE(resp);
    char buf[10];
    // Ten of the 1000 bytes are read before resp goes out of scope; the end is never reached, so
    // nothing is stored.
    ASSERT_TRUE(resp->body->Read(buf));
  }
  EXPECT_EQ(f.store->size(), 0u);
  // POST is never answered from the store; HEAD has its own entry.
  f.Fetch("http://origin.test/p", {}, "POST");
  f.Fetch("http://origin.test/p", {}, "POST");
  // One request for the partial read and two for the POSTs.
  EXPECT_EQ(f.origin.seen.size(), 3u);
  f.Fetch("http://origin.test/h", {}, "HEAD");
  EXPECT_TRUE(f.Fetch("http://origin.test/h", {}, "HEAD").from_cache);
  // The HEAD entry has its own key, so a GET of the same URL still has to fetch the body.
  EXPECT_FALSE(f.Fetch("http://origin.test/h").from_cache);
  // Range requests go to the origin.
  Header range{{"Range", "bytes=0-10"}};
  EXPECT_FALSE(f.Fetch("http://origin.test/h", range).from_cache);
  // The three above, one HEAD, one GET and the Range request; the second HEAD came from the store.
  EXPECT_EQ(f.origin.seen.size(), 6u);
}

// The 5000 bytes exceed the limit of 4096, so the copy is given up, yet the caller must still
// receive them all.
TEST(CachingTransport, BodiesBeyondTheLimitPassThroughUnstored) {
  Origin origin;
  origin.answer = [](const Request&) {
    return Answer(200, {{"Date", HttpDate(kStart)}, {"Cache-Control", "max-age=60"}}, std::string(5000, 'z'));
  };
  auto store = std::make_shared<MemoryStore>();
  CachingTransport cache(store, origin.AsTransport(),
                         CacheOptions{.now = [] { return kStart; }, .max_body_bytes = 4096});
  auto req = NewRequest({}, "GET", "http://origin.test/big");
  auto resp = cache.RoundTrip(*req);
  ASSERT_TRUE(resp);
  EXPECT_EQ(ReadAll(*resp->body)->size(), 5000u);
  EXPECT_EQ(store->size(), 0u);
}

TEST(CachingTransport, StaticDocumentsAnswerBeforeTheMemoryTier) {
  Fixture f;
  f.origin.answer = [&](const Request& req) {
    return Answer(200, {{"Date", HttpDate(f.now)}, {"Cache-Control", "max-age=300"}},
                  "from network " + req.url.String());
  };
  const std::string doc_url = "https://api.example.test/.well-known/openid-configuration";
  auto statics = std::make_shared<StaticStore>(
      std::map<std::string, std::string, std::less<>>{{doc_url, "{\n  \"issuer\": \"x\"\n}"}}, [&f] { return f.now; });
  auto memory = std::make_shared<MemoryStore>();
  // The static tier comes first and ignores writes, so fetched responses end up in memory alone.
  CachingTransport cache(std::make_shared<TieredStore>(std::vector<std::shared_ptr<CacheStore>>{statics, memory}),
                         f.origin.AsTransport(), CacheOptions{.now = [&f] { return f.now; }});
  auto get = [&](const std::string& url) {
    auto req = NewRequest({}, "GET", url);
    auto resp = cache.RoundTrip(*req);
    EXPECT_TRUE(resp);
    return std::pair(std::string(resp->header.Get("X-From-Cache")), *ReadAll(*resp->body));
  };
  for (int i = 0; i < 3; ++i) {
    // The clock stands at 0, 100 and 200 days. The static store dates each answer by the same
    // clock, so the document does not age.
    f.now = kStart + core::Duration(std::chrono::hours(24 * 100 * i));
    EXPECT_EQ(get(doc_url), std::pair(std::string("1"), std::string("{\n  \"issuer\": \"x\"\n}")));
  }
  EXPECT_TRUE(f.origin.seen.empty());
  // Near misses go to the network and are kept by the memory tier only.
  for (const std::string& url :
       {doc_url + "/", doc_url + "?x=1", std::string("https://API.example.test/.well-known/openid-configuration")}) {
    // The static tier matches keys exactly: a trailing slash, a query or an upper-case host is
    // another key. The first get reaches the origin and the second finds the copy in memory.
    EXPECT_EQ(get(url).first, "") << url;
    EXPECT_EQ(get(url).first, "1") << url;
  }
  EXPECT_EQ(f.origin.seen.size(), 3u);
  EXPECT_EQ(memory->size(), 3u);
  EXPECT_FALSE(statics->Get(doc_url + "/").has_value());
}

TEST(CachingTransport, RevalidatesAgainstARealServer) {
  testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.OnFunc("GET", "/doc", [](const ServerRequest& req, ServerResponse& out) {
    out.header.Set("Date", HttpDate(core::Now()));
    // A lifetime of zero makes the stored copy stale at once, so every round after the first
    // revalidates.
    out.header.Set("Cache-Control", "max-age=0");
    out.header.Set("ETag", "\"abc\"");
    if (req.header.Get("If-None-Match") == "\"abc\"") {
      out.status = 304;
      return;
    }
    out.body = "the document";
  });
  CurlOptions o;
  o.proxy = nullptr;
  CachingTransport cache(std::make_shared<MemoryStore>(), std::make_shared<CurlTransport>(o));
  for (int i = 0; i < 3; ++i) {
    auto req = NewRequest({}, "GET", fake.URL() + "/doc");
    auto resp = cache.RoundTrip(*req);
    ASSERT_TRUE(resp.has_value()) << resp.error().Message();
    EXPECT_EQ(resp->status_code, 200);
    EXPECT_EQ(*ReadAll(*resp->body), "the document");
    // Only the first round delivers the server's own body. The later ones get a 304 and return the
    // stored body with the mark.
    EXPECT_EQ(resp->header.Get("X-From-Cache"), i == 0 ? "" : "1");
  }
  auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_FALSE(reqs[0].header.Has("If-None-Match"));
  // The third request still carries the validator, so the entry written back after the second
  // round's 304 kept its ETag.
  EXPECT_EQ(reqs[2].header.Get("If-None-Match"), "\"abc\"");
}

// With an empty store the cache makes up the 504 itself; the origin's 200 would show that it had
// been asked.
TEST(CachingTransport, OnlyIfCachedMissIsAGatewayTimeout) {
  Fixture f;
  f.origin.answer = [](const Request&) { return Answer(200, {}, "never"); };
  EXPECT_EQ(f.Fetch("http://origin.test/o", {{"Cache-Control", "only-if-cached"}}).status, 504);
  EXPECT_TRUE(f.origin.seen.empty());
}

}  // namespace
}  // namespace platform::http
