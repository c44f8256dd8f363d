// The management endpoints: cluster and workload configuration and the
// workload patches.
#include "tests/fakes/service/service.h"

namespace tests::fakes::service {

namespace {

// Unknown identifiers answer 404, as the service does.
void Answer(FakeService& s, const std::map<std::string, Value>& records, const std::string& id, ServerResponse& resp) {
  // The records belong to the shared state, so the caller must hold the lock until this returns.
  auto it = records.find(id);
  if (it == records.end()) return WriteError(resp, 404, "not found");
  WriteJSON(resp, 200, it->second);
}

}  // namespace

// The GET handlers lock and pass one of the state's maps to Answer by reference. The PATCH handler
// alone changes anything: it stores the merged configuration and logs what was sent.
void AddManagementRoutes(Router& router, FakeService& s) {
  router.Add("GET", "/management/clusters/{ClusterID}/config", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Answer(s, s.state().cluster_configs, call.Param("ClusterID"), resp);
  });
  router.Add("GET", "/management/workloads/{WorkloadID}/config", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Answer(s, s.state().workload_configs, call.Param("WorkloadID"), resp);
  });
  router.Add("PATCH", "/management/workloads/{WorkloadID}/config", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    auto it = s.state().workload_configs.find(call.Param("WorkloadID"));
    if (it == s.state().workload_configs.end()) return WriteError(resp, 404, "not found");
    // Worked out before anything is stored, so a failed patch leaves both the configuration and
    // the log as they were.
    auto patched = ApplyPatchBody(call, it->second);
    if (!patched) return WriteError(resp, 400, patched.error().Message());
    // The log keeps the patch as sent, not the merged result, in order of arrival. A body that
    // cannot be read as a value is left out of it, though the patched configuration is still
    // stored.
    if (auto body = call.Body()) s.state().applied_workload_configs.push_back(*body);
    it->second = *patched;
    WriteJSON(resp, 200, it->second);
  });
  router.Add("GET", "/management/workloads/{WorkloadID}/patches", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Answer(s, s.state().workload_patches, call.Param("WorkloadID"), resp);
  });
}

}  // namespace tests::fakes::service
