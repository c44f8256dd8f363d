// A deterministic comment-rich Kubernetes manifest, the shape users keep in
// their repositories: comments, flow and block collections, quoted and
// literal scalars. Shared by the YAML and resource-writer benchmarks, so
// both time the same bytes.
#pragma once

#include <string>

namespace bench_yaml {

// One manifest; i varies names, numbers and list lengths.
inline std::string Manifest(int i) {
  std::string n = std::to_string(i);
  std::string s;
  s += "# Deployment " + n + "\n";
  s += "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n";
  s += "  name: app-" + n + "\n  namespace: team-" + std::to_string(i % 17) + "\n";
  s += "  labels:\n    app.kubernetes.io/name: app-" + n + "\n    tier: \"backend\"\n";
  s += "  annotations:\n    # set by the pipeline\n    deploy/revision: \"" + std::to_string(i * 7) + "\"\n";
  s += "spec:\n  replicas: " + std::to_string(1 + i % 5) + " # scaled\n";
  s += "  selector:\n    matchLabels: {app.kubernetes.io/name: app-" + n + "}\n";
  s += "  template:\n    spec:\n      containers:\n";
  for (int c = 0; c < 1 + i % 3; c++) {
    std::string cn = std::to_string(c);
    s += "      - name: c" + cn + "\n";
    s += "        image: registry.example.test/app:" + std::to_string(i % 100) + "." + cn + "\n";
    s += "        args: [\"--port\", \"80" + cn + "\", --verbose]\n";
    s += "        env:\n";
    s += "        - name: MODE\n          value: 'production'\n";
    s += "        - name: SCRIPT\n          value: |\n            echo start\n            run --id " + n + "\n";
    s += "        resources:\n          limits: {cpu: 500m, memory: 256Mi}\n";
  }
  s += "---\n";
  return s;
}

}  // namespace bench_yaml
