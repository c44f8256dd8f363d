// NFR checks: the results of a finished run against the user's
// non-functional requirements, their text report, and check nfr.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/veltrane/perftest/test_runs.h"
#include "platform/cli/command.h"

namespace veltrane::command::internal::perftestcmd {

struct CheckNfrResultRow {
  perftest::NfrResult result;

  std::string SubjectWithUnit() const;
  std::string ExpectationWithUnit() const;
};

struct CheckNFrOutput {
  // None when the service sent no results (null in JSON output).
  std::optional<std::vector<CheckNfrResultRow>> items;

  void Add(perftest::NfrResult result);
  int64_t ItemCount() const { return items ? static_cast<int64_t>(items->size()) : 0; }
  int64_t PassedItemCount() const;
  bool AllPassed() const;
};

// "NFR checks failed" unless output is absent or every result passed
// (disabled ones count).
platform::core::Status CheckResult(const CheckNFrOutput* output);

// The named templates of the NFR report ("perftest-nfr" and its parts).
extern const std::string_view kNfrTemplates;
// The message template of check nfr.
std::string CheckNfrTemplate();

std::unique_ptr<platform::cli::Command> CheckNfr(std::shared_ptr<Config> config, std::shared_ptr<Printer> printer);

const platform::value::RecordType& DescribeRecord(const CheckNfrResultRow*);
const platform::value::RecordType& DescribeRecord(const CheckNFrOutput*);

}  // namespace veltrane::command::internal::perftestcmd
