// The test-case commands: get test-cases, create test-case and edit
// test-case, with their output rows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/veltrane/perftest/test_cases.h"
#include "platform/cli/command.h"
#include "platform/core/result.h"

namespace veltrane::command::internal::perftestcmd {

struct TestCaseRow {
  std::string id;
  std::string name;
  std::string description;  // at most 20 bytes, whole characters; "-" when empty
  std::optional<platform::value::TimeValue> created_at;
  std::optional<platform::value::TimeValue> last_test_run_started_at;
  perftest::TestCaseItem item;  // what JSON and YAML show

  // "updated" or "created" from the service's message; "stored" when it
  // says neither.
  platform::core::Result<std::string> CreatedOrUpdated() const;
};

struct TestCaseOutput {
  // None when no rows were made: null in JSON, as for a list never begun.
  std::optional<std::vector<TestCaseRow>> items;
};

// The first at most max bytes of s without splitting a UTF-8 character.
std::string CutUTF8(std::string_view s, size_t max);
TestCaseRow NewTestCaseRow(const perftest::TestCaseItem& item);

std::unique_ptr<platform::cli::Command> GetTestCasesCommand(std::shared_ptr<Config> config,
                                                            std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> CreateTestCasesCommand(std::shared_ptr<Config> config,
                                                               std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> EditTestCaseCommand(std::shared_ptr<Config> config,
                                                            std::shared_ptr<Printer> printer);

// The validation of a definition: dry-run type "javascript" (in any case).
platform::core::Status DryRunTestCase(const platform::core::Context& ctx, std::ostream& err,
                                      const perftest::Client& client, std::string_view dry_run,
                                      const std::string& file_name, std::istream& definition,
                                      const perftest::ErrorDecoder& decoder);

// The aliases the test-case commands share.
const std::vector<std::string>& TestCaseAliases();

const platform::value::RecordType& DescribeRecord(const TestCaseRow*);
const platform::value::RecordType& DescribeRecord(const TestCaseOutput*);

}  // namespace veltrane::command::internal::perftestcmd
