/*
 * Answers shell completion by asking the service for its current items and filtering them by what
 * has been typed. The completion functions fetch the lists and push each item into a ResultSet,
 * which chooses between names and uid references. A failed fetch is written to the error stream
 * and returned as an error directive with no candidates.
 */
#include "pkg/command/internal/perftestcmd/completion.h"

#include "pkg/command/internal/perftestcmd/shared.h"
#include "pkg/veltrane/perftest/data_sources.h"
#include "pkg/veltrane/perftest/test_cases.h"

namespace veltrane::command::internal::perftestcmd {

namespace cli = platform::cli;

namespace {

constexpr std::string_view kUID = "uid:";

cli::Completions CompleteTestCases(cli::Command& cmd, const Config& config, std::string_view to_complete) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  auto items = perftest::ListTestCases(client, cmd.Context(), "");
  if (!items) {
    cmd.ErrOrStderr() << "ERROR while fetching test-cases: " << items.error().Message() << "\n";
    return {.directive = cli::ShellCompDirective::kError};
  }
  ResultSet set{std::string(to_complete)};
  for (const auto& item : *items) set.Push(item.id, item.name);
  return {.values = set.Result(), .directive = cli::ShellCompDirective::kDefault};
}

cli::Completions CompleteDataSources(cli::Command& cmd, const Config& config, std::string_view to_complete) {
  perftest::Client client = CreateClient(config, cmd.ErrOrStderr());
  // One set takes both lists, so the uid: hint appears at most once, and raw fixtures come before
  // structured ones. If the second fetch fails, the raw names already gathered are dropped.
  ResultSet set{std::string(to_complete)};
  auto raw = perftest::ListRawFileFixtures(client, cmd.Context());
  if (!raw) {
    cmd.ErrOrStderr() << "ERROR while fetching raw file fixtures: " << raw.error().Message() << "\n";
    return {.directive = cli::ShellCompDirective::kError};
  }
  for (const auto& item : *raw) set.Push(item.id, item.name);
  auto structured = perftest::ListStructuredFileFixtures(client, cmd.Context());
  if (!structured) {
    cmd.ErrOrStderr() << "ERROR while fetching structured file fixtures: " << structured.error().Message() << "\n";
    return {.directive = cli::ShellCompDirective::kError};
  }
  for (const auto& item : *structured) set.Push(item.id, item.name);
  return {.values = set.Result(), .directive = cli::ShellCompDirective::kDefault};
}

}  // namespace

// The mode is settled on the first item, so an empty list offers nothing, not even uid:. Typing
// "uid:a" switches to references; "ui" offers uid: and then names starting with ui; "web" offers
// names alone.
void ResultSet::Push(std::string_view id, std::string_view name) {
  if (!decided_) {
    decided_ = true;
    if (to_complete_.starts_with(kUID))
      show_uids_ = true;
    else if (to_complete_.size() < kUID.size() && kUID.starts_with(to_complete_))
      result_.emplace_back(kUID);
  }
  // The tab parts the reference from the name shown as its description.
  std::string candidate =
      show_uids_ ? std::string(kUID) + std::string(id) + "\t" + std::string(name) : std::string(name);
  if (to_complete_.empty() || candidate.starts_with(to_complete_)) result_.push_back(std::move(candidate));
}

// Once one argument is given, this offers nothing and turns file completion off too, without a
// request to the service.
cli::CompletionFunc TestCaseReferenceCompletion(std::shared_ptr<Config> config) {
  return [config](cli::Command& cmd, const std::vector<std::string>& args, std::string_view to_complete) {
    if (!args.empty()) return cli::Completions{.directive = cli::ShellCompDirective::kNoFileComp};
    return CompleteTestCases(cmd, *config, to_complete);
  };
}

cli::CompletionFunc TestCaseReferenceFlagCompletion(std::shared_ptr<Config> config) {
  return [config](cli::Command& cmd, const std::vector<std::string>&, std::string_view to_complete) {
    return CompleteTestCases(cmd, *config, to_complete);
  };
}

// Arguments already typed are not looked at, so they can be offered again.
cli::CompletionFunc DataSourcesReferenceCompletion(std::shared_ptr<Config> config) {
  return [config](cli::Command& cmd, const std::vector<std::string>&, std::string_view to_complete) {
    return CompleteDataSources(cmd, *config, to_complete);
  };
}

}  // namespace veltrane::command::internal::perftestcmd
