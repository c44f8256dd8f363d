// The data-source commands: get data-sources, create data-source (files
// from patterns, structured or raw) and delete data-source.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/command/internal/perftestcmd/config.h"
#include "pkg/veltrane/perftest/data_sources.h"
#include "platform/cli/command.h"

namespace veltrane::command::internal::perftestcmd {

struct FileFixtureRow {
  std::string id;
  std::string name;
  std::string type;  // "structured" or "raw"
  std::optional<perftest::StructuredFileFixtureItem> structured;
  std::optional<perftest::RawFileFixtureItem> raw;
};

struct FileFixtureOutput {
  std::optional<std::vector<FileFixtureRow>> items;
};

struct CreateFileFixtureRow {
  std::string source_filename;
  FileFixtureRow row;
};

struct CreateFileFixtureOutput {
  // None when nothing was uploaded: null in JSON; the message template's
  // len counts it as 0.
  std::optional<std::vector<CreateFileFixtureRow>> items;
};

struct DeleteDataSourceOutput {
  int64_t count = 0;
};

// Each pattern expanded in order, matches sorted per pattern; a pattern
// without wildcards yields itself when the file exists.
platform::core::Result<std::vector<std::string>> GlobArray(const std::vector<std::string>& patterns);

std::unique_ptr<platform::cli::Command> GetDatasourcesCommand(std::shared_ptr<Config> config,
                                                              std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> CreateDataSourcesCommand(std::shared_ptr<Config> config,
                                                                 std::shared_ptr<Printer> printer);
std::unique_ptr<platform::cli::Command> DeleteDataSourcesCommand(std::shared_ptr<Config> config,
                                                                 std::shared_ptr<Printer> printer);

const platform::value::RecordType& DescribeRecord(const FileFixtureRow*);
const platform::value::RecordType& DescribeRecord(const FileFixtureOutput*);
const platform::value::RecordType& DescribeRecord(const CreateFileFixtureRow*);
const platform::value::RecordType& DescribeRecord(const CreateFileFixtureOutput*);
const platform::value::RecordType& DescribeRecord(const DeleteDataSourceOutput*);

}  // namespace veltrane::command::internal::perftestcmd
