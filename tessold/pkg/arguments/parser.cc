/*
 * Turns one argument string into a document stream or a source kind. Parser::Decode tries the
 * forms in a fixed order and passes the text to the matching rule, which parses it afresh and so
 * can also be called on its own. Git arguments are split into repository, revision and context
 * directory by the two normalising functions. Chart arguments may first need the repository list
 * of the helm program, kept in the parser once loaded, or an HTTP look-up. Formatter goes the
 * other way for the kinds that one string can hold.
 */
#include "tessold/pkg/arguments/parser.h"

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/base_encoding.h"
#include "platform/core/quote.h"
#include "platform/http/curl_transport.h"
#include "platform/json/reader.h"
#include "platform/proc/command.h"
#include "platform/proc/look_path.h"
#include "platform/url/escape.h"
#include "platform/url/path.h"
#include "platform/yaml/reader.h"

namespace tessold::arguments {

namespace {

std::string Lower(std::string_view s) { return platform::core::ToLowerAscii(s); }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of a "scheme::" override at the start of arg, or 0.
size_t OverrideLength(std::string_view arg) {
  if (arg.empty() || !IsLetter(arg[0])) return 0;
  size_t i = 1;
  while (i < arg.size() &&
         (IsLetter(arg[i]) || (arg[i] >= '0' && arg[i] <= '9') || arg[i] == '+' || arg[i] == '-' || arg[i] == '.')) {
    i++;
  }
  return arg.substr(i).starts_with("::") ? i + 2 : 0;
}

// At most max pieces come back, the last one keeping any further separators: "/org/repo/a/b" with
// max 4 gives "", "org", "repo" and "a/b". There is at least one piece, since empty text gives one
// empty string, so callers may read index 0 unchecked.
std::vector<std::string> Split(std::string_view s, char sep, size_t max = SIZE_MAX) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() + 1 < max) {
    size_t i = s.find(sep, start);
    if (i == std::string_view::npos) break;
    out.emplace_back(s.substr(start, i - start));
    start = i + 1;
  }
  out.emplace_back(s.substr(start));
  return out;
}

// Callers must read the parameters they need before this, as the query text is gone afterwards.
void ClearQuery(url::URL& u) {
  u.raw_query.clear();
  u.force_query = false;
}

}  // namespace

// The scp form has no slash after the colon; ParseURL has already taken it off the path, so the
// parts join back to git@host:org/repo.git.
std::string URL::String() const {
  if (url.scheme != "scp") return url.String();
  std::string out;
  if (url.user) out = url.user->Username() + "@";
  return out + url.Hostname() + ":" + url.path;
}

core::Result<URL> ParseURL(std::string_view text) {
  auto u = url::Parse(text);
  if (u) return URL{*u};
  size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    std::string scp = "scp://" + std::string(text.substr(0, colon)) + "/" + std::string(text.substr(colon + 1));
    auto s = url::Parse(scp);
    if (s) {
      s->path.erase(0, 1);
      s->raw_path.clear();
      return URL{*s};
    }
  }
  return core::Fail(u.error());
}

bool NormalizeGitRepositoryURL(url::URL& u) {
  std::string host = Lower(u.Hostname());
  if (host == kGitHubHost) {
    u.host = std::string(kGitHubHost);
    // A git user or the ssh scheme marks key-based access, so the scheme is kept and the user is
    // set to git. Otherwise the scheme becomes https, which ParseGitSpec relies on when it looks
    // for GitHub page addresses.
    if ((u.user && u.user->Username() == "git") || u.scheme == "ssh") {
      u.user = url::Userinfo::User("git");
    } else {
      u.scheme = "https";
    }
    return true;
  }
  // Repositories on these hosts are addressed without the .git ending, so /v1/repos/r.git becomes
  // /v1/repos/r. raw_path is cleared because it would still hold the old path.
  if (host == kAzureDevOpsHost || host.ends_with(kVisualStudioDomain) ||
      (host.starts_with(kCodeCommitPrefix) && host.ends_with(kAWSDomain))) {
    if (u.path.ends_with(".git")) u.path.resize(u.path.size() - 4);
    u.raw_path.clear();
    return true;
  }
  // For other hosts the path decides: a "_git/" part marks a git repository wherever it is served.
  return u.path.find("_git/") != std::string::npos;
}

