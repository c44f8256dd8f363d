// Recommendations of one workload, the listing since a point in time, the
// overview, patches and status messages.
#include "tests/fakes/service/service.h"

#include "platform/core/time.h"
#include "platform/url/escape.h"

namespace tests::fakes::service {

namespace {

// Builds the key under which one workload's recommendations are stored, from the four path
// parameters of W. A namespace of "-" in the path becomes the empty namespace, so
// ".../c1/-/nodes/n1" gives WorkloadKey("c1", "", "nodes", "n1").
std::string KeyOf(const Call& call) {
  std::string ns = call.Param("workloadNamespace");
  return WorkloadKey(call.Param("clusterName"), ns == "-" ? "" : ns, call.Param("workloadResource"),
                     call.Param("workloadName"));
}

// A macro rather than a constant, so that W "/recommendations" joins two string literals into one.
// The names in braces must stay equal to those KeyOf reads.
#define W "/v3/workloads/{clusterName}/{workloadNamespace}/{workloadResource}/{workloadName}"

}  // namespace

void AddRecommendationRoutes(Router& router, FakeService& s) {
  router.Add("GET", W "/recommendations", [&s](const Call& call, ServerResponse& resp) {
    std::vector<Value> items;
    {
      // The lock covers only the collecting of items; it is released at the end of this block,
      // before ServePage runs.
      std::lock_guard lock(s.mutex());
      std::string key = KeyOf(call);
      if (!s.state().FindWorkload(key)) return WriteError(resp, 404, "workload not found");
      // Only these two parameters act as filters here, so any others in the query never reach
      // Matches. An entry without a value is erased and sets no condition.
      platform::url::Values filters;
      filters["labelSelector"] = call.query["labelSelector"];
      filters["state"] = call.query["state"];
      std::erase_if(filters.map(), [](const auto& e) { return e.second.empty(); });
      for (const Value& r : s.state().recommendations[key]) {
        // Matches has three outcomes: an error ends the whole request with 400, even after earlier
        // items matched, false skips this recommendation, and true lists it.
        auto ok = Matches(filters, r, r);
        if (!ok) return WriteError(resp, 400, ok.error().Message());
        if (*ok) items.push_back(RecommendationItem(r));
      }
    }
    ServePage(call, resp, s.paging(), "recommendations", items, nullptr);
  });

  router.Add("POST", W "/recommendations", [&s](const Call& call, ServerResponse& resp) {
    auto form = call.Body();
    if (!form) return WriteError(resp, 400, form.error().Message());
    std::lock_guard lock(s.mutex());
    Value* w = s.state().FindWorkload(KeyOf(call));
    if (!w) return WriteError(resp, 404, "workload not found");
    // The counter moves on only after the workload was found, so a 404 uses up no name. With the
    // counter at 100, the new recommendation is "100" and the next one "101".
    std::string name = std::to_string(s.state().next_recommendation_time++);
    std::map<std::string, std::string> labels;
    for (const auto& [k, v] : Member(*form, "labels").AsMap()) labels[k] = std::string(v.AsString());
    Value r = MakeRecommendation(*w, name, "Requested", labels);
    s.state().AddRecommendation(r);
    WriteJSON(resp, 201, r);
    resp.header.Set("Location", WorkloadHref(*w) + "/recommendations/" + name);
  });

  router.Add("GET", W "/recommendations/{recommendationName}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Value* r = s.state().FindRecommendation(KeyOf(call), call.Param("recommendationName"));
    if (!r) return WriteError(resp, 404, "recommendation not found");
    WriteJSON(resp, 200, *r);
  });

  router.Add("PUT", W "/recommendations/{recommendationName}", [&s](const Call& call, ServerResponse& resp) {
    auto body = call.Body();
    if (!body || !body->IsMap()) return WriteError(resp, 400, "a recommendation is a JSON object");
    std::lock_guard lock(s.mutex());
    Value* w = s.state().FindWorkload(KeyOf(call));
    if (!w) return WriteError(resp, 404, "workload not found");
    // Built only to take its name and workload, which overwrite whatever the body says in those
    // two members: the path decides the identity. The workload must exist, but the recommendation
    // need not, unlike for PATCH.
    Value identity = MakeRecommendation(*w, call.Param("recommendationName"));
    body->MutableMap().Set("name", Member(identity, "name"));
    body->MutableMap().Set("workload", Member(identity, "workload"));
    s.state().AddRecommendation(*body);
    WriteJSON(resp, 200, *body);
  });

