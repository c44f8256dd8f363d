/*
 * Hands out the text of in-memory or descriptor-backed streams at most once each, and parses that
 * text into resource nodes under the reader's budget.
 */
#include "tessold/pkg/arguments/stream.h"

#include <string>

#include "platform/core/file.h"

namespace tessold::arguments {

core::Result<std::string> StringStream::ReadAll() {
  std::lock_guard lock(mu_);
  if (read_) return std::string();
  read_ = true;
  return std::move(text_);
}

core::Result<std::string> FdStream::ReadAll() {
  std::lock_guard lock(mu_);
  if (read_) return std::string();
  read_ = true;
  return core::ReadDescriptor(fd_, fd_ == 0 ? "standard input" : "descriptor " + std::to_string(fd_));
}

std::shared_ptr<InputStream> Stdin() {
  // One shared instance holds the read flag for descriptor 0; separate instances would each try to
  // read it.
  static const std::shared_ptr<InputStream> in = std::make_shared<FdStream>(0);
  return in;
}

core::Result<kyaml::Nodes> StreamReader::Read() {
  auto text = input_->ReadAll();
  if (!text) return core::Fail(text.error());
  return kyaml::ReadStream(*text, {.budget = budget});
}

}  // namespace tessold::arguments
