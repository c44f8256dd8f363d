// JSON reader and writer: any text either fails with an error or reads into
// a value whose written form reads back and writes the same again, in every
// number mode; and a record or a list of records decoded ends as reading
// the text into a tree first and then straight leaves it, with the same
// error.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testutil/json_checked.h"

namespace fuzzrec {

namespace value = platform::value;

// Serves both as the element of Outer's list and as its embedded member, so the same description
// is exercised in two positions.
struct Inner {
  std::string name;
  int64_t count = 0;
};

// Mixes plain members, optionals, a map, a list of records and a free-form value, so that one text
// can reach many decoding paths.
struct Outer {
  std::string text;
  std::optional<int> small;
  double ratio = 0;
  bool flag = false;
  std::map<std::string, std::string> labels;
  std::optional<std::vector<Inner>> items;
  // Registered through Embed without a key of its own, unlike the other members.
  Inner inner;
  value::Value extra;
};

// The pointer is unnamed and never read; its type alone selects the overload. The description is
// built on the first call and then shared, so callers may keep the reference.
const value::RecordType& DescribeRecord(const Inner*) {
  static const value::RecordType type = value::RecordBuilder<Inner>("fuzz.Inner")
                                            .Field("Name", &Inner::name, R"(json:"name")")
                                            .Field("Count", &Inner::count, R"(json:"count,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Outer*) {
  static const value::RecordType type = value::RecordBuilder<Outer>("fuzz.Outer")
                                            .Field("Text", &Outer::text, R"(json:"text")")
                                            .Field("Small", &Outer::small, R"(json:"small")")
                                            .Field("Ratio", &Outer::ratio, R"(json:"ratio")")
                                            .Field("Flag", &Outer::flag, R"(json:"flag")")
                                            .Field("Labels", &Outer::labels, R"(json:"labels")")
                                            .Field("Items", &Outer::items, R"(json:"items")")
                                            .Embed(&Outer::inner)
                                            .Field("Extra", &Outer::extra, R"(json:"extra")")
                                            .Build();
  return type;
}

}  // namespace fuzzrec

namespace {

// Decodes the same text twice, through one_pass and through the reference that reads a tree first,
// and aborts on the first difference. With prefix set, both also report how much of the text they
// used; otherwise they get a null pointer.
template <class T, class OnePass>
void SameAsChecked(std::string_view text, bool prefix, OnePass one_pass) {
  platform::json::DecodeOptions options;
  // Both decoders get the same low limit, so small inputs can reach the depth error too.
  options.read.max_depth = 32;
  T got{}, want{};
  size_t got_used = 0, want_used = 0;
  platform::core::Status g = one_pass(text, prefix ? &got_used : nullptr, got, options);
  platform::core::Status w = platform::testutil::DecodeCheckedFirst(text, prefix ? &want_used : nullptr, want, options);
  // Agreement on failing is settled first, so the message comparison after it can read w whenever
  // g holds an error.
  if (static_cast<bool>(g) != static_cast<bool>(w))
    fuzz::Fail("decoding and checked disagree on failing", g ? g.Message() : w.Message());
  if (g && g.Message() != w.Message()) fuzz::Fail("decoding fails otherwise", g.Message() + "\n" + w.Message());
  // Lengths are compared after success alone.
  if (!g && prefix && got_used != want_used) fuzz::Fail("decoding takes another length");
  // The targets are compared even when decoding failed, so what a failed decode leaves behind must
  // match as well. The records have no equality operator here, so their JSON stands in for them;
  // if either cannot be written, the comparison is skipped.
  auto a = platform::json::Marshal(got), b = platform::json::Marshal(want);
  if (a && b && *a != *b) fuzz::Fail("decoding reads otherwise", *a + "\n--- checked ---\n" + *b);
}

void DecodingMatchesChecked(std::string_view text) {
  namespace json = platform::json;
  // Each text runs four times: as one record and as a list, first as a whole and then as a prefix.
  for (bool prefix : {false, true}) {
    SameAsChecked<fuzzrec::Outer>(
        text, prefix, [](std::string_view t, size_t* used, fuzzrec::Outer& out, const json::DecodeOptions& o) {
          // A null used means the whole text is to be decoded; otherwise the length goes to the
          // caller through it.
          return used ? json::UnmarshalPrefix(t, *used, out, o) : json::Unmarshal(t, out, o);
        });
    SameAsChecked<std::vector<fuzzrec::Outer>>(
        text, prefix,
        [](std::string_view t, size_t* used, std::vector<fuzzrec::Outer>& out, const json::DecodeOptions& o) {
          return used ? json::UnmarshalPrefix(t, *used, out, o) : json::Unmarshal(t, out, o);
        });
  }
}

// Parses, writes, parses and writes again, and requires the two texts to be equal. Input that does
// not parse is a normal outcome, but once a value has been written, any later failure is fatal.
void RoundTrip(std::string_view text, platform::json::NumberMode mode) {
  platform::json::ReadOptions ro;
  ro.numbers = mode;
  auto v = platform::json::Parse(text, ro);
  if (!v) return;
  auto once = platform::json::Write(*v);
  if (!once) return;  // NaN and the like have no JSON form
  auto back = platform::json::Parse(*once, ro);
  if (!back) fuzz::Fail("written JSON does not read back", *once + "\n" + back.error().Message());
  auto twice = platform::json::Write(*back);
  if (!twice) fuzz::Fail("value read back cannot be written", *once);
  if (mode == platform::json::NumberMode::kKubernetes) {
    // A float that prints as an integer ("-0e9" gives "-0") reads back as
    // an integer, as it does in Go: the text settles from the second write.
    auto third = platform::json::Parse(*twice, ro);
    if (!third) fuzz::Fail("written JSON does not read back", *twice);
    // Replaces the first text with the third, so the comparison below is between the second and
    // third writes in this mode.
    once = platform::json::Write(*third);
    if (!once) fuzz::Fail("value read back cannot be written", *twice);
  }
  if (*twice != *once) fuzz::Fail("write differs", *once + "\n--- became ---\n" + *twice);
}

}  // namespace

// The modes run one after another on the same text because a number may be held differently in
// each, and a fault may show in just one of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  RoundTrip(text, platform::json::NumberMode::kExact);
  RoundTrip(text, platform::json::NumberMode::kFloat64);
  RoundTrip(text, platform::json::NumberMode::kKubernetes);
  DecodingMatchesChecked(text);
  return 0;
}
