// The debugging tools of the hidden debug parent that belong to the command
// shell: the template dump, the log formatter, the schedule calculator and
// the export of a workload as a test case of the service's test data.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"
#include "platform/core/result.h"
#include "platform/core/time.h"
#include "platform/value/record.h"
#include "veltrane-sdk/v4/pkg/schedule/ticker.h"

namespace veltrane::command {

// `templates`: every template of the root set on standard error.
std::unique_ptr<platform::cli::Command> NewTemplatesCommand(CLI& cli);

// `format-logs`: each line of in (standard input when null) re-emitted as
// the message of a log event.
std::unique_ptr<platform::cli::Command> NewFormatLogsCommand(CLI& cli, std::istream* in = nullptr);

// One row of `schedule`.
struct ScheduleRow {
  int64_t index = 0;
  std::string time;
  std::string ttl;
  std::string effective_ttl;
};

struct ScheduleList {
  std::vector<ScheduleRow> items;
};

const platform::value::RecordType& DescribeRecord(const ScheduleRow*);
const platform::value::RecordType& DescribeRecord(const ScheduleList*);

// `schedule`: the recommendation times of a workload schedule. now is the
// default of the time flags.
std::unique_ptr<platform::cli::Command> NewScheduleCommand(CLI& cli, platform::core::Time now);

// The English description of the ticker's schedule, empty when it has none
// (a period with a time part or of two units, or one that never ticks).
// created is the workload's creation, from which the period's grid runs.
platform::core::Result<std::string> DescribeTicker(const veltrane_sdk::v4::schedule::Ticker& ticker,
                                                   const platform::core::Time& created);

// `testdata`: a workload, one of its recommendations and the impact
// document, as the three YAML documents of a test case.
std::unique_ptr<platform::cli::Command> NewTestdataCommand(CLI& cli);

}  // namespace veltrane::command
