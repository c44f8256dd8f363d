// Query parameters and form values: each key maps to a list of values in
// the order they were added, with Go's url.Values behaviour.
//
//   auto q = ParseQuery("b=2&a=1&a=x+y");
//   q->Get("a");       // "1"
//   q->Encode();       // "a=1&a=x+y&b=2" (keys sorted)
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::url {

class Values {
 public:
  using Map = std::map<std::string, std::vector<std::string>, std::less<>>;

  Values() = default;
  Values(std::initializer_list<Map::value_type> init) : map_(init) {}

  // The first value of key, or "" when it has none.
  std::string Get(std::string_view key) const;
  // Replaces the values of key by the one value.
  void Set(std::string_view key, std::string value);
  // Appends a value to key.
  void Add(std::string_view key, std::string value);
  // Removes key and all its values.
  void Del(std::string_view key);
  // Whether key is present (even with no values).
  bool Has(std::string_view key) const;

  // "key=value&..." with keys sorted, each escaped with QueryEscape.
  std::string Encode() const;

  // All values of key; empty when absent.
  const std::vector<std::string>& operator[](std::string_view key) const;
  // The values of key, created empty when absent.
  std::vector<std::string>& operator[](std::string_view key);

  const Map& map() const { return map_; }
  Map& map() { return map_; }
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }

  friend bool operator==(const Values&, const Values&) = default;

 private:
  Map map_;
};

// Adds the settings of query ("k=v&k2=v2") to values; a setting without
// '=' is a key with an empty value. Settings that fail to decode, or hold a
// ';', are skipped; the first such failure is returned once all the valid
// settings are in.
core::Error ParseQueryInto(std::string_view query, Values& values);

// The settings of query; fails on the first malformed setting (see
// ParseQueryInto to keep the valid ones).
core::Result<Values> ParseQuery(std::string_view query);

}  // namespace platform::url
