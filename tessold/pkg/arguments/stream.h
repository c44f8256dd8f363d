// The byte streams that arguments such as "-", inline documents and data
// URLs stand for, and the resource reader over one.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/core/result.h"
#include "platform/kyaml/kio.h"
#include "platform/kyaml/stream.h"

namespace tessold::arguments {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

// A stream read whole, once: a second ReadAll yields nothing, so "-" named
// twice reads standard input once.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual core::Result<std::string> ReadAll() = 0;
};

class StringStream final : public InputStream {
 public:
  explicit StringStream(std::string text) : text_(std::move(text)) {}
  core::Result<std::string> ReadAll() override;

 private:
  std::mutex mu_;
  std::string text_;
  bool read_ = false;
};

// A file descriptor the stream does not own (standard input, say).
class FdStream final : public InputStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  core::Result<std::string> ReadAll() override;

 private:
  std::mutex mu_;
  int fd_;
  bool read_ = false;
};

// The process's standard input, shared by every reader that falls back to it.
std::shared_ptr<InputStream> Stdin();

// The resources of a document stream, with index annotations.
class StreamReader final : public kyaml::ResourceReader {
 public:
  explicit StreamReader(std::shared_ptr<InputStream> input) : input_(std::move(input)) {}
  core::Result<kyaml::Nodes> Read() override;
  const std::shared_ptr<InputStream>& input() const { return input_; }
  kyaml::NodeBudget* budget = nullptr;

 private:
  std::shared_ptr<InputStream> input_;
};

}  // namespace tessold::arguments
