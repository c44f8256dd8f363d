// The run Job of a trial: the batch/v1 Job that runs the trial's workload,
// from the trial's Job template, labelled for the experiment and the trial,
// with the trial's assignments (and its push gateway) in every container's
// environment, a sleeping container when the template has none, and the
// trial's own strategic-merge patches of its Job merged in, in order.
//
//   auto job = NewJob(ctx, trial);   // a batch/v1 Job as data
#pragma once

#include <string>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/value/value.h"

namespace benchvale_controller::internal::trial {

// Where a trusted container finds the user's access token: a key of a
// Secret in the trial's namespace. The token itself never enters the Job,
// which is printed, applied and kept by clusters; the container's
// VELTRANE_TOKEN refers to the Secret instead.
struct TokenSecretRef {
  std::string name;
  std::string key;
};

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // The Secret that holds a valid access token, or why there is none.
  virtual platform::core::Result<TokenSecretRef> Token(const platform::core::Context& ctx) const = 0;
};

// The run Job of the trial. With a token source, each container whose image
// is trusted (the registry's pattern) gets VELTRANE_TOKEN from the source's
// Secret; a source that fails is logged at error level through the
// context's logger and the container goes without. Fails when the trial's
// Job template has parts of the wrong kind, or when one of the trial's
// strategic-merge patches of its Job does not apply (naming the patch).
platform::core::Result<platform::value::Value> NewJob(const platform::core::Context& ctx,
                                                      const api::v1beta2::Trial& trial,
                                                      const TokenSource* tokens = nullptr);

}  // namespace benchvale_controller::internal::trial
