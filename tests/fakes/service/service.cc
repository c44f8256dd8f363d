/*
 * Puts the routes behind one catch-all handler, so that each request passes through Serve. Serve
 * first looks for a fault that takes the request, then for a kept answer, and only then asks the
 * router; body replacement and truncation are applied to what came out. Two locks are in play: mu_
 * for state, paging and faults, kept_mu_ for the kept answers. Seed takes kept_mu_ while holding
 * mu_, so code holding kept_mu_ must never take mu_. ServePage, Matches and ApplyPatchBody are the
 * shared parts of list and patch handlers.
 */
#include "tests/fakes/service/service.h"

#include <thread>

#include "platform/json/patch.h"
#include "platform/json/writer.h"
#include "platform/kube/labels.h"
#include "platform/url/values.h"

namespace tests::fakes::service {

namespace url = platform::url;

FakeService::FakeService() { Register(); }

// The handler uses router_, state_ and the locks, which are destroyed before server_ because they
// are declared after it. The server therefore has to stop here, while they still exist.
FakeService::~FakeService() { (void)server_.Shutdown(std::chrono::seconds(30)); }

void FakeService::Register() {
  AddClusterRoutes(router_, *this);
  AddWorkloadRoutes(router_, *this);
  AddRecommendationRoutes(router_, *this);
  AddConfigurationRoutes(router_, *this);
  AddManagementRoutes(router_, *this);
  AddAuthorizationRoutes(router_, *this);
  AddHealthRoutes(router_, *this);
  AddExperimentRoutes(router_, *this);
  AddPerftestRoutes(router_, *this);
  server_.OnFunc("", "/", [this](const ServerRequest& req, ServerResponse& resp) { Serve(req, resp); });
}

platform::core::Status FakeService::Start() { return server_.Start(); }

platform::core::Status FakeService::StartTLS() { return server_.StartTLS(); }

void FakeService::ForgetRequests() {
  server_.Reset();
  // The catch-all goes back in after the reset. The area routes live in router_, which is not
  // touched, and adding them again would only pile up duplicates.
  server_.OnFunc("", "/", [this](const ServerRequest& req, ServerResponse& resp) { Serve(req, resp); });
}

void FakeService::AddFault(Fault fault) {
  std::lock_guard lock(mu_);
  faults_.push_back(ActiveFault{std::move(fault)});
}

void FakeService::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

void FakeService::SetPaging(PagingOptions paging) {
  std::lock_guard lock(mu_);
  paging_ = std::move(paging);
}

void FakeService::KeepAnswers(bool on) {
  std::lock_guard lock(kept_mu_);
  keep_answers_ = on;
  // Cleared in both directions, so switching on starts from nothing and switching off leaves
  // nothing behind.
  kept_.clear();
}

void FakeService::ForgetAnswers() {
  std::lock_guard lock(kept_mu_);
  kept_.clear();
}

// Returns a copy taken under mu_. The mutex is not recursive: a handler that holds mutex(), or a
// function run by Seed, must not call this, SetPaging, AddFault or ClearFaults.
PagingOptions FakeService::paging() const {
  std::lock_guard lock(mu_);
  return paging_;
}

// Tries faults in the order they were added. With skip 1 and times 2, the first matching request
// passes, the second and third are taken, and the fourth passes again. The result is a copy, so
// ClearFaults cannot pull it away from a request in progress.
std::optional<Fault> FakeService::TakeFault(const ServerRequest& req) {
  std::lock_guard lock(mu_);
  for (ActiveFault& active : faults_) {
    const Fault& f = active.fault;
    if (!f.method.empty() && f.method != req.method) continue;
    // "/v3/workloads/" takes "/v3/workloads/c1" but not "/v3/workloads" itself.
    bool path_ok = f.path == req.path || (!f.path.empty() && f.path.back() == '/' && req.path.starts_with(f.path));
    if (!f.path.empty() && !path_ok) continue;
    if (!f.query.empty() && req.raw_query.find(f.query) == std::string::npos) continue;
    // Counts only requests that passed the tests above. One taken by an earlier fault never gets
    // here, so it does not use up the skip of a later one.
    if (active.seen++ < f.skip) continue;
    if (f.times >= 0 && active.used >= f.times) continue;
    ++active.used;
    return f;
  }
  return std::nullopt;
}

void FakeService::Serve(const ServerRequest& req, ServerResponse& resp) {
  std::optional<Fault> fault = TakeFault(req);
  // Stays empty unless this is a GET without a fault while answers are kept; the end of the
  // function relies on that to decide whether to store. A faulted answer is thus neither read from
  // memory nor saved there.
  std::string kept_key;
  {
    std::lock_guard lock(kept_mu_);
    if (keep_answers_ && !fault) {
      if (req.method != "GET") {
        kept_.clear();
      } else {
        // The Accept header chooses between a page and an export.
        kept_key = req.method + " " + req.path + "?" + req.raw_query + " " + std::string(req.header.Get("Accept"));
        if (auto found = kept_.find(kept_key); found != kept_.end()) {
          resp = *found->second;
          return;
        }
      }
    }
  }
  // No lock is held during the delay, so other requests are served meanwhile.
  if (fault && fault->delay.count() > 0) (void)server_.WaitForShutdown(fault->delay);
  if (fault && fault->status != 0) {
    WriteError(resp, fault->status, fault->message);
    if (!fault->retry_after.empty()) resp.header.Set("Retry-After", fault->retry_after);
  } else if (!router_.Dispatch(req, resp, server_.TLS() ? "https" : "http")) {
    WriteError(resp, 404, "no route for " + req.method + " " + req.path);
  } else if (fault && fault->body) {
    // Reached only after a route has answered, since the router call in the condition above has
    // already run. A fault with a status of its own never gets here.
    resp.body = *fault->body;
  }
  if (fault && fault->truncate && !resp.body.empty()) {
    // The stream function runs after Serve has returned and must be copyable, hence the shared
    // pointer. A body of 101 bytes is announced as 101 and sends 50.
    auto body = std::make_shared<std::string>(std::move(resp.body));
    resp.body.clear();
    resp.stream_length = static_cast<int64_t>(body->size());
    resp.stream = [body](const std::function<bool(std::string_view)>& write) {
      (void)write(std::string_view(*body).substr(0, body->size() / 2));
      return false;  // the connection ends short of the announced length
    };
  }
  // An error is not kept, so a later request gets a fresh try. A stream is left out because its
  // content is in a function, not in the body.
  if (!kept_key.empty() && resp.status == 200 && !resp.stream) {
    std::lock_guard lock(kept_mu_);
    kept_[kept_key] = std::make_shared<const ServerResponse>(resp);
  }
}

void ServePage(const Call& call, ServerResponse& resp, const PagingOptions& paging, std::string_view key,
               const std::vector<Value>& items, const std::vector<Value>* records) {
  std::function<Value(size_t)> record;
  // Both lambdas refer to the caller's vectors without copying them, which holds because the page
  // is complete before the call returns. records must follow the order of items and be at least as
  // long. When it is null, record stays empty and the page is served as plain JSON.
  if (records != nullptr) record = [records](size_t i) { return (*records)[i]; };
  ServePage(
      call, resp, paging, key, items.size(), [&items](size_t i) { return items[i]; }, record);
}

void ServePage(const Call& call, ServerResponse& resp, const PagingOptions& paging, std::string_view key, size_t count,
               const std::function<Value(size_t)>& item, const std::function<Value(size_t)>& record) {
  auto number = [&](std::string_view name, int fallback) {
    std::string text = call.query.Get(name);
    if (text.empty()) return fallback;
    try {
      // stoi reads leading digits, so "10abc" counts as 10. Text without a number, or one too
      // large for int, throws and gives the fallback; a negative number becomes 0.
      return std::max(0, std::stoi(text));
    } catch (...) {
      return fallback;
    }
  };
  const int total = static_cast<int>(count);
  // With 25 items, offset 10 and limit 10 the page is 10 to 19, "next" has offset 20 and "prev"
  // offset 0. An offset of 40 is cut to 25, which gives an empty page with only a "prev" link, to
  // 15.
  const int offset = std::min(number("offset", 0), total);
  int limit = number("limit", paging.default_limit);
  if (limit <= 0) limit = paging.default_limit;
  const int end = std::min(total, offset + limit);

  auto link = [&](int at) {
    // Works on a copy of the query, so filters carry over. The limit written is the one in effect,
    // even if the request named none.
    url::Values q = call.query;
    q.Set("offset", std::to_string(at));
    q.Set("limit", std::to_string(limit));
    return paging.link_base + call.request.path + "?" + q.Encode();
  };
  std::string links;
  if (end < total) links = "<" + link(end) + ">; rel=\"next\"";
  if (offset > 0) {
    if (!links.empty()) links += ", ";
    links += "<" + link(std::max(0, offset - limit)) + ">; rel=\"prev\"";
  }

  if (call.WantsNDJSON() && record) {
    resp.status = 200;
    resp.header.Set("Content-Type", "application/x-ndjson");
    resp.body.clear();
    for (int i = offset; i < end; ++i) {
      (void)platform::json::Append(resp.body, record(static_cast<size_t>(i)),
                                   {.escape_html = false, .trailing_newline = true});
    }
  } else {
    Value page_items = Value::MakeList();
    page_items.MutableList().reserve(static_cast<size_t>(end - offset));
    for (int i = offset; i < end; ++i) page_items.MutableList().push_back(item(static_cast<size_t>(i)));
    WriteJSON(resp, 200, Value::MakeMap({{key, std::move(page_items)}}));
  }
  if (!links.empty()) resp.header.Set("Link", links);
  if (!paging.total_count) {
    resp.header.Set("X-Total-Count", std::to_string(total));
  } else if (!paging.total_count->empty()) {
    resp.header.Set("X-Total-Count", *paging.total_count);
  }
}

platform::core::Result<bool> Matches(const url::Values& query, const Value& record, const Value& identity) {
  static constexpr std::string_view kFilters[] = {"labelSelector", "state", "cluster", "resource", "namespace", "name"};
  // With no filter present everything passes, and the record is not looked into at all.
  if (std::none_of(std::begin(kFilters), std::end(kFilters), [&](std::string_view k) { return query.Has(k); })) {
    return true;
  }
  if (std::string selector = query.Get("labelSelector"); !selector.empty()) {
    auto parsed = platform::kube::ParseSelector(selector);
    if (!parsed) return platform::core::Fail(parsed.error());
    if (!parsed->Matches(Member(record, "labels").AsMap())) return false;
  }
  // Repeated states are alternatives, while the different filters must all hold:
  // "state=Running&state=Failed&namespace=ns" passes a Failed record only if its identity is in
  // ns.
  const auto& states = query["state"];
  if (!states.empty()) {
    std::string phase = Text(Member(record, "status"), "phase");
    if (std::find(states.begin(), states.end(), phase) == states.end()) return false;
  }
  for (auto [key, field] :
       {std::pair{"cluster", "cluster"}, {"resource", "resource"}, {"namespace", "namespace"}, {"name", "name"}}) {
    std::string want = query.Get(key);
    if (!want.empty() && Text(identity, field) != want) return false;
  }
  return true;
}

platform::core::Result<Value> ApplyPatchBody(const Call& call, const Value& doc) {
  auto patch = call.Body();
  if (!patch) return patch;
  // Tests the prefix, so that a parameter such as "; charset=utf-8" after the type does no harm.
  // doc itself is not changed; the caller has to store the result.
  if (call.request.header.Get("Content-Type").starts_with("application/json-patch+json")) {
    return platform::json::ApplyPatch(doc, *patch);
  }
  return platform::json::MergePatch(doc, *patch);
}

}  // namespace tests::fakes::service
