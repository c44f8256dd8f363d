#include "pkg/command/internal/perftestcmd/test_runs.h"

#include <gtest/gtest.h>

namespace veltrane::command::internal::perftestcmd {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The ticks of a 5-second watch, given when each poll ends: a poll that
// outlasts ticks is followed by one poll at once, then by the first tick
// still ahead, never by a burst of the ticks it missed.
TEST(WatchTickerTest, KeepsAtMostOnePendingTick) {
  const WatchTicker::Clock::time_point start{};
  auto at = [&](milliseconds ms) { return start + ms; };
  WatchTicker ticker(start, seconds(5));
  EXPECT_EQ(ticker.Due(), at(seconds(5)));  // the first poll, never at once
  ticker.Took(at(milliseconds(5100)));
  EXPECT_EQ(ticker.Due(), at(seconds(10)));
  // A poll from 10 s to 35 s: the tick at 15 s waits, those at 20, 25,
  // 30 and 35 s are dropped.
  ticker.Took(at(seconds(35)));
  EXPECT_EQ(ticker.Due(), at(seconds(15)));
  EXPECT_LT(ticker.Due(), at(seconds(35)));
  ticker.Took(at(milliseconds(35200)));
  EXPECT_EQ(ticker.Due(), at(seconds(40)));
  ticker.Took(at(milliseconds(40100)));
  EXPECT_EQ(ticker.Due(), at(seconds(45)));
  // Just over one interval: the one tick that fell waits, the grid holds.
  ticker.Took(at(milliseconds(50500)));
  EXPECT_EQ(ticker.Due(), at(seconds(50)));
  ticker.Took(at(milliseconds(50600)));
  EXPECT_EQ(ticker.Due(), at(seconds(55)));
  // A pending tick whose own poll is slow again gives one more.
  ticker.Took(at(seconds(61)));
  EXPECT_EQ(ticker.Due(), at(seconds(60)));
  ticker.Took(at(seconds(72)));
  EXPECT_EQ(ticker.Due(), at(seconds(65)));
  ticker.Took(at(milliseconds(72100)));
  EXPECT_EQ(ticker.Due(), at(seconds(75)));
}

}  // namespace
}  // namespace veltrane::command::internal::perftestcmd
