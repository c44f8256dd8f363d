// Template functions over Kubernetes resource quantities, so that help,
// report and user templates can compute with values such as 250m CPU or
// 512Mi memory ("{{ .limit | roundUp "128Mi" }}").
//
// The pipeline operand comes last: piped into roundUp a value is the value
// to round, piped into trimSuffix the text to trim.
#pragma once

#include "platform/core/result.h"
#include "platform/kube/quantity.h"
#include "platform/template/function.h"
#include "platform/value/record.h"

namespace veltrane_sdk::model {

// A quantity as templates see it: prints as its canonical text and is
// written to JSON as that text.
struct TemplateQuantity {
  platform::kube::Quantity quantity;
  std::string String() const { return quantity.String(); }
};
const platform::value::RecordType& DescribeRecord(const TemplateQuantity*);

platform::value::Value QuantityValue(platform::kube::Quantity q);

// Converts a template value to a quantity: text is parsed, quantities are
// copied, integers and floats become exact quantities; anything else fails
// with "unable to coerce ...".
platform::core::Result<platform::kube::Quantity> ToQuantity(const platform::value::Value& v);

// A new table of the fifteen quantity, text and float functions.
platform::tmpl::FuncMap FuncMap();

}  // namespace veltrane_sdk::model
