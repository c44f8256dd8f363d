// Data sources (the service's file fixtures): structured (delimited rows
// with named fields) or raw files that test cases draw data from; an
// upload under an existing name makes a new version.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "pkg/veltrane/perftest/client.h"

namespace veltrane::perftest {

struct StructuredFileFixtureVersion {
  std::string id;
  std::string hash;
  int64_t file_size = 0;
  int64_t item_count = 0;
  std::vector<std::string> field_names;
  platform::value::TimeValue created_at;
  platform::value::TimeValue updated_at;
};

struct RawFileFixtureVersion {
  std::string id;
  std::string hash;
  int64_t file_size = 0;
  platform::value::TimeValue created_at;
  platform::value::TimeValue updated_at;
};

template <class Version>
struct FileFixtureItem {
  std::string id;
  std::string name;
  std::optional<Version> current_version;
  // Every version the relationship names, with empty attributes when the
  // answer does not include it; none (null) when it names none.
  std::optional<std::vector<Version>> versions;
  platform::value::TimeValue created_at;
  platform::value::TimeValue updated_at;
};
using StructuredFileFixtureItem = FileFixtureItem<StructuredFileFixtureVersion>;
using RawFileFixtureItem = FileFixtureItem<RawFileFixtureVersion>;

struct UpsertFileFixtureOptions {
  std::string name;
  std::string type;  // set by the upsert: "structured" or "raw"
  std::string field_names;
  std::string delimiter;
  bool first_row_headers = false;
};

platform::core::Result<std::vector<StructuredFileFixtureItem>> ListStructuredFileFixtures(
    const Client& c, const platform::core::Context& ctx);
platform::core::Result<std::vector<RawFileFixtureItem>> ListRawFileFixtures(const Client& c,
                                                                            const platform::core::Context& ctx);
platform::core::Result<StructuredFileFixtureItem> UpsertStructuredFileFixture(const Client& c,
                                                                              const platform::core::Context& ctx,
                                                                              const std::string& file_name,
                                                                              std::istream& content,
                                                                              UpsertFileFixtureOptions& options);
platform::core::Result<RawFileFixtureItem> UpsertRawFileFixture(const Client& c, const platform::core::Context& ctx,
                                                                const std::string& file_name, std::istream& content,
                                                                UpsertFileFixtureOptions& options);
platform::core::Status DeleteFileFixture(const Client& c, const platform::core::Context& ctx, std::string_view ref);

const platform::value::RecordType& DescribeRecord(const StructuredFileFixtureVersion*);
const platform::value::RecordType& DescribeRecord(const RawFileFixtureVersion*);
const platform::value::RecordType& DescribeRecord(const StructuredFileFixtureItem*);
const platform::value::RecordType& DescribeRecord(const RawFileFixtureItem*);

}  // namespace veltrane::perftest
