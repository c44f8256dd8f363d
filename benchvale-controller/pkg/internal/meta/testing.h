// What the tests of trial Jobs share: a Trial read from YAML, Jobs held as
// data compared as sorted YAML text, and a field found by its path.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/yaml/convert.h"

namespace benchvale_controller::internal::meta::testing {

using platform::value::Value;

inline api::v1beta2::Trial TrialFrom(std::string_view yaml) {
  api::v1beta2::Trial t;
  auto doc = platform::yaml::DecodeText(yaml);
  EXPECT_TRUE(doc) << doc.error().Message();
  auto json = platform::json::Write(*doc);
  platform::core::Status err = platform::json::Unmarshal(*json, t);
  EXPECT_FALSE(err) << err.Message();
  return t;
}

// Both sides as YAML with sorted keys, so that a failure shows the text.
inline std::string Canonical(const Value& v) { return platform::yaml::Marshal(v, {.sort_keys = true}); }
inline std::string Yaml(std::string_view yaml) { return Canonical(*platform::yaml::DecodeText(yaml)); }

inline const Value* At(const Value& v, std::initializer_list<std::string_view> path) {
  const Value* cur = &v;
  for (std::string_view step : path) {
    if (cur->IsList()) {
      size_t i = std::stoul(std::string(step));
      if (i >= cur->AsList().size()) return nullptr;
      cur = &cur->AsList()[i];
    } else if (cur->IsMap()) {
      cur = cur->AsMap().Find(step);
      if (cur == nullptr) return nullptr;
    } else {
      return nullptr;
    }
  }
  return cur;
}

}  // namespace benchvale_controller::internal::meta::testing