// Four layouts are tried in order: a "_git/" part, a ".git" ending, a "//" divider, and a plain
// path whose first two segments are the repository. A path without a leading slash, as in scp
// addresses, gets one for the search and loses it again at the end.
std::string NormalizeGitRepositoryPath(url::URL& u) {
  bool added = !u.path.starts_with('/');
  std::string path = added ? "/" + u.path : u.path;
  std::string context;
  if (size_t g = path.find("_git/"); g != std::string::npos) {
    // The repository name starts at g + 5, just past "_git/". In /org/project/_git/repo/dir the
    // next slash follows repo, so the context is dir. An empty name leaves the path whole.
    size_t j = path.find('/', g + 5);
    if (j != std::string::npos && j != g + 5) {
      context = path.substr(j + 1);
      path.resize(j);
    }
  } else if (size_t d = path.find(".git"); d != std::string::npos) {
    context = path.substr(d + 4);
    path.resize(d + 4);
    // Leading slashes go, so repo.git//deploy and repo.git/deploy both give deploy. A rest made of
    // slashes alone becomes empty.
    context.erase(
        0, context.find_first_not_of('/') == std::string::npos ? context.size() : context.find_first_not_of('/'));
  } else if (size_t s = path.find("//"); s != std::string::npos) {
    // Here the context keeps its slashes: /org/repo//deploy gives the path /org/repo.git and the
    // context //deploy.
    context = path.substr(s);
    path = path.substr(0, s) + ".git";
  } else {
    // The first piece is the empty text before the leading slash, so four pieces mean something
    // follows the repository: /org/repo/deploy/base splits into /org/repo.git and deploy/base.
    // With fewer pieces, as in /org/repo, the path stays as it is.
    std::vector<std::string> parts = Split(path, '/', 4);
    if (parts.size() == 4) {
      path = "/" + parts[1] + "/" + parts[2] + ".git";
      context = parts[3];
    }
  }
  if (added && path.starts_with('/')) path.erase(0, 1);
  u.path = path;
  u.raw_path.clear();
  return context;
}

core::Result<api::Kind> Parser::ParseGitSpec(std::string_view text) {
  auto parsed = ParseURL(text);
  if (!parsed) return core::Fail(parsed.error());
  URL u = *parsed;
  url::Values query = u.url.Query();
  ClearQuery(u.url);
  api::Git git;
  // "ref" wins over "version" when both are given.
  git.refspec = query.Get("ref");
  if (git.refspec.empty()) git.refspec = query.Get("version");
  git.context = NormalizeGitRepositoryPath(u.url);
  // This must follow the path split. For /v1/repos/r.git on a CodeCommit host the split stops at
  // ".git" and finds no context, and only then is the ending dropped. The other way round,
  // /v1/repos/r would be split into /v1/repos.git and the context r.
  NormalizeGitRepositoryURL(u.url);
  git.repository = u.String();
  if (u.url.scheme == "https" && u.url.host == kGitHubHost) {
    // GitHub page addresses carry the revision in the path. The context tree/main/deploy splits
    // into tree, main and deploy, so main replaces any revision from the query and deploy becomes
    // the context.
    std::vector<std::string> parts = Split(git.context, '/', 3);
    if (parts.size() == 3) {
      if (parts[0] == "blob") {
        // A blob page is a single file, so the result is an HTTP source on the raw host. The text
        // is parsed again because u has lost its query and had its path split by now.
        auto again = url::Parse(text);
        if (!again) return core::Fail(again.error());
        again->host = std::string(kGitHubRawHost);
        if (size_t b = again->path.find("/blob/"); b != std::string::npos) again->path.replace(b, 6, "/");
        again->raw_path.clear();
        return api::HTTP{.url = again->String()};
      }
      if (parts[0] == "tree") {
        git.refspec = parts[1];
        git.context = parts[2];
      }
    }
  }
  return git;
}

