// What the probes and the version check meet: the release feed on the
// downloads path, and answers that the API server would not give (a
// redirect, a 200 where it answers 404) under "/redirect" and "/healthy",
// so that a test points the server there.
#include <algorithm>

#include "tests/fakes/service/service.h"

namespace tests::fakes::service {

namespace {

// Escapes the five XML specials of a text.
std::string XMLText(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The feed lists the releases of the query's "releases" (comma-separated,
// newest need not be first), each linking to its download folder;
// "format=atom" gives an Atom feed instead of RSS.
void ServeReleaseFeed(const Call& call, ServerResponse& resp) {
  std::string base = call.Base() + "/veltrane-cli/";
  std::string releases = call.query.Has("releases") ? call.query.Get("releases") : "v5.1.13,v5.1.12";
  bool atom = call.query.Get("format") == "atom";
  std::string doc = atom ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">"
                           "<title>Veltrane CLI</title>\n"
                         : "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
                           "<title>Veltrane CLI</title>\n";
  for (size_t start = 0; start <= releases.size();) {
    size_t comma = std::min(releases.find(',', start), releases.size());
    std::string_view release = std::string_view(releases).substr(start, comma - start);
    start = comma + 1;
    if (release.empty()) continue;
    std::string title = XMLText(release);
    std::string link = XMLText(base + std::string(release) + "/");
    doc += atom ? "<entry><title>" + title + "</title><link href=\"" + link + "\"/></entry>\n"
                : "<item><title>" + title + "</title><link>" + link + "</link></item>\n";
  }
  doc += atom ? "</feed>\n" : "</channel></rss>\n";
  resp.status = 200;
  resp.header.Set("Content-Type", atom ? "application/atom+xml" : "application/rss+xml");
  resp.body = std::move(doc);
}

}  // namespace

void AddHealthRoutes(Router& router, FakeService&) {
  router.Add("GET", "/veltrane-cli/index.xml", ServeReleaseFeed);
  for (const char* method : {"GET", "HEAD"}) {
    router.Add(method, "/redirect", [](const Call&, ServerResponse& resp) {
      resp.status = 302;
      resp.header.Set("Location", "/");
    });
    router.Add(method, "/healthy", [](const Call&, ServerResponse& resp) { resp.status = 200; });
  }
}

}  // namespace tests::fakes::service
