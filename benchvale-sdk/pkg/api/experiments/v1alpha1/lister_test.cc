/*
 * Checks how trial names and numbers are read and how Lister walks experiments and trials, without
 * a network. UnusedAPI fails each operation, and two in-memory services override only what a walk
 * needs: MemoryAPI serves trials by experiment, PagedAPI serves experiments in linked pages. Both
 * log their calls in order, so a test can compare what was visited and also what was fetched, and
 * when. The log is shared by successive walks on one service and is cleared where a later check
 * needs a fresh one.
 */
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"

#include <gtest/gtest.h>

#include <map>

namespace benchvale_sdk::api::experiments::v1alpha1 {
namespace {

namespace core = platform::core;
using Context = core::Context;
using Status = core::Status;
template <class T>
using Result = core::Result<T>;

TEST(SplitTrialName, NumbersAfterSlashOrDash) {
  // The last slash is looked for first and always splits: "exp/abc" loses its tail and gets -1. A
  // dash splits only when a number follows its last occurrence, so "my-exp" stays whole while
  // "load-2023" becomes trial 2023 of "load".
  struct Case {
    std::string name, experiment;
    int64_t number;
  } cases[] = {
      {"my-exp", "my-exp", -1}, {"my-exp-3", "my-exp", 3}, {"load-2023", "load", 2023}, {"exp/", "exp", -1},
      {"exp/abc", "exp", -1},   {"exp/-2", "exp", -2},     {"exp/+4", "exp", 4},        {"a/b/5", "a/b", 5},
  };
  for (const Case& c : cases) {
    auto [experiment, number] = SplitTrialName(c.name);
    EXPECT_EQ(experiment, c.experiment) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
}

// A number past 64 bits after the slash is refused: read as "no number" it
// would stand for every trial.
TEST(CheckTrialName, RefusesNumbersPast64Bits) {
  // The second number is one below the smallest 64-bit integer. The third is 2^64, which would
  // come out as 0 if it were allowed to wrap.
  for (const char* bad : {"exp/99999999999999999999", "exp/-9223372036854775809", "exp/+18446744073709551616"}) {
    // substr(4) skips "exp/". Taking data() of the view works only because the view runs to the
    // end of a null-terminated literal.
    EXPECT_EQ(CheckTrialName(bad).Message(), std::string("invalid trial name \"") + bad + "\": the trial number " +
                                                 (std::string_view(bad).substr(4)).data() + " is out of range");
  }
  // The two 64-bit extremes still fit. Text such as "abc" or "1e30" is not a decimal integer, so
  // it cannot overflow, and the dash form is not checked because SplitTrialName leaves such a name
  // whole instead of reading it as all the trials of "exp".
  for (const char* fine : {"exp", "exp/", "exp/abc", "exp/9223372036854775807", "exp/-9223372036854775808",
                           "exp-99999999999999999999", "exp/1e30"}) {
    EXPECT_FALSE(CheckTrialName(fine)) << fine;
  }
}

// A trial's number reads the same from a name and from the address of a
// new trial, as Go's strconv.ParseInt reads it: a leading '+' is taken.
TEST(TrialNumber, NamesAndLocationsReadAlike) {
  struct Case {
    std::string text;
    std::optional<int64_t> number;
  } cases[] = {
      {"7", 7},
      {"+7", 7},
      {"-2", -2},
      {"007", 7},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {" 7", std::nullopt},
      {"7a", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTrialNumber(c.text), c.number) << c.text;
    // The trailing slash must be dropped before the last element is taken. For the empty text the
    // path ends in "trials//", both slashes go, and "trials" is left, which is no number either. A
    // '+' in a path is literal, not a space, so "+7" still reads as 7.
    const std::string location = "https://api.example/v1/experiments/e/trials/" + c.text + "/";
    EXPECT_EQ(ParseTrialNumber(LastLocationElement(location)), c.number) << location;
  }
  // The last dash is the separator and the sign belongs to the number.
  EXPECT_EQ(SplitTrialName("e-+7"), (std::pair<std::string, int64_t>{"e", 7}));
  // Dropping the slash leaves an empty path, so there is no last element.
  EXPECT_EQ(LastLocationElement("https://api.example/"), "");
  // "%zz" is not a valid escape, so the address does not parse and the result is empty.
  EXPECT_EQ(LastLocationElement("https://api.example/trials/%zz"), "");
}

// Every operation fails unless a test's API answers it.
class UnusedAPI : public API {
 public:
  // Operations without a result fail through core::New and those with one through core::Fail, so a
  // request that a test did not plan for shows up as "unused" and not as an empty success.
  Status AbandonRunningTrial(const Context&, std::string_view) const override { return core::New("unused"); }
  Result<Metadata> CheckEndpoint(const Context&) const override { return core::Fail("unused"); }
  Result<Experiment> CreateExperiment(const Context&, std::string_view, const Experiment&) const override {
    return core::Fail("unused");
  }
  Result<Experiment> CreateExperimentByName(const Context&, const ExperimentName&, const Experiment&) const override {
    return core::Fail("unused");
  }
  Result<TrialAssignments> CreateTrial(const Context&, std::string_view, const TrialAssignments&) const override {
    return core::Fail("unused");
  }
  Status DeleteExperiment(const Context&, std::string_view) const override { return core::New("unused"); }
  Result<ExperimentList> GetAllExperiments(const Context&, const ExperimentListQuery&) const override {
    return core::Fail("unused");
  }
  Result<ExperimentList> GetAllExperimentsByPage(const Context&, std::string_view) const override {
    return core::Fail("unused");
  }
  Result<TrialList> GetAllTrials(const Context&, std::string_view, const TrialListQuery&) const override {
    return core::Fail("unused");
  }
  Result<Experiment> GetExperiment(const Context&, std::string_view) const override { return core::Fail("unused"); }
  Result<Experiment> GetExperimentByName(const Context&, const ExperimentName&) const override {
    return core::Fail("unused");
  }
  Status LabelExperiment(const Context&, std::string_view, const ExperimentLabels&) const override {
    return core::New("unused");
  }
  Status LabelTrial(const Context&, std::string_view, const TrialLabels&) const override { return core::New("unused"); }
  Result<TrialAssignments> NextTrial(const Context&, std::string_view) const override { return core::Fail("unused"); }
  Status ReportTrial(const Context&, std::string_view, const TrialValues&) const override {
    return core::New("unused");
  }
};

// The type is what matters to the lister: IsErrorType compares it to decide whether a missing
// experiment may be skipped. The message serves the tests.
core::Error NotFound(const std::string& name) {
  auto e = std::make_shared<Error>();
  e->type = std::string(kErrExperimentNotFound);
  e->message = "experiment \"" + name + "\" not found";
  return core::Error(std::move(e));
}

// Experiments with trials, in memory, counting the fetches.
class MemoryAPI final : public UnusedAPI {
 public:
  std::map<std::string, std::vector<int64_t>> trials;  // experiment -> numbers, in list order
  // Mutable because the API's operations are const but have to log themselves.
  mutable std::vector<std::string> calls;

  // The address is the bare experiment name, as GetExperimentByName below puts it in the trials
  // link. The query is logged only when it is not empty. The list carries no next link, so a walk
  // ends after this one page.
  Result<TrialList> GetAllTrials(const Context&, std::string_view url, const TrialListQuery& query) const override {
    calls.push_back("trials " + std::string(url) + (query.Empty() ? "" : "?" + query.values->Encode()));
    TrialList list;
    // Only the number is set; the experiment pointer is left for the lister to fill.
    for (int64_t n : trials.at(std::string(url))) list.trials.push_back(TrialItem{.number = n});
    return list;
  }
  // Logs the request before looking the name up, so failed lookups are counted too. The Link
  // header it adds is what ForEachTrial reads to find the trial list: experiment "a" links to the
  // address "a".
  Result<Experiment> GetExperimentByName(const Context&, const ExperimentName& name) const override {
    calls.push_back("experiment " + name);
    if (!trials.contains(name)) return core::Fail(NotFound(name));
    Experiment e;
    e.name = name;
    // An experiment named "none" has no trials link.
    if (name != "none") e.metadata.header.Add("Link", "<" + name + ">; rel=\"" + RelationTrials() + "\"");
    return e;
  }
};

// Experiment pages linked by "next", in memory.
class PagedAPI final : public UnusedAPI {
 public:
  // A page's index here is also its address: page 0 links to "1", page 1 to "2".
  std::vector<std::vector<std::string>> pages;
  mutable std::vector<std::string> calls;

  // An empty query is logged as "first " with the space kept, which shows that no limit was sent.
  Result<ExperimentList> GetAllExperiments(const Context& ctx, const ExperimentListQuery& query) const override {
    calls.push_back("first " + (query.Empty() ? std::string() : query.values->Encode()));
    return Page(0);
  }
  // The address must be a decimal index, since std::stoul throws on other text.
  Result<ExperimentList> GetAllExperimentsByPage(const Context&, std::string_view url) const override {
    calls.push_back("page " + std::string(url));
    return Page(std::stoul(std::string(url)));
  }
  // "gone" fails with the typed not-found error and "broken" with a plain one, so a test can tell
  // whether the lister ignores only the former.
  Result<Experiment> GetExperimentByName(const Context&, const ExperimentName& name) const override {
    calls.push_back("experiment " + name);
    if (name == "gone") return core::Fail(NotFound(name));
    if (name == "broken") return core::Fail("connection refused");
    return Experiment{.name = name};
  }

 private:
  // The last page gets no Link header, and that missing link is what ends a walk.
  Result<ExperimentList> Page(size_t i) const {
    ExperimentList list;
    for (const std::string& n : pages.at(i)) list.experiments.push_back(ExperimentItem{.experiment = {.name = n}});
    if (i + 1 < pages.size()) list.metadata.header.Add("Link", "<" + std::to_string(i + 1) + ">; rel=next");
    return list;
  }
};

TEST(ForEachExperiment, FollowsNextLinksAndStops) {
  auto api = std::make_shared<PagedAPI>();
  api->pages = {{"a", "b"}, {"c"}, {"d"}};
  std::vector<std::string> seen;
  Lister lister{api, 50};
  ASSERT_FALSE(lister.ForEachExperiment(core::Background(), {}, [&](ExperimentItem& item) {
    seen.push_back(item.experiment.name);
    return core::Status();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
  // Only the first request carries the page size; the links carry the rest.
  EXPECT_EQ(api->calls, (std::vector<std::string>{"first limit=50", "page 1", "page 2"}));

  // A visitor error ends the walk at once: no further page is fetched.
  api->calls.clear();
  // "b" is the last item of the first page, so the walk stops just where it would otherwise follow
  // the link to page 1.
  core::Status stopped = Lister{api, 0}.ForEachExperiment(core::Background(), {}, [](ExperimentItem& item) {
    return item.experiment.name == "b" ? core::New("stop") : core::Status();
  });
  EXPECT_EQ(stopped.Message(), "stop");
  EXPECT_EQ(api->calls, (std::vector<std::string>{"first "}));

  // A cancelled context ends it after the current item.
  auto [ctx, cancel] = core::WithCancel(core::Background());
  seen.clear();
  // The visitor cancels but returns success, so the error can only come from the lister's own look
  // at the context after the visit. "b" is on the same page, already fetched, and is still not
  // visited.
  core::Status cancelled = Lister{api, 0}.ForEachExperiment(ctx, {}, [&](ExperimentItem& item) {
    seen.push_back(item.experiment.name);
    cancel();
    return core::Status();
  });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
}

TEST(ForEachNamedExperiment, InOrderSkippingOnlyMissingOnes) {
  auto api = std::make_shared<PagedAPI>();
  // Returns the names seen together with the status, because a walk that fails has already visited
  // the names before the failure.
  auto walk = [&](std::vector<std::string> names, bool ignore) {
    std::vector<std::string> seen;
    core::Status st = Lister{api, 0}.ForEachNamedExperiment(core::Background(), names, ignore, [&](ExperimentItem& i) {
      seen.push_back(i.experiment.name);
      return core::Status();
    });
    return std::pair{seen, st};
  };
  // The missing name leaves a gap but no error, and the others keep the order given.
  auto [kept, ok] = walk({"b", "gone", "a"}, true);
  EXPECT_FALSE(ok);
  EXPECT_EQ(kept, (std::vector<std::string>{"b", "a"}));
  // Here the same missing name ends the walk: "b" was already visited and "a" is not reached.
  auto [first, missing] = walk({"b", "gone", "a"}, false);
  EXPECT_EQ(first, (std::vector<std::string>{"b"}));
  EXPECT_EQ(missing.Message(), R"(experiment "gone" not found)");
  // Other failures are never ignored.
  EXPECT_EQ(walk({"broken"}, true).second.Message(), "connection refused");
}

// What a walk visited before it ended, and how it ended; both matter when it fails part way.
struct Walk {
  std::vector<std::string> visited;
  core::Status status;
};

// Runs a walk over the names with a status filter set, so the log also shows that the caller's
// query reaches the service.
Walk WalkNames(const std::shared_ptr<MemoryAPI>& api, std::vector<std::string> names, bool ignore = false,
               int64_t batch = 0) {
  Walk w;
  Lister lister{api, batch};
  TrialListQuery q;
  q.SetStatus({"completed"});
  w.status = lister.ForEachNamedTrial(core::Background(), names, q, ignore, [&w](TrialItem& t) {
    // MemoryAPI leaves the experiment pointer unset, so reading the name through it relies on
    // ForEachTrial having filled it in.
    w.visited.push_back(t.experiment->name + "/" + std::to_string(t.number));
    return core::Status();
  });
  return w;
}

TEST(ForEachNamedTrial, VisitsNamedTrialsFetchingEachExperimentOnce) {
  auto api = std::make_shared<MemoryAPI>();
  // The trials of "a" are listed as 1, 3, 2 so that neither the service's order nor its reverse
  // gives 3, 2, 1: the sorting has to come from the lister.
  api->trials = {{"a", {1, 3, 2}}, {"b", {2}}, {"none", {}}};

  // Two names of one experiment cost a single lookup and a single trial list, since the second
  // name is answered from the walk's cache. The batch size of 50 appears as limit=50.
  Walk numbered = WalkNames(api, {"a/1", "a/2"}, false, 50);
  ASSERT_FALSE(numbered.status) << numbered.status.Message();
  EXPECT_EQ(numbered.visited, (std::vector<std::string>{"a/1", "a/2"}));
  EXPECT_EQ(api->calls, (std::vector<std::string>{"experiment a", "trials a?limit=50&status=completed"}));

  api->calls.clear();
  Walk bare = WalkNames(api, {"a", "b/2"});
  ASSERT_FALSE(bare.status);
  // Highest number first; the names after a bare one are visited too.
  EXPECT_EQ(bare.visited, (std::vector<std::string>{"a/3", "a/2", "a/1", "b/2"}));
  // With a batch size of 0 no limit is sent. "b" is requested only after the trials of "a" have
  // been listed.
  EXPECT_EQ(api->calls, (std::vector<std::string>{"experiment a", "trials a?status=completed", "experiment b",
                                                  "trials b?status=completed"}));

  // The experiment exists but has no trial 9. The error quotes the name as the user wrote it.
  Walk missing = WalkNames(api, {"a/9"});
  EXPECT_EQ(missing.status.Message(), R"(trial not found: "a/9")");
  EXPECT_TRUE(IsErrorType(missing.status, kErrTrialNotFound));
  // Skipping a missing trial must not end the walk: "b/2" comes after it and is still visited.
  EXPECT_FALSE(WalkNames(api, {"a/9", "b/2"}, true).status);
  EXPECT_EQ(WalkNames(api, {"a/9", "b/2"}, true).visited, (std::vector<std::string>{"b/2"}));

  // A missing experiment fails even when missing trials are ignored.
  EXPECT_TRUE(IsErrorType(WalkNames(api, {"gone/1"}, true).status, kErrExperimentNotFound));
  // Without a trials link the experiment counts as having no trials, which is a success with
  // nothing visited.
  Walk none = WalkNames(api, {"none"});
  EXPECT_FALSE(none.status);
  EXPECT_TRUE(none.visited.empty());
}

}  // namespace
}  // namespace benchvale_sdk::api::experiments::v1alpha1
