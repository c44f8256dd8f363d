/*
 * Runs the experiments API against a fake HTTP server in the same process. A test registers or
 * queues the answers first, then calls an operation and checks the returned record or error, often
 * together with the requests the fake recorded. The fixture starts the server before the test body
 * and builds a new client for each Api call, so the fake is what a test's calls share. The cases
 * cover addresses and names, refused links, the mapping of status codes to error kinds, the bodies
 * of reports and cancellation.
 */
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/core/format.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {
namespace {

namespace core = platform::core;
namespace http = platform::http;

// Drops the value and keeps the error, so that operations returning records fit the same function
// type as those returning a Status. The two read in opposite ways: a Result is true on success, a
// Status is true on failure.
template <class T>
core::Status StatusOf(const core::Result<T>& r) {
  return r ? core::Status() : r.error();
}

class HTTPAPITest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a server.
  void SetUp() override { ASSERT_FALSE(fake_.Start()); }
  std::shared_ptr<const API> Api(std::string_view override_endpoint = "") {
    auto client = NewClient(fake_.URL() + "/", nullptr);
    // EXPECT is used since ASSERT expands to a plain return, which does not compile in a function
    // that returns a value.
    EXPECT_TRUE(client);
    return NewAPI(*client, override_endpoint);
  }
  // The path must begin with "/", as it is appended directly to the server's address.
  std::string U(std::string_view path) const { return fake_.URL() + std::string(path); }

  http::testkit::FakeServer fake_;
};

TEST_F(HTTPAPITest, EndpointNamesAndNotFound) {
  // The self link ends in "/" and the name is still expected to be "tune", so a trailing slash
  // must not give an empty name.
  http::Header h;
  h.Add("Link", "</v1/experiments/tune/>; rel=self");
  h.Add("Link", "</v1/experiments/tune/trials>; rel=\"https://veltrane.example/rel/trials\"");
  fake_.On("GET", "/v1/experiments/tune", {.status = 200, .header = h, .body = R"({"displayName":"Tune"})"});
  // The first item's self link names another host, yet only its path matters for the name "a". The
  // second has a string where an object belongs: the page must still be read, with an empty name
  // for that item.
  fake_.On("GET", "/v1/experiments/", {.status = 200, .body = R"({"experiments":[
      {"displayName":"A","_metadata":{"Link":"<http://x/v1/experiments/a>; rel=self"}},
      {"displayName":"B","_metadata":"not an object"}]})"});
  // Here "Link" is a list of strings, while the experiment list gives it as one string; both forms
  // have to be understood.
  fake_.On(
      "GET", "/v1/experiments/tune/trials",
      {.status = 200,
       .body = R"({"trials":[{"number":4,"status":"completed","assignments":[{"parameterName":"cpu","value":1500}],)"
               R"("_metadata":{"Link":["</t/4>; rel=self"]}}]})"});

  // The override keeps exactly one trailing slash and ignores the base.
  auto client = NewClient("http://unused.invalid/base");
  ASSERT_TRUE(client);
  // With the extra slashes kept, the request would go to "/v1/experiments///tune" and miss the
  // registered answer. The base's host lies under the reserved "invalid" domain, so a request sent
  // there could not succeed either.
  auto api = NewAPI(*client, fake_.URL() + "/v1/experiments///");
  auto e = api->GetExperimentByName(core::Background(), "tune");
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->name, "tune");
  EXPECT_EQ(e->display_name, "Tune");
  // The trials link carries no host, so following it also shows that relative links end up at the
  // fake's origin.
  auto list = api->GetAllTrials(core::Background(), e->metadata.Link(RelationTrials()), TrialListQuery{});
  ASSERT_TRUE(list) << list.error().Message();
  ASSERT_EQ(list->trials.size(), 1u);
  EXPECT_EQ(list->trials[0].assignments[0].value.ToString(), "1500");
  EXPECT_EQ(list->trials[0].metadata.Link("self"), "/t/4");
  // The item's links are read, then not written back out.
  EXPECT_EQ(platform::json::Marshal(list->trials[0]).value_or(""),
            R"({"assignments":[{"parameterName":"cpu","value":1500}],"status":"completed","number":4})");

  fake_.On("GET", "/v1/experiments/gone", {.status = 404, .body = R"({"error":"no such thing"})"});
  auto missing = api->GetExperimentByName(core::Background(), "gone");
  ASSERT_FALSE(missing);
  // The message is built from the requested name; the server's own text "no such thing" does not
  // appear in it.
  EXPECT_EQ(missing.error().Message(), R"(experiment "gone" not found)");
  EXPECT_TRUE(IsErrorType(missing.error(), kErrExperimentNotFound));

  // The default endpoint lies under the base; an empty query sends none.
  auto page = Api()->GetAllExperiments(core::Background(), {});
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->experiments.size(), 2u);
  EXPECT_EQ(page->experiments[0].experiment.name, "a");
  EXPECT_EQ(page->experiments[1].experiment.name, "");
  ExperimentListQuery q;
  q.SetOffset(0);
  q.SetLimit(100);
  ASSERT_TRUE(Api()->GetAllExperiments(core::Background(), q));
  auto sent = fake_.Requests();
  // Counted from the end, since the earlier calls were recorded too. The list has no next link, so
  // each of the last two calls made one request; the offset of 0 is left out of the second.
  EXPECT_EQ(sent[sent.size() - 2].target, "/v1/experiments/");
  EXPECT_EQ(sent.back().target, "/v1/experiments/?limit=100");
}

