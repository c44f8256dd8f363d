// The experiments service beside the optimisation service: experiments by
// name, with their trials listed by status and labels. Records move by
// links: an experiment's response names its own address and its trials.
#include <algorithm>

#include "platform/kube/labels.h"
#include "tests/fakes/service/service.h"

namespace tests::fakes::service {

namespace {

constexpr std::string_view kTrialsRelation = "https://veltrane.example/rel/trials";

std::string ExperimentPath(std::string_view name) { return "/v1/experiments/" + std::string(name); }

void WriteExperimentError(ServerResponse& resp, int status, std::string_view message) {
  resp.header.Set("Content-Type", "application/json");
  WriteJSON(resp, status, Value::MakeMap({{"error", Value::String(message)}}));
}

bool StatusMatches(const Value& trial, const std::string& wanted) {
  if (wanted.empty()) return true;
  std::string status = Text(trial, "status");
  size_t start = 0;
  while (start <= wanted.size()) {
    size_t comma = wanted.find(',', start);
    if (wanted.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == status) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace

Value MakeTrial(int64_t number, std::string_view status, const std::vector<std::pair<std::string, Value>>& assignments,
                const std::map<std::string, std::string>& labels) {
  Value list = Value::MakeList();
  for (const auto& [name, value] : assignments) {
    list.MutableList().push_back(Value::MakeMap({{"parameterName", Value::String(name)}, {"value", value}}));
  }
  Value l = Value::MakeMap();
  for (const auto& [k, v] : labels) l.MutableMap().Set(k, Value::String(v));
  return Value::MakeMap(
      {{"number", Value::Int(number)}, {"status", Value::String(status)}, {"assignments", list}, {"labels", l}});
}

void AddExperimentRoutes(Router& router, FakeService& service) {
  FakeService& s = service;
  router.Add("GET", "/v1/experiments/{name}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    auto it = s.state().experiments.find(call.Param("name"));
    if (it == s.state().experiments.end()) return WriteExperimentError(resp, 404, "no such experiment");
    std::string self = ExperimentPath(it->first);
    resp.header.Add("Link", "<" + self + ">; rel=\"self\"");
    resp.header.Add("Link", "<" + self + "/trials>; rel=\"" + std::string(kTrialsRelation) + "\"");
    WriteJSON(resp, 200, it->second);
  });

  router.Add("GET", "/v1/experiments/{name}/trials", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    std::string name = call.Param("name");
    if (!s.state().experiments.contains(name)) return WriteExperimentError(resp, 404, "no such experiment");
    auto selector = platform::kube::ParseSelector(call.query.Get("labelSelector"));
    if (!selector) return WriteExperimentError(resp, 400, selector.error().Message());
    Value trials = Value::MakeList();
    for (const Value& t : s.state().trials[name]) {
      if (!StatusMatches(t, call.query.Get("status"))) continue;
      const Value& labels = Member(t, "labels");
      if (!selector->Matches(labels.IsMap() ? labels.AsMap() : Value::MakeMap().AsMap())) continue;
      trials.MutableList().push_back(t);
    }
    WriteJSON(resp, 200, Value::MakeMap({{"trials", trials}}));
  });
}

}  // namespace tests::fakes::service
