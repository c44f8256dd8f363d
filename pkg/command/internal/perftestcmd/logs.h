// The commands around a finished run: get test-run-logs (list parts, print
// parts by path, print all parts of a kind) and create test-run-share-url.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/veltrane/perftest/logs.h"
#include "platform/cli/command.h"

namespace veltrane::command::internal::perftestcmd {

struct LogPartRow {
  std::string path;
  std::string part;
  std::string kind;
  std::string comment;
  perftest::LogPart log_part;
};

struct ListLogPartsOutput {
  std::optional<std::vector<LogPartRow>> items;
};

struct ShareURLOutput {
  std::string url;
  std::optional<platform::value::TimeValue> expires_at;
  perftest::TestRunShareURLItem item;
};

// Copies a log part to w as it arrives; with an announced length, exactly
// that many bytes (a shorter body fails after what arrived is written).
platform::core::Status PrintLogPart(const platform::core::Context& ctx, std::ostream& w, const perftest::Client& client,
                                    std::string_view id);

// The message template of create test-run-share-url.
extern const std::string_view kShareURLTemplate;

std::unique_ptr<platform::cli::Command> GetLogsCommand(std::shared_ptr<Config> config,
                                                       std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> CreateTestRunShareURLCommand(std::shared_ptr<Config> config,
                                                                     std::shared_ptr<Printer> printer);

const platform::value::RecordType& DescribeRecord(const LogPartRow*);
const platform::value::RecordType& DescribeRecord(const ListLogPartsOutput*);
const platform::value::RecordType& DescribeRecord(const ShareURLOutput*);

}  // namespace veltrane::command::internal::perftestcmd
