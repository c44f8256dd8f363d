// The protobuf bodies kubectl sends for its typed "create" commands
// (`kubectl create namespace`, `create configmap`, `create secret generic`,
// `create serviceaccount`), read into the JSON form of the object they hold.
//
// A body is "k8s\0" and a runtime.Unknown message: the type (apiVersion,
// kind) and the raw object in protobuf. Of the object, the metadata
// (name, generateName, namespace, labels, annotations, finalizers) and the
// contents of those four kinds are read; any other kind is refused by name,
// as are bodies in another encoding.
#pragma once

#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace tests::fakes::kube {

platform::core::Result<platform::value::Value> ReadProtobufObject(std::string_view body);

}  // namespace tests::fakes::kube
