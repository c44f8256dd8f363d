// The account configuration and the completion candidates.
#include "tests/fakes/service/service.h"

namespace tests::fakes::service {

void AddConfigurationRoutes(Router& router, FakeService& s) {
  router.Add("GET", "/v3/config", [&s](const Call&, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    WriteJSON(resp, 200, s.state().configuration);
  });
  router.Add("PUT", "/v3/config", [&s](const Call& call, ServerResponse& resp) {
    auto body = call.Body();
    if (!body || !body->IsMap()) return WriteError(resp, 400, "the configuration is a JSON object");
    std::lock_guard lock(s.mutex());
    s.state().configuration = *body;
    WriteJSON(resp, 200, *body);
  });
  router.Add("PATCH", "/v3/config", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    auto patched = ApplyPatchBody(call, s.state().configuration);
    if (!patched) return WriteError(resp, 400, patched.error().Message());
    s.state().configuration = *patched;
    WriteJSON(resp, 200, *patched);
  });
  // Candidates start with the typed text; the other keys only narrow what
  // a real service would offer, so the fake records but ignores them.
  router.Add("GET", "/v3/_completions", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    std::string prefix = call.query.Get("q");
    Value out = Value::MakeList();
    for (const std::string& c : s.state().completions) {
      if (c.starts_with(prefix)) out.MutableList().push_back(Value::String(c));
    }
    WriteJSON(resp, 200, out);
  });
}

}  // namespace tests::fakes::service
