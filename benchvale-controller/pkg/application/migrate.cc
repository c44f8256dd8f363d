/*
 * Brings Application documents of the legacy group to the current form by editing their nodes in
 * place. MigrateFilter::Filter tests the document with IsKind, runs the legacy steps on a match,
 * then tests again for the current group. Errors from the tests or the steps end the work and are
 * returned.
 */
#include "benchvale-controller/pkg/application/migrate.h"

#include "ambrell/pkg/veltrane/profile.h"
#include "benchvale-controller/pkg/application/api/apps/v1alpha1/types.h"
#include "benchvale-controller/pkg/vlio/filters.h"
#include "platform/core/strings.h"
#include "tessold/pkg/filters/meta.h"

namespace benchvale_controller::application {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
using kyaml::NodePtr;

std::string LegacyGroupName() { return "apps." + std::string(ambrell::veltrane::kLegacyProductDomain); }

namespace {
// RE2 text of a literal.
std::string Quote(std::string_view s) {
  // The filter reads its fields as patterns, so an unescaped dot in a group name would match any
  // character; "a.b" becomes "a\.b".
  std::string out;
  for (char c : s) {
    if (std::string_view(".^$|?*+()[]{}\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

core::Result<bool> IsKind(const NodePtr& node, std::string_view group, std::string_view version,
                          std::string_view kind) {
  // A document without resource metadata is refused, whatever is tested.
  if (auto meta = kyaml::GetMeta(*node); !meta) return core::Fail(meta.error());
  tessold::filters::ResourceMetaFilter f{.group = Quote(group), .version = Quote(version), .kind = Quote(kind)};
  if (version.empty()) f.version.clear();
  auto kept = f.Filter({node});
  if (!kept) return core::Fail(kept.error());
  // One node went in, so a size of 1 means it matched and 0 means it was filtered out.
  return kept->size() == 1;
}

core::Result<NodePtr> MigrateApplicationV1alpha1(const NodePtr& node) { return node; }

core::Result<NodePtr> MigrateLegacyApplicationV1alpha1(const NodePtr& node) {
  std::vector<kyaml::NodeFn> steps = {
      kyaml::Tee({kyaml::SetString("apiVersion", api::apps::v1alpha1::APIVersion())}),
      kyaml::Tee({vlio::Fn(vlio::FieldRenamer{"parameters", "configuration"})}),
      kyaml::Tee(
          {kyaml::Get("scenarios"), kyaml::ForEachElement(vlio::Fn(vlio::FieldRenamer{"tarnwick", "veltranePerf"}))}),
      kyaml::Tee({kyaml::Clear("tarnWick")}),
  };
  // Each step starts from the document's root, not from the previous step's result. A failure
  // leaves the changes of earlier steps in the node.
  for (const auto& step : steps) {
    auto r = step(node);
    if (!r) return core::Fail(r.error());
  }
  return node;
}

core::Result<NodePtr> MigrateFilter::Filter(const NodePtr& node) const {
  auto legacy = IsKind(node, LegacyGroupName(), "v1alpha1", "Application");
  if (!legacy) return core::Fail(legacy.error());
  if (*legacy) {
    if (auto r = MigrateLegacyApplicationV1alpha1(node); !r) return core::Fail(r.error());
  }
  // This must follow the legacy migration: that rewrote apiVersion in the same node, so a document
  // just migrated matches here too and takes the current version's path.
  auto current = IsKind(node, api::apps::v1alpha1::GroupName(), "v1alpha1", "Application");
  if (!current) return core::Fail(current.error());
  if (*current) {
    if (auto r = MigrateApplicationV1alpha1(node); !r) return core::Fail(r.error());
  }
  return node;
}

}  // namespace benchvale_controller::application
