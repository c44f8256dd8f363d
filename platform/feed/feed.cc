#include "platform/feed/feed.h"

#include <pugixml.hpp>

#include <fmt/format.h>

#include "platform/core/strings.h"

namespace platform::feed {
namespace {

constexpr size_t kMaxDocument = 16 << 20;

// The local part of an element name ("atom:link" is "link").
std::string_view LocalName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node Child(const pugi::xml_node& parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == local) return c;
  }
  return {};
}

std::string Text(const pugi::xml_node& n) { return std::string(core::TrimSpace(n.text().get())); }

std::string AtomLink(const pugi::xml_node& entry) {
  std::string first;
  for (pugi::xml_node c = entry.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || LocalName(c) != "link") continue;
    std::string href = c.attribute("href").value();
    std::string_view rel = c.attribute("rel").value();
    if (rel.empty() || rel == "alternate") return href;
    if (first.empty()) first = href;
  }
  return first;
}

void ReadRSSItems(const pugi::xml_node& parent, Feed& feed) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == "item") {
      feed.items.push_back({Text(Child(c, "title")), Text(Child(c, "link"))});
    }
  }
}

}  // namespace

core::Result<Feed> Parse(std::string_view document) {
  pugi::xml_document doc;
  // The parser expands only the predefined entities and character
  // references: a document type cannot pull in files or grow the document.
  pugi::xml_parse_result parsed = doc.load_buffer(document.data(), document.size(), pugi::parse_default);
  if (!parsed) {
    return core::Fail(fmt::format("feed: {} at offset {}", parsed.description(), parsed.offset));
  }
  pugi::xml_node root = doc.document_element();
  Feed feed;
  std::string_view kind = LocalName(root);
  if (kind == "rss") {
    pugi::xml_node channel = Child(root, "channel");
    feed.title = Text(Child(channel, "title"));
    ReadRSSItems(channel, feed);
  } else if (kind == "RDF") {
    feed.title = Text(Child(Child(root, "channel"), "title"));
    ReadRSSItems(root, feed);
  } else if (kind == "feed") {
    feed.title = Text(Child(root, "title"));
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element && LocalName(c) == "entry") {
        feed.items.push_back({Text(Child(c, "title")), AtomLink(c)});
      }
    }
  } else {
    return core::Fail("feed: failed to detect feed type");
  }
  return feed;
}

core::Result<Feed> Fetch(const core::Context& ctx, const http::Client& client, std::string_view url) {
  auto resp = client.Get(ctx, url);
  if (!resp) return core::Fail(resp.error());
  if (resp->status_code < 200 || resp->status_code >= 300) {
    return core::Fail(fmt::format("http error: {}", resp->status));
  }
  auto body = http::ReadAll(*resp->body, kMaxDocument);
  if (!body) return core::Fail(body.error());
  return Parse(*body);
}

}  // namespace platform::feed