  router.Add("PATCH", W "/recommendations/{recommendationName}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    Value* r = s.state().FindRecommendation(KeyOf(call), call.Param("recommendationName"));
    if (!r) return WriteError(resp, 404, "recommendation not found");
    // The result is assigned to the stored recommendation only once patching succeeded. r points
    // into the shared state, so the lock must be held until the answer is written.
    auto patched = ApplyPatchBody(call, *r);
    if (!patched) return WriteError(resp, 400, patched.error().Message());
    *r = *patched;
    WriteJSON(resp, 200, *r);
  });

  router.Add("POST", W "/recommendations/{recommendationName}", [&s](const Call& call, ServerResponse& resp) {
    auto body = call.Body();
    if (!body) return WriteError(resp, 400, body.error().Message());
    std::lock_guard lock(s.mutex());
    std::string key = KeyOf(call);
    if (!s.state().FindRecommendation(key, call.Param("recommendationName"))) {
      return WriteError(resp, 404, "recommendation not found");
    }
    // Messages are appended in arrival order under the workload key, a slash and the
    // recommendation name, the same form of key that the patches route looks up.
    s.state().recommendation_messages[key + "/" + call.Param("recommendationName")].push_back(*body);
    WriteNoContent(resp);
  });

  router.Add("GET", W "/recommendations/{recommendationName}/patches", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    std::string key = KeyOf(call);
    Value* r = s.state().FindRecommendation(key, call.Param("recommendationName"));
    if (!r) return WriteError(resp, 404, "recommendation not found");
    // A raw body set for this recommendation wins over the structured patches and is sent exactly
    // as stored, without going through WriteJSON. The recommendation itself must still exist.
    if (auto raw = s.state().recommendation_patch_bodies.find(key + "/" + call.Param("recommendationName"));
        raw != s.state().recommendation_patch_bodies.end()) {
      resp.status = 200;
      resp.header.Set("Content-Type", "application/json");
      resp.body = raw->second;
      return;
    }
    auto it = s.state().recommendation_patches.find(key + "/" + call.Param("recommendationName"));
    // No stored patches is not an error: the answer then carries an empty list beside the
    // workload.
    Value patches = it != s.state().recommendation_patches.end() ? it->second : Value::MakeList();
    WriteJSON(resp, 200, Value::MakeMap({{"workload", Member(*r, "workload")}, {"patches", std::move(patches)}}));
  });

  router.Add("GET", "/v3/recommendations", [&s](const Call& call, ServerResponse& resp) {
    // Filled in step, so that items[i] and records[i] come from the same recommendation; a filter
    // added below must skip both.
    std::vector<Value> items, records;
    {
      std::lock_guard lock(s.mutex());
      // Stays zero when the query has no "since", which turns the time filter off further down.
      platform::core::Time since;
      if (std::string text = call.query.Get("since"); !text.empty()) {
        auto t = platform::core::Parse(platform::core::kRFC3339, text);
        if (!t) return WriteError(resp, 400, "since: " + t.error().Message());
        since = *t;
      }
      // Recommendations of the workloads in listing order, oldest first.
      for (const Value& w : s.state().workloads) {
        auto it = s.state().recommendations.find(WorkloadKeyOf(w));
        if (it == s.state().recommendations.end()) continue;
        for (const Value& r : it->second) {
          // The whole query is passed here, and the workload is taken from the recommendation,
          // since this listing spans all workloads.
          auto ok = Matches(call.query, r, Member(r, "workload"));
          if (!ok) return WriteError(resp, 400, ok.error().Message());
          if (!*ok) continue;
          auto at = platform::core::Parse(platform::core::kRFC3339, Text(r, "timestamp"));
          // The bound is inclusive: with since at 10:00:00, a recommendation of 09:59:59 is
          // dropped and one of 10:00:00 is kept. One whose timestamp does not parse is kept too.
          if (!since.IsZero() && at && at->Before(since)) continue;
          items.push_back(RecommendationItem(r));
          records.push_back(r);
        }
      }
    }
    ServePage(call, resp, s.paging(), "recommendations", items, &records);
  });

  router.Add("GET", "/v3/recommendation-overview", [&s](const Call&, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    // Answers the stored value as it is; nothing is computed from the recommendations held in the
    // state.
    WriteJSON(resp, 200, s.state().recommendation_overview);
  });
}

#undef W

}  // namespace tests::fakes::service
