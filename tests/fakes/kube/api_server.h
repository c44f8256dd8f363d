// A small fake of the Kubernetes API server on loopback, for tests that run
// the real kubectl against it through a kubeconfig they write.
//
// It answers discovery (/api, /apis and the group versions of the resource
// table), list and get of the objects a test adds, with label and field
// selectors, per namespace or across all of them, patches of one object
// in the three forms kubectl sends: strategic merge (by the merge keys of
// the built-in kinds), JSON merge and JSON patch. It creates objects (POST
// from kubectl create and apply, with a server-side dry run on request,
// names from generateName) and checks names, labels, Jobs' pods, RBAC
// objects and service accounts as the real server checks them; it answers
// a watch with the matching objects as events once they change or a second
// has passed, which is what `kubectl wait` needs. It serves a minimal
// OpenAPI v3 document (no schemas: kubectl then leaves validation to the
// server, which checks only the above). The protobuf bodies kubectl's
// typed creates send are read for namespaces, config maps, secrets and
// service accounts (protobuf.h), and refused with 415 for other kinds;
// answers are JSON. Every request is recorded
// (the test kit's FakeServer underneath).
//
//   FakeAPIServer kube;
//   ASSERT_FALSE(kube.Start());
//   ASSERT_FALSE(kube.Add("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: prod}\n"));
//   std::string kubeconfig = kube.WriteKubeconfig(dir);
//   // kubectl --kubeconfig KUBECONFIG get deployments -n prod
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/value/value.h"

namespace tests::fakes::kube {

// One kind the server serves.
struct ResourceType {
  std::string group;  // "" for the core group
  std::string version;
  std::string kind;
  std::string resource;  // plural
  std::string singular;
  bool namespaced = true;
  std::vector<std::string> short_names;
};

// The built-in table: namespaces, configmaps, services, secrets, pods,
// deployments, statefulsets, daemonsets, replicasets, jobs and cronjobs,
// service accounts, horizontal pod autoscalers (autoscaling/v2), the four
// RBAC kinds and custom resource definitions.
std::vector<ResourceType> DefaultTypes();

class FakeAPIServer {
 public:
  explicit FakeAPIServer(std::vector<ResourceType> types = DefaultTypes());
  // Stops serving before the objects go, so no handler outlives them.
  ~FakeAPIServer();
  platform::core::Status Start();

  // Adds an object from YAML or JSON text; its kind must be in the table.
  platform::core::Status Add(std::string_view document);

  // Replaces the stored object of the same kind, namespace and name (or
  // adds it), and wakes the watches waiting for a change.
  platform::core::Status Update(std::string_view document);

  // The stored object, or null.
  platform::value::Value Find(std::string_view api_version, std::string_view kind, std::string_view namespace_,
                              std::string_view name) const;

  std::string URL() const { return fake_.URL(); }
  std::vector<platform::http::testkit::RecordedRequest> Requests() const { return fake_.Requests(); }
  // A kubeconfig whose one context, "fake", reaches the server with
  // namespace_ as its namespace.
  std::string Kubeconfig(const std::string& namespace_ = "default") const;
  // Writes that kubeconfig into dir and returns its path.
  std::string WriteKubeconfig(const std::string& dir, const std::string& namespace_ = "default") const;

 private:
  void Serve(const platform::http::ServerRequest& req, platform::http::ServerResponse& resp);
  void Create(const ResourceType& type, const std::string& ns, const platform::http::ServerRequest& req,
              platform::http::ServerResponse& resp);
  void Patch(const ResourceType& type, const std::string& ns, const std::string& name,
             const platform::http::ServerRequest& req, platform::http::ServerResponse& resp);
  void OpenAPI(const std::vector<std::string>& parts, platform::http::ServerResponse& resp) const;
  const ResourceType* FindType(std::string_view group, std::string_view version, std::string_view resource) const;

  platform::http::testkit::FakeServer fake_;
  std::vector<ResourceType> types_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;  // counts the changes, for watches
  bool stopping_ = false;
  std::vector<platform::value::Value> objects_;
  int created_ = 0;  // names made from generateName
};

}  // namespace tests::fakes::kube