core::Result<api::Kind> Parser::ParseHelmSpec(std::string_view text) {
  auto parsed = url::Parse(text);
  if (!parsed) return core::Fail(parsed.error());
  url::URL u = *parsed;
  if (Lower(u.scheme) == "helm") {
    if (auto err = helm_repository_config.Load()) return core::Fail(err);
    auto repo = helm_repository_config.LookupURL(u.host);
    if (!repo) return core::Fail(repo.error());
    u.scheme = repo->scheme;
    u.host = repo->host;
    u.user = repo->user;
    u.path = url::path::Join({repo->path, u.path});
    u.raw_path.clear();
  }
  api::Helm helm;
  helm.release_name = u.fragment;
  u.fragment.clear();
  u.raw_fragment.clear();
  url::Values query = u.Query();
  // Query parameters become chart values; of a repeated key only the first value is used.
  for (const auto& [key, values] : query.map()) {
    helm.values.push_back({.name = key, .value = values.empty() ? std::string() : values.front()});
  }
  ClearQuery(u);
  // A package page names no chart file, so the index service is asked, with /api/v1 put before the
  // page's path. A failed request, another status or an unreadable answer is not reported here;
  // the chart name stays empty and the check at the end fails.
  if (u.host == kArtifactHubHost && u.path.starts_with("/packages/helm/")) {
    std::shared_ptr<const http::Client> client = this->client;
    if (!client) {
      auto plain = std::make_shared<http::Client>();
      plain->transport = std::make_shared<http::CurlTransport>();
      plain->timeout = std::chrono::seconds(30);
      client = plain;
    }
    url::URL api{.scheme = "https", .host = std::string(kArtifactHubHost), .path = "/api/v1" + u.path};
    auto resp = client->Get(platform::core::Background(), api.String());
    if (resp && resp->status_code == 200) {
      auto body = http::ReadAll(*resp->body, 16 << 20);
      if (body) {
        if (auto doc = platform::json::Parse(*body); doc && doc->IsMap()) {
          const auto& m = doc->AsMap();
          if (const auto* repo = m.Find("repository"); repo && repo->IsMap()) {
            if (const auto* ru = repo->AsMap().Find("url"); ru && ru->IsString()) helm.repository = ru->AsString();
          }
          if (const auto* n = m.Find("name"); n && n->IsString()) helm.chart = n->AsString();
          if (const auto* v = m.Find("version"); v && v->IsString()) helm.version = v->AsString();
        }
      }
    }
  } else {
    std::string path = u.path;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // An extension is cut only when its dot lies after the last slash, so dots in directory names
    // do not count.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    slash = path.rfind('/');
    helm.chart = slash == std::string::npos ? path : path.substr(slash + 1);
    u.path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    u.raw_path.clear();
    helm.repository = u.String();
    if (helm.repository.ends_with('/')) helm.repository.pop_back();
    // The last dash parts name from version: web-1.0.0 gives web and 1.0.0. A dash in first place
    // does not count, so -x stays a whole name.
    size_t dash = helm.chart.rfind('-');
    if (dash != std::string::npos && helm.chart.find('-', 1) != std::string::npos && dash > 0) {
      helm.version = helm.chart.substr(dash + 1);
      helm.chart.resize(dash);
    }
  }
  if (helm.chart.empty()) return core::Fail(fmt::format("unable to resolve Helm chart: {}", text));
  return helm;
}

core::Result<api::Kind> Parser::ParseKubernetesSpec(std::string_view text) {
  auto u = url::Parse(text);
  if (!u) return core::Fail(u.error());
  if (Lower(u->scheme) != "k8s") return core::Fail(fmt::format("unexpected scheme: {}", text));
  // k8s:ns/pods has no slash after the scheme and arrives as opaque text, while k8s:/pods arrives
  // as a path. The latter splits into an empty namespace and pods.
  std::vector<std::string> parts = Split(u->opaque.empty() ? u->path : u->opaque, '/');
  if (parts.size() > 2) return core::Fail(fmt::format("expected namespace/types: {}", text));
  url::Values q = u->Query();
  api::Kubernetes k;
  k.selector = q.Get("labelSelector");
  std::string all = q.Get("allNamespaces");
  // Other spellings, such as yes, count as false and raise no error.
  k.all_namespaces = all == "1" || all == "t" || all == "T" || all == "TRUE" || all == "true" || all == "True";
  k.namespace_selector = q.Get("namespaceSelector");
  std::vector<std::string> namespaces = Split(parts[0], ',');
  if (namespaces.size() == 1) {
    k.namespace_ = namespaces[0];
  } else {
    k.namespaces = std::move(namespaces);
  }
  if (parts.size() == 2) k.types = Split(parts[1], ',');
  return k;
}

// The text before the first comma is the header and decides the decoding: base64 if it ends in
// ";base64", otherwise query unescaping, which turns "+" into a space. Without a comma the stream
// is empty.
core::Result<std::shared_ptr<StreamReader>> Parser::ParseDataSpec(std::string_view text) {
  auto u = url::Parse(text);
  if (!u) return core::Fail(u.error());
  if (Lower(u->scheme) != "data") return core::Fail(fmt::format("unexpected scheme: {}", text));
  std::string content;
  size_t comma = u->opaque.find(',');
  if (comma != std::string::npos) {
    std::string_view head = std::string_view(u->opaque).substr(0, comma);
    std::string_view data = std::string_view(u->opaque).substr(comma + 1);
    if (head.ends_with(";base64")) {
      auto decoded = platform::core::Base64Encoding::Std().Decode(data);
      if (!decoded) return core::Fail(decoded.error());
      content = std::move(*decoded);
    } else {
      auto decoded = url::QueryUnescape(data);
      if (!decoded) return core::Fail(decoded.error());
      content = std::move(*decoded);
    }
  }
  return std::make_shared<StreamReader>(std::make_shared<StringStream>(std::move(content)));
}

