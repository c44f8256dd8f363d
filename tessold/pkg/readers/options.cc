/*
 * Builds the functions that are applied to a reader once it has been made for a node. Each takes
 * the node and its reader and returns the reader to use: most cast it to the type they know and
 * change it in place, while WithoutKindExpansion puts another in its stead. Settings are captured
 * by value, so one option can serve many readers; the node budget alone is captured as a raw
 * pointer.
 */
#include "tessold/pkg/readers/options.h"

#include <algorithm>

#include "platform/url/path.h"
#include "tessold/pkg/readers/file_reader.h"
#include "tessold/pkg/readers/program_readers.h"

namespace tessold::readers {

namespace path = platform::url::path;
using ReaderPtr = std::shared_ptr<kyaml::ResourceReader>;

namespace {

// An option that adjusts readers of type R only.
template <class R, class F>
Option For(F adjust) {
  return [adjust](const kyaml::NodePtr&, ReaderPtr reader) -> ReaderPtr {
    // The cast gives null for any other reader type, which then passes through unchanged.
    if (auto* r = dynamic_cast<R*>(reader.get())) adjust(*r);
    return reader;
  };
}

}  // namespace

Option WithDefaultInputStream(std::shared_ptr<arguments::InputStream> stream) {
  return For<ResourceReader>([stream](ResourceReader& r) {
    // Fills a gap only: a stream the reader already has is kept.
    if (!r.reader) r.reader = stream;
  });
}

Option WithWorkingDirectory(std::string dir) {
  return For<FileReader>([dir](FileReader& r) {
    // The resolver carries its own copy of dir and so does not depend on the option. With dir
    // "/w", "x.yaml" resolves to "/w/x.yaml".
    r.abs = [dir](const std::string& p) -> core::Result<std::string> {
      if (path::IsAbs(p)) return path::Clean(p);
      if (dir.empty()) return p;  // still relative: the reader refuses it
      return path::Join({dir, p});
    };
  });
}

Option WithRecursiveDirectories(bool recursive) {
  return For<FileReader>([recursive](FileReader& r) { r.recurse = recursive; });
}

Option WithKubeconfig(std::string kubeconfig) {
  return For<KubernetesReader>([kubeconfig](KubernetesReader& r) { r.kubeconfig = kubeconfig; });
}

Option WithKubectlExecutor(Executor executor) {
  return For<KubernetesReader>([executor](KubernetesReader& r) { r.runtime.executor = executor; });
}

Option WithKustomizeExecutor(Executor executor) {
  return For<KustomizeReader>([executor](KustomizeReader& r) { r.runtime.executor = executor; });
}

Option WithDefaultTypes(std::vector<std::string> types) {
  return For<KubernetesReader>([types](KubernetesReader& r) { r.default_types = types; });
}

Option WithoutKindExpansion(std::vector<std::string> kinds) {
  return [kinds](const kyaml::NodePtr& node, ReaderPtr reader) -> ReaderPtr {
    std::string_view kind = kyaml::FieldString(*node, "kind");
    // The reader made for the node is dropped in favour of one that holds the node itself.
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) return std::make_shared<SelfReader>(node);
    return reader;
  };
}

// The budget is not owned and must outlive the readers that receive it.
Option WithNodeBudget(kyaml::NodeBudget* budget) {
  return [budget](const kyaml::NodePtr&, ReaderPtr reader) -> ReaderPtr {
    kyaml::ResourceReader* r = reader.get();
    if (auto* f = dynamic_cast<FileReader*>(r)) f->budget = budget;
    if (auto* h = dynamic_cast<HTTPReader*>(r)) h->budget = budget;
    if (auto* a = dynamic_cast<ResourceReader*>(r)) a->budget = budget;
    if (auto* k = dynamic_cast<KubernetesReader*>(r)) k->budget = budget;
    if (auto* z = dynamic_cast<KustomizeReader*>(r)) z->budget = budget;
    if (auto* c = dynamic_cast<HelmReader*>(r)) c->budget = budget;
    return reader;
  };
}

}  // namespace tessold::readers
