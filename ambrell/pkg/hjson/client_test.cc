#include "ambrell/pkg/hjson/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ambrell/pkg/ht/error.h"
#include "platform/core/file.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/json/writer.h"

namespace ambrell::hjson {
namespace {

namespace core = platform::core;
namespace http = platform::http;
namespace json = platform::json;
namespace value = platform::value;
using http::testkit::FakeServer;
using http::testkit::ScriptedResponse;

struct Item {
  std::string name;
  int size = 0;
  std::string note;
};

const value::RecordType& DescribeRecord(const Item*) {
  static const value::RecordType type = value::RecordBuilder<Item>("hjson.Item")
                                            .Field("Name", &Item::name, R"(json:"name")")
                                            .Field("Size", &Item::size, R"(json:"size,omitempty")")
                                            .Field("Note", &Item::note, R"(json:"note,omitempty")")
                                            .Build();
  return type;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fake_.Start());
    auto base = platform::url::Parse(fake_.URL() + "/api/v1/");
    ASSERT_TRUE(base);
    client_.base = *base;
  }
  ScriptedResponse Json(int status, std::string body) {
    return {.status = status, .header = {{"Content-Type", "application/json"}}, .body = std::move(body)};
  }
  FakeServer fake_;
  Client client_;
};

TEST_F(ClientTest, ResolvesReferencesAgainstBase) {
  FakeServer other;
  ASSERT_FALSE(other.Start());
  fake_.On("", "/", Json(200, "{}"));
  other.On("", "/", Json(200, "{}"));
  ASSERT_TRUE(client_.Head({}, "/root/path"));
  ASSERT_TRUE(client_.Head({}, "clusters/x"));
  ASSERT_TRUE(client_.Head({}, other.URL() + "/a/./b/../c"));
  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/root/path");
  EXPECT_EQ(reqs[1].path, "/api/v1/clusters/x");
  ASSERT_EQ(other.RequestCount(), 1u);
  EXPECT_EQ(other.Requests()[0].path, "/a/c");
  EXPECT_FALSE(client_.Head({}, "http://[bad"));
  EXPECT_EQ(fake_.RequestCount(), 2u);
}

TEST_F(ClientTest, DecodesResponses) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    bool ok;
    const char* want_name;  // the item's name afterwards
  };
  http::Header no_type;
  const Case cases[] = {
      {"json", Json(200, R"({"name":"a","size":2})"), true, "a"},
      {"trailing space", Json(200, "{\"name\":\"c\"}  \n"), true, "c"},
      {"stray brace", Json(200, R"({"name":"d"}})"), true, "d"},
      {"second value", Json(200, R"({"name":"e"} {"name":"f"})"), false, "e"},
      {"html", {.status = 200, .header = {{"Content-Type", "text/html"}}, .body = "<p>"}, false, "orig"},
      {"no content", {.status = 204, .body = ""}, true, "orig"},
      {"empty body", Json(200, ""), false, "orig"},
      {"not found", Json(404, R"({"message":"no such item"})"), false, "orig"},
  };
  for (const Case& c : cases) {
    fake_.On("GET", "/api/v1/item", c.response);
    Item item{.name = "orig"};
    auto md = client_.Get({}, "item", item);
    EXPECT_EQ(md.has_value(), c.ok) << c.name << ": " << (md ? "" : md.error().Message());
    EXPECT_EQ(item.name, c.want_name) << c.name;
  }

  fake_.On("GET", "/api/v1/item", Json(200, R"({"name":"e"} {"name":"f"})"));
  Item item;
  auto extra = client_.Get({}, "item", item);
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error(), kErrExtraContent);

  fake_.On("GET", "/api/v1/item", {.status = 200, .header = {{"Content-Type", "text/html"}}, .body = "<p>"});
  auto html = client_.Get({}, "item", item);
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().Message(), "unsupported content type: text/html");
  EXPECT_TRUE(client_.Get({}, "item", nullptr)) << "without a result the type does not matter";

  fake_.On("GET", "/api/v1/item", Json(404, R"({"message":"no such item"})"));
  auto missing = client_.Get({}, "item", item);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(ht::Is(missing.error(), 404));
  EXPECT_EQ(missing.error().Message(), "no such item");

  fake_.On("GET", "/api/v1/item", {.status = 204});
  auto empty = client_.Get({}, "item", item);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Get("X-Http-Status-Code-Override"), "204");
}

