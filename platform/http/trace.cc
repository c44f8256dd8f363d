#include "platform/http/trace.h"

namespace platform::http {
namespace {

// The address of this object is the context key.
const int kTraceKey = 0;

}  // namespace

core::Context WithClientTrace(const core::Context& ctx, std::shared_ptr<const ClientTrace> trace) {
  return core::WithValue(ctx, &kTraceKey, std::move(trace));
}

std::shared_ptr<const ClientTrace> ContextClientTrace(const core::Context& ctx) {
  const auto* trace = ctx.ValueAs<std::shared_ptr<const ClientTrace>>(&kTraceKey);
  return trace ? *trace : nullptr;
}

}  // namespace platform::http
