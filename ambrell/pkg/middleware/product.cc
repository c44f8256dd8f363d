/*
 * Wraps a handler so that the product text, if there is any, is in the Server header before that
 * handler runs.
 */
#include "ambrell/pkg/middleware/product.h"

namespace ambrell::middleware {

platform::http::Handler Product::Handler(platform::http::Handler next) const {
  // The text is made once, here; later changes to Server do not reach the wrapped handler.
  return [text = Server.String(), next = std::move(next)](const platform::http::ServerRequest& req,
                                                          platform::http::ServerResponse& resp) {
    if (!text.empty()) resp.header.Set("Server", text);
    next(req, resp);
  };
}

}  // namespace ambrell::middleware
