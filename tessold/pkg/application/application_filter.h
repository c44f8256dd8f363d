// Turns a list of resources into the applications they form: Application
// documents already present are indexed and take the resources they own,
// Application documents are invented for the rest from the Kubernetes
// recommended labels (or the chart label), documents of one application
// are merged, and the applications are returned, optionally after the
// resources that no application owns.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tessold/pkg/application/index.h"

namespace tessold::application {

struct ApplicationFilter {
  bool enabled = false;
  // Also return the resources no application owns, ahead of the applications.
  bool show_unowned_resources = false;
  // Label keys carrying an application's name, in priority order; empty:
  // app.kubernetes.io/name, k8s-app, app.
  std::vector<std::string> application_name_labels;
  // Empty: app.kubernetes.io/instance.
  std::string application_instance_label;

  core::Result<kyaml::Nodes> Filter(kyaml::Nodes nodes) const;

  // The Application document invented for one resource, or null when its
  // labels name no application.
  core::Result<kyaml::NodePtr> AppFromLabels(const kyaml::Node& resource) const;
};

// A chart label split into the chart name (the text before the first
// "-MAJOR.MINOR.PATCH") and its version (the rest, without the hyphen);
// without such a version the whole label and "".
std::pair<std::string, std::string> SplitHelmChart(std::string_view label);

}  // namespace tessold::application
