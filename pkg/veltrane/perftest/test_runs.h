// Test runs: one execution of a test case, listed, fetched and launched,
// and the NFR results of a finished run.
#pragma once

#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pkg/veltrane/perftest/client.h"

namespace veltrane::perftest {

// Each field starts at zero and none is optional, so this struct alone cannot tell a statistic
// that was not supplied from one that is really zero. min is a whole number while max is a double,
// so code that handles the two together has to convert.
struct BasicStatistics {
  double apdex_75 = 0;
  int64_t apdex_target = 0;
  double apdex_score = 0;
  double percentile_95 = 0;
  double percentile_99 = 0;
  double mean = 0;
  double median = 0;
  double stddev = 0;
  int64_t min = 0;
  double max = 0;
  int64_t request_count = 0;
  double error_ratio = 0;
  int64_t clients_launched = 0;
};

struct TestRunTestCase {
  std::string id;
};

// The three flags start as false and the strings as empty; whether a run has a configuration at
// all is told by the optional that holds this struct in TestRunItem, not by these values.
struct TestRunTestConfiguration {
  std::string id;
  bool skip_wait = false;
  bool dump_traffic_full = false;
  bool session_validation_mode = false;
  std::string cluster_sizing;
  std::string pool;
};

// A resource of type "test_runs".
struct TestRunItem {
  std::string id;
  int64_t progress = 0;
  std::string state;
  bool in_progress = false;
  std::string path;
  std::string title;
  std::string notes;
  std::string started_by;
  std::string started_via;
  // The three times are optional so that a time that is not set stays distinct from a zero time;
  // test them before reading.
  std::optional<platform::value::TimeValue> started_at;
  std::optional<platform::value::TimeValue> ended_at;
  std::optional<platform::value::TimeValue> archived_at;
  // Held by value, unlike the optionals around it, so reading it needs no check but may yield only
  // the zero defaults.
  BasicStatistics basic_statistics;
  bool traffic_dump_available = false;
  std::optional<TestRunTestCase> test_case;
  std::optional<TestRunTestConfiguration> test_configuration;
  std::optional<Links> links;
  std::optional<Meta> meta;
};

struct CreateTestRunOptions {
  std::string title;
  std::string notes;
  std::string file_name;
  // A borrowed raw pointer: the caller owns the stream and keeps it alive for the call.
  std::istream* definition = nullptr;  // none: no upload
  ErrorDecoder error_decoder;
  std::string pool;
  std::string cluster_sizing;
  bool skip_wait = false;
  bool validate = false;
  // As a std::map it holds one value per key and iterates in key order, whatever the order of
  // insertion.
  std::map<std::string, std::string> labels;
};

// A resource of type "nfr_results".
struct NfrResult {
  std::string id;
  std::string type;
  // Starts as false, so a result built without it does not count as a success.
  bool success = false;
  bool subject_available = false;
  std::string subject;
  std::string subject_unit;
  std::string expectation;
  std::string filter;
  std::string metric;
  bool disabled = false;
};

// test_case and only are neighbouring parameters of the same type, so swapping them compiles
// without a warning.
platform::core::Result<std::vector<TestRunItem>> ListTestRuns(const Client& c, const platform::core::Context& ctx,
                                                              std::string_view test_case, std::string_view only);
platform::core::Result<TestRunItem> GetTestRun(const Client& c, const platform::core::Context& ctx,
                                               std::string_view ref);
// The const on options does not reach the stream behind definition. Reading that stream moves its
// position, so a second call with the same options does not start from the same place unless the
// caller rewinds it.
platform::core::Result<TestRunItem> CreateTestRun(const Client& c, const platform::core::Context& ctx,
                                                  std::string_view test_case, const CreateTestRunOptions& options);
// nfr_file may be null: no upload, the form only.
platform::core::Result<std::vector<NfrResult>> CheckTestRunNfrResults(const Client& c,
                                                                      const platform::core::Context& ctx,
                                                                      std::string_view ref,
                                                                      const std::string& file_name,
                                                                      std::istream* nfr_file, bool validation_default);

// Takes the body alone, without a Client or a Context, so decoding can be run on a plain string.
platform::core::Result<std::vector<TestRunItem>> UnmarshalTestRunList(std::string_view body);
platform::core::Result<TestRunItem> UnmarshalTestRun(std::string_view body);

// The static type of the pointer picks the overload. A bare nullptr would be ambiguous between
// these five, so the argument needs a typed pointer.
const platform::value::RecordType& DescribeRecord(const BasicStatistics*);
const platform::value::RecordType& DescribeRecord(const TestRunTestCase*);
const platform::value::RecordType& DescribeRecord(const TestRunTestConfiguration*);
const platform::value::RecordType& DescribeRecord(const TestRunItem*);
const platform::value::RecordType& DescribeRecord(const NfrResult*);

}  // namespace veltrane::perftest
