// The three stages resources pass through: a reader yields a list of
// resource nodes, a filter maps a list to a list, a writer consumes a list.
// Every source, selection and output of a gathering run is one of these,
// so that stages plug together in any order.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/result.h"
#include "platform/kyaml/rnode.h"

namespace platform::kyaml {

class ResourceReader {
 public:
  virtual ~ResourceReader() = default;
  virtual core::Result<Nodes> Read() = 0;
};

class ResourceFilter {
 public:
  virtual ~ResourceFilter() = default;
  virtual core::Result<Nodes> Filter(Nodes nodes) = 0;
};

class ResourceWriter {
 public:
  virtual ~ResourceWriter() = default;
  virtual core::Status Write(const Nodes& nodes) = 0;
};

// One node to one node (a patch, a field removal).
class NodeFilter {
 public:
  virtual ~NodeFilter() = default;
  virtual core::Result<NodePtr> Filter(NodePtr node) = 0;
};

// Stages from functions, for small steps and tests.
class ReaderFunc final : public ResourceReader {
 public:
  explicit ReaderFunc(std::function<core::Result<Nodes>()> fn) : fn_(std::move(fn)) {}
  core::Result<Nodes> Read() override { return fn_(); }

 private:
  std::function<core::Result<Nodes>()> fn_;
};

class FilterFunc final : public ResourceFilter {
 public:
  explicit FilterFunc(std::function<core::Result<Nodes>(Nodes)> fn) : fn_(std::move(fn)) {}
  core::Result<Nodes> Filter(Nodes nodes) override { return fn_(std::move(nodes)); }

 private:
  std::function<core::Result<Nodes>(Nodes)> fn_;
};

class WriterFunc final : public ResourceWriter {
 public:
  explicit WriterFunc(std::function<core::Status(const Nodes&)> fn) : fn_(std::move(fn)) {}
  core::Status Write(const Nodes& nodes) override { return fn_(nodes); }

 private:
  std::function<core::Status(const Nodes&)> fn_;
};

// A list filter from any value with `Result<Nodes> Filter(Nodes) const`, so
// that filters can stay plain records (built with designated initialisers).
template <class T>
std::shared_ptr<ResourceFilter> AsFilter(T filter) {
  return std::make_shared<FilterFunc>(
      [f = std::move(filter)](Nodes nodes) -> core::Result<Nodes> { return f.Filter(std::move(nodes)); });
}

// A reader that yields a fixed list.
class NodesReader final : public ResourceReader {
 public:
  explicit NodesReader(Nodes nodes) : nodes_(std::move(nodes)) {}
  core::Result<Nodes> Read() override { return nodes_; }

 private:
  Nodes nodes_;
};

// Applies a node filter to every node of a list; the first failure ends it.
class FilterEach final : public ResourceFilter {
 public:
  explicit FilterEach(std::shared_ptr<NodeFilter> filter) : filter_(std::move(filter)) {}
  core::Result<Nodes> Filter(Nodes nodes) override;

 private:
  std::shared_ptr<NodeFilter> filter_;
};

// The toolkit's list filters.
// Removes every comment.
std::shared_ptr<ResourceFilter> StripCommentsFilter();
// Removes a top-level field from every node.
std::shared_ptr<ResourceFilter> RemoveFieldFilter(std::string field);

}  // namespace platform::kyaml
