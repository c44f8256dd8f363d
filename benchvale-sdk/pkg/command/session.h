// The client and API one run of a command uses, built from its Config.
#pragma once

#include <memory>

#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"
#include "benchvale-sdk/pkg/command/config.h"

namespace benchvale_sdk::command {

struct Session {
  std::shared_ptr<const benchvale_sdk::api::Client> client;
  std::shared_ptr<const benchvale_sdk::api::experiments::v1alpha1::API> api;

  benchvale_sdk::api::experiments::v1alpha1::Lister NewLister(int64_t batch_size = 0) const {
    return {api, batch_size};
  }
};

platform::core::Result<Session> Connect(const Config& config);

}  // namespace benchvale_sdk::command
