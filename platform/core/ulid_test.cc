/*
 * Checks the text form of Ulid against known values and malformed input, then the ordering
 * promises of UlidGenerator. The single-threaded generator tests mostly use FakeSource, whose
 * clock and fill byte they change between calls; the threaded one runs on the default clock and
 * entropy.
 */
#include "platform/core/ulid.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace platform::core {
namespace {

TEST(Ulid, ParsesAndPrints) {
  auto id = Ulid::Parse("01ARZ3NDEKTSV4RRFFQ69G5FAV");
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->Time(), 1469922850259u);
  const std::array<uint8_t, 16> want = {0x01, 0x56, 0x3e, 0x3a, 0xb5, 0xd3, 0xd6, 0x76,
                                        0x4c, 0x61, 0xef, 0xb9, 0x93, 0x02, 0xbd, 0x5b};
  EXPECT_EQ(id->bytes(), want);
  EXPECT_EQ(id->String(), "01ARZ3NDEKTSV4RRFFQ69G5FAV");
  EXPECT_EQ(Ulid::Parse("01arz3ndektsv4rrffq69g5fav")->String(), "01ARZ3NDEKTSV4RRFFQ69G5FAV");
  EXPECT_EQ(Ulid().String(), "00000000000000000000000000");
  std::array<uint8_t, 16> max;
  max.fill(0xff);
  // With all bits set the first character holds 3 bits, giving 7, and the others hold 5, giving Z.
  EXPECT_EQ(Ulid(max).String(), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(Ulid::Parse("7ZZZZZZZZZZZZZZZZZZZZZZZZZ")->bytes(), max);
}

TEST(Ulid, RejectsBadText) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"", "invalid ulid \"\": length 0, want 26"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FA", "invalid ulid \"01ARZ3NDEKTSV4RRFFQ69G5FA\": length 25, want 26"},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAU", "invalid ulid \"01ARZ3NDEKTSV4RRFFQ69G5FAU\": bad character at offset 25"},
      {"0IARZ3NDEKTSV4RRFFQ69G5FAV", "invalid ulid \"0IARZ3NDEKTSV4RRFFQ69G5FAV\": bad character at offset 1"},
      {"8ZZZZZZZZZZZZZZZZZZZZZZZZZ", "invalid ulid \"8ZZZZZZZZZZZZZZZZZZZZZZZZZ\": value overflows 128 bits"},
      {"01ARZ3NDEKTSV4RRFFQ69G5F\n\x01",
       "invalid ulid \"01ARZ3NDEKTSV4RRFFQ69G5F\\n\\x01\": bad character at offset 24"},
  };
  for (const auto& c : cases) {
    auto id = Ulid::Parse(c.text);
    ASSERT_FALSE(id) << c.text;
    EXPECT_EQ(id.error().Message(), c.error);
  }
}

// The generator's callbacks point back to this object, so it must outlive the generator and stay
// where it is.
struct FakeSource {
  uint64_t now = 1000;
  uint8_t fill = 0x10;
  int draws = 0;
  UlidGenerator Make() {
    return UlidGenerator([this] { return now; },
                         [this](std::span<uint8_t> out) {
                           ++draws;
                           for (auto& b : out) b = fill;
                           return Error();
                         });
  }
};

TEST(UlidGenerator, IncrementsWithinAMillisecondAndDrawsOnANewOne) {
  FakeSource src;
  UlidGenerator gen = src.Make();
  Ulid a = *gen.Next();
  Ulid b = *gen.Next();
  EXPECT_EQ(a.Time(), 1000u);
  // One draw gave 0x10 in each random byte; the second identifier ends in 0x11.
  EXPECT_EQ(b.bytes()[15], a.bytes()[15] + 1);
  EXPECT_LT(a, b);
  EXPECT_LT(a.String(), b.String());
  src.now = 999;  // clock stepped back: still after b
  Ulid c = *gen.Next();
  EXPECT_EQ(c.Time(), 1000u);
  EXPECT_LT(b, c);
  EXPECT_EQ(src.draws, 1);
  src.now = 1001;
  // A random part lower than c's, so d can sort after c by its time alone.
  src.fill = 0x00;
  Ulid d = *gen.Next();
  EXPECT_EQ(src.draws, 2);
  EXPECT_EQ(d.Time(), 1001u);
  EXPECT_LT(c, d);
}

TEST(UlidGenerator, Failures) {
  FakeSource src;
  src.fill = 0xff;
  UlidGenerator gen = src.Make();
  Ulid first = *gen.Next();  // random part all ones: nothing left this millisecond
  // The first 10 characters carry the time; the other 16 carry the 80 random bits, 5 apiece.
  EXPECT_EQ(first.String().substr(10), "ZZZZZZZZZZZZZZZZ");
  auto overflow = gen.Next();
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().Message(), "ulid random part overflowed within millisecond 1000");
  src.now = 1001;
  EXPECT_TRUE(gen.Next());  // a new millisecond recovers

  src.now = Ulid::kMaxTime + 1;
  EXPECT_FALSE(gen.Next());
  UlidGenerator broken([] { return uint64_t{5}; }, [](std::span<uint8_t>) { return New("device gone"); });
  EXPECT_EQ(broken.Next().error().Message(), "ulid entropy: device gone");
}

TEST(UlidGenerator, UniqueAndOrderedAcrossThreads) {
  UlidGenerator gen;
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<Ulid>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends to its own list, and the outer vector is already sized, so the
      // generator is the one object they contend for.
      for (int i = 0; i < kEach; ++i) made[t].push_back(*gen.Next());
    });
  }
  for (auto& t : threads) t.join();
  std::set<Ulid> all;
  for (const auto& list : made) {
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
    all.insert(list.begin(), list.end());
  }
  // The set drops duplicates, so a count of 8000 proves that no identifier was repeated.
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
  EXPECT_EQ(Ulid::Parse(all.begin()->String())->bytes(), all.begin()->bytes());
}

}  // namespace
}  // namespace platform::core
