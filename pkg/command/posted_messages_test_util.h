// The recommendation status messages the fake service received, in a form
// the apply and patch tests compare whole.
#pragma once

#include <string>
#include <vector>

#include "platform/json/writer.h"
#include "tests/fakes/service/service.h"

namespace veltrane::command {

// One entry per posted body, as "workload-key/name: JSON body", ordered by
// key (bodies of one key in the order they came).
inline std::vector<std::string> PostedMessages(tests::fakes::service::FakeService& fake) {
  std::vector<std::string> out;
  fake.Seed([&](tests::fakes::service::State& s) {
    for (const auto& [key, bodies] : s.recommendation_messages) {
      for (const auto& b : bodies) out.push_back(key + ": " + *platform::json::Write(b));
    }
  });
  return out;
}

}  // namespace veltrane::command
