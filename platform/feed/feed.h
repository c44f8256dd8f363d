// Reading RSS (0.9x, 1.0 and 2.0) and Atom feeds: the feed's items with
// their titles and links, in document order. Release checks read the
// release feed with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/client.h"

namespace platform::feed {

struct Item {
  std::string title;
  // RSS: the item's link; Atom: the entry's alternate link (else its first).
  std::string link;
};

struct Feed {
  std::string title;
  std::vector<Item> items;
};

// Fails on a document that is not well-formed XML or not a feed.
core::Result<Feed> Parse(std::string_view document);

// GETs url with client and parses the answer; a status other than 2xx
// fails ("http error: 404 Not Found"), as does a body above 16 MiB.
core::Result<Feed> Fetch(const core::Context& ctx, const http::Client& client, std::string_view url);

}  // namespace platform::feed
