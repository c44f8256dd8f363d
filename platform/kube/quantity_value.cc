/*
 * Turns a decoded value or a document's text into a quantity. Both routes end in ParseQuantity,
 * and the target is assigned only after a successful parse, so a failed read leaves it as it was.
 */
#include "platform/kube/quantity_value.h"

namespace platform::value {

core::Status ValueCodec<kube::Quantity>::Set(kube::Quantity& q, const Value& v, BindState& state) {
  // Null counts as success and leaves q holding what it had.
  if (v.IsNull()) return {};
  std::string text;
  if (v.IsString() || v.IsNumberText()) {
    text = std::string(v.AsString());
  } else if (v.IsInt() || v.IsUint() || v.IsFloat()) {
    text = GoText(v);
  } else {
    return detail::MismatchError(v, GoType(), state);
  }
  core::Result<kube::Quantity> parsed = kube::ParseQuantity(text);
  if (!parsed) return parsed.error();
  q = std::move(*parsed);
  return {};
}

core::Status ValueCodec<kube::Quantity>::Read(kube::Quantity& q, DataReader& r, BindState& state) {
  if (r.Peek() != DataReader::Next::kString) {
    Value v;
    if (core::Status s = r.ReadValue(v); s) return s;
    return Set(q, v, state);
  }
  core::Result<kube::Quantity> parsed = kube::ParseQuantity(r.ReadString());
  if (!parsed) return parsed.error();
  q = std::move(*parsed);
  return {};
}

}  // namespace platform::value
