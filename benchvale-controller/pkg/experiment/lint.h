// The experiment linter: schema validation of Experiment documents against
// the generated CRD, then a walk over each Experiment record that applies
// the lint rules. Each finding is one line on the output: "WRN" or "ERR",
// the message, then its fields (error first, the rest by name), coloured
// unless colours are off.
//
//   WRN Experiment budget should be increased experimentBudget=10 path=/spec/optimization/[name=experimentBudget]
//   recommended=40
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/result.h"
#include "platform/kyaml/kio.h"
#include "platform/value/value.h"

namespace benchvale_controller::experiment {

enum class Level { kWarning, kError };
using FindingFields = std::vector<std::pair<std::string, platform::value::Value>>;

// Where findings go: one formatted line each.
class Reporter {
 public:
  Reporter(std::function<void(std::string_view)> out, bool color) : out_(std::move(out)), color_(color) {}
  void Report(Level level, std::string_view message, FindingFields fields);
  int count() const { return count_; }

 private:
  std::function<void(std::string_view)> out_;
  bool color_;
  int count_ = 0;
};

// The formatted line of one finding, without its line feed.
std::string FormatFinding(Level level, std::string_view message, FindingFields fields, bool color);

// Where a node lies: its path segments.
struct LintContext {
  Reporter* reporter = nullptr;
  std::vector<std::string> path;
  // "/"-joined; the root's path is empty.
  std::string Path() const;
  LintContext With(std::string_view segment) const;
  LintContext With(int64_t index) const;
  // One "[key=value]" segment per entry.
  LintContext With(const std::map<std::string, std::string>& entries) const;
};

class Checker {
 public:
  // 0 or less: no budget rule.
  int64_t min_experiment_budget = 0;
  // 20 a parameter, at least 20 and at most 400.
  void SetMinExperimentBudget(size_t parameters);
  void Walk(const LintContext& ctx, const api::v1beta2::Experiment& experiment);
};

// Validates each node against the CRD's schema, reporting each problem.
void ValidateSchema(const LintContext& ctx, const platform::yaml::Node& node);

// A resource writer that lints the Experiment documents it is given;
// with empty_is_error an input without experiments fails.
class LintWriter final : public platform::kyaml::ResourceWriter {
 public:
  LintWriter(LintContext ctx, bool empty_is_error) : ctx_(std::move(ctx)), empty_is_error_(empty_is_error) {}
  platform::core::Status Write(const platform::kyaml::Nodes& nodes) override;

 private:
  LintContext ctx_;
  bool empty_is_error_;
};

}  // namespace benchvale_controller::experiment
