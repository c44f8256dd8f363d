#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/url/path.h"

namespace platform::url::path {
namespace {

bool HasMeta(std::string_view p) { return p.find_first_of("*?[\\") != std::string_view::npos; }

// The directory part of a pattern without its trailing slash; a prefix of
// the pattern, or ".".
std::string_view CleanGlobPath(std::string_view p) {
  if (p.empty()) return ".";
  if (p == "/") return p;
  return p.substr(0, p.size() - 1);
}

// Appends to matches the entries of dir that match pattern, in sorted
// order; a directory that cannot be read contributes nothing.
core::Error GlobDir(std::string_view dir_view, std::string_view pattern, std::vector<std::string>& matches) {
  // A name with a NUL byte cannot exist; the C API would silently cut it.
  if (dir_view.find('\0') != std::string_view::npos) return {};
  const std::string dir(dir_view);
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

}  // namespace

core::Result<std::vector<std::string>> Glob(std::string_view pattern) {
  // Go globs the directory part of a pattern recursively when it has meta
  // characters too; the same steps are taken here in a loop. First the
  // pattern is taken apart from the last element inwards...
  constexpr int kPathSeparatorsLimit = 10000;
  std::vector<std::string_view> files;  // the element globbed at each level
  std::string_view current = pattern;
  std::vector<std::string> matches;
  for (int depth = 0;; ++depth) {
    if (depth == kPathSeparatorsLimit) return core::Fail(ErrBadPattern());
    if (auto checked = Match(current, ""); !checked) return core::Fail(checked.error());
    if (!HasMeta(current)) {
      struct stat st;
      if (current.find('\0') == std::string_view::npos && ::lstat(std::string(current).c_str(), &st) == 0) {
        matches.emplace_back(current);
      }
      break;
    }
    auto [dir_part, file] = Split(current);
    const std::string_view dir = CleanGlobPath(dir_part);
    if (!HasMeta(dir)) {
      if (core::Error err = GlobDir(dir, file, matches)) return core::Fail(err);
      break;
    }
    // A pattern that is its own directory part would never end.
    if (dir == current) return core::Fail(ErrBadPattern());
    files.push_back(file);
    current = dir;
  }
  // ...then each level's matches are the directories the next one reads.
  for (size_t level = files.size(); level-- > 0;) {
    std::vector<std::string> next;
    for (const std::string& d : matches) {
      if (core::Error err = GlobDir(d, files[level], next)) return core::Fail(err);
    }
    matches = std::move(next);
  }
  return matches;
}

}  // namespace platform::url::path
