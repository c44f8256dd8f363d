// The YAML encoder behind every "yaml" output of the printer: a value goes
// through its JSON form (so keys are the JSON keys in the JSON order and
// empty optional fields are left out as in JSON) and is written in plain
// block style, quoting only text that would read back as another type.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "platform/core/result.h"
#include "platform/value/value.h"
#include "platform/yaml/node.h"

namespace veltrane::command::internal::shared {

class PlainYAMLEncoder {
 public:
  explicit PlainYAMLEncoder(std::ostream& out) : out_(out) {}
  // Writes one document; documents after the first are preceded by "---".
  platform::core::Status Encode(const platform::value::Value& v);
  void SetIndent(int spaces) { indent_ = spaces; }
  platform::core::Status Close() { return {}; }

 private:
  std::ostream& out_;
  int indent_ = 2;
  bool first_ = true;
};

// The factory the printer is given for its "yaml" format.
std::unique_ptr<PlainYAMLEncoder> NewPlainYAMLEncoder(std::ostream& out);

// Clears the presentation styles of a tree, recursively.
void ResetStyle(platform::yaml::Node& node);

}  // namespace veltrane::command::internal::shared