// The order of the tests settles ambiguous arguments. Text with a line break is inline YAML even
// if it starts like a URL, and an absolute path is a file even if it contains "::". Whatever fits
// no rule becomes a file path.
core::Result<Source> Parser::Decode(std::string_view arg) {
  auto kind = [](core::Result<api::Kind> k) -> core::Result<Source> {
    if (!k) return core::Fail(k.error());
    return Source(std::move(*k));
  };
  if (arg == "-") return Source(std::make_shared<StreamReader>(reader ? reader : Stdin()));
  if (arg.find('\n') != std::string_view::npos) {
    return Source(std::make_shared<StreamReader>(std::make_shared<StringStream>(std::string(arg))));
  }
  if (url::path::IsAbs(arg)) return Source(api::File{.path = std::string(arg)});
  if (size_t n = OverrideLength(arg)) {
    std::string override = Lower(arg.substr(0, n));
    if (override == "git::") return kind(ParseGitSpec(arg.substr(n)));
    if (override == "helm::") return kind(ParseHelmSpec(arg.substr(n)));
    return core::Fail(fmt::format("unknown scheme override: {}", arg.substr(0, n)));
  }
  auto parsed = ParseURL(arg);
  if (!parsed) return Source(api::File{.path = std::string(arg)});
  url::URL u = parsed->url;
  if (u.path.starts_with(std::string(kGitHubHost) + "/")) {
    return kind(ParseGitSpec("https://" + std::string(arg)));
  }
  // The normaliser changes its argument, so it gets a copy. This test comes before the scheme
  // tests; otherwise an https address on a git host would be taken for a plain HTTP source.
  url::URL probe = u;
  if ((u.user && u.user->Username() == "git") || NormalizeGitRepositoryURL(probe)) return kind(ParseGitSpec(arg));
  std::string scheme = Lower(u.scheme);
  if (scheme == "k8s") return kind(ParseKubernetesSpec(arg));
  if (scheme == "ssh") return kind(ParseGitSpec(arg));
  if (scheme == "helm") return kind(ParseHelmSpec(arg));
  if (scheme == "http" || scheme == "https") return Source(api::Kind(api::HTTP{.url = std::string(arg)}));
  if (scheme == "data") {
    auto data = ParseDataSpec(arg);
    if (!data) return core::Fail(data.error());
    return Source(*data);
  }
  if (scheme == "file") return Source(api::File{.path = url::path::Clean(u.path)});
  return Source(api::File{.path = std::string(arg)});
}

core::Status HelmRepositoryConfig::Load() {
  if (loaded) return {};
  auto program = platform::proc::LookPath(bin.empty() ? "helm" : bin);
  if (!program) return {};
  platform::proc::Command cmd{.program = *program, .args = {"repo", "list", "--output", "yaml"}};
  cmd.error_output = platform::proc::Sink::Discard();
  platform::proc::RunResult run = platform::proc::Run(platform::core::Background(), cmd);
  if (run.err) return {};
  auto doc = platform::yaml::Read(run.output, {.comments = false});
  if (!doc) return doc.error();
  repositories.clear();
  const platform::yaml::Node* list = (*doc)->content.empty() ? nullptr : (*doc)->content[0].get();
  // A scalar document, such as null, counts as an empty list; a mapping is an error.
  if (list != nullptr && list->kind == platform::yaml::Kind::kSequence) {
    for (const auto& item : list->content) {
      repositories.push_back(
          {std::string(kyaml::FieldString(*item, "name")), std::string(kyaml::FieldString(*item, "url"))});
    }
  } else if (list != nullptr && list->kind != platform::yaml::Kind::kScalar) {
    return core::New("yaml: cannot unmarshal the chart repository list: not a list");
  }
  loaded = true;
  return {};
}

// Names are compared exactly, and the first of two equal names wins.
core::Result<url::URL> HelmRepositoryConfig::LookupURL(std::string_view name) const {
  for (const HelmRepository& r : repositories) {
    if (r.name == name) return url::Parse(r.url);
  }
  return core::Fail(fmt::format("unable to find Helm repository {}", platform::core::Quote(name)));
}

core::Result<std::string> Formatter::Encode(const api::Kind& kind) const {
  if (const auto* f = std::get_if<api::File>(&kind)) return f->path;
  if (const auto* k = std::get_if<api::Kustomize>(&kind)) return k->root;
  if (const auto* h = std::get_if<api::HTTP>(&kind)) return h->url;
  if (const auto* r = std::get_if<api::Resource>(&kind); r && r->resources.size() == 1) return r->resources[0];
  if (const auto* j = std::get_if<api::Jsonnet>(&kind)) {
    // A file name can stand for the kind only when no other option is set, since the rest would be
    // lost in one string.
    if (!j->filename.empty() && j->code.empty() && j->jsonnet_path.empty() && j->external_variables.empty() &&
        j->top_level_arguments.empty() && j->jsonnet_bundler_package_home.empty() && !j->jsonnet_bundler_refresh) {
      return j->filename;
    }
  }
  return core::Fail("object cannot be formatted");
}

}  // namespace tessold::arguments
