// What a kustomization found in remote content may make kustomize read.
//
// kustomize reads whatever a kustomization names: bases and resources
// outside its folder, other local repositories through file:// URLs. Before
// it runs on content that came from elsewhere (a git checkout, a download),
// the tree is walked the way kustomize will walk it (resources, bases,
// components, patches, generators' files and envs, crds, configurations,
// openapi, replacements, transformers, generators, validators, charts'
// values files) and every local path must lie within the content, links
// resolved, and no URL may name a local repository.
//
//   if (auto err = CheckKustomization(root, within)) return err;
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace tessold::readers {

// Whether p, an absolute path, lies within the content (links resolved).
using WithinFunc = std::function<bool(const std::string& p)>;

// Checks the kustomization in the folder dir and every local folder it
// names, each once. The error names the offending entry and the
// kustomization file that holds it.
platform::core::Status CheckKustomization(const std::string& dir, const WithinFunc& within);

// Whether a kustomize reference is a URL (a scheme, or kustomize's
// "host.tld/org/repo" and "git@host:repo" forms) rather than a path.
bool KustomizeURL(std::string_view ref);

// Whether a kustomize URL names something on this machine: file:// (also
// behind kustomize's "git::" prefix), or a host, in a URL, the scp form
// "git@host:repo" or kustomize's "host.tld/org/repo", that resolves to a
// loopback address.
bool LocalKustomizeURL(std::string_view ref);

}  // namespace tessold::readers
