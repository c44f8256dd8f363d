#include "tessold/pkg/readers/expand.h"

#include <fmt/format.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/url/path.h"
#include "tessold/pkg/git/checkout.h"
#include "tessold/pkg/jsonnet/jsonnet_reader.h"
#include "tessold/pkg/readers/file_reader.h"
#include "tessold/pkg/readers/kustomization_check.h"
#include "tessold/pkg/readers/program_readers.h"
#include "tessold/pkg/secrets/secret_reader.h"
#include "tessold/pkg/tracing/exec.h"

namespace tessold::readers {

namespace path = platform::url::path;
namespace yaml = platform::yaml;
using ReaderPtr = std::shared_ptr<kyaml::ResourceReader>;

ReaderPtr New(const api::Kind& kind, const core::Environment& env) {
  return std::visit(
      [&env](const auto& k) -> ReaderPtr {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, api::Resource>) {
          auto r = std::make_shared<ResourceReader>();
          r->resource = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::Helm>) {
          auto r = std::make_shared<HelmReader>();
          r->helm = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::Jsonnet>) {
          return jsonnet::NewJsonnetReader(k, env);
        } else if constexpr (std::is_same_v<K, api::Kubernetes>) {
          auto r = std::make_shared<KubernetesReader>();
          r->kubernetes = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::Kustomize>) {
          auto r = std::make_shared<KustomizeReader>();
          r->kustomize = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::Secret>) {
          auto r = std::make_shared<secrets::SecretReader>();
          r->secret = k;
          r->lookup_env = [env](const std::string& name) -> std::optional<std::string> {
            if (auto v = env.Lookup(name)) return std::string(*v);
            return std::nullopt;
          };
          return r;
        } else if constexpr (std::is_same_v<K, api::Git>) {
          auto r = std::make_shared<GitReader>();
          r->git = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::HTTP>) {
          auto r = std::make_shared<HTTPReader>();
          r->http = k;
          return r;
        } else {
          static_assert(std::is_same_v<K, api::File>);
          auto r = std::make_shared<FileReader>();
          r->file = k;
          return r;
        }
      },
      kind);
}

