#include "pkg/command/resources/recommendations/wait.h"

#include <chrono>
#include <thread>

#include "pkg/command/resources/recommendations/row.h"

namespace veltrane::command::resources::recommendations {

namespace api = veltrane_sdk::api;
namespace core = platform::core;
namespace model = veltrane_sdk::model;

namespace {

RecommendationWait::Key KeyOf(const api::RecommendationName& n) {
  return {n.cluster_name, n.workload_resource, n.workload_namespace, n.workload_name, n.recommendation_name};
}

}  // namespace

void RecommendationWait::Add(const api::RecommendationName& name) { wait_for.emplace(KeyOf(name), name); }

RecommendationWait NewRecommendationWait(core::Duration timeout, const api::WorkloadIteration& it,
                                         const core::Time& now) {
  RecommendationWait w;
  core::Time start = core::Time::Unix(now.Unix() - 1).UTC();
  w.sub.cluster_name = it.cluster_name;
  w.sub.state = {std::string(model::state::kApplied), std::string(model::state::kFailedToApply),
                 std::string(model::state::kInactive)};
  w.sub.now = start;
  w.deadline = timeout.count() < 0 ? start + std::chrono::hours(7 * 24) : start + timeout;
  return w;
}

core::Status RecommendationWait::Wait(const core::Context& ctx, const api::Veltrane& client) {
  if (deadline.IsZero() || wait_for.empty()) return {};

  // The context's deadline runs on the steady clock: the wall-clock
  // deadline becomes the time left from now.
  core::Duration left = deadline - core::Now();
  auto [waiting, cancel] = core::WithDeadline(ctx, core::Context::Clock::now() + left);
  api::RecommendationItemQueue queue(1);

  // Only this task touches the awaited set while the feed runs.
  std::thread drain([this, &queue, &cancel] {
    for (;;) {
      auto item = queue.Take(core::Background());
      if (!item) return;
      auto name = api::RecommendationItemToName(**item);
      if (!name) continue;
      auto found = wait_for.find(KeyOf(*name));
      if (found == wait_for.end()) continue;
      if (callback) {
        model::Recommendation r = RecommendationOfItem(**item);
        callback(found->second, &r);
      }
      wait_for.erase(found);
      if (wait_for.empty()) cancel();
    }
  });
  core::Status err = client.SubscribeRecommendationItems(waiting, sub, queue);
  drain.join();
  // Asked before our own cancel, which would make every wait look ended:
  // a feed that stopped with the context still running stopped on a failed
  // poll, and that error is the command's.
  const bool ended = waiting.Done();
  cancel();

  if (ended && core::Is(waiting.Err(), core::kErrDeadlineExceeded)) {
    for (const auto& [_, name] : wait_for) {
      if (callback) callback(name, nullptr);
    }
    return core::New("timeout expired");
  }
  if (ended) return {};
  return err;
}

}  // namespace veltrane::command::resources::recommendations
