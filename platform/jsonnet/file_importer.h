// Resolves Jsonnet imports on disk: a relative import is looked for in the
// importing file's own directory first, then in the library directories of
// the search list, taken from the LAST entry to the first (callers that
// want the first listed directory to win store the list reversed). An
// absolute import is taken as it is. Contents are kept per found path, so
// that a program that imports one file twice sees it the same both times.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jsonnet/vm.h"

namespace platform::jsonnet {

// The failure of an import that no candidate satisfies.
class ImportNotFoundError final : public core::ErrorBase {
 public:
  explicit ImportNotFoundError(std::string rel) : rel_(std::move(rel)) {}
  std::string Message() const override;

 private:
  std::string rel_;
};
core::Error ImportNotFound(std::string_view rel);

class FileImporter {
 public:
  std::vector<std::string> search_list;

  // Fails with "couldn't open import %q: no match locally or in the
  // Jsonnet library paths" when no candidate is a readable file.
  core::Result<Imported> Import(std::string_view base, std::string_view rel);

  // The candidate paths of an import, in the order they are tried.
  std::vector<std::string> Candidates(std::string_view base, std::string_view rel) const;
  // The file at path when it is a regular file, nothing when there is
  // none, an error when it cannot be read.
  core::Result<std::optional<Imported>> TryPath(const std::string& path);

 private:
  std::map<std::string, std::string, std::less<>> cache_;
};

}  // namespace platform::jsonnet
