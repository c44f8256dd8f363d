// A deterministic JSON document of workload records, the shape of what the
// service exchanges: a list of deployments with metadata, labels,
// containers, resource requests and usage figures. Shared by the in-process
// benchmark and the whole-process round-trip program, so both time the same
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench_json {

// A small deterministic generator, so every run sees the same document.
struct Rng {
  // Must not be zero: shifting and xoring zero gives zero, so Next() would return 0 forever. From
  // any other value the three steps never reach zero, as each of them can be undone.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative n would turn
  // into a huge unsigned divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

inline void Record(std::string& out, int i, Rng& rng) {
  static const char* kTeams[] = {"payments", "search", "checkout", "identity", "media", "ledger"};
  static const char* kCpu[] = {"100m", "250m", "500m", "1", "2", "1500m"};
  static const char* kMem[] = {"128Mi", "256Mi", "512Mi", "1Gi", "2Gi", "4Gi"};
  const char* team = kTeams[rng.Below(6)];
  std::string name = std::string(team) + "-svc-" + std::to_string(i);
  // snprintf cuts the text at 2047 characters without failing, which would leave broken JSON, so a
  // field added to the template must keep the longest record below that.
  char buf[2048];
  std::snprintf(
      buf, sizeof(buf),
      R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"%s","namespace":"%s",)"
      R"("uid":"%08llx-%04x-4%03x-a%03x-%012llx","resourceVersion":"%llu","generation":%d,)"
      R"("creationTimestamp":"2024-%02d-%02dT%02d:%02d:%02dZ","labels":{"app":"%s","team":"%s",)"
      R"("tier":"%s","version":"v%d.%d.%d"},"annotations":{"deployment.kubernetes.io/revision":"%d",)"
      R"("description":"Serves the %s API for region eu-west-%d \u2014 owned by <%s@example.com>"}},)"
      R"("spec":{"replicas":%d,"selector":{"matchLabels":{"app":"%s"}},"template":{"spec":{"containers":[)"
      R"({"name":"app","image":"registry.example.com/%s/%s:%d.%d.%d","ports":[{"containerPort":%d,"protocol":"TCP"}],)"
      R"("resources":{"requests":{"cpu":"%s","memory":"%s"},"limits":{"cpu":"%s","memory":"%s"}},)"
      R"("env":[{"name":"LOG_LEVEL","value":"info"},{"name":"GOMAXPROCS","value":"%d"}]},)"
      R"({"name":"proxy","image":"registry.example.com/mesh/proxy:1.19.%d","resources":{"requests":{"cpu":"50m","memory":"64Mi"}}}]}}},)"
      R"("status":{"replicas":%d,"readyReplicas":%d,"cpuUsage":%d.%03d,"memoryUsage":%llu,)"
      R"("recommendation":{"cpu":%d.%02d,"memory":%llu,"savings":%d.%04d,"confidence":0.%03d},"ready":%s,"lastError":null}})",
      name.c_str(), team, static_cast<unsigned long long>(rng.Next() & 0xffffffff), rng.Below(65536), rng.Below(4096),
      rng.Below(4096), static_cast<unsigned long long>(rng.Next() & 0xffffffffffffull),
      static_cast<unsigned long long>(rng.Next() % 100000000), rng.Below(50), 1 + rng.Below(12), 1 + rng.Below(28),
      rng.Below(24), rng.Below(60), rng.Below(60), name.c_str(), team, rng.Below(2) ? "backend" : "frontend",
      rng.Below(5), rng.Below(20), rng.Below(100), rng.Below(400), team, rng.Below(4), team, 1 + rng.Below(10),
      name.c_str(), team, name.c_str(), rng.Below(5), rng.Below(20), rng.Below(100), 8000 + rng.Below(1000),
      kCpu[rng.Below(6)], kMem[rng.Below(6)], kCpu[rng.Below(6)], kMem[rng.Below(6)], 1 + rng.Below(8), rng.Below(10),
      1 + rng.Below(10), rng.Below(10), rng.Below(4), rng.Below(1000),
      static_cast<unsigned long long>(rng.Next() % 4000000000ull), rng.Below(4), rng.Below(100),
      static_cast<unsigned long long>(rng.Next() % 4000000000ull), rng.Below(100), rng.Below(10000), rng.Below(1000),
      rng.Below(2) ? "true" : "false");
  out += buf;
}

// A document of at least bytes bytes.
inline std::string Document(size_t bytes) {
  std::string out = R"({"apiVersion":"v1","kind":"List","items":[)";
  // A fresh generator per call restarts the sequence, so a longer document begins with the same
  // records as a shorter one.
  Rng rng;
  // The size is tested before each record, so the result can pass the requested size by up to a
  // record and the closing brackets. The opening text has 42 characters, so a request for 42 bytes
  // or fewer gives an empty list, still valid JSON.
  for (int i = 0; out.size() < bytes; ++i) {
    // The comma goes before each record but the first, so none trails the last one, which JSON
    // forbids.
    if (i) out += ',';
    Record(out, i, rng);
  }
  out += "]}";
  return out;
}

}  // namespace bench_json
