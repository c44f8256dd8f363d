// Shell completion of load-testing references: the service's current
// names, or "uid:" references with the name as description once the user
// types "uid:".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/command/internal/perftestcmd/config.h"
#include "platform/cli/command.h"

namespace veltrane::command::internal::perftestcmd {

// The candidates of one completion request, pushed in order.
class ResultSet {
 public:
  explicit ResultSet(std::string to_complete) : to_complete_(std::move(to_complete)) {}
  void Push(std::string_view id, std::string_view name);
  const std::vector<std::string>& Result() const { return result_; }

 private:
  std::string to_complete_;
  std::vector<std::string> result_;
  bool decided_ = false;
  bool show_uids_ = false;
};

// The reference argument of get test-cases and edit test-case: the first
// argument only.
platform::cli::CompletionFunc TestCaseReferenceCompletion(std::shared_ptr<Config> config);
// The --test-case flag: always.
platform::cli::CompletionFunc TestCaseReferenceFlagCompletion(std::shared_ptr<Config> config);

// The references of delete data-source: every argument.
platform::cli::CompletionFunc DataSourcesReferenceCompletion(std::shared_ptr<Config> config);

}  // namespace veltrane::command::internal::perftestcmd
