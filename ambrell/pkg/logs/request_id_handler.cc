#include "ambrell/pkg/logs/request_id_handler.h"

#include <memory>

namespace ambrell::logs {

platform::http::Handler RequestIDHandler(const middleware::RequestID& ids, platform::http::Handler next) {
  // The copy shares nothing with the caller's value, so the wrapper stays
  // valid however long the server runs.
  auto self = std::make_shared<const middleware::RequestID>(ids);
  return
      [self, next = std::move(next)](const platform::http::ServerRequest& req, platform::http::ServerResponse& resp) {
        auto ctx = self->Ctx(req.context, std::string(req.header.Get(self->HeaderName)));
        if (!ctx) {
          resp.status = 500;
          resp.header.Set("Content-Type", "text/plain; charset=utf-8");
          resp.body = "Internal Server Error\n";
          return;
        }
        platform::http::ServerRequest inner = req;
        inner.context = std::move(*ctx);
        next(inner, resp);
      };
}

}  // namespace ambrell::logs
