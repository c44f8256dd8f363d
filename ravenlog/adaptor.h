// A logger seen through the logging interfaces other code expects: a text
// writer, Printf/Println and key/value Log.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/format.h"
#include "platform/log/logger.h"

namespace ravenlog {

namespace core = platform::core;
namespace log = platform::log;

class Adaptor {
 public:
  explicit Adaptor(const log::Logger& logger) : logger_(&logger) {}

  bool Verbose() const { return logger_->Enabled(log::kDebug); }
  // One debug event with the text, trailing white space removed.
  size_t Write(std::string_view bytes) const;
  void Println(std::span<const core::FormatArg> values) const;
  void Printf(std::string_view format, std::span<const core::FormatArg> values) const;
  void Logf(std::string_view format, std::span<const core::FormatArg> values) const;
  void Errorf(std::string_view format, std::span<const core::FormatArg> values) const;

  // Key/value items; "lvl"/"level", "msg"/"message" and "err"/"error" keys
  // are renamed in place, non-string keys are skipped with their values.
  struct Item {
    bool is_string = false;
    std::string text;  // the string, or the item's default text
  };
  void Log(std::vector<Item>& items) const;

 private:
  const log::Logger* logger_;
};

inline Adaptor Adapt(const log::Logger& logger) { return Adaptor(logger); }

}  // namespace ravenlog
