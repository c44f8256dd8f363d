/*
 * Groups resources under Application documents in two passes. Filter first indexes the
 * applications in the input and lets them take what they own, then asks AppFromLabels for a
 * document for each leftover resource. Those documents go into the same index, and the ownership
 * pass runs again over what remains. The index therefore has to be filled before each pass, and
 * the result is read from it at the end.
 */
#include "tessold/pkg/application/application_filter.h"

#include <re2/re2.h>

#include "platform/yaml/node.h"

namespace tessold::application {

namespace yaml = platform::yaml;

namespace {

constexpr std::string_view kDefaultNameLabels[] = {"app.kubernetes.io/name", "k8s-app", "app"};
constexpr std::string_view kDefaultInstanceLabel = "app.kubernetes.io/instance";
constexpr std::string_view kChartLabel = "helm.sh/chart";

// A missing label and an empty one both give "", so callers treat them alike.
std::string Label(const kyaml::StringMap& labels, std::string_view key) {
  auto it = labels.find(key);
  return it == labels.end() ? std::string() : it->second;
}

kyaml::NodePtr Map(std::vector<std::pair<std::string, kyaml::NodePtr>> entries) {
  kyaml::NodePtr m = yaml::MakeMapping();
  for (auto& [k, v] : entries) {
    m->content.push_back(kyaml::String(k));
    m->content.push_back(std::move(v));
  }
  return m;
}

}  // namespace

// The leftmost match decides the split: in "my-app-0.1.0-rc.1" it starts at offset 6, giving
// "my-app" and "0.1.0-rc.1". The match points into the label's own characters, which makes the
// pointer difference an offset.
std::pair<std::string, std::string> SplitHelmChart(std::string_view label) {
  static const re2::RE2 version(R"(-(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))");
  re2::StringPiece input(label.data(), label.size()), match;
  if (!version.Match(input, 0, input.size(), re2::RE2::UNANCHORED, &match, 1)) return {std::string(label), ""};
  size_t at = static_cast<size_t>(match.data() - label.data());
  return {std::string(label.substr(0, at)), std::string(label.substr(at + 1))};
}

core::Result<kyaml::NodePtr> ApplicationFilter::AppFromLabels(const kyaml::Node& resource) const {
  auto meta = kyaml::GetMeta(resource);
  if (!meta) return core::Fail(meta.error());
  std::vector<std::string_view> name_labels(kDefaultNameLabels, std::end(kDefaultNameLabels));
  if (!application_name_labels.empty())
    name_labels.assign(application_name_labels.begin(), application_name_labels.end());
  std::string name, name_label;
  // The first key with a non-empty value wins, and the key is remembered because the selector must
  // use the label the resource really carries.
  for (std::string_view key : name_labels) {
    if (std::string v = Label(meta->labels, key); !v.empty()) {
      name = std::move(v);
      name_label = key;
      break;
    }
  }
  std::string instance_label =
      application_instance_label.empty() ? std::string(kDefaultInstanceLabel) : application_instance_label;
  std::string instance = Label(meta->labels, instance_label);
  std::string part_of = Label(meta->labels, "app.kubernetes.io/part-of");
  std::string version = Label(meta->labels, "app.kubernetes.io/version");
  std::string chart = Label(meta->labels, kChartLabel);
  bool name_from_chart = false;
  // The chart label only fills gaps: app "web" with chart "web-1.2.3" keeps its name and gains
  // version 1.2.3, while an explicit version label stays.
  if ((name.empty() || version.empty()) && !chart.empty()) {
    auto [chart_name, chart_version] = SplitHelmChart(chart);
    if (name.empty()) {
      name = chart_name;
      name_from_chart = true;
    }
    if (version.empty()) version = chart_version;
  }
  // Success with a null node means no application; a part-of or version label alone does not
  // create one.
  if (instance.empty() && name.empty()) return kyaml::NodePtr();

  kyaml::NodePtr metadata = yaml::MakeMapping();
  if (!meta->namespace_.empty()) (void)kyaml::SetField(*metadata, "namespace", kyaml::String(meta->namespace_));
  (void)kyaml::SetField(*metadata, "name", kyaml::String(instance.empty() ? name : instance));
  (void)kyaml::SetField(*metadata, "labels",
                        Map({{"app.kubernetes.io/name", kyaml::String(name.empty() ? instance : name)}}));

  kyaml::NodePtr match_labels = yaml::MakeMapping();
  // A name taken from the chart label has no name label to select on; the
  // chart label itself stands in, so the application does not take every
  // resource of its kinds.
  if (!name.empty()) {
    // The selector takes the whole chart label, version included, since the shortened name would
    // not equal the label's value.
    if (name_from_chart) {
      (void)kyaml::SetField(*match_labels, kChartLabel, kyaml::String(chart));
    } else {
      (void)kyaml::SetField(*match_labels, name_label, kyaml::String(name));
    }
  }
  if (!instance.empty()) (void)kyaml::SetField(*match_labels, instance_label, kyaml::String(instance));

  kyaml::NodePtr kinds = yaml::MakeSequence();
  kinds->content.push_back(
      Map({{"group", kyaml::String(StripVersion(meta->api_version))}, {"kind", kyaml::String(meta->kind)}}));
  kyaml::NodePtr descriptor = yaml::MakeMapping();
  // Without part-of, the type is the name, but only beside an instance; otherwise the application
  // itself already bears that name and the type is left out.
  std::string type = !part_of.empty() ? part_of : (!instance.empty() ? name : std::string());
  if (!type.empty()) (void)kyaml::SetField(*descriptor, "type", kyaml::String(type));
  if (!version.empty()) (void)kyaml::SetField(*descriptor, "version", kyaml::String(version));

  std::vector<std::pair<std::string, kyaml::NodePtr>> spec = {{"selector", Map({{"matchLabels", match_labels}})},
                                                              {"componentKinds", kinds}};
  if (!descriptor->content.empty()) spec.emplace_back("descriptor", descriptor);
  return Map({{"apiVersion", kyaml::String(std::string(kAPIVersion))},
              {"kind", kyaml::String(std::string(kKind))},
              {"metadata", metadata},
              {"spec", Map(std::move(spec))}});
}

core::Result<kyaml::Nodes> ApplicationFilter::Filter(kyaml::Nodes nodes) const {
  if (!enabled) return nodes;
  Index index;
  auto remaining = index.Add(std::move(nodes));
  if (!remaining) return remaining;
  auto take_owned = [&](kyaml::Nodes list) -> core::Result<kyaml::Nodes> {
    for (const auto& app : index.applications()) {
      // Each application sees just what earlier ones left, so a resource goes to the first that
      // takes it.
      auto rest = app->Filter(std::move(list));
      if (!rest) return rest;
      list = std::move(*rest);
    }
    return list;
  };
  remaining = take_owned(std::move(*remaining));
  if (!remaining) return remaining;

  // New documents are collected separately because inserting into the list being looped over would
  // invalidate its iterators.
  kyaml::Nodes invented;
  for (const kyaml::NodePtr& n : *remaining) {
    auto app = AppFromLabels(*n);
    if (!app) return core::Fail(app.error());
    if (*app) invented.push_back(*app);
  }
  if (!invented.empty()) {
    remaining->insert(remaining->end(), invented.begin(), invented.end());
    remaining = index.Add(std::move(*remaining));
    if (!remaining) return remaining;
    // The second pass removes the resources that the new applications were made from, which would
    // otherwise be listed as unowned.
    remaining = take_owned(std::move(*remaining));
    if (!remaining) return remaining;
  }
  kyaml::Nodes out;
  if (show_unowned_resources) out = std::move(*remaining);
  for (const auto& app : index.applications()) out.push_back(app->node);
  return out;
}

}  // namespace tessold::application
