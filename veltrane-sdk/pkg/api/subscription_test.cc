/*
 * Checks the feed's pauses and its filter on their own, then the whole feed against a fake
 * service. In the feed tests a subscription fills a bounded queue, mostly from its own thread,
 * while the test takes items, changes a phase or injects faults. The feed ends by cancellation or
 * by an error it cannot wait out, and closes the queue either way. The feed thread writes the
 * result, so the tests join it before reading that.
 */
#include "veltrane-sdk/pkg/api/subscription.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/http/wire.h"
#include "tests/fakes/service/service.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane_sdk::api {
namespace {

namespace core = platform::core;
namespace http = platform::http;
namespace fake = tests::fakes::service;
using namespace std::chrono_literals;
using platform::value::Value;

TEST(RecommendationSubscriberTest, PauseLiesBetweenOneAndOnePlusJitterIntervals) {
  struct Case {
    core::Duration interval;
    double jitter;
    const char* env;
    core::Duration low, high;  // [low, high)
  };
  // Just under the exclusive limit of r: 10s with jitter 0.5 gives 14.999995s, still below 15s.
  const double almost_one = 0.999999;
  // Jitter 0 counts as 1, so the range doubles the base. "soon" does not parse and falls back to
  // 30s, while "0s" does parse and leaves no pause at all.
  for (const Case& c : std::vector<Case>{
           {10s, 0.5, nullptr, 10s, 15s},
           {10s, 0, nullptr, 10s, 20s},
           {10s, 0.1, nullptr, 10s, 11s},
           {0s, 0, nullptr, 30s, 60s},
           {0s, 0, "45s", 45s, 90s},
           {0s, 0, "2m", 120s, 240s},
           {0s, 0, "soon", 30s, 60s},
           {0s, 0, "0s", 0s, 1ns},
       }) {
    RecommendationSubscriber s{.poll_interval = c.interval, .jitter_factor = c.jitter};
    if (c.env) s.environment = core::Environment{{"VELTRANE_API_POLL_INTERVAL", c.env}};
    EXPECT_EQ(s.Pause(0s, 0), c.low) << c.env;
    EXPECT_LT(s.Pause(0s, almost_one), c.high) << c.env;
    EXPECT_GE(s.Pause(0s, almost_one), s.Pause(0s, 0)) << c.env;
    // A retry delay shifts the range.
    EXPECT_EQ(s.Pause(5s, 0), c.low + 5s);
    core::Duration drawn = s.NextPause(0s);
    EXPECT_GE(drawn, c.low);
    // In the "0s" row this limit is 1ns, so the pause drawn must be exactly zero.
    EXPECT_LT(drawn, std::max(c.high, c.low + 1ns));
  }
}

TEST(SubscriptionFilterTest, AKeyIsNewOncePerState) {
  SubscriptionFilter f;
  EXPECT_TRUE(f.IsUnseen("c1", "deployments", "", "web", "1", "Ready"));
  EXPECT_FALSE(f.IsUnseen("c1", "deployments", "", "web", "1", "Ready"));
  EXPECT_TRUE(f.IsUnseen("c1", "deployments", "", "web", "1", "Applied"));
  // An empty namespace keeps its place between the separators, so c1|deployments||web|1|Ready and
  // c1|deployments|ns|web|1|Ready are different keys.
  EXPECT_TRUE(f.IsUnseen("c1", "deployments", "ns", "web", "1", "Ready"));
}

// Seeds two recommendations that differ in cluster, namespace and state, so one test can tell them
// apart by filter and another by change of state.
class SubscribeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service_.Start());
    ambrell::hjson::Client json;
    json.base = *platform::url::Parse(service_.URL());
    api_ = NewWithServer(std::make_shared<JSONTransport>(json), "");
    service_.Seed([](fake::State& s) {
      Value web = fake::MakeWorkload("c1", "deployments", "", "web");
      Value api = fake::MakeWorkload("c2", "deployments", "ns", "api");
      s.AddWorkload(web);
      s.AddWorkload(api);
      s.AddRecommendation(fake::MakeRecommendation(web, "1679057279", "Ready"));
      s.AddRecommendation(fake::MakeRecommendation(api, "1679057280", "Generated"));
    });
  }
  // Edits the stored phase while the feed is running, which is how a recommendation comes to be
  // listed in a new state. The recommendation must exist, since the lookup is dereferenced
  // unchecked.
  void SetPhase(const std::string& key, const std::string& name, const std::string& phase) {
    service_.Seed([&](fake::State& s) {
      s.FindRecommendation(key, name)->MutableMap()["status"].MutableMap().Set("phase", Value::String(phase));
    });
  }

  RecommendationSubscriber Fast() const {
    // 1679057000 is 2023-03-17T12:43:20Z, the since expected in the targets. The 20ms base with at
    // most 0.2ms of jitter lets several polls fit into a short test.
    return {.now = core::Time::Unix(1679057000), .poll_interval = 20ms, .jitter_factor = 0.01};
  }

  // A refusal is queued; the feed waits it out and then delivers.
  void ExpectPauseOfAtLeastOneSecond();

  fake::FakeService service_;
  std::unique_ptr<Veltrane> api_;
};

