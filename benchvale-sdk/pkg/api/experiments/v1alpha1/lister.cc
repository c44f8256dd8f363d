#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"

#include <charconv>
#include <map>

#include "platform/core/quote.h"
#include "platform/url/url.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

namespace core = platform::core;

std::optional<int64_t> ParseTrialNumber(std::string_view text) {
  // from_chars takes a '-' but no '+'.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::string LastLocationElement(std::string_view location) {
  auto u = platform::url::Parse(location);
  if (!u) return "";
  std::string_view path = u->path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::pair<std::string, int64_t> SplitTrialName(std::string_view name) {
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    return {std::string(name.substr(0, slash)), ParseTrialNumber(name.substr(slash + 1)).value_or(-1)};
  }
  if (size_t dash = name.rfind('-'); dash != std::string_view::npos) {
    if (auto number = ParseTrialNumber(name.substr(dash + 1))) return {std::string(name.substr(0, dash)), *number};
  }
  return {std::string(name), -1};
}

core::Status Lister::ForEachExperiment(const core::Context& ctx, ExperimentListQuery query,
                                       const ExperimentVisitor& visit) const {
  if (batch_size > 0) query.SetLimit(batch_size);
  auto page = api->GetAllExperiments(ctx, query);
  while (true) {
    if (!page) return page.error();
    for (ExperimentItem& item : page->experiments) {
      if (core::Status err = visit(item)) return err;
      if (core::Status err = ctx.Err()) return err;
    }
    std::string next = page->metadata.Link(kRelationNext);
    if (next.empty()) return {};
    page = api->GetAllExperimentsByPage(ctx, next);
  }
}

core::Status Lister::ForEachNamedExperiment(const core::Context& ctx, const std::vector<std::string>& names,
                                            bool ignore_not_found, const ExperimentVisitor& visit) const {
  for (const std::string& name : names) {
    auto exp = api->GetExperimentByName(ctx, name);
    if (!exp) {
      if (ignore_not_found && IsErrorType(exp.error(), kErrExperimentNotFound)) continue;
      return exp.error();
    }
    ExperimentItem item{.experiment = std::move(*exp)};
    if (core::Status err = visit(item)) return err;
  }
  return {};
}

core::Status Lister::ForEachTrial(const core::Context& ctx, const std::shared_ptr<const Experiment>& experiment,
                                  TrialListQuery query, const TrialVisitor& visit) const {
  if (batch_size > 0) query.SetLimit(batch_size);
  std::string url = experiment->metadata.Link(RelationTrials());
  if (url.empty()) return {};
  bool first = true;
  while (!url.empty()) {
    auto page = api->GetAllTrials(ctx, url, first ? query : TrialListQuery{});
    first = false;
    if (!page) return page.error();
    for (TrialItem& t : page->trials) {
      t.experiment = experiment;
      if (core::Status err = visit(t)) return err;
      if (core::Status err = ctx.Err()) return err;
    }
    url = page->metadata.Link(kRelationNext);
  }
  return {};
}

core::Status Lister::ForEachNamedTrial(const core::Context& ctx, const std::vector<std::string>& names,
                                       TrialListQuery query, bool ignore_not_found, const TrialVisitor& visit) const {
  if (batch_size > 0) query.SetLimit(batch_size);
  std::map<std::string, std::map<int64_t, TrialItem>> cache;
  for (const std::string& name : names) {
    auto [experiment_name, number] = SplitTrialName(name);
    auto it = cache.find(experiment_name);
    if (it == cache.end()) {
      auto exp = api->GetExperimentByName(ctx, experiment_name);
      if (!exp) return exp.error();
      auto shared = std::make_shared<const Experiment>(std::move(*exp));
      std::map<int64_t, TrialItem> trials;
      if (core::Status err = ForEachTrial(ctx, shared, query, [&trials](TrialItem& t) -> core::Status {
            trials[t.number] = t;
            return {};
          })) {
        return err;
      }
      it = cache.emplace(experiment_name, std::move(trials)).first;
    }
    if (number < 0) {
      for (auto t = it->second.rbegin(); t != it->second.rend(); ++t) {
        if (core::Status err = visit(t->second)) return err;
      }
      // The names after a bare one are work the user asked for too.
      continue;
    }
    auto found = it->second.find(number);
    if (found == it->second.end()) {
      if (ignore_not_found) continue;
      auto e = std::make_shared<Error>();
      e->type = std::string(kErrTrialNotFound);
      e->message = "trial not found: " + core::Quote(name);
      return core::Error(std::move(e));
    }
    if (core::Status err = visit(found->second)) return err;
  }
  return {};
}

}  // namespace benchvale_sdk::api::experiments::v1alpha1
