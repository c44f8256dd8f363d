// Test cases: the named JavaScript definitions of load tests, as the
// service returns them, and the five operations on them.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "pkg/veltrane/perftest/client.h"
#include "pkg/veltrane/perftest/errors.h"

namespace veltrane::perftest {

struct TestCaseMeta {
  // None when the service sent no warnings (null in JSON output).
  std::optional<std::vector<ErrorDetail>> warnings;
  std::string message;
};

// A resource of type "test_cases".
struct TestCaseItem {
  std::string id;
  std::string name;
  std::string description;
  std::optional<platform::value::TimeValue> created_at;
  std::optional<platform::value::TimeValue> last_test_run_started_at;
  // Embedded: each link key sits at the item's own level when set.
  Links links;
  TestCaseMeta meta;

  // Takes the resource object's own links and warnings.
  platform::core::Status AddMissingJSONAPIInformation(const platform::value::Value* links,
                                                      const platform::value::Value* meta);
};

struct CreateOrUpdateTestCaseOptions {
  std::string name;
  std::string file_name;
  std::istream* definition = nullptr;
  // true: PATCH (upsert); false: POST (insert only).
  bool update = true;
  ErrorDecoder error_decoder;
};

// filter "all" or "archived" asks for those; anything else for the default.
platform::core::Result<std::vector<TestCaseItem>> ListTestCases(const Client& c, const platform::core::Context& ctx,
                                                                std::string_view filter);
platform::core::Result<TestCaseItem> GetTestCase(const Client& c, const platform::core::Context& ctx,
                                                 std::string_view ref);
platform::core::Result<std::string> DownloadTestCaseJS(const Client& c, const platform::core::Context& ctx,
                                                       std::string_view ref);
// The stored item and the document's meta (none when it had none).
struct TestCaseAnswer {
  TestCaseItem item;
  std::optional<Meta> meta;
};
platform::core::Result<TestCaseAnswer> CreateOrUpdateTestCase(const Client& c, const platform::core::Context& ctx,
                                                              const CreateOrUpdateTestCaseOptions& options);
platform::core::Status ValidateTestCaseJS(const Client& c, const platform::core::Context& ctx,
                                          const std::string& file_name, std::istream& definition,
                                          const ErrorDecoder& decoder);

// The readers of a list and a single-resource document.
platform::core::Result<std::vector<TestCaseItem>> UnmarshalTestCaseList(std::string_view body);
platform::core::Result<TestCaseAnswer> UnmarshalTestCase(std::string_view body);

const platform::value::RecordType& DescribeRecord(const TestCaseMeta*);
const platform::value::RecordType& DescribeRecord(const TestCaseItem*);

}  // namespace veltrane::perftest
