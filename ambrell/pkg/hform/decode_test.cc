/*
 * Checks form decoding from request body to record: the tests set the body of a ServerRequest and
 * run Decode into a Grant. They cover the status and message of each mapped failure, the key-value
 * hook with its early stop, and the choice between typed and text values. Grant and Port describe
 * themselves through DescribeRecord, which is how the binder learns their fields.
 */
#include "ambrell/pkg/hform/decode.h"

#include <gtest/gtest.h>

#include "platform/core/strconv.h"
#include "platform/value/format.h"

namespace ambrell::hform {
namespace {

namespace core = platform::core;
namespace value = platform::value;

// A number kept as text on the wire, read with the strict integer reading.
struct Port {
  int64_t n = 0;
};

const value::RecordType& DescribeRecord(const Port*) {
  static const value::RecordType type = value::RecordBuilder<Port>("hform.Port")
                                            .Unmarshal([](Port& p, const value::Value& v) -> core::Status {
                                              auto n = core::ParseInt(v.IsString() ? v.AsString() : "", 16);
                                              // The parser's error is returned as it is, which
                                              // lets DecodingError recognise a number error and
                                              // quote the text it could not read, 0x1g in the
                                              // table below.
                                              if (!n) return n.error();
                                              p.n = *n;
                                              return {};
                                            })
                                            .Build();
  return type;
}

// The fields differ in how they can fail: count refuses text that is not a number, issued needs a
// time, and port parses its own text.
struct Grant {
  std::string grant_type;
  int count = 0;
  std::vector<std::string> scopes;
  value::TimeValue issued;
  Port port;
};

// The json tags are the form keys, since the decoded tree is bound as JSON data. The type is built
// on the first call and shared by later ones.
const value::RecordType& DescribeRecord(const Grant*) {
  static const value::RecordType type = value::RecordBuilder<Grant>("hform.Grant")
                                            .Field("GrantType", &Grant::grant_type, R"(json:"grant_type")")
                                            .Field("Count", &Grant::count, R"(json:"count")")
                                            .Field("Scopes", &Grant::scopes, R"(json:"scopes")")
                                            .Field("Issued", &Grant::issued, R"(json:"issued")")
                                            .Field("Port", &Grant::port, R"(json:"port")")
                                            .Build();
  return type;
}

TEST(FormDecodeTest, BodiesIntoRecords) {
  struct Case {
    std::string body;
    int status;  // 0: success
    std::string message;
  };
  // The success row gives scopes[1] before scopes[0] and still expects a, b, so the index and not
  // the order of arrival places an element. The last row is eleven bytes over the limit, because
  // the key and its equals sign come on top of kMaxFormBytes of text.
  const std::vector<Case> cases = {
      {"grant_type=code&count=3&scopes[1]=b&scopes[0]=a", 0, ""},
      {"grant_type=a;count=1", 400, "Invalid form key"},
      {"grant_type=%zz", 400, "Invalid form data"},
      {"count=many", 422, R"(Invalid form value for key "count")"},
      {"extra=1", 422, R"(Invalid form key "extra")"},
      {"port=0x1g", 422, R"(Invalid form value, could not parse number "0x1g")"},
      {"issued=yesterday", 422, R"(Invalid form value, could not parse time "yesterday")"},
      {"grant_type=" + std::string(kMaxFormBytes, 'a'), 413, "Received excessive content"},
  };
  // Strict decoding is what makes extra=1 an error.
  Codec codec{.strict = true};
  for (const Case& c : cases) {
    platform::http::ServerRequest req;
    req.body = c.body;
    // A fresh record for each row, so nothing carries over from the one before.
    Grant g;
    core::Status err = Decode(codec, req, g);
    if (c.status == 0) {
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(g.grant_type, "code");
      EXPECT_EQ(g.count, 3);
      EXPECT_EQ(g.scopes, (std::vector<std::string>{"a", "b"}));
      continue;
    }
    EXPECT_EQ(core::StatusCode(err), c.status) << c.body << ": " << err.Message();
    EXPECT_EQ(err.Message(), c.message);
  }
}

// Renames keys on the way in and stops at a key named "stop".
class Renaming final : public KeyValueCodec {
 public:
  // The interface requires this method, but decoding only scans.
  void Add(platform::url::Values& form, const std::string& key, std::string value) override {
    form.Add(key, std::move(value));
  }
  void Scan(const platform::url::Values& form, const ScanFunc& yield) const override {
    // The keys are visited in this order whatever their order in the body, which fixes the point
    // where stop ends the scan.
    for (const std::string key : {"type", "stop", "n"}) {
      if (!form.Has(key)) continue;
      // The test for stop comes first, so its value is not handed out. An answer of false from
      // yield ends the scan as well.
      if (key == "stop" || !yield(key == "type" ? "grant_type" : "count", form.map().at(key))) return;
    }
  }
};

// With the hook in place, type and n arrive as grant_type and count. A scan that ends early is not
// an error: Decode succeeds and the fields it did not reach keep their initial values.
TEST(FormDecodeTest, KeyValueCodecHookScansTheForm) {
  std::string seen;
  Codec codec;
  codec.new_key_value_codec = [&](const value::Value& target) -> std::shared_ptr<KeyValueCodec> {
    seen = value::GoTypeName(target);
    return std::make_shared<Renaming>();
  };
  platform::http::ServerRequest req;
  req.body = "type=code&n=4";
  Grant g;
  ASSERT_FALSE(Decode(codec, req, g));
  EXPECT_EQ(seen, "*hform.Grant") << "the hook is given the record decoded into";
  EXPECT_EQ(g.grant_type, "code");
  EXPECT_EQ(g.count, 4);

  // The consumer stops the scan early: later keys are never read.
  req.body = "type=code&stop=1&n=4";
  Grant partial;
  ASSERT_FALSE(Decode(codec, req, partial));
  EXPECT_EQ(partial.grant_type, "code");
  EXPECT_EQ(partial.count, 0);

  // A hook that gives nothing keeps the codec's own scan.
  codec.new_key_value_codec = [](const value::Value&) { return std::shared_ptr<KeyValueCodec>(); };
  req.body = "grant_type=own&count=2";
  Grant own;
  ASSERT_FALSE(Decode(codec, req, own));
  EXPECT_EQ(own.grant_type, "own");
  EXPECT_EQ(own.count, 2);
}

// The same body is decoded twice. With force_string 42 stays text and fits grant_type; without it
// the key-path parser makes it a number, and binding fails.
TEST(FormDecodeTest, ForcedStrings) {
  Codec codec;
  codec.force_string = [](std::string_view key) { return key == "grant_type"; };
  platform::http::ServerRequest req;
  req.body = "grant_type=42";
  Grant g;
  ASSERT_FALSE(Decode(codec, req, g));
  EXPECT_EQ(g.grant_type, "42");
  Codec typed;
  EXPECT_TRUE(Decode(typed, req, g)) << "a typed 42 does not bind to text";
}

}  // namespace
}  // namespace ambrell::hform
