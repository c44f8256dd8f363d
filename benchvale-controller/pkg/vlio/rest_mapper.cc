/*
 * Keeps lookup tables between Kubernetes kinds and resource names, and fills them from two
 * sources. SchemeMapper enters the kinds known at build time; NewRESTMapper starts from that
 * mapper and, given a kubectl, runs the cluster's definitions through CRDMapperFilter, which
 * writes into the same mapper. Everything goes through Add, where a later entry replaces an
 * earlier one with the same key, so a cluster definition overrides a scheme kind of the same
 * group, version and kind.
 */
#include "benchvale-controller/pkg/vlio/rest_mapper.h"

#include <set>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "benchvale-controller/pkg/application/api/apps/v1alpha1/types.h"
#include "platform/core/ascii.h"
#include "platform/kyaml/node_filters.h"
#include "tessold/pkg/filters/pipeline.h"

namespace benchvale_controller::vlio {

namespace core = platform::core;
namespace kube = platform::kube;
namespace kyaml = platform::kyaml;

std::string GuessPlural(std::string_view kind) {
  std::string s = core::ToLowerAscii(kind);
  if (s.empty()) return s;
  // This rule also fires on names that are already plural: "Endpoints" would give "endpointses",
  // which is why SchemeMapper prefers the plural of the built-in table.
  if (s.ends_with("s") || s.ends_with("x") || s.ends_with("z") || s.ends_with("ch") || s.ends_with("sh"))
    return s + "es";
  // Only a consonant before the y changes the ending: "policy" gives "policies", but "gateway"
  // gives "gateways". The size check keeps the index size() - 2 from wrapping around for a lone
  // "y".
  if (s.ends_with("y") && s.size() > 1 && std::string_view("aeiou").find(s[s.size() - 2]) == std::string_view::npos) {
    return s.substr(0, s.size() - 1) + "ies";
  }
  return s + "s";
}

// Plural and singular share one reverse table, so KindFor accepts either. Where both are the same
// word, as for "endpoints", the second write just repeats the first. Names are stored as given,
// and lookups are case-sensitive.
void RESTMapper::Add(const kube::GroupVersionKind& gvk, std::string plural, std::string singular, bool namespaced) {
  kind_to_plural_[{gvk.group, gvk.version, gvk.kind}] = plural;
  resource_to_kind_[{gvk.group, gvk.version, plural}] = gvk;
  resource_to_kind_[{gvk.group, gvk.version, singular}] = gvk;
  namespaced_[{gvk.group, gvk.version, gvk.kind}] = namespaced;
}

std::optional<std::string> RESTMapper::ResourceFor(const kube::GroupVersionKind& gvk) const {
  auto it = kind_to_plural_.find({gvk.group, gvk.version, gvk.kind});
  if (it == kind_to_plural_.end()) return std::nullopt;
  return it->second;
}

std::optional<kube::GroupVersionKind> RESTMapper::KindFor(std::string_view group, std::string_view version,
                                                          std::string_view resource) const {
  auto it = resource_to_kind_.find({std::string(group), std::string(version), std::string(resource)});
  if (it == resource_to_kind_.end()) return std::nullopt;
  return it->second;
}

// False covers both a kind recorded as cluster-wide and one never added; ResourceFor tells the two
// apart.
bool RESTMapper::Namespaced(const kube::GroupVersionKind& gvk) const {
  auto it = namespaced_.find({gvk.group, gvk.version, gvk.kind});
  return it != namespaced_.end() && it->second;
}

RESTMapper SchemeMapper() {
  RESTMapper m;
  std::set<std::pair<std::string, std::string>> seen;
  // Scheme kinds are added as cluster-wide, as the machinery's default
  // mapper adds them. Built-in kinds take their plural from the API's own
  // table ("Endpoints" is "endpoints"); the rest take the English guess.
  auto add = [&](const kube::GroupVersionKind& gvk, std::string_view plural = {}) {
    std::string singular = core::ToLowerAscii(gvk.kind);
    m.Add(gvk, plural.empty() ? GuessPlural(gvk.kind) : std::string(plural), singular, false);
    // insert reports true only for a group and version not met before, so defaults_ lists each
    // pair once, in the order of first appearance.
    if (seen.insert({gvk.group, gvk.version}).second) m.defaults_.push_back({gvk.group, gvk.version});
  };
  for (const kube::RestMapping& r : kube::BuiltInMappings()) {
    add(r.gvk, r.resource);
    // The list kind has no plural in the table, so it takes the guess: "PodList" becomes
    // "podlists".
    add({r.gvk.group, r.gvk.version, r.gvk.kind + "List"});
  }
  for (const auto& k : api::v1beta2::Kinds())
    add({api::v1beta2::GroupName(), std::string(api::v1beta2::kVersion), std::string(k.kind)});
  add({application::api::apps::v1alpha1::GroupName(), std::string(application::api::apps::v1alpha1::kVersion),
       "Application"});
  return m;
}

// The documents come back unchanged; the effect is on *mapper, which must outlive the filter. A
// document whose metadata cannot be read ends the run with an error, but definitions added before
// it stay in the mapper.
core::Result<kyaml::Nodes> CRDMapperFilter::Filter(kyaml::Nodes nodes) const {
  for (const kyaml::NodePtr& n : nodes) {
    auto meta = kyaml::GetMeta(*n);
    if (!meta) return core::Fail(meta.error());
    if (meta->api_version != "apiextensions.k8s.io/v1" || meta->kind != "CustomResourceDefinition") continue;
    const kyaml::Node* spec = kyaml::Field(*n, "spec");
    if (!spec) continue;
    std::string group(kyaml::FieldString(*spec, "group"));
    const kyaml::Node* names = kyaml::Field(*spec, "names");
    std::string kind(names ? kyaml::FieldString(*names, "kind") : "");
    std::string plural(names ? kyaml::FieldString(*names, "plural") : "");
    std::string singular(names ? kyaml::FieldString(*names, "singular") : "");
    const kyaml::Node* versions = kyaml::Field(*spec, "versions");
    if (!versions || versions->kind != platform::yaml::Kind::kSequence) continue;
    for (const auto& v : versions->content) {
      std::string version(v->kind == platform::yaml::Kind::kMapping ? kyaml::FieldString(*v, "name") : "");
      // One entry per listed version, whatever its "served" flag says: a Widget with v1a and v1b
      // is added twice under the same plural.
      mapper->Add({group, version, kind}, plural, singular, false);
    }
  }
  return nodes;
}

std::pair<RESTMapper, core::Status> NewRESTMapper(const core::Context& ctx, const tessold::pipes::Kubectl* kubectl) {
  RESTMapper m = SchemeMapper();
  if (!kubectl) return {std::move(m), {}};
  auto reader = std::make_shared<tessold::pipes::ExecReader>(kubectl->Get(ctx, tessold::pipes::Resource{"crds"}));
  // The filter holds a pointer to m, so m may be moved out only after Execute has returned. The
  // pipeline has no outputs, since filling m is its whole purpose.
  tessold::filters::Pipeline p{.inputs = {reader}, .filters = {kyaml::AsFilter(CRDMapperFilter{&m})}};
  core::Status err = p.Execute();
  return {std::move(m), std::move(err)};
}

}  // namespace benchvale_controller::vlio
