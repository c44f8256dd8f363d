// The values document that hands a machine authorisation to the in-cluster
// agent, as chart values or as an Opaque Secret of environment variables,
// and the conversions between the two forms.
//
// The client secret travels here in plain form on purpose: printing it for
// the agent is what the documents are for.
#pragma once

#include <string>
#include <vector>

#include "ambrell/pkg/veltrane/client_token.h"
#include "platform/core/result.h"
#include "platform/value/record.h"
#include "platform/yaml/node.h"

namespace veltrane::config {

struct VeltraneValues {
  std::string address;
  std::string cluster_name;
};

struct AuthorizationValues {
  std::string issuer;
  std::string client_id;
  std::string client_secret;
  // Written as the line comment of the client id, never as a key.
  std::string client_name;
};

struct EnvVar {
  std::string name;
  std::string value;
};

struct Values {
  VeltraneValues veltrane;
  AuthorizationValues authorization;
  std::vector<EnvVar> extra_envs;

  // The document: keys in field order, empty fields and sections left out,
  // the client name as the comment of clientID.
  platform::yaml::NodePtr MarshalYAML() const;
  // The same data with keys sorted at every level and no comment.
  platform::core::Result<std::string> MarshalJSON() const;
  ambrell::veltrane::ClientClaims Claims() const;
};

// As data (JSON, templates) a Values is its JSON form; printed as YAML it is
// its own document, comment included.
const platform::value::RecordType& DescribeRecord(const Values*);

// Reads a values document (a mapping, or a document holding one).
platform::core::Result<Values> DecodeValues(const platform::yaml::Node& node);

// An Opaque Secret becomes the values document its variables describe;
// another kind of resource comes back unchanged; a Secret of another type
// gives null.
platform::core::Result<platform::yaml::NodePtr> SecretToValues(const platform::yaml::Node& node);

// A resource node as a node of the general YAML form: a deep copy of every
// part (kind, style, tag, value, anchor, alias target, children, comments,
// position), each node copied once so that shared children and alias
// targets stay shared in the copy. Resource nodes are general YAML nodes
// here, so this is the tree's own deep copy.
platform::yaml::NodePtr YNode(const platform::yaml::Node& node);

// A values document becomes the Opaque Secret "values" of its variables.
platform::core::Result<platform::yaml::NodePtr> ValuesToSecret(const platform::yaml::Node& node);

}  // namespace veltrane::config
