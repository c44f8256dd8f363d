/*
 * Stores a logger in a context under a private key and reads it back, so callers of Ctx can log
 * without testing whether one was stored.
 */
#include "ambrell/pkg/logs/access_log_context.h"

namespace ambrell::logs {
namespace {

// Only the address serves as the key; the value is not read.
const int kAccessLoggerKey = 0;

}  // namespace

platform::core::Context WithAccessLogger(const platform::core::Context& ctx, platform::log::Logger logger) {
  return platform::core::WithValue(ctx, &kAccessLoggerKey, std::move(logger));
}

platform::log::Logger Ctx(const platform::core::Context& ctx) {
  if (const auto* logger = ctx.ValueAs<platform::log::Logger>(&kAccessLoggerKey)) return *logger;
  return platform::log::Logger().WithLevel(platform::log::kDisabled);
}

}  // namespace ambrell::logs