namespace {

struct Made {
  std::optional<api::Kind> kind;  // absent for nodes of other groups
  ReaderPtr reader;
};

core::Result<Made> ReaderFor(const kyaml::NodePtr& node, const core::Environment& env) {
  auto meta = kyaml::GetMeta(*node);
  if (!meta) return core::Fail(meta.error());
  if (meta->api_version != api::APIVersion()) return Made{std::nullopt, std::make_shared<SelfReader>(node)};
  auto kind = api::NewForType(meta->api_version, meta->kind);
  if (!kind) return core::Fail(kind.error());
  if (auto err = api::DecodeInto(*node, *kind)) return core::Fail(err);
  auto reader = New(*kind, env);
  if (!reader) return core::Fail(fmt::format("unable to read resources from type: {}", meta->kind));
  return Made{std::move(*kind), std::move(reader)};
}

// Cleans what the level's readers left, whatever way the level ends.
struct Cleanup {
  std::vector<ReaderPtr> readers;
  ~Cleanup() {
    for (const auto& r : readers) {
      if (auto err = dynamic_cast<Cleaner&>(*r).Clean()) {
        tracing::Logger().Debug().Err(err).Msg("could not clean up after reading resources");
      }
    }
  }
};

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string("/");
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

bool Under(const std::string& p, const std::string& root) {
  return p == root || p.starts_with(root == "/" ? root : root + "/");
}

// Whether p (relative paths against base) lies under root, also once its
// links are followed; without a root, nothing does.
bool Within(const std::string& p, const std::string& root, const std::string& base) {
  if (root.empty() || p.empty()) return false;
  std::string full = path::IsAbs(p) ? path::Clean(p) : path::Join({base, p});
  std::string clean_root = path::Clean(root);
  if (!Under(full, clean_root)) return false;
  std::string real = RealPath(full);
  if (real.empty()) return true;  // nothing there to read through a link
  std::string real_root = RealPath(clean_root);
  return Under(real, real_root.empty() ? clean_root : real_root);
}

bool ExistsLocally(const std::string& p) {
  struct stat st {};
  return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

// Whether a kustomize target names a remote repository ("https://...",
// "github.com/org/repo//dir") rather than a local folder; judged on the
// cleaned path, as kustomize reads a local folder when one is there.
bool RemoteTarget(const std::string& root) {
  if (!KustomizeURL(root)) return false;
  if (root.find("://") != std::string::npos || root.starts_with("git::") || root.starts_with("git@")) return true;
  return !ExistsLocally(root);
}

core::Status Refuse(std::string_view kind, const Origin& o, std::string_view what) {
  return core::New(
      fmt::format("refusing the {} source found in {}: remote content may not name {}", kind, o.from, what));
}

// Checks (and confines) the reader of a source kind found in remote content.
core::Status CheckRemote(const api::Kind& kind, kyaml::ResourceReader& reader, const Origin& o) {
  const std::string cwd = WorkingDirectory();
  std::string_view name = api::KindName(kind);
  // Kept by the readers it confines, so it holds copies of what it needs.
  auto within = [root = o.root, cwd](const std::string& p) { return Within(p, root, cwd); };
  if (const auto* k = std::get_if<api::Resource>(&kind)) {
    for (const std::string& arg : k->resources) {
      if (arg == "-") return Refuse(name, o, "standard input");
    }
  } else if (const auto* k = std::get_if<api::Helm>(&kind)) {
    if (ExistsLocally(k->chart) && !within(k->chart)) return Refuse(name, o, "a local chart");
    for (const api::HelmValue& v : k->values) {
      if (!v.file.empty() && !within(v.file)) return Refuse(name, o, "local values files");
      if (v.file.empty() && v.load_file && !within(v.value)) return Refuse(name, o, "local files");
    }
  } else if (std::holds_alternative<api::Jsonnet>(kind)) {
    auto& r = dynamic_cast<jsonnet::JsonnetReader&>(reader);
    if (!r.filename.empty() && !within(r.filename)) return Refuse(name, o, "local files");
    // The program sees only the files of its own content and never fills
    // a local package directory.
    r.jsonnet_bundler_package_home.clear();
    r.allow_path = within;
  } else if (std::holds_alternative<api::Kubernetes>(kind)) {
    return Refuse(name, o, "cluster reads");
  } else if (const auto* k = std::get_if<api::Kustomize>(&kind)) {
    if (LocalKustomizeURL(k->root)) return Refuse(name, o, "local repositories");
    if (!within(k->root)) {
      if (!RemoteTarget(k->root)) return Refuse(name, o, "local files");
    } else {
      // kustomize reads whatever the tree names: every path it will read
      // must lie within the content too.
      std::string root = path::IsAbs(k->root) ? path::Clean(k->root) : path::Join({cwd, k->root});
      if (auto err = CheckKustomization(root, within)) {
        return core::New(fmt::format("refusing the {} source found in {}: {}", name, o.from, err.Message()));
      }
    }
    if (auto* r = dynamic_cast<KustomizeReader*>(&reader)) r->remote_content = true;
  } else if (const auto* k = std::get_if<api::Secret>(&kind)) {
    if (!k->file_sources.empty()) return Refuse(name, o, "Secret files");
    if (!k->env_sources.empty()) return Refuse(name, o, "env files");
  } else if (const auto* k = std::get_if<api::Git>(&kind)) {
    if (!tessold::git::RemoteRepository(k->repository)) return Refuse(name, o, "local repositories");
  } else if (std::holds_alternative<api::File>(kind)) {
    auto* f = dynamic_cast<FileReader*>(&reader);
    if (f != nullptr) {
      std::string p = f->file.path;
      if (f->abs) {
        auto resolved = f->abs(p);
        if (resolved) p = *resolved;
      }
      if (!within(p)) return Refuse(name, o, "local files");
      f->allow_path = within;
    }
  }
  return {};
}

// The origin of what a reader yields for a node of origin o.
Origin OriginOf(const kyaml::ResourceReader& reader, const Origin& o) {
  if (const auto* g = dynamic_cast<const GitReader*>(&reader)) {
    return {true, g->checkout(), "git repository " + g->git.repository};
  }
  if (const auto* h = dynamic_cast<const HTTPReader*>(&reader)) return {true, "", h->http.url};
  if (const auto* c = dynamic_cast<const HelmReader*>(&reader)) return {true, "", "chart " + c->helm.chart};
  if (dynamic_cast<const KubernetesReader*>(&reader) != nullptr) return {true, "", "the cluster"};
  if (const auto* z = dynamic_cast<const KustomizeReader*>(&reader); z != nullptr && !o.remote) {
    // A kustomize target that is no local path is fetched from elsewhere.
    if (!ExistsLocally(z->kustomize.root)) return {true, "", "kustomization " + z->kustomize.root};
  }
  return o;
}

// The expanded list, with the path annotations of remote content dropped:
// a download or a rendering may carry any path, and a writer that rewrites
// files in place must not take one for the local file of that name. Only
// what was read from local files keeps the path it was read from.
kyaml::Nodes WithLocalPathsOnly(kyaml::Nodes nodes, const std::vector<Origin>& origins) {
  static constexpr std::string_view kPathKeys[] = {kyaml::kPathAnnotation, kyaml::kLegacyPathAnnotation};
  for (size_t i = 0; i < nodes.size(); i++) {
    if (origins[i].remote && nodes[i]->kind == yaml::Kind::kMapping) {
      nodes[i] = kyaml::WithoutAnnotations(nodes[i], kPathKeys);
    }
  }
  return nodes;
}

}  // namespace

core::Result<kyaml::Nodes> ExpansionFilter::Filter(kyaml::Nodes nodes) const {
  std::vector<Origin> origins(nodes.size());
  return Expand(std::move(nodes), std::move(origins), depth);
}

core::Result<kyaml::Nodes> ExpansionFilter::Expand(kyaml::Nodes nodes, std::vector<Origin> origins, int depth) const {
  if (depth <= 0) return WithLocalPathsOnly(std::move(nodes), origins);
  Cleanup cleanup;
  kyaml::Nodes out;
  std::vector<Origin> out_origins;
  bool settled = true;
  for (size_t i = 0; i < nodes.size(); i++) {
    const kyaml::NodePtr& node = nodes[i];
    auto made = ReaderFor(node, environment);
    if (!made) return core::Fail(made.error());
    ReaderPtr r = made->reader;
    for (const Option& option : reader_options) r = option(node, r);
    if (dynamic_cast<Cleaner*>(r.get()) != nullptr) cleanup.readers.push_back(r);
    bool self = dynamic_cast<SelfReader*>(r.get()) != nullptr;
    if (origins[i].remote && made->kind && !self) {
      if (auto err = CheckRemote(*made->kind, *r, origins[i])) return core::Fail(err);
    }
    auto read = r->Read();
    if (!read) return read;
    bool unchanged = read->size() == 1 && read->at(0).get() == node.get();
    if (!unchanged) settled = false;
    Origin produced = unchanged ? origins[i] : OriginOf(*r, origins[i]);
    out.insert(out.end(), read->begin(), read->end());
    out_origins.insert(out_origins.end(), read->size(), produced);
  }
  if (settled) return WithLocalPathsOnly(std::move(out), out_origins);
  return Expand(std::move(out), std::move(out_origins), depth - 1);
}

}  // namespace tessold::readers