// The loopback server labels every body, so an unlabelled one comes from a
// transport function.
TEST(ClientNoServerTest, UnlabelledBodyIsJson) {
  auto transport = std::make_shared<http::TransportFunc>([](const http::Request& req) -> core::Result<http::Response> {
    http::Response resp;
    resp.status_code = 200;
    resp.status = "200 OK";
    resp.body = std::make_unique<http::BytesReader>(std::string(R"({"name":"b"})"));
    resp.request = req;
    return resp;
  });
  Client client;
  client.client = std::make_shared<http::Client>(http::Client{.transport = transport});
  Item item;
  ASSERT_TRUE(client.Get({}, "http://service.test/item", item));
  EXPECT_EQ(item.name, "b");
}

TEST_F(ClientTest, StrictAndNumbers) {
  fake_.On("GET", "/api/v1/item", Json(200, R"({"name":"a","extra":1.50})"));
  Item item;
  EXPECT_TRUE(client_.Get({}, "item", item));
  Client strict = client_;
  strict.codec.strict = true;
  EXPECT_FALSE(strict.Get({}, "item", item));

  value::Value dyn;
  ASSERT_TRUE(client_.Get({}, "item", dyn));
  EXPECT_TRUE(dyn.AsMap().Find("extra")->IsFloat());
  Client exact = client_;
  exact.codec.use_number = true;
  ASSERT_TRUE(exact.Get({}, "item", dyn));
  EXPECT_EQ(dyn.AsMap().Find("extra")->AsNumberText(), "1.50");
}

TEST_F(ClientTest, NewlineDelimitedStreams) {
  ScriptedResponse stream{.status = 200,
                          .header = {{"Content-Type", "application/x-ndjson"}},
                          .body = "{\"name\":\"a\",\"size\":1}\n{\"name\":\"b\"}\n{\"name\":\"c\",\"note\":\"n\"}\n"};
  fake_.On("GET", "/api/v1/items", stream);
  std::vector<Item> items{{.name = "kept"}};
  ASSERT_TRUE(client_.Get({}, "items", items));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].name, "kept");
  EXPECT_EQ(items[1].name, "a");
  EXPECT_EQ(items[3].note, "n");

  Item merged;
  ASSERT_TRUE(client_.Get({}, "items", merged));
  EXPECT_EQ(merged.name, "c");
  EXPECT_EQ(merged.size, 1);
  EXPECT_EQ(merged.note, "n");

  stream.body = "{\"name\":\"a\"}\n{broken\n";
  fake_.On("GET", "/api/v1/items", stream);
  std::vector<Item> partial;
  EXPECT_FALSE(client_.Get({}, "items", partial));
  EXPECT_EQ(partial.size(), 1u);

  stream.body = "";
  fake_.On("GET", "/api/v1/items", stream);
  std::vector<Item> none;
  EXPECT_TRUE(client_.Get({}, "items", none));
  EXPECT_TRUE(none.empty());
}

// A list target that counts the values it has been handed.
class Counting final : public Target {
 public:
  core::Status Set(const value::Value& v, const value::BindOptions&) override {
    ++sets;
    return {};
  }
  core::Status Append(const value::Value& v, const value::BindOptions&) override {
    ++appended;
    return {};
  }
  bool IsList() const override { return true; }
  std::atomic<int> sets{0}, appended{0};
};