// Waits for one item, but no longer than limit. A Take that fails, as on timeout, becomes nullopt,
// so a silent feed fails an assertion instead of blocking the test.
template <class T>
std::optional<T> TakeWithin(core::BoundedQueue<T>& queue, core::Duration limit) {
  auto [ctx, cancel] = core::WithTimeout(core::Background(), limit);
  auto v = queue.Take(ctx);
  cancel();
  if (!v) return std::nullopt;
  return std::move(*v);
}

TEST_F(SubscribeTest, DeliversEachRecommendationOncePerState) {
  auto [ctx, cancel] = core::WithCancel(core::Background());
  RecommendationItemQueue queue(8);
  core::Status result;
  // The context is copied into the thread, while result and queue are shared by reference.
  std::thread feed([&, ctx = ctx] { result = api_->SubscribeRecommendationItems(ctx, Fast(), queue); });

  std::vector<std::string> got;
  for (int i = 0; i < 2; ++i) {
    auto item = TakeWithin(queue, 5s);
    ASSERT_TRUE(item);
    got.push_back((*item)->name + " " + (*item)->state);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1679057279 Ready", "1679057280 Generated"}));
  // Later polls list both again; only the one that changed state comes back.
  ASSERT_TRUE(service_.server().WaitForRequests(service_.RequestCount() + 2, 5s));
  // Both recommendations have been listed again by now without being delivered, so the next item
  // can only come from this change.
  SetPhase("c1/-/deployments/web", "1679057279", "Applied");
  auto changed = TakeWithin(queue, 5s);
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)->name + " " + (*changed)->state, "1679057279 Applied");
  // The feed polls one request after another, so the second further request starts only once the
  // first was answered and processed. An unwanted repeat would then be in the queue.
  ASSERT_TRUE(service_.server().WaitForRequests(service_.RequestCount() + 2, 5s));
  EXPECT_FALSE(queue.TryTake());

  cancel();
  feed.join();
  EXPECT_TRUE(core::Is(result, core::kErrCanceled)) << result.Message();
  EXPECT_TRUE(queue.closed());
  for (const auto& r : service_.Requests()) {
    // Every poll repeats the same since; it does not move on with what was delivered, which is why
    // the filter is needed.
    EXPECT_EQ(r.target, "/v3/recommendations?since=2023-03-17T12%3A43%3A20Z");
    EXPECT_EQ(r.header.Get("Accept"), "application/json");
  }
}

TEST_F(SubscribeTest, TheRecordFeedReadsTheListingAsAStream) {
  auto [ctx, cancel] = core::WithCancel(core::Background());
  RecommendationQueue queue(8);
  core::Status result;
  RecommendationSubscriber s = Fast();
  // Restricts the feed to c2, so its first record is the api workload even though web was seeded
  // first.
  s.cluster_name = "c2";
  std::thread feed([&, ctx = ctx] { result = api_->SubscribeRecommendations(ctx, s, queue); });
  auto r = TakeWithin(queue, 5s);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->workload.name, "api");
  EXPECT_EQ((*r)->status.phase, "Generated");
  cancel();
  feed.join();
  auto first = service_.Requests().at(0);
  // Full records are streamed, whereas the item feed above asks for plain JSON.
  EXPECT_EQ(first.header.Get("Accept"), "application/x-ndjson");
  EXPECT_EQ(first.target, "/v3/recommendations?cluster=c2&since=2023-03-17T12%3A43%3A20Z");
}

