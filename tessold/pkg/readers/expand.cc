#include "tessold/pkg/readers/expand.h"

#include <fmt/format.h>

#include "tessold/pkg/readers/file_reader.h"
#include "tessold/pkg/readers/program_readers.h"
#include "tessold/pkg/tracing/exec.h"

namespace tessold::readers {

std::shared_ptr<kyaml::ResourceReader> New(const api::Kind& kind) {
  return std::visit(
      [](const auto& k) -> std::shared_ptr<kyaml::ResourceReader> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, api::Resource>) {
          auto r = std::make_shared<ResourceReader>();
          r->resource = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::Helm>) {
          auto r = std::make_shared<HelmReader>();
          r->helm = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::Kubernetes>) {
          auto r = std::make_shared<KubernetesReader>();
          r->kubernetes = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::Kustomize>) {
          auto r = std::make_shared<KustomizeReader>();
          r->kustomize = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::Git>) {
          auto r = std::make_shared<GitReader>();
          r->git = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::HTTP>) {
          auto r = std::make_shared<HTTPReader>();
          r->http = k;
          return r;
        } else if constexpr (std::is_same_v<K, api::File>) {
          auto r = std::make_shared<FileReader>();
          r->file = k;
          return r;
        } else {
          // Jsonnet programs and generated Secrets have no reader here yet.
          return nullptr;
        }
      },
      kind);
}

namespace {

// A reader that yields the node it was made for, unchanged.
class Self final : public kyaml::ResourceReader {
 public:
  explicit Self(kyaml::NodePtr node) : node_(std::move(node)) {}
  core::Result<kyaml::Nodes> Read() override { return kyaml::Nodes{node_}; }

 private:
  kyaml::NodePtr node_;
};

core::Result<std::shared_ptr<kyaml::ResourceReader>> ReaderFor(const kyaml::NodePtr& node) {
  auto meta = kyaml::GetMeta(*node);
  if (!meta) return core::Fail(meta.error());
  if (meta->api_version != api::APIVersion()) return std::make_shared<Self>(node);
  auto kind = api::NewForType(meta->api_version, meta->kind);
  if (!kind) return core::Fail(kind.error());
  if (auto err = api::DecodeInto(*node, *kind)) return core::Fail(err);
  auto reader = New(*kind);
  if (!reader) return core::Fail(fmt::format("unable to read resources from type: {}", meta->kind));
  return reader;
}

// Cleans what the level's readers left, whatever way the level ends.
struct Cleanup {
  std::vector<std::shared_ptr<kyaml::ResourceReader>> readers;
  ~Cleanup() {
    for (const auto& r : readers) {
      if (auto err = dynamic_cast<Cleaner&>(*r).Clean()) {
        tracing::Logger().Debug().Err(err).Msg("could not clean up after reading resources");
      }
    }
  }
};

}  // namespace

core::Result<kyaml::Nodes> ExpansionFilter::Filter(kyaml::Nodes nodes) const {
  if (depth <= 0) return nodes;
  Cleanup cleanup;
  kyaml::Nodes out;
  bool settled = true;
  for (const kyaml::NodePtr& node : nodes) {
    auto reader = ReaderFor(node);
    if (!reader) return core::Fail(reader.error());
    std::shared_ptr<kyaml::ResourceReader> r = *reader;
    for (const Option& option : reader_options) r = option(node, r);
    if (dynamic_cast<Cleaner*>(r.get()) != nullptr) cleanup.readers.push_back(r);
    auto read = r->Read();
    if (!read) return read;
    if (!(read->size() == 1 && read->at(0).get() == node.get())) settled = false;
    out.insert(out.end(), read->begin(), read->end());
  }
  if (settled) return out;
  ExpansionFilter deeper{depth - 1, reader_options};
  return deeper.Filter(std::move(out));
}

}  // namespace tessold::readers
