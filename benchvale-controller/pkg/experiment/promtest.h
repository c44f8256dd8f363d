// Rule unit tests for the metric queries of an experiment: for a trial made
// from the experiment's trial template with chosen start and completion
// times, every Prometheus query becomes an expression test over the
// scrape-health series of the trial's Prometheus, in the format that
// `promtool test rules` runs; the other metrics' rendered queries and every
// rendering failure become comments above the tests.
//
//   PromTestReader r{.metric_name = "cpu", .start_time = "100", .duration = "1m"};
//   r.experiment = decoded;                 // one experiment at a time
//   auto nodes = r.Read();                  // one document
#pragma once

#include <string>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/result.h"
#include "platform/core/time.h"
#include "platform/kyaml/rnode.h"

namespace benchvale_controller::experiment {

struct PromTestReader {
  // The experiment whose metrics are rendered.
  api::v1beta2::Experiment experiment;
  // The trial's name; empty: the template's, else its generated-name prefix
  // followed by "0".
  std::string trial_name;
  // The only metric to render; empty: all of them.
  std::string metric_name;
  // Seconds since the epoch ("100", "100.5" for 5 nanoseconds past) or RFC
  // 3339; empty: now.
  std::string start_time;
  // A duration text ("90s", "1h15m") used when no completion is given;
  // empty: the template's approximate runtime, else 5 seconds.
  std::string duration;
  // As start_time; empty: start plus duration.
  std::string completion_time;
  // The current time, for an empty start; unset means the clock's.
  platform::core::Time now;

  // A list of one document for the experiment held.
  platform::core::Result<platform::kyaml::Nodes> Read() const;
};

// A time as the start and completion texts give it; empty text gives def.
platform::core::Result<platform::core::Time> ParsePromTestTime(std::string_view text, const platform::core::Time& def);

}  // namespace benchvale_controller::experiment
