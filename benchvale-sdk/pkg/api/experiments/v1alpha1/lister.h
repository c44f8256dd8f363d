// Walks over the trials of experiments named by the user: "exp" (every
// trial of exp), "exp/3" or "exp-3" (trial 3 of exp). Each experiment and
// its trial list are fetched once per walk.
//
//   Lister lister{api, 0};
//   lister.ForEachNamedTrial(ctx, {"my-exp/3"}, query, false,
//                            [](TrialItem& t) -> Status { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"
#include "platform/core/context.h"
#include "platform/core/result.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

using TrialVisitor = std::function<platform::core::Status(TrialItem& trial)>;

// The experiment name and trial number of a user's name; -1 for no number.
std::pair<std::string, int64_t> SplitTrialName(std::string_view name);

struct Lister {
  std::shared_ptr<const API> api;
  // The page size asked for; 0 or less leaves it to the service.
  int64_t batch_size = 0;

  // Every trial of the experiment, page by page; an experiment without a
  // trials link has none.
  platform::core::Status ForEachTrial(const platform::core::Context& ctx,
                                      const std::shared_ptr<const Experiment>& experiment, TrialListQuery query,
                                      const TrialVisitor& visit) const;
  // The trials the names give; a missing numbered trial fails with the
  // "trial-not-found" error unless ignore_not_found. A name without a
  // number visits its experiment's trials, highest number first, and ends
  // the walk.
  platform::core::Status ForEachNamedTrial(const platform::core::Context& ctx, const std::vector<std::string>& names,
                                           TrialListQuery query, bool ignore_not_found,
                                           const TrialVisitor& visit) const;
};

}  // namespace benchvale_sdk::api::experiments::v1alpha1
