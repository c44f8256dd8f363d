// Destinations of log lines.
//
// A Writer receives one whole encoded event per call. A LevelWriter also
// learns the event's level, so a destination can route or drop by level
// without parsing the line. Writers must be safe to call from several
// threads; the ones here serialise their own output.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/log/level.h"

namespace platform::log {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes the bytes; returns how many were written.
  virtual core::Result<size_t> Write(std::string_view bytes) = 0;
  // The operating-system file descriptor behind the writer, or -1; lets a
  // caller decide whether output goes to a terminal.
  virtual int Fd() const { return -1; }
};

class LevelWriter : public Writer {
 public:
  virtual core::Result<size_t> WriteLevel(Level level, std::string_view bytes) = 0;
};

using WriterPtr = std::shared_ptr<Writer>;

// The level-aware view of a writer: itself when it is a LevelWriter,
// otherwise nullptr.
LevelWriter* AsLevelWriter(Writer* w);

// A stdio stream (stderr, stdout, an opened file); not owned.
class FileWriter final : public Writer {
 public:
  explicit FileWriter(std::FILE* file) : file_(file) {}
  core::Result<size_t> Write(std::string_view bytes) override;
  int Fd() const override;

 private:
  std::FILE* file_;
  std::mutex mu_;
};

WriterPtr Stderr();
WriterPtr Stdout();

// A C++ output stream, such as a command's output or error stream; not
// owned. Every write is flushed, so that a pipe gets each line as it is
// logged.
class StreamWriter final : public Writer {
 public:
  explicit StreamWriter(std::ostream& out) : out_(out) {}
  core::Result<size_t> Write(std::string_view bytes) override;

 private:
  std::ostream& out_;
  std::mutex mu_;
};

// Stdout() or Stderr() for the standard streams themselves, which keeps
// their descriptor so that a terminal gets the console form; a
// StreamWriter over any other stream.
WriterPtr ToStream(std::ostream& out);

// Collects everything in memory, for tests and for capturing output.
class StringWriter final : public Writer {
 public:
  core::Result<size_t> Write(std::string_view bytes) override;
  std::string Text() const;
  // One entry per Write call.
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
};

// Drops everything.
class DiscardWriter final : public LevelWriter {
 public:
  core::Result<size_t> Write(std::string_view bytes) override { return bytes.size(); }
  core::Result<size_t> WriteLevel(Level, std::string_view bytes) override { return bytes.size(); }
};

// Every event to every writer in order; level-aware writers get the level.
// The first failure is reported after all writers had their turn.
class MultiLevelWriter final : public LevelWriter {
 public:
  explicit MultiLevelWriter(std::vector<WriterPtr> writers) : writers_(std::move(writers)) {}
  core::Result<size_t> Write(std::string_view bytes) override;
  core::Result<size_t> WriteLevel(Level level, std::string_view bytes) override;
  const std::vector<WriterPtr>& writers() const { return writers_; }

 private:
  std::vector<WriterPtr> writers_;
};

}  // namespace platform::log
