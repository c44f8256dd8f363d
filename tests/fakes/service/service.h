// A fake of the optimisation service and its authorisation server on
// loopback, for the tests of the API client and the end-to-end tests of
// the built program.
//
// It records every request (the test kit's FakeServer underneath), answers
// the service's endpoints from an in-memory State in the records' JSON
// shapes, pages lists by offset and limit with Link and X-Total-Count, and
// injects faults on demand: a status (404 on a page, 429 with Retry-After,
// 5xx), a delay, or a body cut short.
//
//   FakeService fake;
//   ASSERT_FALSE(fake.Start());
//   fake.Seed([](State& s) { s.AddWorkload(MakeWorkload("c1", "deployments", "ns", "web")); });
//   fake.AddFault({.method = "GET", .path = "/v3/workloads", .query = "offset=2", .status = 404});
//   ... run the client against fake.URL() ...
//   fake.Requests();
//
// Each service area adds its routes in a file of its own (clusters.cc,
// workloads.cc, ...); a new area is one more Add...Routes function.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/testkit/fake_server.h"
#include "tests/fakes/service/router.h"
#include "tests/fakes/service/state.h"

namespace tests::fakes::service {

using platform::http::testkit::RecordedRequest;

// A fault answers matching requests in place of the service.
struct Fault {
  std::string method;  // "" for any
  // The request path: exact, or a subtree when it ends in "/".
  std::string path;
  // Text the raw query must contain ("offset=2"), "" for any.
  std::string query;
  // Matching requests let through before the fault applies.
  int skip = 0;
  // Matching requests it answers after that; -1 for all.
  int times = 1;
  // The status to answer with; 0 serves the request normally (with the
  // delay and truncation below).
  int status = 0;
  std::string retry_after;
  std::string message = "injected fault";
  // Waited before answering.
  std::chrono::milliseconds delay{0};
  // Sends only the first half of the body, announcing its full length.
  bool truncate = false;
  // Replaces the body of an answer served normally (status 0), its
  // headers kept: a page that is not JSON, or of another shape.
  std::optional<std::string> body;
};

struct PagingOptions {
  // The page size when a list request names no limit.
  int default_limit = 1000;
  // Put in front of every Link target ("" keeps them relative to the
  // server: "/v3/workloads?...").
  std::string link_base;
  // Replaces the X-Total-Count text; "" leaves the header out.
  std::optional<std::string> total_count;
};

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  [[nodiscard]] platform::core::Status Start();
  // Serves https instead, with a certificate of its own that a program
  // trusts through SSL_CERT_FILE=CertificateFile(); the documents and links
  // it writes name https.
  [[nodiscard]] platform::core::Status StartTLS();
  // "http://127.0.0.1:PORT" ("https://" after StartTLS).
  std::string URL() const { return server_.URL(); }
  std::string CertificateFile() const { return server_.CertificateFile(); }

  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
  size_t RequestCount() const { return server_.RequestCount(); }
  // Forgets the recorded requests (routes and state stay).
  void ForgetRequests();

  // Runs f on the state under the service's lock.
  template <class F>
  auto Seed(F&& f) {
    std::lock_guard lock(mu_);
    ForgetAnswers();
    return f(state_);
  }
  void AddFault(Fault fault);
  void ClearFaults();
  void SetPaging(PagingOptions paging);
  // Keeps every successful GET answer and serves the same request from
  // memory from then on, so that a benchmark measures its client rather
  // than the rendering of pages. Seeding or any other method forgets the
  // kept answers.
  void KeepAnswers(bool on);

  // For areas: the state lock, the state and the paging settings.
  std::mutex& mutex() { return mu_; }
  State& state() { return state_; }
  PagingOptions paging() const;

  platform::http::testkit::FakeServer& server() { return server_; }

 private:
  void Serve(const ServerRequest& req, ServerResponse& resp);
  // The fault that takes this request, counted as used; none when none does.
  std::optional<Fault> TakeFault(const ServerRequest& req);
  void Register();
  void ForgetAnswers();

  platform::http::testkit::FakeServer server_;
  Router router_;
  mutable std::mutex mu_;
  State state_;
  PagingOptions paging_;
  struct ActiveFault {
    Fault fault;
    int seen = 0;
    int used = 0;
  };
  std::vector<ActiveFault> faults_;
  std::mutex kept_mu_;
  bool keep_answers_ = false;
  // Method, path and query -> the answer.
  std::map<std::string, std::shared_ptr<const ServerResponse>> kept_;
};

// Serves one page of items (offset and limit from the query) under key,
// or, when the client asks for newline-delimited JSON, the full records of
// the same page one per line. Link "next" and "prev" keep the query and
// move the offset.
void ServePage(const Call& call, ServerResponse& resp, const PagingOptions& paging, std::string_view key,
               const std::vector<Value>& items, const std::vector<Value>* records);
// The same over total items made on demand, so that a long list costs
// only the page it serves; record may be empty (no export).
void ServePage(const Call& call, ServerResponse& resp, const PagingOptions& paging, std::string_view key, size_t total,
               const std::function<Value(size_t)>& item, const std::function<Value(size_t)>& record);

// Whether a record passes the list filters of a query: labelSelector and
// state on the record, cluster, resource, namespace and name on identity
// (the record itself, or a recommendation's workload). A selector that
// does not parse fails.
platform::core::Result<bool> Matches(const platform::url::Values& query, const Value& record, const Value& identity);

// Applies a PATCH body by its content type: JSON Patch, else a merge.
platform::core::Result<Value> ApplyPatchBody(const Call& call, const Value& doc);

// The routes of each area.
void AddClusterRoutes(Router& router, FakeService& service);
void AddWorkloadRoutes(Router& router, FakeService& service);
void AddRecommendationRoutes(Router& router, FakeService& service);
void AddConfigurationRoutes(Router& router, FakeService& service);
void AddManagementRoutes(Router& router, FakeService& service);
void AddAuthorizationRoutes(Router& router, FakeService& service);
void AddHealthRoutes(Router& router, FakeService& service);
void AddSignInRoutes(Router& router, FakeService& service);
// The load-testing service under /perftest/v2/.
void AddPerftestRoutes(Router& router, FakeService& service);
// The experiments service: experiments by name and their trials.
void AddExperimentRoutes(Router& router, FakeService& service);
// A trial list item of the experiments service.
Value MakeTrial(int64_t number, std::string_view status, const std::vector<std::pair<std::string, Value>>& assignments,
                const std::map<std::string, std::string>& labels = {});
// Answers the token requests of the browser and device grants; false for
// any other grant.
bool AnswerSignInGrant(const Call& call, const platform::url::Values& form, ServerResponse& resp);
// The lifetime the device grant gives its codes (600 seconds unless set),
// for every fake in the process; 0 restores the default.
void SetDeviceCodeLifetime(std::chrono::seconds lifetime);

}  // namespace tests::fakes::service
