#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"

#include <charconv>
#include <map>
#include <set>

#include "platform/core/quote.h"
#include "platform/url/url.h"
#include "platform/url/values.h"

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

namespace {

// Whether text is a decimal integer too large for 64 bits: such a number
// names no trial, and reading it as "no number" would select them all.
bool OverflowsInt64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return !ParseTrialNumber(text).has_value();
}

// The pages a walk has read, keyed by their address with the query in
// sorted order, so that a link that differs only in the order of its query
// still counts as the same page.
class PagesRead {
 public:
  static std::string Key(std::string_view address) {
    auto u = platform::url::Parse(address);
    if (!u) return std::string(address);
    if (auto q = platform::url::ParseQuery(u->raw_query)) u->raw_query = q->Encode();
    u->fragment.clear();
    u->raw_fragment.clear();
    return u->String();
  }

  void Add(std::string_view address) {
    if (!address.empty()) read_.insert(Key(address));
  }

  // The error for a next link that leads to a page already read: a service
  // whose links loop would otherwise be asked for the same pages forever.
  core::Status CheckNext(std::string_view next) const {
    if (!read_.contains(Key(next))) return {};
    return core::New("the next link of a list page leads back to a page already read, " + core::Quote(next) +
                     ": the list is not requested a second time");
  }

 private:
  std::set<std::string> read_;
};

}  // namespace

core::Status CheckTrialName(std::string_view name) {
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos || !OverflowsInt64(name.substr(slash + 1))) return {};
  return core::New("invalid trial name " + core::Quote(name) + ": the trial number " +
                   std::string(name.substr(slash + 1)) + " is out of range");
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
  PagesRead read;
  while (true) {
    if (!page) return page.error();
    read.Add(page->url);
    for (ExperimentItem& item : page->experiments) {
      if (core::Status err = visit(item)) return err;
      if (core::Status err = ctx.Err()) return err;
    }
    std::string next = page->metadata.Link(kRelationNext);
    if (next.empty()) return {};
    if (core::Status err = read.CheckNext(next)) return err;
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
  PagesRead read;
  while (!url.empty()) {
    if (!first) {
      if (core::Status err = read.CheckNext(url)) return err;
    }
    auto page = api->GetAllTrials(ctx, url, first ? query : TrialListQuery{});
    first = false;
    if (!page) return page.error();
    read.Add(page->url);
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
  // A name past 64 bits is refused before anything is asked of the service.
  for (const std::string& name : names) {
    if (core::Status err = CheckTrialName(name)) return err;
  }
  std::map<std::string, std::map<int64_t, TrialItem>> cache;
  // Names may overlap ("exp exp/1"); each trial is visited once, so a
  // command never acts on one trial twice.
  std::set<std::pair<std::string, int64_t>> visited;
  auto visit_once = [&](const std::string& experiment_name, TrialItem& t) -> core::Status {
    if (!visited.emplace(experiment_name, t.number).second) return {};
    return visit(t);
  };
  for (const std::string& name : names) {
    auto [experiment_name, number] = SplitTrialName(name);
    auto it = cache.find(experiment_name);
    if (it == cache.end()) {
      auto exp = api->GetExperimentByName(ctx, experiment_name);
      if (!exp) return exp.error();
      auto shared = std::make_shared<const Experiment>(std::move(*exp));
      std::map<int64_t, TrialItem> trials;
      if (core::Status err = ForEachTrial(ctx, shared, query, [&trials](TrialItem& t) -> core::Status {
            // The page's item is not used again: taken, not copied.
            trials[t.number] = std::move(t);
            return {};
          })) {
        return err;
      }
      it = cache.emplace(experiment_name, std::move(trials)).first;
    }
    if (number < 0) {
      for (auto t = it->second.rbegin(); t != it->second.rend(); ++t) {
        if (core::Status err = visit_once(experiment_name, t->second)) return err;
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
    if (core::Status err = visit_once(experiment_name, found->second)) return err;
  }
  return {};
}

}  // namespace benchvale_sdk::api::experiments::v1alpha1
