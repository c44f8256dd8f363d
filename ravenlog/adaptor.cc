/*
 * Forwards writer, printf-style and key/value logging calls to one logger, each call becoming one
 * event. The adaptor keeps only a pointer, so the logger must outlive it and its copies.
 */
#include "ravenlog/adaptor.h"

#include "platform/core/strings.h"

namespace ravenlog {
namespace {

std::string_view TrimRight(std::string_view s) {
  s = core::TrimRightAsciiSpace(s);
  return s;
}

}  // namespace

size_t Adaptor::Write(std::string_view bytes) const {
  logger_->Debug().Msg(TrimRight(bytes));
  // Reports the full input length, not the trimmed one, so that a caller checking the count sees
  // no short write.
  return bytes.size();
}

void Adaptor::Println(std::span<const core::FormatArg> values) const {
  // Go's Sprint: a blank only between two operands that are not strings.
  logger_->Debug().Msg(core::Sprint(values));
}

void Adaptor::Printf(std::string_view format, std::span<const core::FormatArg> values) const {
  // Only the format is trimmed: "done\n" loses its line break, but white space that an argument
  // puts at the end stays.
  logger_->Debug().Msg(core::Sprintf(TrimRight(format), values));
}

void Adaptor::Logf(std::string_view format, std::span<const core::FormatArg> values) const {
  logger_->Log().Msg(core::Sprintf(TrimRight(format), values));
}

void Adaptor::Errorf(std::string_view format, std::span<const core::FormatArg> values) const {
  logger_->Error().Msg(core::Sprintf(TrimRight(format), values));
}

void Adaptor::Log(std::vector<Item>& items) const {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_string) continue;
    std::string& k = items[i].text;
    if (k == "lvl" || k == "level") {
      k = "level";
      if (i + 1 < items.size()) items[i + 1].is_string = true;  // its default text
    } else if (k == "msg" || k == "message") {
      k = "message";
    } else if (k == "err" || k == "error") {
      k = "error";
    }
  }
  log::Event e = logger_->Log();
  // Items are taken in pairs, so a last key without a value is dropped.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (!items[i].is_string) continue;
    e.Str(items[i].text, items[i + 1].text);
  }
  e.Send();
}

}  // namespace ravenlog
