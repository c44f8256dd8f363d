// The logs of a test run, in parts of several kinds, and the share links
// under which a run's report opens without signing in.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/veltrane/perftest/client.h"
#include "platform/http/reader.h"

namespace veltrane::perftest {

struct LogsTestRun {
  std::string id;
};

// A resource of type "log_parts".
struct LogPart {
  std::string id;
  std::string kind;
  std::string part;
  std::string comment;
  int64_t byte_size = 0;
  std::string checksum;
  std::optional<LogsTestRun> test_run;
  std::optional<Links> links;
  std::optional<Meta> meta;
};

struct TestRunShareURLItem {
  std::string url;
  std::optional<platform::value::TimeValue> expires_at;
  std::optional<Meta> meta;
  std::optional<Links> links;
};

struct TestRunShareURLOptions {
  std::chrono::nanoseconds expire_duration{0};  // zero: the service's default
};

// An open log download: the body, owned by the caller, and the announced
// length (-1 when none was announced).
struct OpenedLog {
  std::unique_ptr<platform::http::Reader> body;
  int64_t content_length = -1;
};

platform::core::Result<std::vector<LogPart>> ListLogs(const Client& c, const platform::core::Context& ctx,
                                                      std::string_view test_run, std::string_view kind);
platform::core::Result<OpenedLog> OpenLog(const Client& c, const platform::core::Context& ctx, std::string_view id);
platform::core::Result<TestRunShareURLItem> CreateTestRunShareURL(const Client& c, const platform::core::Context& ctx,
                                                                  std::string_view ref,
                                                                  const std::optional<TestRunShareURLOptions>& options);

const platform::value::RecordType& DescribeRecord(const LogsTestRun*);
const platform::value::RecordType& DescribeRecord(const LogPart*);
const platform::value::RecordType& DescribeRecord(const TestRunShareURLItem*);

}  // namespace veltrane::perftest
