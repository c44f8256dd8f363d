// The canonical form of a workload schedule, shared by the tickers of both
// service versions. A schedule is an ISO-8601 duration ("P7D"), a cron
// expression whose fields may be hashed ("H H(0-2) * * *"), or a macro
// ("@default"); the canonical form replaces every hashed field by values
// drawn from a hash of the workload's identity, so that workloads with the
// same schedule are spread over the clock, exactly as the service does.
//
// The two versions hash differently (HashRules); both rule sets are kept as
// the service computes them, quirks included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "veltrane-sdk/pkg/duration/duration.h"

namespace veltrane_sdk::schedule {

enum class HashRules {
  // A field is one unit; "H" takes low + h mod (high - low), a step starts
  // at low + (h AND (n - low)) and runs while below high.
  kVersion3,
  // Each comma item is a unit; "H" takes low + h mod (high - low + 1), a
  // step starts at low + h mod (n - low + 1) and runs while not above high.
  kVersion4,
};

// The 64-bit FNV-1a hash of the workload's identity written as query text
// (clusterName, workloadName, workloadNamespace, workloadResource; empty
// values left out except the namespace, which is "-" when empty).
uint64_t HashWorkload64(std::string_view cluster, std::string_view resource, std::string_view namespace_,
                        std::string_view name);

// Rewrites the hashed fields (positions 0 to 5 after the cron split; the
// year is never hashed) in place. macro says whether the schedule text
// began with "@".
platform::core::Status HashSegments(std::vector<std::string>& fields, bool macro, uint64_t hash, HashRules rules);

// How a ticker reads a duration schedule; each service version has its own.
using PeriodParser = platform::core::Result<duration::Period> (*)(std::string_view);

// A duration schedule as the version-3 ticker reads it: the text must
// begin with "P" (no sign), then the shared codec's rules.
platform::core::Result<duration::Period> ParseSchedulePeriod(std::string_view text);

// The schedule's canonical text: the codec's text of a duration read by
// parse, or six or seven cron fields, seconds first, joined by blanks.
platform::core::Result<std::string> CanonicalExpression(std::string_view schedule, uint64_t hash, HashRules rules,
                                                        PeriodParser parse = ParseSchedulePeriod);

}  // namespace veltrane_sdk::schedule
