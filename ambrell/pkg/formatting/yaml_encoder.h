// The YAML encoder behind the printer's "yaml" output, and the factory
// type a printer carries to make one for a writer.
//
// The framework's own encoder goes through the value's JSON form and
// writes generic maps, so keys come out sorted. A program that wants
// another layout sets the factory on the printers it makes.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/value/value.h"

namespace ambrell::formatting {

class YAMLEncoder {
 public:
  virtual ~YAMLEncoder() = default;
  // Finishes the stream.
  virtual platform::core::Status Close() = 0;
  // Writes one value as a document.
  virtual platform::core::Status Encode(const platform::value::Value& v) = 0;
  // Spaces per indentation level.
  virtual void SetIndent(int spaces) = 0;
};

using YAMLEncoderFactory = std::function<std::unique_ptr<YAMLEncoder>(std::ostream&)>;

// The framework's encoder: JSON form, sorted keys, "---" between documents.
std::unique_ptr<YAMLEncoder> NewDefaultYAMLEncoder(std::ostream& out);

}  // namespace ambrell::formatting
