// gather [--recursive] [--depth N] [--kubeconfig FILE] [--sort|--reverse] ARG...
//
// Gathers the resources that the arguments name (files, directories, "-",
// git, chart, HTTP, data and k8s: URLs, in the argument grammar) the way the
// commands do, expanding source kinds to the depth, and writes them to
// standard output as YAML documents. For checks and benchmarks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kyaml/stream.h"
#include "platform/url/path.h"
#include "tessold/pkg/filters/order.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/readers/expand.h"
#include "tessold/pkg/readers/file_reader.h"
#include "tessold/pkg/readers/program_readers.h"
#include "tessold/pkg/resource/resource.h"

namespace {

using namespace tessold;
namespace kyaml = platform::kyaml;
namespace core = platform::core;

int Usage() {
  std::fputs("usage: gather [--recursive] [--depth N] [--kubeconfig FILE] [--sort|--reverse] ARG...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool recursive = false, sort = false, reverse = false;
  int depth = 100;
  std::string kubeconfig;
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--") {
      for (i++; i < argc; i++) args.emplace_back(argv[i]);
      break;
    }
    if (a == "--recursive" || a == "-R") {
      recursive = true;
    } else if (a == "--sort") {
      sort = true;
    } else if (a == "--reverse") {
      reverse = true;
    } else if (a == "--depth" && i + 1 < argc) {
      depth = std::atoi(argv[++i]);
    } else if (a == "--kubeconfig" && i + 1 < argc) {
      kubeconfig = argv[++i];
    } else if (a.starts_with("--") || (a.starts_with("-") && a != "-")) {
      return Usage();
    } else {
      args.push_back(std::move(a));
    }
  }
  if (args.empty()) return Usage();

  char cwd_buf[4096];
  std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "/";
  kyaml::NodeBudget budget;
  auto client = readers::PlainClient();

  readers::ExpansionFilter expand{.depth = depth};
  expand.reader_options.push_back([&](const kyaml::NodePtr&, std::shared_ptr<kyaml::ResourceReader> r) {
    if (auto* f = dynamic_cast<readers::FileReader*>(r.get())) {
      f->recurse = recursive;
      f->budget = &budget;
      f->abs = [&](const std::string& p) -> core::Result<std::string> {
        return platform::url::path::IsAbs(p) ? platform::url::path::Clean(p) : platform::url::path::Join({cwd, p});
      };
    } else if (auto* res = dynamic_cast<readers::ResourceReader*>(r.get())) {
      res->client = client;
      res->budget = &budget;
    } else if (auto* h = dynamic_cast<readers::HTTPReader*>(r.get())) {
      h->client = client;
      h->budget = &budget;
    } else if (auto* k = dynamic_cast<readers::KubernetesReader*>(r.get())) {
      k->kubeconfig = kubeconfig;
      k->default_types = {"deployments", "statefulsets", "configmaps"};
      k->budget = &budget;
    } else if (auto* z = dynamic_cast<readers::KustomizeReader*>(r.get())) {
      z->budget = &budget;
    } else if (auto* c = dynamic_cast<readers::HelmReader*>(r.get())) {
      c->budget = &budget;
    }
    return r;
  });

  resource::Resource source = resource::NewResource(args);
  auto seed = source.Read();
  if (!seed) {
    std::fprintf(stderr, "Error: %s\n", seed.error().Message().c_str());
    return 1;
  }
  filters::Pipeline pipeline{.inputs = {std::make_shared<kyaml::NodesReader>(*seed)},
                             .filters = {kyaml::AsFilter(expand)}};
  if (reverse) {
    pipeline.filters.push_back(filters::UninstallOrder());
  } else if (sort) {
    pipeline.filters.push_back(filters::InstallOrder());
  }
  auto nodes = pipeline.Read();
  if (!nodes) {
    std::fprintf(stderr, "Error: %s\n", nodes.error().Message().c_str());
    return 1;
  }
  std::string out = kyaml::WriteStream(*nodes);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
