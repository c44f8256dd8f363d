// The union naming one resource source, for callers and JSON documents:
// commands build it from their file arguments and records store lists of
// them. It holds one source kind (several only when a JSON object sets
// several keys), or the document stream an argument named, and remembers
// the argument it was made from so that it writes back exactly that.
//
// JSON form: the argument string, the kind's one-string form, or an object
// with one member per set kind ({"git": {"repo": ...}}).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/kyaml/kio.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/arguments/stream.h"

namespace tessold::resource {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

class Resource final : public kyaml::ResourceReader {
 public:
  Resource() = default;

  // One kind record per alternative of api::Kind, in kind order.
  std::array<std::optional<api::Kind>, api::kKindCount> kinds;

  // The first set kind in kind order, or null.
  const api::Kind* First() const;
  void Set(api::Kind kind) { kinds[kind.index()] = std::move(kind); }

  // The source as nodes: the document stream's resources, else the first
  // kind's document; fails with "resource is missing definition".
  core::Result<kyaml::Nodes> Read() override;

  core::Status UnmarshalJSON(std::string_view json);
  core::Result<std::string> MarshalJSON() const;
  // Copies the argument and every set kind into target (the stream is
  // shared: it can be read once, by whichever copy reads first).
  void DeepCopyInto(Resource& target) const;

  const std::string& argument() const { return argument_; }

  // Takes one argument string through the grammar (a document stream, or
  // the kind it names) and remembers it.
  core::Status DecodeArgument(std::string arg);

 private:
  friend Resource NewResource(std::vector<std::string> args);
  std::shared_ptr<arguments::StreamReader> stream_;
  std::string argument_;
};

// A union whose Resource kind holds the arguments (and, for exactly one,
// which remembers it as its argument string).
Resource NewResource(std::vector<std::string> args);

// A list of unions; reads every union in order.
class Resources final : public kyaml::ResourceReader {
 public:
  std::vector<Resource> items;
  core::Result<kyaml::Nodes> Read() override;
  // A JSON array; a null element is an error, never an empty path (which
  // would read the whole working directory).
  core::Status UnmarshalJSON(std::string_view json);
  core::Result<std::string> MarshalJSON() const;
};

}  // namespace tessold::resource
