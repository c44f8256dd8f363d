// The application index: Application documents (app.k8s.io/v1beta1) that
// group the resources of one application by a label selector and a list
// of component kinds, merged by name and namespace, each able to tell the
// resources it owns.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/kube/patch_schema.h"
#include "platform/kyaml/kio.h"

namespace tessold::application {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

inline constexpr std::string_view kAPIVersion = "app.k8s.io/v1beta1";
inline constexpr std::string_view kKind = "Application";

// The group of an apiVersion: "" for "" and "v1", the text before the
// first "/" otherwise (all of it when there is none).
std::string StripVersion(std::string_view api_version);

struct GroupKind {
  std::string group;
  std::string kind;
  bool Matches(std::string_view api_version, std::string_view kind) const;
  // Kind + "." + Group (a core kind ends in ".").
  std::string String() const;
};

struct LabelSelectorRequirement {
  std::string key;
  std::string operator_;
  std::vector<std::string> values;
};

struct LabelSelector {
  // In document order.
  std::vector<std::pair<std::string, std::string>> match_labels;
  std::vector<LabelSelectorRequirement> match_expressions;
  // Selector text: the labels as k=v, then each expression ("In" as
  // "k in (a,b)" with sorted values, "NotIn" as "k notin (...)", "Exists"
  // as "k", "DoesNotExist" as "!k"; other operators add nothing).
  std::string String() const;
};

core::Result<LabelSelector> DecodeLabelSelector(const kyaml::Node& node);

// The merge rules of Application documents: componentKinds merge element
// by element on their kind, so that two documents unite their kinds.
const platform::kube::PatchSchema& ApplicationSchema();

// One application, its document merged from every document of its name
// and namespace.
struct Node {
  kyaml::NodePtr node;
  std::string namespace_;
  std::vector<GroupKind> component_kinds;
  std::string selector;

  // The resources it does not own, in order.
  core::Result<kyaml::Nodes> Filter(kyaml::Nodes nodes) const;
  core::Result<bool> Owns(const kyaml::Node& resource) const;
};

// Applications by name and namespace, kept in the order they were first
// indexed so that output is stable.
class Index {
 public:
  // Adds or merges the Application documents of the list; returns the
  // nodes that are not Application documents, in order.
  core::Result<kyaml::Nodes> Add(kyaml::Nodes nodes);
  // The applications in the order they were first indexed.
  const std::vector<std::unique_ptr<Node>>& applications() const { return order_; }

 private:
  std::map<std::pair<std::string, std::string>, Node*> by_id_;
  std::vector<std::unique_ptr<Node>> order_;
};

}  // namespace tessold::application
