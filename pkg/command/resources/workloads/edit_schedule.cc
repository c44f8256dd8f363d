// `edit workloads schedule`: the recommendation schedule of every matched
// workload, from one of seven mutually exclusive flags.
#include <memory>

#include "pkg/command/resources/workloads/bulk_edit.h"
#include "pkg/command/resources/workloads/edit.h"
#include "platform/cli/args.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "veltrane-sdk/pkg/schedule/ticker.h"

namespace veltrane::command::resources::workloads {

using platform::cli::Command;
using platform::core::Result;

namespace {

struct ScheduleOptions {
  bool default_ = false;
  bool daily = false;
  bool weekly = false;
  bool monthly = false;
  bool never = false;
  std::string cron;
  std::string every;
};

// "90m" reads as PT90M, "2d" as P2D: a span without a date part is a time.
std::string EveryAsPeriod(std::string_view every) {
  std::string upper(every);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.starts_with("P")) return upper;
  if (upper.find_first_of("YDW") == std::string::npos) upper.insert(0, "T");
  return "P" + upper;
}

Result<std::string> ScheduleText(const ScheduleOptions& o) {
  std::string text;
  if (o.default_) {
    text = "";
  } else if (o.daily) {
    text = "@daily";
  } else if (o.weekly) {
    text = "@weekly";
  } else if (o.monthly) {
    text = "@monthly";
  } else if (o.never) {
    text = "@never";
  } else if (!o.cron.empty()) {
    text = std::string(platform::core::TrimSpace(o.cron));
  } else if (!o.every.empty()) {
    text = EveryAsPeriod(o.every);
  } else {
    return platform::core::Fail("no schedule specified");
  }
  // The default schedule is the empty text, which the ticker itself does
  // not take.
  auto ticker = veltrane_sdk::schedule::Ticker::NewForWorkload("", "", "", "", platform::core::Time{}, text);
  // The ticker's own words name no flag; the text shows what was made of
  // the flag's value (a span turned into a period, say).
  if (!ticker && !text.empty()) {
    return platform::core::Fail(platform::core::Errorf("invalid schedule %q: %w", text, ticker.error()));
  }
  return text;
}

}  // namespace

std::unique_ptr<Command> NewEditScheduleCommand(CLI& cli) {
  auto opts = std::make_shared<ScheduleOptions>();
  auto cmd = std::make_unique<Command>("schedule");
  cmd->short_text = "Edit the schedule of one or more workloads";
  cmd->args = platform::cli::NoArgs();
  cmd->annotations["Scope"] = "manage:workloads";
  // The schedule goes in as a JSON string, so no flag text can change the
  // structure of the patch sent to every matched workload.
  cmd->annotations["template.veltrane_edit_workloads_schedule_patch"] = R"({"schedule":{{ toJson . }}})";

  auto& flags = cmd->Flags();
  flags.BoolVar(&opts->default_, "default", "", false, "reset to the default schedule");
  flags.BoolVar(&opts->daily, "daily", "", false, "schedule daily recommendations");
  flags.BoolVar(&opts->weekly, "weekly", "", false, "schedule weekly recommendations");
  flags.BoolVar(&opts->monthly, "monthly", "", false, "schedule monthly recommendations");
  flags.BoolVar(&opts->never, "never", "", false, "do not create regularly scheduled recommendations");
  flags.StringVar(&opts->cron, "cron", "", "", "schedule recommendations using a cron `expression`");
  flags.StringVar(&opts->every, "every", "", "", "schedule recommendations every `duration`");
  (void)cmd->MarkFlagsMutuallyExclusive({"default", "daily", "weekly", "monthly", "never", "cron", "every"});

  WithBulkUpdateRun(*cmd, cli, [opts](Command&, const std::vector<std::string>&) -> Result<BulkPatch> {
    auto text = ScheduleText(*opts);
    if (!text) return platform::core::Fail(text.error());
    return BulkPatch{.type = "strategic", .data = platform::value::Value(*text)};
  });
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
