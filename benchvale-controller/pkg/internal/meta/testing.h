// What the tests of trials and their Jobs share: a Trial read from YAML or
// made around a Job template, Jobs held as data compared as sorted YAML
// text, and a field found by its path.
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

// A trial "exp-012" in "prod" with the given Job template, as JSON.
inline api::v1beta2::Trial TrialWithJobTemplate(std::string_view job_template = "null") {
  api::v1beta2::Trial t;
  std::string json = R"({"metadata": {"name": "exp-012", "namespace": "prod"}, "spec": {"jobTemplate": )" +
                     std::string(job_template) + "}}";
  EXPECT_FALSE(platform::json::Unmarshal(json, t)) << json;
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
