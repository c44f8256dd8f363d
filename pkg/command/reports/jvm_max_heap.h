// report jvm-max-heap: for every container of a JVM workload's
// recommendations, the observed and recommended memory requests and limits
// beside the observed and recommended maximum heap, and the heap as a
// percentage of the memory limit.
//
//   auto format = NumberFormatter("java");            // cells as "512m"
//   JVMMaxHeapReportOutput out;
//   AppendJVMMaxHeapRows(recommendation, *format, out);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/command/internal/shared/output.h"
#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"
#include "platform/core/result.h"
#include "platform/value/record.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane::command::reports {

struct JVMMaxHeapReportRow {
  std::string cluster_name;
  std::string namespace_;
  std::string resource;
  std::string name;
  std::string recommendation;
  std::string container_name;
  std::string observed_memory_requests;
  std::string recommended_memory_requests;
  std::string observed_memory_limits;
  std::string recommended_memory_limits;
  std::string observed_jvm_max_heap;
  std::string recommended_jvm_max_heap;
  // Decimal number texts: bare numbers in JSON (empty as 0), text elsewhere.
  platform::value::Value observed_percent = platform::value::Value::Number("");
  platform::value::Value recommended_percent = platform::value::Value::Number("");
};

// The rows of a report; none at all print as JSON null, as an unset list
// of the service's own outputs does.
struct JVMMaxHeapReportRows : std::vector<JVMMaxHeapReportRow> {};

struct JVMMaxHeapReportOutput final : internal::shared::Output {
  JVMMaxHeapReportRows items;

  void Del(size_t index) override;
  std::unique_ptr<internal::shared::Row> Item(size_t index) const override;
  size_t Len() const override { return items.size(); }
  void Swap(size_t i, size_t j) override;
};

const platform::value::RecordType& DescribeRecord(const JVMMaxHeapReportRow*);
const platform::value::RecordType& DescribeRecord(const JVMMaxHeapReportOutput*);

// The text of one quantity cell; an absent quantity is always empty.
using CellFormatter = std::function<std::string(const veltrane_sdk::model::OptionalQuantity&)>;

// The cell formatter of a number format name (case ignored); none for a
// name it does not know.
std::optional<CellFormatter> NumberFormatter(std::string_view name);

// The selector with the JVM-runtime label required beside the given
// requirements, in canonical form; a selector that does not parse fails.
platform::core::Result<std::string> JVMRuntimeSelector(std::string_view selector);

// Appends one row per container of each pod that reports a heap.
void AppendJVMMaxHeapRows(const veltrane_sdk::model::Recommendation& recommendation, const CellFormatter& format,
                          std::vector<JVMMaxHeapReportRow>& rows);

std::unique_ptr<platform::cli::Command> NewJVMMaxHeapReportCommand(CLI& cli);

}  // namespace veltrane::command::reports

namespace platform::value {
template <>
struct ValueCodec<veltrane::command::reports::JVMMaxHeapReportRows>
    : ValueCodec<std::vector<veltrane::command::reports::JVMMaxHeapReportRow>> {
  static Value Get(const veltrane::command::reports::JVMMaxHeapReportRows& x, const Holder& holder) {
    if (x.empty()) return Value();
    return ValueCodec<std::vector<veltrane::command::reports::JVMMaxHeapReportRow>>::Get(x, holder);
  }
};
}  // namespace platform::value
