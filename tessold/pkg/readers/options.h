// The reader options of the entry filter: each adjusts the reader made for
// a node during expansion (or replaces it), and sees every reader of every
// level.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tessold/pkg/arguments/stream.h"
#include "tessold/pkg/readers/expand.h"
#include "tessold/pkg/readers/runtime.h"

namespace tessold::readers {

// Gives a Resource kind's reader the stream "-" reads when it has none.
Option WithDefaultInputStream(std::shared_ptr<arguments::InputStream> stream);
// File readers resolve relative paths against dir (absolute ones are
// cleaned); an empty dir still installs the resolver, which then refuses
// relative paths.
Option WithWorkingDirectory(std::string dir);
Option WithRecursiveDirectories(bool recursive);
Option WithKubeconfig(std::string kubeconfig);
Option WithKubectlExecutor(Executor executor);
Option WithKustomizeExecutor(Executor executor);
Option WithDefaultTypes(std::vector<std::string> types);
// Nodes whose kind is one of kinds (exactly) read as themselves.
Option WithoutKindExpansion(std::vector<std::string> kinds);
// Readers that can hold one share the run's node budget.
Option WithNodeBudget(kyaml::NodeBudget* budget);

}  // namespace tessold::readers
