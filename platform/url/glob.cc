#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/url/path.h"

namespace platform::url::path {
namespace {

bool HasMeta(std::string_view p) { return p.find_first_of("*?[\\") != std::string_view::npos; }

// The directory part of a pattern without its trailing slash.
std::string CleanGlobPath(std::string_view p) {
  if (p.empty()) return ".";
  if (p == "/") return "/";
  return std::string(p.substr(0, p.size() - 1));
}

// Appends to matches the entries of dir that match pattern, in sorted
// order; a directory that cannot be read contributes nothing.
core::Error GlobDir(const std::string& dir, std::string_view pattern,
                    std::vector<std::string>& matches) {
  // A name with a NUL byte cannot exist; the C API would silently cut it.
  if (dir.find('\0') != std::string::npos) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    auto matched = Match(pattern, name);
    if (!matched) return matched.error();
    if (*matched) matches.push_back(Join({dir, name}));
  }
  return {};
}

core::Result<std::vector<std::string>> GlobWithLimit(std::string_view pattern, int depth) {
  // Deeply nested patterns are refused rather than recursed into without end.
  constexpr int kPathSeparatorsLimit = 10000;
  if (depth == kPathSeparatorsLimit) return core::Fail(ErrBadPattern());

  if (auto checked = Match(pattern, ""); !checked) return core::Fail(checked.error());
  std::vector<std::string> matches;
  if (!HasMeta(pattern)) {
    struct stat st;
    if (pattern.find('\0') == std::string_view::npos &&
        ::lstat(std::string(pattern).c_str(), &st) == 0)
      matches.emplace_back(pattern);
    return matches;
  }

  auto [dir_part, file] = Split(pattern);
  const std::string dir = CleanGlobPath(dir_part);
  if (!HasMeta(dir)) {
    if (core::Error err = GlobDir(dir, file, matches)) return core::Fail(err);
    return matches;
  }
  // Prevent infinite recursion on a pattern that is its own directory.
  if (dir == pattern) return core::Fail(ErrBadPattern());

  auto dirs = GlobWithLimit(dir, depth + 1);
  if (!dirs) return dirs;
  for (const std::string& d : *dirs) {
    if (core::Error err = GlobDir(d, file, matches)) return core::Fail(err);
  }
  return matches;
}

}  // namespace

core::Result<std::vector<std::string>> Glob(std::string_view pattern) {
  return GlobWithLimit(pattern, 0);
}

}  // namespace platform::url::path
