/*
 * Delivers encoded log events to stdio files, C++ streams, memory or a list of other writers. The
 * file, stream and string writers each hold their own mutex for a whole write, so events sent
 * through one object do not interleave. Two objects over one destination would not share that
 * lock, whereas Stderr and Stdout each hand out a single shared instance. The fan-out writer takes
 * no lock and relies on its members.
 */
#include "platform/log/writer.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace platform::log {

LevelWriter* AsLevelWriter(Writer* w) { return dynamic_cast<LevelWriter*>(w); }

core::Result<size_t> FileWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  size_t n = std::fwrite(bytes.data(), 1, bytes.size(), file_);
  // A full fwrite may only have filled the stdio buffer, so the write counts as done once the
  // flush succeeds too.
  if (n != bytes.size() || std::fflush(file_) != 0) {
    return core::Fail(std::string("write: ") + std::strerror(errno));
  }
  return n;
}

int FileWriter::Fd() const { return file_ ? fileno(file_) : -1; }

WriterPtr Stderr() {
  static WriterPtr w = std::make_shared<FileWriter>(stderr);
  return w;
}

WriterPtr Stdout() {
  static WriterPtr w = std::make_shared<FileWriter>(stdout);
  return w;
}

core::Result<size_t> StreamWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out_.flush();
  return bytes.size();
}

WriterPtr ToStream(std::ostream& out) {
  // The match is by address: another ostream that shares std::cout's buffer still gets a
  // StreamWriter.
  if (&out == &std::cout) return Stdout();
  if (&out == &std::cerr) return Stderr();
  return std::make_shared<StreamWriter>(out);
}

core::Result<size_t> StringWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  writes_.emplace_back(bytes);
  return bytes.size();
}

std::string StringWriter::Text() const {
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& w : writes_) out += w;
  return out;
}

std::vector<std::string> StringWriter::Lines() const {
  std::lock_guard lock(mu_);
  return writes_;
}

core::Result<size_t> MultiLevelWriter::Write(std::string_view bytes) {
  core::Error first;
  for (const auto& w : writers_) {
    auto r = w->Write(bytes);
    if (!r && !first) first = r.error();
  }
  if (first) return core::Fail(first);
  return bytes.size();
}

core::Result<size_t> MultiLevelWriter::WriteLevel(Level level, std::string_view bytes) {
  core::Error first;
  for (const auto& w : writers_) {
    LevelWriter* lw = AsLevelWriter(w.get());
    auto r = lw ? lw->WriteLevel(level, bytes) : w->Write(bytes);
    if (!r && !first) first = r.error();
  }
  if (first) return core::Fail(first);
  return bytes.size();
}

}  // namespace platform::log
