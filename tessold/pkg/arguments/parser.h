// The argument grammar: one string naming a resource source turns into a
// document stream (standard input, inline documents, a data URL) or one
// source kind that the expansion step reads later; the formatter gives the
// one-string form back for the kinds that have one.
//
//   Parser p;
//   auto src = p.Decode("git::https://example.com/org/repo.git//deploy?ref=v1");
//   // -> api::Git{repository "https://example.com/org/repo.git", refspec "v1", context "deploy"}
//
// The parser knows the URL habits of git hosting services, scp-style git
// addresses, chart repositories known to the chart tool and package pages
// of a chart index service. Look-ups it makes over HTTP go through the
// client it is given, which never carries the user's service credential.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/result.h"
#include "platform/http/client.h"
#include "platform/url/url.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/arguments/stream.h"

namespace tessold::arguments {

namespace url = platform::url;
namespace http = platform::http;

// Host names of the services whose URL habits the parser knows.
inline constexpr std::string_view kGitHubHost = "github.com";
inline constexpr std::string_view kGitHubRawHost = "raw.githubusercontent.com";
inline constexpr std::string_view kAzureDevOpsHost = "dev.azure.com";
inline constexpr std::string_view kVisualStudioDomain = ".visualstudio.com";
inline constexpr std::string_view kCodeCommitPrefix = "git-codecommit.";
inline constexpr std::string_view kAWSDomain = ".amazonaws.com";
inline constexpr std::string_view kArtifactHubHost = "artifacthub.io";

// A parsed URL whose text keeps the scp form ("git@host:org/repo.git") for
// the scheme "scp".
struct URL {
  url::URL url;
  std::string String() const;
};

// Parses text as a URL, falling back to an scp-style address.
core::Result<URL> ParseURL(std::string_view text);

struct HelmRepository {
  std::string name;
  std::string url;
};

// The chart repositories the chart tool knows, read from "helm repo list"
// once per parser.
struct HelmRepositoryConfig {
  std::vector<HelmRepository> repositories;
  bool loaded = false;
  // The program to ask; empty means "helm" on the search path.
  std::string bin;

  // Reads the listing once; a missing or failing chart tool is no error
  // (the list stays unfilled and the next need asks again).
  core::Status Load();
  core::Result<url::URL> LookupURL(std::string_view name) const;
};

// What an argument names: a document stream or one source kind.
using Source = std::variant<std::shared_ptr<StreamReader>, api::Kind>;

class Parser {
 public:
  // The stream "-" stands for; null for the process's standard input.
  std::shared_ptr<InputStream> reader;
  HelmRepositoryConfig helm_repository_config;
  // For chart-index look-ups; null makes a plain client of its own. Never
  // the client that authorises requests to the service.
  std::shared_ptr<const http::Client> client;

  core::Result<Source> Decode(std::string_view arg);

  // The rules, for callers that already know the kind of an argument.
  core::Result<api::Kind> ParseGitSpec(std::string_view text);
  core::Result<api::Kind> ParseHelmSpec(std::string_view text);
  static core::Result<api::Kind> ParseKubernetesSpec(std::string_view text);
  static core::Result<std::shared_ptr<StreamReader>> ParseDataSpec(std::string_view text);
};

// The one-string form of a kind; "object cannot be formatted" for kinds
// that have none.
struct Formatter {
  core::Result<std::string> Encode(const api::Kind& kind) const;
};

// Host normalisation of a git URL (changes u); answers whether the host is
// a git host.
bool NormalizeGitRepositoryURL(url::URL& u);
// Splits the repository path from the context directory (changes u's
// path); returns the context.
std::string NormalizeGitRepositoryPath(url::URL& u);

}  // namespace tessold::arguments
