#include "tessold/pkg/jsonnet/bundler.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/base_encoding.h"
#include "platform/core/file.h"
#include "platform/core/quote.h"
#include "platform/core/temp_dir.h"
#include "platform/crypto/digest.h"
#include "platform/json/reader.h"
#include "platform/url/path.h"
#include "tessold/pkg/git/checkout.h"

namespace tessold::jsonnet {

namespace fs = std::filesystem;
namespace path = platform::url::path;
using platform::value::Value;

namespace {

std::string Text(const Value* v) { return v != nullptr && v->IsString() ? std::string(v->AsString()) : std::string(); }

core::Result<Dependency> ParseDependency(const Value& v, std::string_view file) {
  if (!v.IsMap()) return core::Fail(fmt::format("{}: a dependency is not an object", file));
  const auto& m = v.AsMap();
  Dependency d;
  d.version = Text(m.Find("version"));
  d.name = Text(m.Find("name"));
  d.sum = Text(m.Find("sum"));
  const Value* source = m.Find("source");
  if (source == nullptr || !source->IsMap() || source->AsMap().size() != 1) {
    return core::Fail(fmt::format("{}: a dependency needs exactly one source", file));
  }
  const auto& [kind, spec] = source->AsMap().at_index(0);
  if (!spec.IsMap()) return core::Fail(fmt::format("{}: the {} source is not an object", file, kind));
  if (kind == "git") {
    d.git_remote = Text(spec.AsMap().Find("remote"));
    d.git_subdir = Text(spec.AsMap().Find("subdir"));
    if (d.git_remote.empty()) return core::Fail(fmt::format("{}: a git source without remote", file));
  } else if (kind == "local") {
    d.local_directory = Text(spec.AsMap().Find("directory"));
    if (d.local_directory.empty()) return core::Fail(fmt::format("{}: a local source without directory", file));
  } else {
    return core::Fail(
        fmt::format("{}: package source {} is not taken (only git and local sources are)", file, core::Quote(kind)));
  }
  return d;
}

// A relative path below the package directory, with no step out of it.
core::Status CheckName(std::string_view name) {
  std::string clean = path::Clean(name);
  if (name.empty() || path::IsAbs(name) || clean == "." || clean == ".." || clean.starts_with("../") || clean != name) {
    return core::New(fmt::format("package name {} is not a plain path below the package directory", core::Quote(name)));
  }
  return {};
}

bool Exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

core::Status RemoveAll(const std::string& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return core::New(fmt::format("remove {}: {}", p, ec.message()));
  return {};
}

// Fetches a git package into a private directory under tmp_root and moves
// it to target once its sum is right.
core::Status FetchGit(const Dependency& dep, const std::string& version, const std::string& recorded_sum,
                      const std::string& tmp_root, const std::string& target) {
  auto made = core::MakeTempDir(tmp_root, "git-");
  if (!made) return made.error();
  std::string work = std::move(*made);
  struct Remove {
    std::string dir;
    ~Remove() { (void)RemoveAll(dir); }  // best effort: a leftover is only a temporary directory
  } remove{work};
  if (auto err = git::Fetch({.repository = dep.git_remote, .revision = version}, work)) return err;
  if (auto err = RemoveAll(work + "/.git")) return err;
  std::string source = work;
  if (!dep.git_subdir.empty()) {
    std::string sub = path::Clean(dep.git_subdir);
    if (path::IsAbs(sub) || sub == ".." || sub.starts_with("../")) {
      return core::New(fmt::format("git sub-directory {} leaves the repository", core::Quote(dep.git_subdir)));
    }
    source = work + "/" + sub;
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return core::New(fmt::format("{} has no directory {}", dep.git_remote, dep.git_subdir));
    }
  }
  auto sum = DirectorySum(source);
  if (!sum) return sum.error();
  if (!recorded_sum.empty() && *sum != recorded_sum) {
    return core::New(
        fmt::format("checksum mismatch for {}: recorded {}, fetched {}", dep.git_remote, recorded_sum, *sum));
  }
  if (auto err = core::MakeDirectories(path::Dir(target), 0777)) return err;
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return core::New(fmt::format("rename {} {}: {}", source, target, std::strerror(errno)));
  }
  return {};
}

}  // namespace

