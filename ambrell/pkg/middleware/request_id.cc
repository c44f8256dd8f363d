/*
 * Gives requests an identifier and carries it in their context. Ctx takes the identifier it is
 * handed or has NewRequestID make one, and Transport uses it on outgoing requests, writing the
 * result into the header as well. Generators are kept in a locked pool and reused.
 */
#include "ambrell/pkg/middleware/request_id.h"

#include <random>

#include "platform/http/header.h"

namespace ambrell::middleware {
namespace {

const void* Key() {
  static const char key = 0;
  return &key;
}

}  // namespace

// An empty string means that the context holds no identifier.
std::string IDFromContext(const core::Context& ctx) {
  if (const std::string* id = ctx.ValueAs<std::string>(Key())) return *id;
  return {};
}

core::Result<std::string> RequestID::NewRequestID() const {
  std::unique_ptr<core::UlidGenerator> gen;
  {
    // The lock covers only taking a generator out and, later, putting it back. In between it
    // belongs to this call alone, so Next runs without the lock.
    std::lock_guard lock(pool_->mu);
    if (!pool_->free.empty()) {
      gen = std::move(pool_->free.back());
      pool_->free.pop_back();
    }
  }
  if (!gen) {
    // Without a Seed function, two 32-bit draws make up the 64-bit seed.
    uint64_t seed = Seed ? Seed() : (uint64_t{std::random_device{}()} << 32 | std::random_device{}());
    auto rng = std::make_shared<std::mt19937_64>(seed);
    // Copied so that the generator, which stays in the pool after this call, holds no pointer to
    // this object.
    auto now = Now;
    gen = std::make_unique<core::UlidGenerator>(
        [now]() -> uint64_t {
          auto t = now ? now() : std::chrono::system_clock::now();
          return static_cast<uint64_t>(
              std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
        },
        [rng](std::span<uint8_t> out) -> core::Error {
          for (auto& b : out) b = static_cast<uint8_t>((*rng)());
          return {};
        });
  }
  auto id = gen->Next();
  {
    std::lock_guard lock(pool_->mu);
    // The generator goes back before the result is tested, so a failure does not lose it.
    pool_->free.push_back(std::move(gen));
  }
  if (!id) return core::Fail(id.error());
  return id->String();
}

core::Result<core::Context> RequestID::Ctx(const core::Context& ctx, const std::string& id) const {
  if (id.empty()) {
    auto fresh = NewRequestID();
    if (!fresh) return core::Fail(fresh.error());
    return core::WithValue(ctx, Key(), *fresh);
  }
  // A context that already holds this identifier is returned as it is, without another layer.
  if (const std::string* held = ctx.ValueAs<std::string>(Key()); held && *held == id) return ctx;
  return core::WithValue(ctx, Key(), id);
}

std::shared_ptr<http::Transport> RequestID::Transport(std::shared_ptr<http::Transport> next) const {
  RequestID self(*this);
  // The transport draws on the same pool of generators as this object.
  self.pool_ = pool_;
  // The default is picked once, when the transport is built, not at each request.
  if (!next) next = http::CurrentDefaultTransport();
  return std::make_shared<http::TransportFunc>(
      [self = std::move(self), next = std::move(next)](const http::Request& req) -> core::Result<http::Response> {
        auto ctx = self.Ctx(req.context, std::string(req.header.Get(self.HeaderName)));
        if (!ctx) return core::Fail(ctx.error());
        // Context and header are set on a copy, because the caller's request is const and must
        // stay as it was.
        http::Request copy = req.WithContext(*ctx);
        copy.header.Set(self.HeaderName, IDFromContext(copy.context));
        return next->RoundTrip(copy);
      });
}

}  // namespace ambrell::middleware
