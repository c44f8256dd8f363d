// Walks over the experiments and trials of the experiments service, page
// by page along the "next" links, and over those named by the user:
// "exp" (every trial of exp), "exp/3" or "exp-3" (trial 3 of exp). Each
// experiment and its trial list are fetched once per walk.
//
//   Lister lister{api, 0};
//   lister.ForEachNamedTrial(ctx, {"my-exp/3"}, query, false,
//                            [](TrialItem& t) -> Status { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"
#include "platform/core/context.h"
#include "platform/core/result.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

// A visitor may take the item it is given (move from it): the lister does
// not read an item again once it has been visited.
using ExperimentVisitor = std::function<platform::core::Status(ExperimentItem& item)>;
using TrialVisitor = std::function<platform::core::Status(TrialItem& trial)>;

// The experiment name and trial number of a user's name; -1 for no number.
std::pair<std::string, int64_t> SplitTrialName(std::string_view name);
// An error for a name whose trial number, after its last "/", is a
// decimal integer past the 64-bit range: SplitTrialName reads it as no
// number, which would stand for every trial of the experiment.
platform::core::Status CheckTrialName(std::string_view name);

// A trial number in text as Go's strconv.ParseInt reads it in base 10:
// digits after an optional sign ("+7" is 7); nothing for other text or a
// number out of range.
std::optional<int64_t> ParseTrialNumber(std::string_view text);

// The last element of the path of a trial's address (the Location that
// its creation answers with), trailing slashes aside; empty when the
// address does not parse or its path has none.
std::string LastLocationElement(std::string_view location);

struct Lister {
  std::shared_ptr<const API> api;
  // The page size asked for; 0 or less leaves it to the service.
  int64_t batch_size = 0;

  // Every experiment of every page of the query, in the service's order.
  platform::core::Status ForEachExperiment(const platform::core::Context& ctx, ExperimentListQuery query,
                                           const ExperimentVisitor& visit) const;
  // The named experiments in the order given; a missing one is skipped
  // when ignore_not_found, else its "experiment-not-found" error ends the
  // walk.
  platform::core::Status ForEachNamedExperiment(const platform::core::Context& ctx,
                                                const std::vector<std::string>& names, bool ignore_not_found,
                                                const ExperimentVisitor& visit) const;
  // Every trial of the experiment, page by page; an experiment without a
  // trials link has none. A next link to a page already read ends the
  // walk with an error, here and in ForEachExperiment.
  platform::core::Status ForEachTrial(const platform::core::Context& ctx,
                                      const std::shared_ptr<const Experiment>& experiment, TrialListQuery query,
                                      const TrialVisitor& visit) const;
  // The trials the names give; a missing numbered trial fails with the
  // "trial-not-found" error unless ignore_not_found (a missing experiment
  // always fails). A name without a number visits its experiment's trials,
  // highest number first; the names after it are visited as well.
  platform::core::Status ForEachNamedTrial(const platform::core::Context& ctx, const std::vector<std::string>& names,
                                           TrialListQuery query, bool ignore_not_found,
                                           const TrialVisitor& visit) const;
};

}  // namespace benchvale_sdk::api::experiments::v1alpha1
