// Flag values that collect repeated key=value entries (--define, --label)
// and lines of key=value files (--label-file) into one map, which several
// flags may share; the last entry of a key wins.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cli/flag_value.h"

namespace veltrane::command::internal::perftestcmd::keyvalue {

using Map = std::map<std::string, std::string>;

// One entry per occurrence: "key=value", split at the first "=".
class KeyValueFlag final : public platform::cli::Value {
 public:
  // map receives the entries; it is made on the first one when null.
  KeyValueFlag(std::shared_ptr<Map>* map, bool unquote_values) : map_(map), unquote_(unquote_values) {}
  std::string String() const override { return ""; }
  platform::core::Status Set(std::string_view text) override;
  std::string Type() const override { return "key=value"; }

 private:
  std::shared_ptr<Map>* map_;
  bool unquote_;
};

// One entry per non-blank line of the named file.
class KeyValueFileFlag final : public platform::cli::Value {
 public:
  KeyValueFileFlag(std::shared_ptr<Map>* map, bool unquote_values) : map_(map), unquote_(unquote_values) {}
  std::string String() const override { return ""; }
  platform::core::Status Set(std::string_view path) override;
  std::string Type() const override { return "filename"; }

 private:
  std::shared_ptr<Map>* map_;
  bool unquote_;
};

// Stores one "key=value" entry into map, unquoting a value that is one
// whole quoted literal when unquote is set.
platform::core::Status SetEntry(Map& map, std::string_view text, bool unquote);

}  // namespace veltrane::command::internal::perftestcmd::keyvalue