TEST_F(ClientTest, StreamValuesAreDecodedAsTheyArrive) {
  Counting target;
  std::atomic<int> seen_before_end{-1};
  fake_.OnFunc("GET", "/api/v1/watch", [&](const http::ServerRequest&, http::ServerResponse& resp) {
    resp.header.Set("Content-Type", "application/x-ndjson");
    resp.stream = [&](const std::function<bool(std::string_view)>& write) {
      if (!write("{\"name\":\"a\"}\n") || !write("{\"name\":\"b\"}\n")) return false;
      // The stream goes on only once the client has taken both values.
      for (int i = 0; i < 500 && target.appended < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen_before_end = target.appended.load();
      return write("{\"name\":\"c\"}\n");
    };
  });
  ASSERT_TRUE(client_.Get({}, "watch", &target));
  EXPECT_EQ(seen_before_end, 2);
  EXPECT_EQ(target.appended, 3);
}

TEST_F(ClientTest, ListPagesAreDecodedElementByElement) {
  std::string page = "[";
  for (int i = 0; i < 3000; ++i) page += (i ? "," : "") + std::string(R"({"name":"item-)") + std::to_string(i) + "\"}";
  page += "]";
  fake_.On("GET", "/api/v1/page", Json(200, page));
  Counting counting;
  ASSERT_TRUE(client_.Get({}, "page", &counting));
  EXPECT_EQ(counting.appended, 3000);
  EXPECT_EQ(counting.sets, 0);

  // A page replaces what the list held, as a whole array would.
  std::vector<Item> items{{.name = "old"}};
  ASSERT_TRUE(client_.Get({}, "page", items));
  ASSERT_EQ(items.size(), 3000u);
  EXPECT_EQ(items.front().name, "item-0");
  EXPECT_EQ(items.back().name, "item-2999");

  struct Case {
    std::string body;
    std::string error;  // empty: success
    size_t size;
  };
  const Case cases[] = {
      {"[]", "", 0},
      {"null", "", 0},
      {R"([{"name":"a"}] )", "", 1},
      {R"([{"name":"a"}] [])", "codec: document contains extra content", 1},
      {R"([{"name":"a"}]})", "", 1},
      {R"([{"name":"a"} {"name":"b"}])", "after array element", 1},
      {R"([{"name":"a"},{"size":"big"}])", "cannot unmarshal string", 1},
      {R"([{"name":"a"})", "unexpected EOF", 1},
      {"", "unexpected end of JSON input", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake_.On("GET", "/api/v1/page", Json(200, c.body));
    std::vector<Item> got{{.name = "old"}};
    auto md = client_.Get({}, "page", got);
    if (c.error.empty()) {
      EXPECT_TRUE(md) << md.error().Message();
    } else {
      ASSERT_FALSE(md);
      EXPECT_NE(md.error().Message().find(c.error), std::string::npos) << md.error().Message();
    }
    EXPECT_EQ(got.size(), c.size);
  }
}

TEST_F(ClientTest, BodiesAndHeaders) {
  fake_.On("PUT", "/api/v1/item", Json(200, R"({"name":"server","size":9})"));
  fake_.On("POST", "/api/v1/items",
           {.status = 201,
            .header = {{"Location", "/api/v1/items/7"}, {"Content-Type", "application/json"}},
            .body = R"({"ignored":true})"});
  fake_.On("PATCH", "/api/v1/item", Json(200, "{}"));
  fake_.On("GET", "/api/v1/item", Json(200, "{}"));

  Item item{.name = "<a&b>"};
  ASSERT_TRUE(client_.Put({}, "item", item));
  EXPECT_EQ(item.name, "server");
  EXPECT_EQ(item.size, 9);

  auto created = client_.Post({}, "items", value::Value::MakeMap({{"name", "x"}}));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Get("Location"), "/api/v1/items/7");

  http::Header patch_type{{"Content-Type", "application/merge-patch+json"}};
  ASSERT_TRUE(client_.Patch({}, "item", value::Value::MakeMap(), &patch_type));
  http::Header text_type{{"Content-Type", "text/plain"}, {"Accept", "application/x-ndjson"}};
  ASSERT_TRUE(client_.Handle({}, "POST", "items", &text_type, nullptr, nullptr));
  value::Value body = value::Value::MakeMap();
  ASSERT_TRUE(client_.Handle({}, "POST", "items", &text_type, &body, nullptr));
  ASSERT_TRUE(client_.Handle({}, "GET", "item", &patch_type, nullptr, nullptr));

  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 6u);
  EXPECT_EQ(reqs[0].body, "{\"name\":\"<a&b>\"}\n");
  EXPECT_EQ(reqs[0].header.Get("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header.Get("Accept"), "application/json");
  EXPECT_EQ(reqs[2].header.Get("Content-Type"), "application/merge-patch+json");
  EXPECT_FALSE(reqs[3].header.Has("Content-Type"));
  EXPECT_EQ(reqs[3].header.Get("Accept"), "application/x-ndjson");
  EXPECT_EQ(reqs[4].header.Get("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[5].header.Has("Content-Type"));
}

TEST(CodecTest, EncodingAndEtag) {
  Codec codec;
  auto v = value::Value::MakeMap({{"a", "<&>"}});
  EXPECT_EQ(codec.Encode(v), "{\"a\":\"<&>\"}\n");
  codec.escape_html = true;
  codec.indent_value = "  ";
  EXPECT_EQ(codec.Encode(v), "{\n  \"a\": \"\\u003c\\u0026\\u003e\"\n}\n");
  // SHA-1 of "{}\n".
  EXPECT_EQ(Codec{}.Etag(value::Value::MakeMap()), "5f36b2ea290645ee34d943220a14b54ee5ea5be5");
  EXPECT_EQ(Codec{}.ContentType(), "application/json");
  EXPECT_TRUE(Codec{}.Unmarshal(nullptr, nullptr) == core::Error());
}

struct Page {
  std::optional<std::vector<Item>> items;
};

const value::RecordType& DescribeRecord(const Page*) {
  static const value::RecordType type =
      value::RecordBuilder<Page>("hjson.Page").Field("Items", &Page::items, R"(json:"items")").Build();
  return type;
}

// A target that binds through values alone, as every document was bound
// before records were read from their text.
class ThroughValues final : public Target {
 public:
  explicit ThroughValues(Page& out) : out_(out) {}
  core::Status Set(const value::Value& v, const value::BindOptions& o) override { return value::FromValue(v, out_, o); }

 private:
  Page& out_;
};

// A whole document bound straight from its text gives the record and the
// error that binding its value gives, whatever follows it and however it
// is broken.
TEST(CodecTest, DocumentsReadFromTextBindAsValuesDo) {
  const std::vector<std::string> bodies = {
      R"({"items":[{"name":"a","size":1},{"name":"b","note":"<\u0026>"}]})",
      " \n {\"items\":[]} \r\n\t",
      R"({"items":null}}   )",
      R"({"items":[{"name":"a"}]}])",
      R"({"items":[{"name":"a"}]} {"items":[]})",
      R"({"items":[{"name":"a"}]} x)",
      R"({"items":[{"name":"a"},)",
      R"({"items":[{"name":"a" "size":1}]})",
      R"({"items":[{"name":1}]})",
      R"({"items":[{"name":"a","size":1e999}]})",
      R"({"items":[{"name":"a","size":"big"}]})",
      R"({"items":[{"name":"a","bogus":true}]})",
      R"({"items":[{"name":"a","name":"b"}]})",
      R"({"ite\u006ds":[{"name":"a"}]})",
      R"(["not","an","object"])",
      "",
      "   ",
      "42",
      R"("text")",
  };
  for (bool strict : {false, true}) {
    Codec codec;
    codec.strict = strict;
    for (const std::string& body : bodies) {
      auto decode = [&](Target& target) {
        http::Response resp;
        resp.status_code = 200;
        resp.header.Set("Content-Type", "application/json");
        resp.body = std::make_unique<http::BytesReader>(body);
        resp.content_length = static_cast<int64_t>(body.size());
        return codec.Unmarshal(&resp, &target);
      };
      Page direct, through;
      Into<Page> into(direct);
      ThroughValues values(through);
      core::Status a = decode(into), b = decode(values);
      EXPECT_EQ(a.Message(), b.Message()) << body;
      EXPECT_EQ(json::Marshal(direct).value_or("?"), json::Marshal(through).value_or("?")) << body;
    }
  }
}

// A page that never ends, or that says it is larger than any whole read,
// is refused at the bound of whole reads, not held until memory runs out.
TEST(CodecTest, AnswersAreReadWholeOnlyUpToTheBound) {
  // "[" then zeros forever, counting what was asked of it.
  struct Endless final : http::Reader {
    size_t* served;
    explicit Endless(size_t* s) : served(s) {}
    core::Result<size_t> Read(std::span<char> buffer) override {
      const bool first = *served == 0;
      std::fill(buffer.begin(), buffer.end(), '0');
      if (first && !buffer.empty()) buffer[0] = '[';
      *served += buffer.size();
      return buffer.size();
    }
  };
  struct Case {
    int64_t declared;
    size_t most_served;
  };
  const Case cases[] = {{-1, platform::core::kMaxReadWhole + (size_t{1} << 20)}, {int64_t{1} << 40, 0}};
  for (const Case& c : cases) {
    size_t served = 0;
    http::Response resp;
    resp.status_code = 200;
    resp.header.Set("Content-Type", "application/json");
    resp.request.url = platform::url::Parse("https://user:secret@api.test/v3/workloads").value();
    resp.body = std::make_unique<Endless>(&served);
    resp.content_length = c.declared;
    Page page;
    Into<Page> into(page);
    core::Status err = Codec{}.Unmarshal(&resp, &into);
    ASSERT_TRUE(err) << c.declared;
    EXPECT_EQ(err.Message(),
              "read https://user:xxxxx@api.test/v3/workloads: answer larger than 128 MiB, too large to read whole");
    EXPECT_LE(served, c.most_served) << c.declared;
  }
}

}  // namespace
}  // namespace ambrell::hjson
