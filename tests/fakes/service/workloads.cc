// Workloads: listing, the impact overview, synchronisation, bulk updates and
// single workloads.
#include "tests/fakes/service/service.h"

namespace tests::fakes::service {

namespace {

// Turns the path's dash back into an empty namespace, which WorkloadKey then writes as a dash
// again. The path /v3/workloads/prod/-/nodes/n1 thus finds the key "prod/-/nodes/n1".
std::string KeyOf(const Call& call) {
  std::string ns = call.Param("workloadNamespace");
  return WorkloadKey(call.Param("clusterName"), ns == "-" ? "" : ns, call.Param("workloadResource"),
                     call.Param("workloadName"));
}

constexpr std::string_view kW = "/v3/workloads/{clusterName}/{workloadNamespace}/{workloadResource}/{workloadName}";

}  // namespace

void AddWorkloadRoutes(Router& router, FakeService& s) {
  router.Add("GET", "/v3/workloads", [&s](const Call& call, ServerResponse& resp) {
    // Paging options are fetched before the mutex is taken; the other list routes likewise call
    // s.paging() outside their locked blocks.
    PagingOptions paging = s.paging();
    std::lock_guard lock(s.mutex());
    std::vector<const Value*> matched;
    matched.reserve(s.state().workloads.size());
    for (const Value& w : s.state().workloads) {
      // The result has two layers: no value means the query itself is bad and gets a 400, while a
      // false value only means this workload does not match.
      auto ok = Matches(call.query, w, w);
      if (!ok) return WriteError(resp, 400, ok.error().Message());
      if (*ok) matched.push_back(&w);
    }
    // The matches are pointers into the stored vector, so the lock is held until the page is
    // served. The two callbacks supply the short item and the full record, built by index.
    ServePage(
        call, resp, paging, "workloads", matched.size(), [&](size_t i) { return WorkloadItem(*matched[i]); },
        [&](size_t i) { return *matched[i]; });
  });

  // Every matching workload is patched on the first page's request; each
  // page answers with the items of the patched workloads.
  router.Add("PATCH", "/v3/workloads", [&s](const Call& call, ServerResponse& resp) {
    std::vector<Value> items;
    {
      std::lock_guard lock(s.mutex());
      // Following pages repeat the request with an offset, and patching again would apply the
      // change twice. A missing offset or "0" patches; offset=500, say, only lists.
      bool first = call.query.Get("offset").empty() || call.query.Get("offset") == "0";
      for (Value& w : s.state().workloads) {
        auto ok = Matches(call.query, w, w);
        if (!ok) return WriteError(resp, 400, ok.error().Message());
        if (!*ok) continue;
        if (first) {
          auto patched = ApplyPatchBody(call, w);
          if (!patched) return WriteError(resp, 400, patched.error().Message());
          w = *patched;
        }
        // The item is built after the patch, so it shows the new values. Items are values of their
        // own, which lets the lock go before the page is served.
        items.push_back(WorkloadItem(w));
      }
    }
    ServePage(call, resp, s.paging(), "workloads", items, nullptr);
  });

  router.Add("POST", "/v3/workloads", [&s](const Call& call, ServerResponse& resp) {
    auto form = call.Body();
    if (!form || !form->IsMap()) return WriteError(resp, 400, "a workload form is a JSON object");
    std::lock_guard lock(s.mutex());
    // Each valid form is recorded, even when the workload is already known, so a test can inspect
    // everything that was posted.
    s.state().synchronized.push_back(*form);
    Value w =
        MakeWorkload(Text(*form, "cluster"), Text(*form, "resource"), Text(*form, "namespace"), Text(*form, "name"));
    if (Member(*form, "labels").IsMap()) w.MutableMap().Set("labels", Member(*form, "labels"));
    // A known workload is left as it is: synchronising again does not reset its labels, status or
    // schedule. The answer is 202 either way.
    if (!s.state().FindWorkload(WorkloadKeyOf(w))) s.state().AddWorkload(w);
    resp.status = 202;
  });

  router.Add("GET", "/v3/workload-impact", [&s](const Call& call, ServerResponse& resp) {
    std::vector<Value> items;
    {
      std::lock_guard lock(s.mutex());
      const auto& reasons = call.query["reason"];
      for (const Value& w : s.state().workloads) {
        auto ok = Matches(call.query, w, w);
        if (!ok) return WriteError(resp, 400, ok.error().Message());
        if (!*ok) continue;
        // Several reason parameters act as alternatives: a workload passes when its status.reason
        // equals one of them. Without the parameter, nothing is filtered by reason.
        if (!reasons.empty()) {
          std::string reason = Text(Member(w, "status"), "reason");
          if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) continue;
        }
        items.push_back(WorkloadOverviewItem(w));
        auto figures = s.state().workload_impacts.find(WorkloadKeyOf(w));
        if (figures != s.state().workload_impacts.end() && figures->second.IsMap()) {
          // Seeded figures are laid over the item just added. An entry holding only impactCost
          // 12.5 replaces the default 0 and leaves replicas at 1.
          for (const auto& [key, v] : figures->second.AsMap()) items.back().MutableMap().Set(key, v);
        }
      }
    }
    ServePage(call, resp, s.paging(), "workloads", items, nullptr);
  });

  router.Add("GET", std::string(kW), [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Value* w = s.state().FindWorkload(KeyOf(call));
    if (!w) return WriteError(resp, 404, "workload not found");
    // The pointer leads into the stored vector, so the response is written while the lock is still
    // held.
    WriteJSON(resp, 200, *w);
  });

  router.Add("PUT", std::string(kW), [&s](const Call& call, ServerResponse& resp) {
    auto body = call.Body();
    if (!body || !body->IsMap()) return WriteError(resp, 400, "a workload is a JSON object");
    std::lock_guard lock(s.mutex());
    std::string key = KeyOf(call);
    // If-None-Match with "*" asks for creation only, so an existing workload gives 412. Without
    // that header the request creates or replaces. The check and the store share one lock, so no
    // other request can add the workload in between.
    if (call.request.header.Get("If-None-Match") == "*" && s.state().FindWorkload(key)) {
      return WriteError(resp, 412, "workload already exists");
    }
    // The identity is the path's, whatever the body says.
    auto& m = body->MutableMap();
    m.Set("cluster", Value::String(call.Param("clusterName")));
    m.Set("resource", Value::String(call.Param("workloadResource")));
    if (std::string ns = call.Param("workloadNamespace"); ns != "-") m.Set("namespace", Value::String(ns));
    m.Set("name", Value::String(call.Param("workloadName")));
    // AddWorkload derives the key from the record's own members, so the path's values have to be
    // set before this call. The body is passed without a move because it is also the response.
    s.state().AddWorkload(*body);
    WriteJSON(resp, 200, *body);
  });

  router.Add("PATCH", std::string(kW), [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Value* w = s.state().FindWorkload(KeyOf(call));
    if (!w) return WriteError(resp, 404, "workload not found");
    auto patched = ApplyPatchBody(call, *w);
    if (!patched) return WriteError(resp, 400, patched.error().Message());
    *w = *patched;
    WriteJSON(resp, 200, *w);
  });

  router.Add("DELETE", std::string(kW), [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    // Removal also drops the workload's recommendations and rebuilds the index, and its false
    // return is what tells an unknown workload from a deleted one.
    if (!s.state().RemoveWorkload(KeyOf(call))) return WriteError(resp, 404, "workload not found");
    WriteNoContent(resp);
  });
}

}  // namespace tests::fakes::service
