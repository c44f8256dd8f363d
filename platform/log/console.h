// The human form of log lines, for terminals.
//
// ConsoleWriter takes the JSON lines a Logger writes and prints each as
// "15:04:05 INF message key=value ...", the level coloured unless colours
// are off. A line that is not a JSON object passes through unchanged.
#pragma once

#include "platform/log/writer.h"

namespace platform::log {

class ConsoleWriter final : public Writer {
 public:
  ConsoleWriter(WriterPtr out, bool no_color) : out_(std::move(out)), no_color_(no_color) {}
  core::Result<size_t> Write(std::string_view bytes) override;
  int Fd() const override { return out_->Fd(); }
  bool no_color() const { return no_color_; }

 private:
  WriterPtr out_;
  bool no_color_;
};

// Whether the descriptor is a terminal.
bool IsTerminal(int fd);

}  // namespace platform::log
