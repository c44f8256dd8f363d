/*
 * Turns a brace pattern and a patch's values into a file path below a directory. Each value is
 * wrapped in a template function that vets it when the pattern calls it, the template output is
 * joined to the cleaned directory, and the result is compared with that directory before it is
 * returned. The pattern check and the overload for recommendation lists both end in the same
 * evaluation, so a rule added there holds for them too.
 */
#include "pkg/command/internal/patch/filename.h"

#include "platform/core/format.h"
#include "platform/template/template.h"
#include "platform/url/path.h"

namespace veltrane::command::internal::patch {

namespace core = platform::core;
namespace tmpl = platform::tmpl;

namespace {

// Why a value may not become part of a file name, or "" when it may.
std::string_view Refusal(std::string_view v) {
  // Separators are tested first, so "../../etc/passwd" is reported for its separator and not for
  // its "..".
  if (v.find('/') != std::string_view::npos || v.find('\\') != std::string_view::npos) return "a path separator";
  // Two dots are refused anywhere in the value, so "a..b" fails as well as "..".
  if (v.find("..") != std::string_view::npos) return "\"..\"";
  if (v.find('\0') != std::string_view::npos) return "a NUL character";
  for (char c : v) {
    // An escape sequence or a line break in a file name misleads every
    // listing that shows it.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "a control character";
  }
  if (v.starts_with('-')) return "a leading \"-\"";
  return {};
}

// The check sits inside the returned lambda, so it runs when the pattern calls the function.
// Checking here instead would reject patches over values that their file name does not use.
tmpl::Function Give(std::string_view function, std::string value) {
  return tmpl::Function(
      {},
      [function = std::string(function),
       value = std::move(value)](std::span<const tmpl::Value>) -> core::Result<tmpl::Value> {
        if (std::string_view why = Refusal(value); !why.empty()) {
          return core::Fail(core::New(
              core::Sprintf("%s %q holds %s and cannot be part of a file name", function, value, std::string(why))));
        }
        return tmpl::Value(value);
      });
}

}  // namespace

core::Result<std::string> EvalPatchFilename(std::string_view directory, std::string_view pattern,
                                            const FilenameValues& values) {
  tmpl::Template t("filename");
  t.Delims("{", "}");
  t.Funcs({
      {"ClusterName", Give("ClusterName", values.cluster_name)},
      {"Namespace", Give("Namespace", values.namespace_)},
      {"APIVersion", Give("APIVersion", values.api_version)},
      {"Kind", Give("Kind", values.kind)},
      {"Name", Give("Name", values.name)},
      {"PatchType", Give("PatchType", values.patch_type)},
  });
  // A core::Status tests true when it holds an error, the reverse of a Result.
  if (core::Status err = t.Parse(pattern)) return core::Fail(err);
  std::string name;
  if (core::Status err = t.Execute(name, tmpl::Value())) return core::Fail(err);
  // Values were already checked for NUL by their functions; this catches one that comes from the
  // pattern's own text.
  if (name.find('\0') != std::string::npos) return core::Fail(core::New("patch file name holds a NUL character"));
  // Cleaning gives the directory the same form as the joined path, which the prefix comparison
  // needs: "./out/../out2" becomes "out2".
  std::string dir = platform::url::path::Clean(directory);
  std::string path = platform::url::path::Join({dir, name});
  // A pattern of its own may still climb out ("../x") or name the directory.
  bool inside = dir == "/"   ? path.size() > 1 && path.starts_with('/')
                : dir == "." ? path != "." && path != ".." && !path.starts_with("../") && !path.starts_with('/')
                             : path.size() > dir.size() + 1 && path.starts_with(dir) && path[dir.size()] == '/';
  // With directory "out", the pattern "../out2/x" joins to "out2/x", which shares the prefix but
  // has no "/" after it and is refused. An empty pattern yields "out" itself and fails on length.
  if (!inside) {
    return core::Fail(core::New(core::Sprintf("patch file %q lies outside the directory %q", path, directory)));
  }
  return path;
}

// The sample values are free of separators, so "{APIVersion}" passes here with "v1" and still
// fails later for a patch whose version is "apps/v1".
core::Status CheckPatchFilenamePattern(std::string_view directory, std::string_view pattern) {
  auto path = EvalPatchFilename(directory, pattern,
                                FilenameValues{.cluster_name = "cluster",
                                               .namespace_ = "namespace",
                                               .api_version = "v1",
                                               .kind = "Kind",
                                               .name = "name",
                                               .patch_type = "merge"});
  if (!path) return core::Wrap(path.error(), "invalid --filename-pattern");
  return {};
}

// The cluster and namespace come from the list's workload, the other four values from the patch
// itself.
core::Result<std::string> EvalPatchFilename(std::string_view directory, std::string_view pattern,
                                            const veltrane_sdk::model::RecommendationPatchList& list,
                                            const veltrane_sdk::model::RecommendationPatchData& patch) {
  return EvalPatchFilename(directory, pattern,
                           FilenameValues{.cluster_name = list.workload.cluster_name,
                                          .namespace_ = list.workload.namespace_,
                                          .api_version = patch.patch_target.api_version,
                                          .kind = patch.patch_target.kind,
                                          .name = patch.patch_target.name,
                                          .patch_type = patch.patch_type});
}

}  // namespace veltrane::command::internal::patch
