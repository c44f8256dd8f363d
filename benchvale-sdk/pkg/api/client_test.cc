/*
 * Checks how the client layer turns answers into typed errors, builds query values, reads numbers
 * and quantities, takes links and dates out of metadata, and resolves addresses. Several tests are
 * tables walked by a loop, with the row's text streamed into the failure message so that a
 * mismatch can be traced to its row. Only the last test goes over HTTP, against a fake server that
 * it starts itself; the others call the functions on values built in place. No state is shared
 * between tests, so each can run alone.
 */
#include "benchvale-sdk/pkg/api/client.h"

#include <gtest/gtest.h>

#include <cmath>

#include "benchvale-sdk/pkg/api/index_query.h"
#include "benchvale-sdk/pkg/api/metadata.h"
#include "benchvale-sdk/pkg/api/number_or_string.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/http/wire.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace benchvale_sdk::api {
namespace {

namespace http = platform::http;

// The retry delay depends on the status as well as the header: "120" gives 120 seconds with 503
// but nothing with 500, and a delay of zero or a date already past gives none. Without a usable
// JSON message, a 404 names the requested address whatever its kind, while the other kinds fall
// back to their own name with spaces for hyphens.
TEST(NewError, MessagesKindsAndRetryDelays) {
  struct Case {
    std::string type;
    int status;
    std::string content_type, body, retry_after;
    std::string message;
    std::optional<std::chrono::seconds> retry;
  } cases[] = {
      {"trial-invalid", 422, "application/json", R"({"error":"bad value"})", "", "bad value", std::nullopt},
      // Only exactly application/json carries the service's message.
      {"trial-invalid", 422, "application/json; charset=utf-8", R"({"error":"bad value"})", "", "trial invalid",
       std::nullopt},
      {"experiment-not-found", 404, "", "", "", "not found: http://svc/v1/experiments/x", std::nullopt},
      {"unexpected", 404, "text/plain", "nope", "", "not found: http://svc/v1/experiments/x", std::nullopt},
      {"unauthorized", 401, "", "", "", "unauthorized", std::nullopt},
      {"unexpected", 500, "", "", "120", "unexpected server response (Internal Server Error)", std::nullopt},
      {"trial-unavailable", 503, "", "", "120", "trial unavailable", std::chrono::seconds(120)},
      {"trial-unavailable", 503, "", "", "0", "trial unavailable", std::nullopt},
      {"trial-unavailable", 429, "", "", "Wed, 21 Oct 2015 07:28:00 GMT", "trial unavailable", std::nullopt},
      {"trial-already-reported", 409, "application/json", "not json", "", "trial already reported", std::nullopt},
      // A date ahead is the time until then, rounded up to whole seconds.
      {"trial-unavailable", 503, "", "",
       http::HttpDate(platform::core::Time::Unix(platform::core::Now().Unix() + 3600)), "trial unavailable",
       std::chrono::seconds(3600)},
  };
  for (const Case& c : cases) {
    http::Response resp;
    resp.status_code = c.status;
    // An empty text in the row leaves the header out altogether, which is not the same as sending
    // it empty.
    if (!c.content_type.empty()) resp.header.Set("Content-Type", c.content_type);
    if (!c.retry_after.empty()) resp.header.Set("Retry-After", c.retry_after);
    // This address is repeated in the expected "not found" messages above, so both have to change
    // together.
    resp.request.url = *platform::url::Parse("http://svc/v1/experiments/x");
    platform::core::Error err = NewError(c.type, resp, c.body);
    const Error* e = AsError(err);
    // Stops the test on failure, because the checks that follow read through the pointer.
    ASSERT_TRUE(e) << c.type;
    EXPECT_EQ(e->type, c.type);
    EXPECT_EQ(err.Message(), c.message) << c.type << " " << c.status;
    EXPECT_EQ(e->retry_after, c.retry) << c.type << " " << c.retry_after;
  }
}

// A limit of 0 takes back the earlier limit of 50, so no limit parameter remains, while an offset
// of -1 is sent as given.
TEST(IndexQuery, OffsetLimitSelectorAndURLs) {
  IndexQuery q;
  q.SetOffset(-1);
  q.SetLimit(50);
  q.SetLimit(0);
  EXPECT_EQ(q.values->Encode(), "offset=-1");

  // An empty selector does not even create the values. Each later call adds an entry of its own,
  // and the pairs within one call come out in key order, so b and a give "a=1,b=2".
  IndexQuery s;
  s.SetLabelSelector({});
  EXPECT_FALSE(s.values);
  s.SetLabelSelector({{"b", "2"}, {"a", "1"}});
  s.SetLabelSelector({{"c", "3"}});
  EXPECT_EQ((*s.values)["labelSelector"], (std::vector<std::string>{"a=1,b=2", "c=3"}));

  // The query's values are added after those already in the address: a=1 stays and a=2 follows it,
  // rather than one replacing the other.
  IndexQuery a;
  a.values = platform::url::Values{{"a", {"2"}}, {"b", {"3"}}};
  EXPECT_EQ(a.AppendToURL("trials?a=1").value(), "trials?a=1&a=2&b=3");
  // Nothing to add: the text is returned as it is, even one that does not
  // parse.
  EXPECT_EQ(IndexQuery{}.AppendToURL("%zz").value(), "%zz");
}

// The written form of a number survives reading and writing, so 1.50 does not shrink to 1.5. The
// last column is stricter than a numeric conversion: 2.0 and 1e3 give 0 because they are not
// written as plain integers, and a number too large for 64 bits stops at INT64_MAX.
TEST(NumberOrString, KeepsNumbersAsWritten) {
  struct Holder {
    NumberOrString v;
  };
  struct Case {
    std::string json;
    bool is_string;
    std::string text;
    int64_t int64;
  } cases[] = {
      {R"("fast")", true, "fast", 0},
      {"3000000000", false, "3000000000", 3000000000},
      {"1.50", false, "1.50", 0},
      {"2.0", false, "2.0", 0},
      {"-7", false, "-7", -7},
      {"1e3", false, "1e3", 0},
      {"99999999999999999999", false, "99999999999999999999", INT64_MAX},
      {R"("12")", true, "12", 12},
  };
  for (const Case& c : cases) {
    NumberOrString v;
    ASSERT_FALSE(platform::json::Unmarshal(c.json, v)) << c.json;
    EXPECT_EQ(v.is_string, c.is_string) << c.json;
    EXPECT_EQ(v.ToString(), c.text) << c.json;
    EXPECT_EQ(v.Int64Value(), c.int64) << c.json;
    // Writing must give back the input exactly, quotes included, since they are what tells "12"
    // from 12.
    EXPECT_EQ(platform::json::Marshal(v).value_or(""), c.json) << c.json;
  }
  // A JSON null leaves the earlier value in place instead of clearing it.
  NumberOrString kept = NumberOrString::String("x");
  ASSERT_FALSE(platform::json::Unmarshal("null", kept));
  EXPECT_EQ(kept, NumberOrString::String("x"));
}

// Quantities are compared as exact decimals; "" expects none.
TEST(NumberOrString, Quantity) {
  // Suffixes scale the number and their case matters: 1.5Gi is 1.5 times 1073741824, which is
  // 1610612736, and -1.5k is -1500, yet 1K is no quantity. Spaces before or after the text also
  // make it invalid.
  const struct {
    NumberOrString value;
    std::string expected;
  } cases[] = {
      {NumberOrString::Number("3000000000"), "3000000000"},
      {NumberOrString::Number("-7"), "-7"},
      {NumberOrString::Number("2.5"), "2.5"},
      // A number that is no 64-bit integer is the double it reads as.
      {NumberOrString::Number("0.1"), "0.1000000000000000055511151231257827021181583404541015625"},
      {NumberOrString::Number("1e400"), ""},
      {NumberOrString::String("1.5Gi"), "1610612736"},
      {NumberOrString::String("1Ei"), "1152921504606846976"},
      {NumberOrString::String("-1.5k"), "-1500"},
      {NumberOrString::String("2E"), "2000000000000000000"},
      {NumberOrString::String("100m"), "0.1"},
      {NumberOrString::String("7u"), "0.000007"},
      {NumberOrString::String("3n"), "0.000000003"},
      {NumberOrString::String("5"), "5"},
      {NumberOrString::String(".5"), "0.5"},
      // A suffix outside the table stays part of the number.
      {NumberOrString::String("2e3"), "2000"},
      {NumberOrString::String("2e-3"), "0.002"},
      {NumberOrString::String("1K"), ""},
      {NumberOrString::String("1.2.3"), ""},
      // Text that is no quantity at all is read as a plain float.
      {NumberOrString::String("0.25"), "0.25"},
      {NumberOrString::String("abc"), ""},
      {NumberOrString::String(" 5"), ""},
      {NumberOrString::String("Inf"), ""},
      {NumberOrString::String("5Gi "), ""},
  };
  for (const auto& c : cases) {
    std::string label = c.value.ToString();
    auto q = c.value.Quantity();
    if (c.expected.empty()) {
      // The streamed text is evaluated only when the check fails, which is exactly when q holds a
      // value to print.
      EXPECT_FALSE(q) << label << " gave " << q->String();
      continue;
    }
    ASSERT_TRUE(q) << label;
    auto want = platform::decimal::Decimal::Parse(c.expected);
    ASSERT_TRUE(want);
    // Comparing by value keeps the row independent of how many trailing zeros the result carries.
    EXPECT_EQ(q->Cmp(*want), 0) << label << " gave " << q->String();
  }
}

TEST(NumberOrString, FloatsAndWholeNumbers) {
  // Large values are written out in full digits, without an exponent.
  EXPECT_EQ(NumberOrString::FromFloat64(1e21).num_val, "1000000000000000000000");
  EXPECT_EQ(NumberOrString::FromFloat64(0.1).num_val, "0.1");
  // JSON has no number for the infinities or NaN, so these become texts instead.
  EXPECT_EQ(NumberOrString::FromFloat64(HUGE_VAL), NumberOrString::String("+Inf"));
  EXPECT_EQ(NumberOrString::FromFloat64(-HUGE_VAL), NumberOrString::String("-Inf"));
  EXPECT_EQ(NumberOrString::FromFloat64(NAN), NumberOrString::String("NaN"));
  EXPECT_EQ(NumberOrString::Number("2.5").Float64Value(), 2.5);
  EXPECT_EQ(NumberOrString::Number("x").Float64Value(), 0);
  // Overflow gives an infinity with the sign of the text, unlike text that is no number, which
  // gives 0.
  EXPECT_EQ(NumberOrString::Number("1e400").Float64Value(), HUGE_VAL);
  EXPECT_EQ(NumberOrString::Number("-1e400").Float64Value(), -HUGE_VAL);
  // An empty number is written as 0.
  EXPECT_EQ(platform::json::Marshal(NumberOrString::Number("")).value_or(""), "0");
  // A doubled sign is no number, in any of the readings.
  for (const NumberOrString& doubled :
       {NumberOrString::Number("+-5"), NumberOrString::Number("--5"), NumberOrString::String("+-5"),
        NumberOrString::String("-+5"), NumberOrString::Number("+-1.5")}) {
    // ExactInt64 and Quantity can report that there is no number, while Int64Value and
    // Float64Value return 0, which a caller cannot tell from a real zero.
    EXPECT_EQ(doubled.ExactInt64(), std::nullopt) << doubled.ToString();
    EXPECT_EQ(doubled.Int64Value(), 0) << doubled.ToString();
    EXPECT_EQ(doubled.Float64Value(), 0) << doubled.ToString();
    EXPECT_EQ(doubled.Quantity(), std::nullopt) << doubled.ToString();
  }
  EXPECT_EQ(NumberOrString::Number("+5").ExactInt64(), 5);
  EXPECT_EQ(NumberOrString::Number("-5").Int64Value(), -5);

  // The kind follows from the value and not from the spelling: -1.2E+1 is -1.2 times 10, so it is
  // the whole number -12, and 100e-2 is 1, while 1e-1 leaves the fraction 0.1. For kinds other
  // than kWhole the value is expected to be 0.
  struct Case {
    std::string text;
    WholeNumber::Kind kind;
    int64_t value;
  } cases[] = {
      {"7", WholeNumber::kWhole, 7},
      {"2.0", WholeNumber::kWhole, 2},
      {"1e3", WholeNumber::kWhole, 1000},
      {"-1.2E+1", WholeNumber::kWhole, -12},
      {"0.000", WholeNumber::kWhole, 0},
      {"100e-2", WholeNumber::kWhole, 1},
      {"1.5", WholeNumber::kFraction, 0},
      {"1e-1", WholeNumber::kFraction, 0},
      {"2147483648", WholeNumber::kOutOfRange, 0},
      {"-2147483649", WholeNumber::kOutOfRange, 0},
      {"2147483647", WholeNumber::kWhole, 2147483647},
      {"-2147483648", WholeNumber::kWhole, -2147483648},
      {"1e30", WholeNumber::kOutOfRange, 0},
      {"", WholeNumber::kNotNumber, 0},
      {"1.", WholeNumber::kNotNumber, 0},
      {"1e", WholeNumber::kNotNumber, 0},
      {"abc", WholeNumber::kNotNumber, 0},
      {"0x10", WholeNumber::kNotNumber, 0},
  };
  for (const Case& c : cases) {
    // Both limits belong to the range: 2147483647 is accepted and 2147483648 is out of range
    // rather than wrapped around.
    WholeNumber w = ReadWholeNumber(c.text, INT32_MIN, INT32_MAX);
    EXPECT_EQ(w.kind, c.kind) << c.text;
    EXPECT_EQ(w.value, c.value) << c.text;
  }
}

TEST(Metadata, LastModifiedInTheThreeHTTPForms) {
  for (const char* text :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
    Metadata m;
    m.header.Set("Last-Modified", text);
    EXPECT_EQ(m.LastModified().Unix(), 784111777) << text;
  }
  // A date outside the three forms reads as the default time, just as a missing header does, so
  // callers cannot tell the two apart.
  Metadata iso;
  iso.header.Set("Last-Modified", "1994-11-06T08:49:37Z");
  EXPECT_EQ(iso.LastModified(), platform::core::Time());
  EXPECT_EQ(Metadata{}.LastModified(), platform::core::Time());
}

TEST(Metadata, LinksByRelation) {
  // One header line may hold several links separated by commas, and the header itself may be
  // repeated; Link has to search them all. The parameter may be quoted or bare, and its name may
  // be in capitals.
  Metadata m;
  m.header.Add("Link", R"(<http://svc/a>; rel="self", <http://svc/b>;rel=next)");
  m.header.Add("Link", "<http://svc/t>; rel=\"https://legacy.veltrane.example/rel/trials\"; title=x");
  m.header.Add("Link", "<http://svc/p>; REL=previous");
  EXPECT_EQ(m.Link("self"), "http://svc/a");
  EXPECT_EQ(m.Link("NEXT"), "http://svc/b");
  EXPECT_EQ(m.Link(RelationTrials()), "http://svc/t");
  // The header says "previous", which counts as the same relation as "prev".
  EXPECT_EQ(m.Link("prev"), "http://svc/p");
  // A relation that is absent gives an empty text, not an error.
  EXPECT_EQ(m.Link(RelationLabels()), "");
}

// Relation types compare without regard to case, the legacy ones too; a
// "_metadata" member names its header exactly, so "link" is no Link.
TEST(Metadata, RelationsIgnoreCaseAndMetadataNamesDoNot) {
  Metadata m;
  m.header.Add("Link", R"(<http://svc/p>; rel="Previous")");
  m.header.Add("Link", "<http://svc/n>; rel=\"HTTPS://LEGACY.VELTRANE.EXAMPLE/REL/NEXTTRIAL\"");
  m.header.Add("Link", "<http://svc/l>; rel=\"https://legacy.veltrane.example/rel/TrialLabels\"");
  EXPECT_EQ(m.Link("prev"), "http://svc/p");
  EXPECT_EQ(m.Link(RelationNextTrial()), "http://svc/n");
  EXPECT_EQ(m.Link(RelationLabels()), "http://svc/l");
  EXPECT_EQ(CanonicalLinkRelation("PREVIOUS"), "prev");
  // Only some relations are rewritten; "Next" comes back with its capital, so comparing canonical
  // forms still has to ignore case.
  EXPECT_EQ(CanonicalLinkRelation("Next"), "Next");

  auto lower = platform::json::Parse(R"({"link":["<http://svc/a>; rel=self"],"Title":"t"})");
  ASSERT_TRUE(lower);
  Metadata from_item = MetadataFromValue(*lower);
  EXPECT_EQ(from_item.Link("self"), "");
  // The title shows that the object itself was read and that only the misspelled member was passed
  // over.
  EXPECT_EQ(from_item.Title(), "t");
  // A member may hold a single text as well as an array of texts.
  auto exact = platform::json::Parse(R"({"Link":"<http://svc/a>; rel=self"})");
  ASSERT_TRUE(exact);
  EXPECT_EQ(MetadataFromValue(*exact).Link("self"), "http://svc/a");
}

// A list item's "_metadata" read straight from the text gives what the
// member read as a Value gives, whatever JSON it holds.
TEST(Metadata, MemberReadStraightAsFromItsValue) {
  // The rows cover repeated members, elements of the wrong type and values that are no object. No
  // result is written down for them, because the test only demands that the ways of reading agree.
  const char* members[] = {
      R"({"Link":["<http://svc/a>; rel=self","<http://svc/b>; rel=next"],"Title":"t"})",
      R"({"link":"<http://svc/a>; rel=self","Link":[1,"<http://svc/c>; rel=self",null,{"x":1}],"Title":{}})",
      R"({"Link":"<http://svc/a>; rel=self","Link":["<http://svc/b>; rel=self"]})",
      R"({"Link":["<http://svc/a>; rel=self"],"Link":5})",
      R"("not an object")",
      "null",
      "[1,2]",
      "{}",
  };
  for (const char* text : members) {
    SCOPED_TRACE(text);
    auto v = platform::json::Parse(text);
    ASSERT_TRUE(v);
    Metadata want = MetadataFromValue(*v);
    MetadataMember straight;
    // Old content must not survive the read, even for null or an empty object, since the expected
    // header starts out empty.
    straight.metadata.header.Add("Title", "left over");
    ASSERT_FALSE(platform::json::Unmarshal(text, straight));
    EXPECT_EQ(straight.metadata.header.String(), want.header.String());
    MetadataMember through;
    ASSERT_FALSE(platform::value::FromValue(*v, through));
    EXPECT_EQ(through.metadata.header.String(), want.header.String());
  }
}

TEST(Client, ResolvesAgainstTheBaseAndResolvesLinks) {
  http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  http::Header h;
  // Starting with a slash, this link replaces the whole path of the request and so loses /api,
  // while the Location "e" resolves beside it under /api/v1/experiments/.
  h.Add("Link", "</v1/experiments/e/trials?x=1>; rel=next");
  h.Add("Location", "e");
  fake.On("GET", "/api/v1/experiments/", {.status = 200, .header = h, .body = "{}"});
  auto c = NewClient(fake.URL() + "/api/");
  ASSERT_TRUE(c);
  auto u = (*c)->URL("v1/experiments/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->String(), fake.URL() + "/api/v1/experiments/");
  auto req = http::NewRequest(platform::core::Background(), "GET", u->String());
  auto ex = (*c)->Do(platform::core::Background(), *req);
  ASSERT_TRUE(ex) << ex.error().Message();
  EXPECT_EQ(ex->body, "{}");
  // The links come back as full addresses, resolved against the request that belongs to the
  // response.
  Metadata m = UnmarshalMetadata(ex->response);
  EXPECT_EQ(m.Link("next"), fake.URL() + "/v1/experiments/e/trials?x=1");
  EXPECT_EQ(m.Location(), fake.URL() + "/api/v1/experiments/e");
  // A base address that does not parse is refused on creation, before any call is made.
  EXPECT_FALSE(NewClient("http://a b/"));
}

}  // namespace
}  // namespace benchvale_sdk::api
