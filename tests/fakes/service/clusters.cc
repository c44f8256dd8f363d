// Clusters and their API-resource mappings.
#include "tests/fakes/service/service.h"

#include "platform/url/escape.h"

namespace tests::fakes::service {

// The handlers work on the shared state under s.mutex(), which they take after any body check that
// needs no state. They capture s by reference, so the service must outlive the router. Pointers
// from FindCluster lead into that state, which is why the lock is held until the answer is
// written.
void AddClusterRoutes(Router& router, FakeService& s) {
  router.Add("GET", "/v3/clusters", [&s](const Call& call, ServerResponse& resp) {
    // Both lists grow in the same pass, so an index names the same cluster in each. The page is
    // served from these copies after the inner scope has released the lock.
    std::vector<Value> items, records;
    {
      std::lock_guard lock(s.mutex());
      for (const Value& c : s.state().clusters) {
        // The result has three outcomes: an error ends the request with 400, false skips the
        // cluster, true keeps it. With no clusters stored nothing is evaluated, so a bad query
        // then gets an empty page.
        auto ok = Matches(call.query, c, c);
        if (!ok) return WriteError(resp, 400, ok.error().Message());
        if (!*ok) continue;
        if (std::string uuid = call.query.Get("uuid");
            !uuid.empty() && Text(Member(c, "kubernetes"), "systemNamespaceUID") != uuid) {
          continue;
        }
        items.push_back(ClusterItem(c));
        records.push_back(c);
      }
    }
    ServePage(call, resp, s.paging(), "clusters", items, &records);
  });

  router.Add("POST", "/v3/clusters", [&s](const Call& call, ServerResponse& resp) {
    auto form = call.Body();
    if (!form || Text(*form, "name").empty()) return WriteError(resp, 400, "a cluster needs a name");
    std::lock_guard lock(s.mutex());
    std::string name = Text(*form, "name");
    // The check and the insertion share one lock, so two requests for the same name cannot both
    // pass.
    if (s.state().FindCluster(name)) return WriteError(resp, 409, "cluster already exists");
    Value cluster = MakeCluster(name);
    if (Member(*form, "labels").IsMap()) cluster.MutableMap().Set("labels", Member(*form, "labels"));
    s.state().AddCluster(cluster);
    WriteJSON(resp, 201, cluster);
    resp.header.Set("Location", "/v3/clusters/" + platform::url::PathEscape(name));
  });

  router.Add("GET", "/v3/clusters/{clusterName}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Value* c = s.state().FindCluster(call.Param("clusterName"));
    if (!c) return WriteError(resp, 404, "cluster not found");
    WriteJSON(resp, 200, *c);
  });

  router.Add("PUT", "/v3/clusters/{clusterName}", [&s](const Call& call, ServerResponse& resp) {
    auto body = call.Body();
    if (!body || !body->IsMap()) return WriteError(resp, 400, "a cluster is a JSON object");
    std::lock_guard lock(s.mutex());
    const std::string& name = call.Param("clusterName");
    // With "If-None-Match: *" the PUT may only create, and a taken name answers 412. Without it
    // the body goes on to AddCluster either way.
    if (call.request.header.Get("If-None-Match") == "*" && s.state().FindCluster(name)) {
      return WriteError(resp, 412, "cluster already exists");
    }
    // The path decides the name: a PUT to /v3/clusters/a with {"name":"b"} stores "a".
    body->MutableMap().Set("name", Value::String(name));
    s.state().AddCluster(*body);
    WriteJSON(resp, 200, *body);
  });

  router.Add("PATCH", "/v3/clusters/{clusterName}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Value* c = s.state().FindCluster(call.Param("clusterName"));
    if (!c) return WriteError(resp, 404, "cluster not found");
    // The patched cluster is a separate value, assigned only after the error check.
    auto patched = ApplyPatchBody(call, *c);
    if (!patched) return WriteError(resp, 400, patched.error().Message());
    *c = *patched;
    WriteJSON(resp, 200, *c);
  });

  router.Add("DELETE", "/v3/clusters/{clusterName}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    if (!s.state().RemoveCluster(call.Param("clusterName"))) return WriteError(resp, 404, "cluster not found");
    WriteNoContent(resp);
  });

  router.Add("GET", "/v3/clusters/{clusterName}/api-resources", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    const std::string& name = call.Param("clusterName");
    if (!s.state().FindCluster(name)) return WriteError(resp, 404, "cluster not found");
    // A known cluster without a mapping answers 200 with an empty "resources" list. Using find
    // keeps a read from adding an entry.
    auto it = s.state().cluster_api_resources.find(name);
    WriteJSON(
        resp, 200,
        it != s.state().cluster_api_resources.end() ? it->second : Value::MakeMap({{"resources", Value::MakeList()}}));
  });

  router.Add("POST", "/v3/clusters/{clusterName}/api-resources", [&s](const Call& call, ServerResponse& resp) {
    auto body = call.Body();
    if (!body || !body->IsList()) return WriteError(resp, 400, "preferred resources are a JSON list");
    std::lock_guard lock(s.mutex());
    const std::string& name = call.Param("clusterName");
    if (!s.state().FindCluster(name)) return WriteError(resp, 404, "cluster not found");
    // The new list replaces the earlier one whole. It goes to a different map from the one the GET
    // above reads.
    s.state().cluster_preferred_resources[name] = *body;
    WriteNoContent(resp);
  });
}

}  // namespace tests::fakes::service
