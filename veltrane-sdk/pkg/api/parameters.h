// The path parameters and queries of the service API client as small
// records, each turned into URL values (MarshalValues) and read back from
// them (UnmarshalValues).
//
// The request frame fills a path template from a path record's values and
// builds the query string from a query record's values. The rules shared
// by every record (texts, counts, times and lists only sent when set) live
// in Parameters, so that each record states its keys and nothing more.
// The values of a WorkloadName also feed the workload schedule hash, so
// their keys and the "-" namespace are part of that contract too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/time.h"
#include "platform/url/values.h"

namespace veltrane_sdk::api {

// URL values with the writing and reading rules of the service's
// parameters: nothing is written for an empty text, a count of 0 or less,
// the zero time or an empty list; readers never fail.
class Parameters {
 public:
  Parameters() = default;
  explicit Parameters(platform::url::Values values) : values_(std::move(values)) {}

  void SetString(std::string_view key, std::string_view value);
  void SetStrings(std::string_view key, const std::vector<std::string>& values);
  void SetInt32(std::string_view key, int32_t value);
  // The instant in UTC as RFC 3339 with whole seconds ("Z" zone).
  void SetTime(std::string_view key, const platform::core::Time& value);
  void SetBool(std::string_view key, bool value);

  // The first value, or "".
  std::string GetString(std::string_view key) const;
  std::vector<std::string> GetStrings(std::string_view key) const;
  // The first value as a base-10 count: greater than 0 is taken, beyond the
  // 32-bit range reads as its maximum, anything else as 0.
  int32_t GetInt32(std::string_view key) const;
  // The first value read as RFC 3339, in UTC; the zero time otherwise.
  platform::core::Time GetTime(std::string_view key) const;
  // The first value in the usual boolean forms; false otherwise.
  bool GetBool(std::string_view key) const;

  const platform::url::Values& values() const { return values_; }
  platform::url::Values release() && { return std::move(values_); }

 private:
  platform::url::Values values_;
};

// Reads text as a signed base-10 number clamped to the 32-bit range; fails
// when it is no such number. Shared by the count readers and list totals.
platform::core::Result<int32_t> ParseInt32Saturating(std::string_view text);

// The namespace of a path or reference: "-" stands for none (cluster-scoped
// workloads), so that the path keeps its shape.
inline constexpr std::string_view kNoNamespace = "-";

// --- path records ---

struct ClusterName {
  std::string name;

  ClusterName() = default;
  ClusterName(std::string n) : name(std::move(n)) {}  // NOLINT: a cluster name is its text
  ClusterName(const char* n) : name(n) {}             // NOLINT

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
  friend bool operator==(const ClusterName&, const ClusterName&) = default;
};

struct WorkloadName {
  std::string cluster_name;
  std::string workload_resource;
  std::string workload_namespace;
  std::string workload_name;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
  friend bool operator==(const WorkloadName&, const WorkloadName&) = default;
};

struct RecommendationName : WorkloadName {
  std::string recommendation_name;

  // The recommendation's name read as Unix seconds (names are creation
  // times); 0 when it is no number, the nearest limit beyond 64 bits.
  int64_t Timestamp() const;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
  friend bool operator==(const RecommendationName&, const RecommendationName&) = default;
};

// --- query records ---

struct CompletionQuery {
  std::string parameter_name;
  std::string to_complete;
  std::string cluster_name;
  std::string workload_resource;
  std::string workload_namespace;
  std::string workload_name;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

struct ClusterQuery {
  int32_t offset = 0;
  int32_t limit = 0;
  std::string label_selector;
  std::string uuid;
  std::vector<std::string> state;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

struct WorkloadQuery {
  int32_t offset = 0;
  int32_t limit = 0;
  std::string label_selector;
  std::vector<std::string> state;
  platform::core::Time if_modified_since;
  std::string cluster_name;
  std::string workload_resource;
  std::string workload_namespace;
  std::string workload_name;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
  void MarshalInto(Parameters& p) const;
};

struct WorkloadOverviewQuery {
  int32_t offset = 0;
  int32_t limit = 0;
  std::vector<std::string> state;
  std::vector<std::string> status_reason;
  platform::core::Time if_modified_since;
  std::string cluster_name;
  std::string workload_resource;
  std::string workload_namespace;
  std::string workload_name;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

struct RecommendationQuery {
  int32_t offset = 0;
  int32_t limit = 0;
  std::string label_selector;
  std::vector<std::string> state;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

struct RecommendationOverviewQuery {
  std::vector<std::string> state;
  std::string label_selector;
  std::string cluster_name;
  std::string workload_resource;
  std::string workload_namespace;
  std::string workload_name;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

struct RecommendationSinceQuery : WorkloadQuery {
  platform::core::Time since;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

struct RecommendationPatchesQuery {
  std::vector<std::string> option;

  platform::url::Values MarshalValues() const;
  void UnmarshalValues(const platform::url::Values& v);
};

// --- references ---

// The path parameters a reference URL carries, read against the path
// template of an operation id. Surplus leading segments of the reference
// (a base path ahead of "/v3") are dropped; a literal segment of the
// template that the aligned reference does not repeat, too few segments or
// an unparsable reference fail with "unable to extract parameters ...".
platform::core::Result<platform::url::Values> ParseReference(std::string_view operation_id, std::string_view reference);

// The name of a listed recommendation: its own name, and its workload read
// from its reference against the GetRecommendation template.
platform::core::Result<RecommendationName> RecommendationNameOf(std::string_view href, std::string_view name);

}  // namespace veltrane_sdk::api
