// fake-service: the fake optimisation service as a program, for trying the
// built veltrane by hand. Prints its base URL, serves until standard input
// closes.
//
//   fake-service [--workloads N] [--recommendations-per-workload M]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/fakes/service/service.h"

namespace fake = tests::fakes::service;

int main(int argc, char** argv) {
  int workloads = 0;
  int recommendations = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    int n = std::atoi(argv[i + 1]);
    if (flag == "--workloads") {
      workloads = n;
    } else if (flag == "--recommendations-per-workload") {
      recommendations = n;
    } else {
      std::fprintf(stderr, "usage: fake-service [--workloads N] [--recommendations-per-workload M]\n");
      return 2;
    }
  }
  fake::FakeService service;
  if (auto err = service.Start()) {
    std::fprintf(stderr, "fake-service: %s\n", err.Message().c_str());
    return 1;
  }
  service.Seed([&](fake::State& s) {
    s.AddCluster(fake::MakeCluster("cluster-0"));
    for (int i = 0; i < workloads; ++i) {
      auto w = fake::MakeWorkload("cluster-0", "deployments", "default", "workload-" + std::to_string(i));
      for (int r = 0; r < recommendations; ++r) {
        s.AddRecommendation(fake::MakeRecommendation(w, std::to_string(1700000000 - r - 1)));
      }
      s.AddWorkload(std::move(w));
    }
  });
  std::printf("%s\n", service.URL().c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
