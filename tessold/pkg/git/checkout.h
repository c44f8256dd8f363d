// A shallow checkout of one revision of a git repository: the one way the
// library fetches git content (git sources and Jsonnet packages alike), so
// that every fetch runs with the same safety settings and fails the same
// way.
//
// Each git step runs by argument list through the tracing executor, with
// hooks switched off and the ext transport (which runs any command a
// remote names) refused. The file transport is refused for submodules,
// which are remote content, and for every step when the repository itself
// is on the network, so that nothing it names can bring in a local
// repository, whatever the git version's defaults or the user's settings.
// A failed step is "git STEP: exit status N" over git's exit error, whose
// captured words have the address's user information taken out.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace tessold::git {

namespace core = platform::core;

// Whether a git repository address points at another machine (https,
// http, ssh, git or scp-like "host:path"), not at a local repository.
bool RemoteRepository(std::string_view repository);

// text with the user information of a repository address (a name and a
// password or token before "@") taken out, wherever git repeats it.
std::string WithoutUserInfo(std::string text, std::string_view repository);

struct Checkout {
  std::string repository;
  // The revision (branch, tag or commit) to fetch; empty for the remote's
  // HEAD.
  std::string revision;
  // Whether submodules are checked out too, recursively.
  bool submodules = false;
  // The git program; empty for "git" on the search path.
  std::string program;
};

// Fetches the revision into dir, an existing empty folder, and checks it
// out there. A repository or revision beginning with "-" is refused before
// anything runs.
core::Status Fetch(const Checkout& checkout, const std::string& dir);

}  // namespace tessold::git
