// The YAML encoder behind every "yaml" output of the printer. A record that
// has its own YAML form (a method "MarshalYAML" taking nothing) is written
// as what that method returns; any other value goes through its JSON form
// (so keys are the JSON keys in the JSON order and empty optional fields
// are left out as in JSON) and is written in plain block style, quoting
// only text that would read back as another type.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "platform/core/result.h"
#include "platform/value/value.h"
#include "platform/yaml/node.h"

namespace ambrell::formatting {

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

// A YAML node as a value: what a MarshalYAML method returns when its form
// needs what only a node carries (key order, comments, styles). Its data
// form, for JSON and templates, is the node's data.
platform::value::Value NodeValue(platform::yaml::NodePtr node);
// The node a NodeValue holds, or nullptr.
const platform::yaml::Node* AsNode(const platform::value::Value& v);

// The factory the printer is given for its "yaml" format.
std::unique_ptr<PlainYAMLEncoder> NewPlainYAMLEncoder(std::ostream& out);

// Clears the presentation styles of a tree, recursively.
void ResetStyle(platform::yaml::Node& node);

}  // namespace ambrell::formatting
