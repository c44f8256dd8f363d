/*
 * Turns resources into CSV: Write sends the header row if there is one, resolves each column path
 * against each node through Cell, and flushes only after all rows have gone out.
 */
#include "tessold/pkg/writer/csv_writer.h"

#include "platform/text/csv_writer.h"

namespace tessold::writer {

namespace yaml = platform::yaml;

namespace {

std::string_view Cell(const kyaml::Node& node, const std::vector<std::string>& path) {
  const kyaml::Node* found = kyaml::Lookup(node, path);
  // At most 64 documents and aliases are stepped through, so aliases that lead back to each other
  // end as an empty cell instead of looping.
  for (int hops = 0; found != nullptr && hops < 64; hops++) {
    if (found->kind == yaml::Kind::kDocument) {
      found = found->content.empty() ? nullptr : found->content[0].get();
    } else if (found->kind == yaml::Kind::kAlias) {
      found = found->alias;
    } else {
      break;
    }
  }
  if (found == nullptr || found->kind != yaml::Kind::kScalar) return {};
  return found->value;
}

}  // namespace

core::Status CSVWriter::Write(const kyaml::Nodes& nodes) const {
  text::CsvWriter csv(writer);
  if (!headers.empty()) {
    if (auto err = csv.Write(std::span<const std::string>(headers))) return err;
  }
  std::vector<std::string_view> row(columns.size());
  for (const kyaml::NodePtr& node : nodes) {
    for (size_t i = 0; i < columns.size(); i++) row[i] = Cell(*node, columns[i]);
    if (auto err = csv.Write(std::span<const std::string_view>(row))) return err;
  }
  return csv.Flush();
}

}  // namespace tessold::writer
