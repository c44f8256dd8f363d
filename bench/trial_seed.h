// The experiment the trial benchmarks list: "bench", with count trials of
// the shape a real experiment's trials have (two parameters, a label, one
// metric value), a third of them failed, served page_size to a page.
#pragma once

#include <string>

#include "tests/fakes/service/service.h"

namespace bench {

inline void SeedTrials(tests::fakes::service::State& s, int count, int page_size) {
  using tests::fakes::service::Value;
  s.experiments_options.page_size = page_size;
  s.experiments["bench"] = Value::MakeMap({{"displayName", Value::String("Bench")}});
  for (int i = 0; i < count; ++i) {
    Value t = tests::fakes::service::MakeTrial(
        i, i % 3 ? "completed" : "failed",
        {{"cpu", Value::Number(std::to_string(100 + i % 900))}, {"mode", Value::String(i % 2 ? "fast" : "slow")}},
        {{"team", "perf"}});
    t.MutableMap().Set(
        "values",
        Value::MakeList({Value::MakeMap({{"metricName", Value::String("cost")}, {"value", Value::Number("0.25")}})}));
    s.trials["bench"].push_back(std::move(t));
  }
}

}  // namespace bench
