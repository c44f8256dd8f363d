// Quantities as data: written as their canonical text, read from a string
// or from a bare number ("1Gi", "250m", 2), as Kubernetes records carry
// them. Lets any record hold a Quantity (or an optional one) as a field.
#pragma once

#include <string>

#include "platform/kube/quantity.h"
#include "platform/value/record.h"

template <>
struct platform::value::ValueCodec<platform::kube::Quantity> : platform::value::detail::ScalarCodec {
  static Value Get(const platform::kube::Quantity& q, const Holder&) { return Value(q.String()); }
  static core::Status Set(platform::kube::Quantity& q, const Value& v, BindState& state);
  // The same straight from a document's text and to it.
  static core::Status Read(platform::kube::Quantity& q, DataReader& r, BindState& state);
  static core::Status Write(const platform::kube::Quantity& q, DataWriter& w) {
    w.String(q.String());
    return {};
  }
  // A quantity is a record in Go, never empty for omitempty.
  static bool IsZero(const platform::kube::Quantity&) { return false; }
  static std::string GoType() { return "resource.Quantity"; }
};
