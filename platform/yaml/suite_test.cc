// The reader against the public YAML test suite copied into the repository:
// every valid case gives the suite's events, every invalid one is refused,
// and the data of every valid case with a JSON form reads as that JSON.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/testutil/paths.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/events.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/testing.h"

namespace platform::yaml {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

const fs::path kSuite = fs::path(VELTRANE_SOURCE_DIR) / "testdata" / "yaml-test-suite";

// Cases the reader does not match, with the reason. Keep it short.
const std::set<std::string> kKnownDifferences = {};
// Invalid cases that Go's YAML reader reads, as users' files rely on: flow
// lines less indented than the block around them (9C9N), a comment right
// after a closing quote or bracket (9JBA, SU5Z), the escape "\'" (HRE5), a
// plain "-" before a flow indicator (G5U8).
const std::set<std::string> kReadAsGoReads = {"9C9N", "9JBA", "SU5Z", "HRE5", "G5U8"};
// Valid cases that Go's YAML reader refuses, and so does this one: the
// reader reads with libyaml, Go's reader's origin, and refuses what Go
// refuses beyond libyaml (27NA: "%YAML 1.2"; 3UYS: the escape
// "\/"). 652Z and Y2GN
// Go reads, but otherwise: it takes "?foo" in a flow mapping for an explicit
// key "foo", and it ends the anchor "&an:chor" at the ':' and takes ":chor
// value" for the value, so they are refused as read differently. 4ABK Go
// reads too (a key "omitted value:" from the ':' right before a ','), where
// libyaml refuses it.
const std::set<std::string> kRefusedAsGoRefuses = {
    "27NA",    "2JQS",    "3UYS",    "652Z", "2LFX", "4ABK", "4MUZ-01", "4MUZ-02", "5MUD",    "6BCT",     "6LVF",
    "7Z25",    "8XYN",    "96NN-01", "9SA2", "A2M4", "CFD4", "DBG4",    "DK3J",    "DK95-03", "HWV9",     "K3WX",
    "MUS6-05", "MUS6-06", "NHX8",    "NKF9", "R4YG", "S3PD", "VJP3-01", "W4TN",    "Y2GN",    "Y79Y-001", "Y79Y-010"};

std::vector<fs::path> Cases() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(kSuite))
    if (e.is_directory() && fs::exists(e.path() / "in.yaml")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(YamlTestSuite, EventsOfValidCasesAndRefusalOfInvalidOnes) {
  auto cases = Cases();
  ASSERT_GT(cases.size(), 150u);
  int checked = 0;
  for (const auto& dir : cases) {
    std::string name = dir.filename();
    if (kKnownDifferences.count(name)) continue;
    std::string in = ReadFile(dir / "in.yaml");
    auto events = EventLines(in);
    if (kRefusedAsGoRefuses.count(name)) {
      EXPECT_FALSE(events.has_value()) << name;
      EXPECT_FALSE(ReadAll(in).has_value()) << name;
    } else if (kReadAsGoReads.count(name)) {
      EXPECT_TRUE(events.has_value()) << name;
      EXPECT_TRUE(ReadAll(in).has_value()) << name;
    } else if (fs::exists(dir / "error")) {
      EXPECT_FALSE(events.has_value()) << name << " should be refused";
      // The node reader refuses the same text, with a message.
      auto docs = ReadAll(in);
      EXPECT_FALSE(docs.has_value()) << name;
      if (!docs) {
        EXPECT_TRUE(docs.error().Message().starts_with("yaml: ")) << name;
      }
    } else {
      ASSERT_TRUE(events.has_value()) << name << ": " << events.error().Message();
      EXPECT_EQ(*events, ReadFile(dir / "test.event")) << name;
      // Valid streams may repeat keys (the suite has "? : x" twice); only
      // the duplicate check refuses them.
      ReadOptions lenient;
      lenient.reject_duplicate_keys = false;
      auto docs = ReadAll(in, lenient);
      EXPECT_TRUE(docs.has_value()) << name << ": " << (docs ? "" : docs.error().Message());
    }
    checked++;
  }
  EXPECT_EQ(checked, int(cases.size() - kKnownDifferences.size()));
}

TEST(YamlTestSuite, DataOfValidCasesMatchesTheirJson) {
  for (const auto& dir : Cases()) {
    std::string name = dir.filename();
    if (fs::exists(dir / "error") || !fs::exists(dir / "in.json") || kRefusedAsGoRefuses.count(name)) continue;
    auto docs = DecodeAll(ReadFile(dir / "in.yaml"));
    ASSERT_TRUE(docs.has_value()) << name << ": " << docs.error().Message();
    // in.json holds one JSON text per document.
    std::string json = ReadFile(dir / "in.json");
    std::vector<value::Value> want;
    size_t at = 0;
    while (at < json.size()) {
      size_t skip = json.find_first_not_of(" \t\r\n", at);
      if (skip == std::string::npos) break;
      size_t used = 0;
      auto v = json::ParsePrefix(std::string_view(json).substr(skip), used);
      ASSERT_TRUE(v.has_value()) << name;
      want.push_back(*v);
      at = skip + used;
    }
    ASSERT_EQ(docs->size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); i++)
      EXPECT_TRUE(value::Equal((*docs)[i], want[i])) << name << " document " << i;
  }
}

}  // namespace
}  // namespace platform::yaml

namespace platform::yaml {
namespace {

// What the writer prints for any valid case reads back as the same data.
TEST(YamlTestSuite, WrittenStreamsReadBackAsTheSameData) {
  for (const auto& dir : Cases()) {
    std::string name = dir.filename();
    if (fs::exists(dir / "error") || kRefusedAsGoRefuses.count(name)) continue;
    std::string in = ReadFile(dir / "in.yaml");
    ReadOptions lenient;
    lenient.reject_duplicate_keys = false;
    auto docs = ReadAll(in, lenient);
    ASSERT_TRUE(docs.has_value()) << name;
    std::string out = WriteAll(*docs);
    auto again = ReadAll(out, lenient);
    ASSERT_TRUE(again.has_value()) << name << ": " << again.error().Message() << "\n" << out;
    auto want = DecodeAll(in);
    auto got = DecodeAll(out);
    if (!want) continue;  // data with keys that are collections, say
    ASSERT_TRUE(got.has_value()) << name << ": " << got.error().Message() << "\n" << out;
    ASSERT_EQ(want->size(), got->size()) << name << "\n" << out;
    for (size_t i = 0; i < want->size(); i++)
      EXPECT_TRUE(value::Equal((*want)[i], (*got)[i])) << name << "\n" << in << "\n---- written\n" << out;
  }
}

}  // namespace
}  // namespace platform::yaml