TEST_F(SubscribeTest, A429LengthensTheNextPauseAndTheFeedGoesOn) {
  // A delay in whole seconds. The fault has to wear off for the feed to deliver afterwards.
  service_.AddFault({.path = "/v3/recommendations", .status = 429, .retry_after = "1"});
  ExpectPauseOfAtLeastOneSecond();
}

TEST_F(SubscribeTest, A429WithADateLengthensTheNextPauseAndTheFeedGoesOn) {
  // Two whole seconds ahead: at least one second after the clock's fraction.
  const std::string date = http::HttpDate(core::Time::Unix(core::Now().Unix() + 2));
  // An HTTP date has no fractions: at 100.9s the date reads 102, which is 1.1s ahead, and at
  // 100.0s it is a full 2s.
  service_.AddFault({.path = "/v3/recommendations", .status = 429, .retry_after = date});
  ExpectPauseOfAtLeastOneSecond();
}

void SubscribeTest::ExpectPauseOfAtLeastOneSecond() {
  auto [ctx, cancel] = core::WithCancel(core::Background());
  RecommendationItemQueue queue(8);
  core::Status result;
  // Timed from before the first request, which the refusal answers: a clock
  // read only once this thread wakes after the refusal could start late.
  auto started = std::chrono::steady_clock::now();
  std::thread feed([&, ctx = ctx] { result = api_->SubscribeRecommendationItems(ctx, Fast(), queue); });
  // Makes sure the refusal has been met before the wait for an item begins.
  ASSERT_TRUE(service_.server().WaitForRequests(1, 5s));
  auto item = TakeWithin(queue, 10s);
  ASSERT_TRUE(item);
  // The delay is added to the usual 20ms pause, so an item arriving within a second would mean it
  // was not honoured.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  cancel();
  feed.join();
  EXPECT_TRUE(core::Is(result, core::kErrCanceled));
}

TEST_F(SubscribeTest, AnyOtherFailureEndsTheFeedAndClosesTheQueue) {
  service_.AddFault({.path = "/v3/recommendations", .status = 500});
  // 429 without a usable delay is a failure too.
  for (std::string retry_after : {"", "later"}) {
    // A new queue for each pass, because the feed closes the one it was given.
    RecommendationItemQueue queue(8);
    if (!retry_after.empty())
      service_.AddFault({.path = "/v3/recommendations", .status = 429, .retry_after = retry_after});
    // Runs on the test's own thread with a context nobody cancels, so it returns only because the
    // failure ends the feed.
    core::Status err = api_->SubscribeRecommendationItems({}, Fast(), queue);
    ASSERT_TRUE(err);
    EXPECT_EQ(core::StatusCode(err), retry_after.empty() ? 500 : 429);
    EXPECT_TRUE(queue.closed());
  }
}

TEST_F(SubscribeTest, CancellingDuringTheFirstPauseSendsNothing) {
  auto [ctx, cancel] = core::WithCancel(core::Background());
  RecommendationItemQueue queue(1);
  RecommendationSubscriber s = Fast();
  // Far longer than the 50ms before the cancel, so the feed is still in its pause when that comes.
  s.poll_interval = 10s;
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  core::Status err = api_->SubscribeRecommendationItems(ctx, s, queue);
  canceller.join();
  EXPECT_TRUE(core::Is(err, core::kErrCanceled));
  // No request at all shows that the feed pauses before its first poll, not only between polls.
  EXPECT_EQ(service_.RequestCount(), 0u);
  EXPECT_TRUE(queue.closed());
}

}  // namespace
}  // namespace veltrane_sdk::api
