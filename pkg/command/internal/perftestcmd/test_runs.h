// The test-run commands: create test-run (launch, optionally with a new
// definition, watch, NFR check, metrics export) and get test-runs, with the
// watch that follows a run to its end.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/command/internal/perftestcmd/nfr.h"
#include "pkg/veltrane/perftest/test_runs.h"
#include "platform/cli/command.h"

namespace veltrane::command::internal::perftestcmd {

// How often a watched run is asked for its state.
inline constexpr std::chrono::seconds kWatchInterval{5};

struct TestRunRow {
  std::string id;
  std::string path;
  std::string state;
  std::string report_url;
  std::string cluster_sizing;
  std::string title;
  perftest::TestRunItem item;
};

struct TestRunOutput {
  std::optional<std::vector<TestRunRow>> items;
};

struct CreateTestRunOutput {
  TestRunRow test_run;
  std::optional<CheckNFrOutput> nfr_check;
};

TestRunRow NewTestRunRow(const perftest::TestRunItem& item);

// When a watch polls: a tick every interval from the start, the first one
// interval after it. Ticks that fall while a poll is under way collapse
// into one pending tick, taken at once when the poll ends, and the tick
// after it is the first one still ahead, so that a slow answer is followed
// by one poll, not by a burst of every tick it missed.
class WatchTicker {
 public:
  using Clock = platform::core::Context::Clock;
  WatchTicker(Clock::time_point start, Clock::duration interval) : tick_(start + interval), interval_(interval) {}
  // When the next tick is due; already past while one is pending.
  Clock::time_point Due() const { return pending_ ? pending_at_ : tick_; }
  // The due tick was taken and the poll it started ended at now.
  void Took(Clock::time_point now);

 private:
  Clock::time_point tick_;  // the next tick ahead
  Clock::duration interval_;
  bool pending_ = false;
  Clock::time_point pending_at_{};
};

// Follows the run under ref every interval until it ends or timeout (zero:
// none) passes, writing progress to w; the last run fetched comes back
// with the error, if any.
struct WatchResult {
  perftest::TestRunItem run;
  platform::core::Status err;
};
WatchResult WatchTestRun(const platform::core::Context& ctx, std::ostream& w, const perftest::Client& client,
                         std::string_view ref, std::chrono::nanoseconds timeout,
                         std::chrono::nanoseconds interval = kWatchInterval);

// The message template of create test-run.
std::string CreateTestRunTemplate();

std::unique_ptr<platform::cli::Command> CreateTestRunCommand(std::shared_ptr<Config> config,
                                                             std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> GetTestRunsCommand(std::shared_ptr<Config> config,
                                                           std::shared_ptr<Printer> printer);

const platform::value::RecordType& DescribeRecord(const TestRunRow*);
const platform::value::RecordType& DescribeRecord(const TestRunOutput*);
const platform::value::RecordType& DescribeRecord(const CreateTestRunOutput*);

}  // namespace veltrane::command::internal::perftestcmd