core::Result<std::string> Dependency::PackageName() const {
  std::string name;
  if (!local_directory.empty()) {
    name = this->name.empty() ? std::string(path::Base(path::Clean(local_directory))) : this->name;
  } else {
    std::string_view r = git_remote;
    if (auto scheme = r.find("://"); scheme != std::string_view::npos) {
      r.remove_prefix(scheme + 3);
      if (auto at = r.find('@'); at != std::string_view::npos && at < r.find('/')) r.remove_prefix(at + 1);
    } else if (auto colon = r.find(':'); colon != std::string_view::npos) {
      // user@host:path
      std::string_view host = r.substr(0, colon);
      if (auto at = host.find('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
      name = std::string(host) + "/";
      r.remove_prefix(colon + 1);
    }
    if (r.ends_with(".git")) r.remove_suffix(4);
    while (r.starts_with("/")) r.remove_prefix(1);
    name += r;
    if (!git_subdir.empty()) name += "/" + git_subdir;
    name = path::Clean(name);
  }
  if (auto err = CheckName(name)) return core::Fail(err);
  return name;
}

std::string Dependency::LegacyName() const {
  if (!name.empty()) return name;
  auto full = PackageName();
  return full ? std::string(path::Base(*full)) : std::string();
}

bool Dependency::SameSource(const Dependency& other) const {
  return git_remote == other.git_remote && git_subdir == other.git_subdir && local_directory == other.local_directory;
}

core::Result<DependencyFile> ParseDependencyFile(std::string_view json, std::string_view name) {
  auto v = platform::json::Parse(json);
  if (!v) return core::Fail(core::Wrap(v.error(), name));
  if (!v->IsMap()) return core::Fail(fmt::format("{}: not a JSON object", name));
  DependencyFile out;
  if (const Value* legacy = v->AsMap().Find("legacyImports"); legacy != nullptr && legacy->IsBool()) {
    out.legacy_imports = legacy->AsBool();
  }
  if (const Value* deps = v->AsMap().Find("dependencies"); deps != nullptr && !deps->IsNull()) {
    if (!deps->IsList()) return core::Fail(fmt::format("{}: dependencies is not a list", name));
    for (const Value& d : deps->AsList()) {
      auto dep = ParseDependency(d, name);
      if (!dep) return core::Fail(dep.error());
      out.dependencies.push_back(std::move(*dep));
    }
  }
  return out;
}

core::Result<std::string> DirectorySum(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink() || it->is_regular_file()) files.push_back(fs::relative(it->path(), dir).string());
  }
  if (ec) return core::Fail(fmt::format("reading {}: {}", dir, ec.message()));
  std::sort(files.begin(), files.end());
  std::string all;
  for (const std::string& f : files) {
    all += f;
    all += '\0';
    std::string full = dir + "/" + f;
    if (fs::is_symlink(full)) {
      all += fs::read_symlink(full, ec).string();
    } else {
      auto contents = core::ReadFile(full);
      if (!contents) return core::Fail(contents.error());
      all += *contents;
    }
    all += '\0';
  }
  auto digest = platform::crypto::Sha256(all);
  if (!digest) return core::Fail(digest.error());
  return core::Base64Encoding::Std().Encode(*digest);
}

core::Status Ensure(platform::jsonnet::FileImporter& importer, const std::string& package_home) {
  auto file = importer.Import("", "jsonnetfile.json");
  if (!file) return file.error();
  auto deps = ParseDependencyFile(file->contents, file->found_here);
  if (!deps) return deps.error();
  DependencyFile locks;
  auto lock = importer.Import("", "jsonnetfile.lock.json");
  if (lock) {
    auto parsed = ParseDependencyFile(lock->contents, lock->found_here);
    if (!parsed) return parsed.error();
    locks = std::move(*parsed);
  } else if (core::As<platform::jsonnet::ImportNotFoundError>(lock.error()) == nullptr) {
    return lock.error();
  }
  std::string base_dir(path::Dir(file->found_here));
  std::string tmp_root = package_home + "/.tmp";
  if (auto err = core::MakeDirectories(tmp_root, 0777)) return err;
  for (const Dependency& dep : deps->dependencies) {
    auto name = dep.PackageName();
    if (!name) return name.error();
    const Dependency* locked = nullptr;
    for (const Dependency& l : locks.dependencies) {
      if (l.SameSource(dep)) locked = &l;
    }
    std::string version = locked != nullptr && !locked->version.empty() ? locked->version : dep.version;
    std::string recorded = locked != nullptr ? locked->sum : std::string();
    std::string target = package_home + "/" + *name;
    if (!dep.local_directory.empty()) {
      if (!Exists(target)) {
        std::string dir =
            path::IsAbs(dep.local_directory) ? dep.local_directory : path::Join({base_dir, dep.local_directory});
        std::error_code ec;
        std::string absolute = fs::absolute(dir, ec).string();
        if (ec) return core::New(fmt::format("{}: {}", dir, ec.message()));
        if (auto err = core::MakeDirectories(path::Dir(target), 0777)) return err;
        if (::symlink(absolute.c_str(), target.c_str()) != 0) {
          return core::New(fmt::format("symlink {}: {}", target, std::strerror(errno)));
        }
      }
    } else {
      bool present = Exists(target);
      if (present && !recorded.empty()) {
        auto sum = DirectorySum(target);
        present = sum && *sum == recorded;
        if (!present) {
          if (auto err = RemoveAll(target)) return err;
        }
      }
      if (!present) {
        if (auto err = FetchGit(dep, version, recorded, tmp_root, target)) return err;
      }
    }
    std::string legacy = dep.LegacyName();
    if (deps->legacy_imports && !legacy.empty() && legacy != *name && !CheckName(legacy) &&
        !Exists(package_home + "/" + legacy)) {
      (void)::symlink(name->c_str(), (package_home + "/" + legacy).c_str());  // the short form is a convenience
    }
  }
  return {};
}

}  // namespace tessold::jsonnet
