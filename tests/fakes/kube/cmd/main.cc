// fake-kube: the fake Kubernetes API server as a program, for trying the
// built veltrane (and kubectl) by hand. Prints a kubeconfig for the server,
// serves until standard input closes.
//
//   fake-kube [--namespace NS] [--kubeconfig FILE] [MANIFEST...]
//
// The objects of each manifest file (YAML or JSON, several documents to a
// file) are there from the start; --kubeconfig also writes the kubeconfig
// to FILE, --namespace is the namespace of its context ("default").
//
//   fake-kube --kubeconfig /tmp/kubeconfig examples/manifests/web.yaml &
//   kubectl --kubeconfig /tmp/kubeconfig get deployments
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/file.h"
#include "platform/json/writer.h"
#include "platform/yaml/convert.h"
#include "tests/fakes/kube/api_server.h"

namespace {

constexpr const char* kUsage =
    "usage: fake-kube [--namespace NS] [--kubeconfig FILE] [MANIFEST...]\n"
    "\n"
    "A fake Kubernetes API server on loopback, for trying veltrane and kubectl by hand. It prints a\n"
    "kubeconfig for itself (also to FILE with --kubeconfig) and serves until standard input closes.\n"
    "It serves namespaces, config maps, services, secrets, pods, deployments, stateful sets, daemon\n"
    "sets, replica sets, jobs, cron jobs, horizontal pod autoscalers (autoscaling/v2), service\n"
    "accounts, RBAC objects and custom resource definitions: get, list, watch, create (also as a\n"
    "dry run) and patch.\n"
    "\n"
    "kubectl's typed creates send protobuf: `kubectl create namespace`, `create configmap`, `create\n"
    "secret generic` and `create serviceaccount` work; it answers in JSON.\n"
    "\n"
    "It does not: update (PUT) or delete objects, run pods or controllers (nothing becomes ready by\n"
    "itself, a namespace has no status), serve custom resources, exec, logs or port-forward, check\n"
    "fields against schemas (its OpenAPI document has none), or read protobuf bodies of other kinds:\n"
    "`kubectl create deployment`, `create job` and the like fail with 415; apply or create the object\n"
    "from a manifest.\n";

// Adds every document of a manifest file; the first failure is the result.
platform::core::Status Seed(tests::fakes::kube::FakeAPIServer& kube, const std::string& file) {
  auto text = platform::core::ReadFile(file);
  if (!text) return text.error();
  auto docs = platform::yaml::DecodeAll(*text);
  if (!docs) return platform::core::Wrap(docs.error(), file);
  for (const auto& doc : *docs) {
    if (doc.IsNull()) continue;
    auto json = platform::json::Write(doc);
    if (!json) return platform::core::Wrap(json.error(), file);
    if (auto err = kube.Add(*json)) return platform::core::Wrap(err, file);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string namespace_ = "default";
  std::string kubeconfig;
  std::vector<std::string> manifests;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--namespace" || arg == "--kubeconfig") {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      (arg == "--namespace" ? namespace_ : kubeconfig) = argv[++i];
      continue;
    }
    if (arg.starts_with("-")) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    manifests.emplace_back(arg);
  }
  tests::fakes::kube::FakeAPIServer kube;
  if (auto err = kube.Start()) {
    std::fprintf(stderr, "fake-kube: %s\n", err.Message().c_str());
    return 1;
  }
  for (const std::string& file : manifests) {
    if (auto err = Seed(kube, file)) {
      std::fprintf(stderr, "fake-kube: %s\n", err.Message().c_str());
      return 1;
    }
  }
  std::string config = kube.Kubeconfig(namespace_);
  if (!kubeconfig.empty()) {
    if (auto err = platform::core::WriteFileAtomic(kubeconfig, config, 0600)) {
      std::fprintf(stderr, "fake-kube: %s\n", err.Message().c_str());
      return 1;
    }
  }
  std::fputs(config.c_str(), stdout);
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {}
  return 0;
}
