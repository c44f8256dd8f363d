// The rows the experiment and trial commands print: one per experiment or
// trial, carrying the service's record (for JSON, YAML and templates) and
// flat columns (for tables and CSV); the lists sort on the client by a
// column, with Unicode collation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "benchvale-sdk/pkg/api/client.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/value/record.h"

namespace benchvale_sdk::command {

namespace v1alpha1 = benchvale_sdk::api::experiments::v1alpha1;

// A sortable column's value: text, or an integer sorted by its digits.
using RowValue = std::variant<std::string, int64_t>;

struct ExperimentRow {
  std::string name;
  std::string display_name;
  int64_t observations = 0;
  std::map<std::string, std::string> labels;
  v1alpha1::ExperimentItem item;

  std::optional<RowValue> Lookup(std::string_view key) const;
};

// The row keeps the item; a caller done with it moves it in.
ExperimentRow NewExperimentRow(v1alpha1::ExperimentItem item);

struct TrialRow {
  std::string experiment;
  std::string name;
  int64_t number = 0;
  std::string status;
  std::map<std::string, std::string> assignments;
  std::map<std::string, std::string> values;
  std::string failure_reason;
  std::string failure_message;
  std::map<std::string, std::string> labels;
  v1alpha1::TrialItem item;

  std::optional<RowValue> Lookup(std::string_view key) const;
};

// The row keeps the trial; a caller done with it moves it in.
TrialRow NewTrialRow(v1alpha1::TrialItem trial);

// The lists held for sorting. A list for a format that shows only the
// rows' texts (records false) keeps no items in its rows.
struct ExperimentOutput {
  std::vector<ExperimentRow> items;
  bool records = true;
  platform::core::Status Add(v1alpha1::ExperimentItem item) {
    items.push_back(NewExperimentRow(std::move(item)));
    if (!records) items.back().item = {};
    return {};
  }
  platform::core::Status SortBy(std::string_view key);
};

struct TrialOutput {
  std::vector<TrialRow> items;
  bool records = true;
  platform::core::Status Add(v1alpha1::TrialItem trial) {
    items.push_back(NewTrialRow(std::move(trial)));
    if (!records) items.back().item = {};
    return {};
  }
  platform::core::Status SortBy(std::string_view key);
};

// Blanks read as "_", then lower case.
std::string SortByKey(std::string_view key);

// The key=value pairs of a selector ("a=1, b = 2"); none for an empty
// text. Other selector syntax ("env in (a,b)", "!env", "a!=b") is refused
// rather than sent as pairs it does not mean.
platform::core::Result<std::optional<std::map<std::string, std::string>>> ParseLabelSelector(std::string_view text);

// The experiments a completion offers, walked with the command's context.
struct CompletionLister {
  platform::core::Context ctx;
  std::shared_ptr<const benchvale_sdk::api::Client> client;
  std::string endpoint_override;

  // Visits every experiment; a failed listing only ends the visits.
  void ForAllExperiments(const std::function<void(v1alpha1::ExperimentItem&)>& visit) const;
};

const platform::value::RecordType& DescribeRecord(const ExperimentRow*);
const platform::value::RecordType& DescribeRecord(const TrialRow*);
const platform::value::RecordType& DescribeRecord(const ExperimentOutput*);
const platform::value::RecordType& DescribeRecord(const TrialOutput*);

}  // namespace benchvale_sdk::command
