// The product middleware: names the serving product in the "Server"
// response header.
#pragma once

#include "ambrell/pkg/ht/products.h"
#include "platform/http/server.h"

namespace ambrell::middleware {

struct Product {
  ht::Products Server;

  // Sets "Server" to the product tokens' text, when there is any, before
  // next runs.
  platform::http::Handler Handler(platform::http::Handler next) const;
};

}  // namespace ambrell::middleware
