/*
 * Reads node lists, filters the joined list and writes it out, stopping at the first error;
 * Execute takes its list from Read and hands that one list to the outputs in turn.
 */
#include "tessold/pkg/filters/pipeline.h"

namespace tessold::filters {

core::Result<kyaml::Nodes> Pipeline::Read() const {
  kyaml::Nodes nodes;
  for (const auto& input : inputs) {
    auto read = input->Read();
    if (!read) return read;
    if (nodes.empty()) {
      nodes = std::move(*read);
    } else {
      nodes.insert(nodes.end(), read->begin(), read->end());
    }
  }
  for (size_t i = 0; i < filters.size(); i++) {
    auto out = filters[i]->Filter(std::move(nodes));
    if (!out) return out;
    nodes = std::move(*out);
    if (nodes.empty() && !continue_on_empty_result) break;
  }
  // Comes after the loop, so that annotation maps emptied by the last filter go too.
  for (const kyaml::NodePtr& node : nodes) kyaml::ClearEmptyAnnotations(*node);
  return nodes;
}

core::Status Pipeline::Execute() const {
  auto nodes = Read();
  if (!nodes) return nodes.error();
  if (nodes->empty() && !continue_on_empty_result) return {};
  for (const auto& output : outputs) {
    if (auto err = output->Write(*nodes)) return err;
  }
  return {};
}

}  // namespace tessold::filters
