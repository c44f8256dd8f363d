// The published schemas of the Kubernetes types that experiments and their
// trials carry as data (Jobs and their templates, volumes, environment
// variables, volume mounts, policy rules, owner references), taken from
// the Kubernetes 1.31 API and kept as data in data/core_schemas.inc,
// which data/generate_core_schemas.py writes. They give the Experiment
// CRD its schemas of those types, and tell whether a Job held as data
// would decode as Go's JSON decoder reads it into the typed record.
//
//   auto schema = ExpandedSchema("io.k8s.api.batch.v1.JobTemplateSpec");
//   if (auto err = CheckDecodes(job, "io.k8s.api.batch.v1.Job")) ...
#pragma once

#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace benchvale_controller::internal::meta {

// The named type's schema with every reference replaced by its definition,
// as OpenAPI v3 (integer-or-string values with x-kubernetes-int-or-string,
// quantities with the quantity pattern too); object metadata stays an open
// object, as generated CRDs have it. A null Value for an unknown name.
platform::value::Value ExpandedSchema(std::string_view name);

// Whether the value decodes into the named type: every field holds JSON of
// the kind its Go type reads (null always does). The first that does not
// is a value::BindError, "cannot unmarshal string into Go struct field
// JobSpec.spec.backoffLimit of type int32".
platform::core::Status CheckDecodes(const platform::value::Value& v, std::string_view name);

}  // namespace benchvale_controller::internal::meta
