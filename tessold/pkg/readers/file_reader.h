// Readers of the File, Git, HTTP and Resource kinds.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/kyaml/kio.h"
#include "platform/kyaml/stream.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/arguments/stream.h"

namespace tessold::readers {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

// What a reader left on disk and must remove when its level ends.
class Cleaner {
 public:
  virtual ~Cleaner() = default;
  virtual core::Status Clean() = 0;
};

// A file or a directory tree. Directories holding a kustomization yield a
// Kustomize kind instead of their files, charts' source directories and git
// metadata are skipped, ".jsonnet" files yield a Jsonnet kind, and YAML or
// JSON files (or files without an extension that parse) yield the resources
// that pass the keep rule, with path and index annotations.
class FileReader final : public kyaml::ResourceReader {
 public:
  api::File file;
  bool recurse = false;
  // Text in, absolute path out; without one the path must be absolute.
  std::function<core::Result<std::string>(const std::string&)> abs;
  kyaml::NodeBudget* budget = nullptr;
  // When set, every file read (after its links are followed) must pass
  // it; one that does not fails the read. Remote checkouts use it, so that
  // a link in a repository cannot pull in a local file.
  std::function<bool(const std::string& path)> allow_path;
  // How many threads read a tree's files at most; 0 sizes it by the
  // machine and the tree (a small tree is read on the calling thread).
  // The resources, the error and the budget's charges are those of a
  // reading on one thread whatever the number.
  size_t threads = 0;

  core::Result<kyaml::Nodes> Read() override;
};

// Whether a node read from a file is kept: it has a kind and is one of the
// library's own kinds, a kustomize document, a List, or has a name.
bool Keep(const kyaml::Node& node);

// A shallow git checkout into a private temporary directory, yielding the
// File kind of the checkout (joined with the context).
class GitReader final : public kyaml::ResourceReader, public Cleaner {
 public:
  api::Git git;
  // The program; empty for "git" on the search path.
  std::string bin;

  ~GitReader() override;
  core::Result<kyaml::Nodes> Read() override;
  // Removes the checkout; a second call does nothing.
  core::Status Clean() override;
  const std::string& checkout() const { return checkout_; }

 private:
  std::string checkout_;
};

// A document fetched with GET. The client never carries the user's
// service credential: without one the reader makes a plain client.
// How long an HTTP source may take to connect, and to answer in all (the
// body read to its end), before gathering gives up on it with an error
// naming the URL: a stalled server must not hang the command for ever.
inline constexpr std::chrono::seconds kHTTPConnectTimeout{30};
inline constexpr std::chrono::minutes kHTTPTimeout{5};

class HTTPReader final : public kyaml::ResourceReader {
 public:
  api::HTTP http;
  // Null: PlainClient(timeout).
  std::shared_ptr<const platform::http::Client> client;
  kyaml::NodeBudget* budget = nullptr;
  std::chrono::nanoseconds timeout = kHTTPTimeout;

  core::Result<kyaml::Nodes> Read() override;
};

// A client with no layers at all, for fetching resources: kHTTPConnectTimeout
// to connect, timeout for the whole exchange.
std::shared_ptr<const platform::http::Client> PlainClient(std::chrono::nanoseconds timeout = kHTTPTimeout);

// An argument list: each argument decoded by the grammar; streams read at
// once, kinds yielded as kind documents.
class ResourceReader final : public kyaml::ResourceReader {
 public:
  api::Resource resource;
  // What "-" reads; null for the process's standard input.
  std::shared_ptr<arguments::InputStream> reader;
  std::shared_ptr<const platform::http::Client> client;
  kyaml::NodeBudget* budget = nullptr;

  core::Result<kyaml::Nodes> Read() override;
};

}  // namespace tessold::readers
