// fake-service: the fake optimisation service as a program, for trying the
// built veltrane by hand. Prints its base URL, serves until standard input
// closes.
//
//   fake-service [--example] [--keep-answers] [--workloads N] [--recommendations-per-workload M]
//
// --example seeds what matches examples/manifests/web.yaml: the workload
// deployments/default/web of cluster-0 with one Ready recommendation that
// resizes the container web, so that `veltrane patch` has something to show.
// --keep-answers serves a GET asked before from memory (see KeepAnswers),
// for timing a client over a long list.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/json/reader.h"
#include "tests/fakes/service/service.h"

namespace fake = tests::fakes::service;

namespace {

constexpr const char* kUsage =
    "usage: fake-service [--example] [--keep-answers] [--workloads N] [--recommendations-per-workload M]\n";

// The example recommendation: new requests and limits for the container web.
constexpr const char* kExamplePatch =
    R"({"spec":{"template":{"spec":{"containers":[{"name":"web","resources":{)"
    R"("requests":{"cpu":"100m","memory":"192Mi"},"limits":{"cpu":"500m","memory":"384Mi"}}}]}}}})";

bool ParseCount(std::string_view text, int& n) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() && n >= 0;
}

void SeedExample(fake::State& s) {
  fake::Value web = fake::MakeWorkload("cluster-0", "deployments", "default", "web", {{"app", "web"}});
  fake::Value recommendation = fake::MakeRecommendation(web, "1700000000", "Ready");
  fake::Value target = fake::Value::MakeMap({{"apiVersion", fake::Value::String("apps/v1")},
                                             {"kind", fake::Value::String("Deployment")},
                                             {"name", fake::Value::String("web")}});
  fake::Value patch =
      fake::Value::MakeMap({{"patchTarget", std::move(target)},
                            {"patchType", fake::Value::String("application/strategic-merge-patch+json")},
                            {"patch", *platform::json::Parse(kExamplePatch)}});
  s.recommendation_patches[fake::WorkloadKeyOf(web) + "/1700000000"] = fake::Value::MakeList({std::move(patch)});
  s.AddRecommendation(std::move(recommendation));
  s.AddWorkload(std::move(web));
}

}  // namespace

int main(int argc, char** argv) {
  bool example = false;
  bool keep_answers = false;
  int workloads = 0;
  int recommendations = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (flag == "--example") {
      example = true;
      continue;
    }
    if (flag == "--keep-answers") {
      keep_answers = true;
      continue;
    }
    int* count = flag == "--workloads"                      ? &workloads
                 : flag == "--recommendations-per-workload" ? &recommendations
                                                            : nullptr;
    if (count == nullptr || i + 1 >= argc || !ParseCount(argv[i + 1], *count)) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    ++i;
  }
  fake::FakeService service;
  if (auto err = service.Start()) {
    std::fprintf(stderr, "fake-service: %s\n", err.Message().c_str());
    return 1;
  }
  service.Seed([&](fake::State& s) {
    s.AddCluster(fake::MakeCluster("cluster-0"));
    if (example) SeedExample(s);
    for (int i = 0; i < workloads; ++i) {
      auto w = fake::MakeWorkload("cluster-0", "deployments", "default", "workload-" + std::to_string(i));
      for (int r = 0; r < recommendations; ++r) {
        s.AddRecommendation(fake::MakeRecommendation(w, std::to_string(1700000000 - r - 1)));
      }
      s.AddWorkload(std::move(w));
    }
  });
  service.KeepAnswers(keep_answers);
  std::printf("%s\n", service.URL().c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {}
  return 0;
}
