/*
 * Turns an import into file contents: Import walks the paths that Candidates lists and returns the
 * first that TryPath can serve. A path that is not a regular file moves the search on, while a
 * failed read ends it at once. TryPath asks cache_ before the disk and fills it after a successful
 * read.
 */
#include "platform/jsonnet/file_importer.h"

#include <sys/stat.h>

#include "platform/core/file.h"
#include "platform/core/quote.h"

namespace platform::jsonnet {

namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts. Whatever makes stat fail, a
  // forbidden directory included, reads as "no file here".
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(std::string_view dir, std::string_view rel) {
  if (dir.empty()) return std::string(rel);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += rel;
  return out;
}

}  // namespace

std::vector<std::string> FileImporter::Candidates(std::string_view base, std::string_view rel) const {
  if (!rel.empty() && rel.front() == '/') return {std::string(rel)};
  std::vector<std::string> out{Join(base, rel)};
  // With base "/w/", search_list {"/a", "/b"} and rel "x" the order is /w/x, /b/x, /a/x.
  for (auto it = search_list.rbegin(); it != search_list.rend(); ++it) out.push_back(Join(*it, rel));
  return out;
}

std::string ImportNotFoundError::Message() const {
  return "couldn't open import " + core::Quote(rel_) + ": no match locally or in the Jsonnet library paths";
}

core::Error ImportNotFound(std::string_view rel) {
  return core::Error(std::make_shared<ImportNotFoundError>(std::string(rel)));
}

core::Result<std::optional<Imported>> FileImporter::TryPath(const std::string& path) {
  if (auto hit = cache_.find(path); hit != cache_.end()) return Imported{hit->second, path};
  if (!IsFile(path)) return std::nullopt;
  auto contents = core::ReadFile(path);
  if (!contents) return core::Fail(contents.error());
  // The cache takes its copy before the next line moves the contents out.
  cache_.emplace(path, *contents);
  return Imported{std::move(*contents), path};
}

core::Result<Imported> FileImporter::Import(std::string_view base, std::string_view rel) {
  for (const std::string& path : Candidates(base, rel)) {
    auto got = TryPath(path);
    if (!got) return core::Fail(got.error());
    if (*got) return std::move(**got);
  }
  return core::Fail(ImportNotFound(rel));
}

}  // namespace platform::jsonnet