TEST_F(HTTPAPITest, NamesAreOneSegment) {
  // An unescaped "/" would split the name into two segments and address something below an
  // experiment "a".
  fake_.On("GET", "/v1/experiments/a%2Fb", {.status = 200, .body = "{}"});
  ASSERT_TRUE(Api()->GetExperimentByName(core::Background(), "a/b"));
  EXPECT_EQ(fake_.Requests().back().target, "/v1/experiments/a%2Fb");
  for (const char* name : {"", ".", ".."}) {
    auto r = Api()->GetExperimentByName(core::Background(), name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().Message(), core::Sprintf("invalid experiment name %q", name));
  }
  // The one request is the "a/b" lookup, so the three refused names never reached the server.
  EXPECT_EQ(fake_.RequestCount(), 1u);
}

// The links differ from the endpoint in host, in port and in scheme. For the last, substr(5) cuts
// "http:" from the fake's address and leaves "//host:port", which "https:" then completes.
TEST_F(HTTPAPITest, LinksToAnotherOriginAreRefused) {
  auto api = Api();
  for (std::string link :
       std::vector<std::string>{"https://evil.example/v1/experiments/x/trials", "http://127.0.0.1:1/v1/experiments/x",
                                "https:" + fake_.URL().substr(5) + "/x"}) {
    auto r = api->GetAllTrials(core::Background(), link, {});
    ASSERT_FALSE(r) << link;
    EXPECT_NE(r.error().Message().find("refusing to follow the link \"" + link + "\""), std::string::npos)
        << r.error().Message();
    // A true Status is an error, so deleting through such a link must fail as well.
    EXPECT_TRUE(api->DeleteExperiment(core::Background(), link));
  }
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

// Checks how each operation reads a status code, since the same code means different things: 409
// is a name conflict when creating an experiment, a stopped experiment when creating a trial and
// an earlier report when reporting one. Likewise 410 means stopped for the next trial but is
// unexpected when getting an experiment.
TEST_F(HTTPAPITest, StatusesAndErrorKinds) {
  using Op = std::function<core::Status(const API&, const std::string&)>;
  const Op abandon = [](const API& a, const std::string& u) { return a.AbandonRunningTrial(core::Background(), u); };
  // The address is ignored, as CheckEndpoint takes none and asks the endpoint itself.
  const Op check = [](const API& a, const std::string&) { return StatusOf(a.CheckEndpoint(core::Background())); };
  const Op create = [](const API& a, const std::string& u) {
    return StatusOf(a.CreateExperiment(core::Background(), u, {}));
  };
  const Op create_trial = [](const API& a, const std::string& u) {
    return StatusOf(a.CreateTrial(core::Background(), u, {}));
  };
  const Op del = [](const API& a, const std::string& u) { return a.DeleteExperiment(core::Background(), u); };
  const Op get = [](const API& a, const std::string& u) { return StatusOf(a.GetExperiment(core::Background(), u)); };
  const Op label_exp = [](const API& a, const std::string& u) {
    // From the outside in, the braces are the labels record, its map and one pair of that map.
    return a.LabelExperiment(core::Background(), u, {{{"a", "1"}}});
  };
  const Op label_trial = [](const API& a, const std::string& u) {
    return a.LabelTrial(core::Background(), u, {{{"a", "1"}}});
  };
  const Op next = [](const API& a, const std::string& u) { return StatusOf(a.NextTrial(core::Background(), u)); };
  const Op report = [](const API& a, const std::string& u) { return a.ReportTrial(core::Background(), u, {}); };
  struct Case {
    const char* name;
    Op op;
    int status;
    std::string kind;  // "" for success
    // Left empty, the message is not compared and only the kind is checked.
    std::string message = "";
  } cases[] = {
      {"abandon", abandon, 204, ""},
      {"abandon", abandon, 404, "trial-not-found"},
      {"abandon", abandon, 200, "unexpected", "unexpected server response (OK)"},
      {"check", check, 404, ""},
      {"check", check, 405, ""},
      {"check", check, 204, ""},
      {"check", check, 202, "unexpected"},
      {"create", create, 201, ""},
      {"create", create, 400, "experiment-name-invalid", "experiment name invalid"},
      {"create", create, 409, "experiment-name-conflict"},
      {"create", create, 422, "experiment-invalid"},
      {"create trial", create_trial, 202, ""},
      {"create trial", create_trial, 409, "experiment-stopped", "experiment stopped"},
      {"create trial", create_trial, 422, "trial-invalid"},
      {"delete", del, 204, ""},
      {"delete", del, 404, "experiment-not-found"},
      {"get", get, 410, "unexpected", "unexpected server response (Gone)"},
      {"get", get, 401, "unauthorized", "unauthorized"},
      {"label experiment", label_exp, 201, ""},
      {"label experiment", label_exp, 404, "experiment-not-found"},
      {"label trial", label_trial, 422, "trial-invalid"},
      {"next trial", next, 410, "experiment-stopped"},
      {"next trial", next, 503, "trial-unavailable", "trial unavailable"},
      {"report", report, 201, ""},
      {"report", report, 200, "unexpected"},
      {"report", report, 409, "trial-already-reported", "trial already reported"},
  };
  auto api = Api();
  for (const Case& c : cases) {
    fake_.Reset();
    // Only 200 and 201 get a JSON object to decode. The trial created with 202 therefore has to
    // succeed on an empty body.
    fake_.Enqueue({.status = c.status, .body = c.status == 201 || c.status == 200 ? "{}" : ""});
    core::Status st = c.op(*api, U("/v1/experiments/x"));
    const std::string what = std::string(c.name) + " " + std::to_string(c.status);
    if (c.kind.empty()) {
      EXPECT_FALSE(st) << what << ": " << st.Message();
      continue;
    }
    ASSERT_TRUE(st) << what;
    EXPECT_TRUE(IsErrorType(st, c.kind)) << what << ": " << st.Message();
    if (!c.message.empty()) {
      EXPECT_EQ(st.Message(), c.message) << what;
    }
  }
}

TEST_F(HTTPAPITest, ReportsSendWhatTheServiceKeeps) {
  // Reports the values and returns the body the fake received, so the expectations below compare
  // the exact JSON.
  auto send = [&](TrialValues v) {
    fake_.Enqueue({.status = 201});
    EXPECT_FALSE(Api()->ReportTrial(core::Background(), U("/t/1"), v));
    return fake_.Requests().back().body;
  };
  // The cost is given but must be missing from the body, since a failed trial sends its failure
  // and not its values.
  TrialValues failed{.values = {{"cost", 1.5, 0}}, .failed = true, .failure_reason = "OOM"};
  EXPECT_EQ(send(failed), R"({"failed":true,"failureReason":"OOM"})");
  // Times are sent in UTC whatever their offset and zone, rounded to milliseconds: .1235 s becomes
  // .124.
  platform::value::TimeValue start{.unix_seconds = 1700000000, .nanos = 123500000, .offset_seconds = 3600, .zone = "X"};
  // Rounding carries into the seconds: 22:14:20.9996 becomes 22:14:21, and the zero fraction is
  // not written.
  platform::value::TimeValue end{.unix_seconds = 1700000060, .nanos = 999600000};
  TrialValues timed{.values = {{"cost", 2, 0.5}}, .start_time = start, .completion_time = end};
  EXPECT_EQ(send(timed),
            R"({"values":[{"metricName":"cost","value":2,"error":0.5}],"startTime":"2023-11-14T22:13:20.124Z",)"
            R"("completionTime":"2023-11-14T22:14:21Z"})");
  // One time alone is not sent.
  EXPECT_EQ(send(TrialValues{.start_time = start}), "{}");
}

TEST_F(HTTPAPITest, CancellingInterruptsASlowBody) {
  fake_.OnFunc("GET", "/v1/experiments/slow", [](const http::ServerRequest&, http::ServerResponse& resp) {
    // Announces 1048576 bytes while the loop writes at most 200, one every 50 ms. The body thus
    // stays incomplete for about ten seconds, and the client is still reading when the cancel
    // comes.
    resp.stream_length = 1 << 20;
    resp.stream = [](const std::function<bool(std::string_view)>& write) {
      for (int i = 0; i < 200; ++i) {
        if (!write(" ")) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    };
  });
  auto [ctx, cancel] = core::WithCancel(core::Background());
  std::thread canceller([cancel = cancel] {
    // Leaves the request time to get under way, so that the cancel meets a body being read and not
    // a call yet to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel();
  });
  const auto began = std::chrono::steady_clock::now();
  auto r = Api()->GetExperiment(ctx, U("/v1/experiments/slow"));
  const auto took = std::chrono::steady_clock::now() - began;
  // Joined before the first ASSERT, which returns on failure: destroying a thread that is still
  // joinable ends the whole program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::kErrCanceled)) << r.error().Message();
  // Well above the 300 ms before the cancel and well below the ten seconds of the stream, so a
  // client that only notices the cancel after the body fails here.
  EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
}  // namespace benchvale_sdk::api::experiments::v1alpha1
