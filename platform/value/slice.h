// A list member that can be absent, as a Go slice can be nil: written as
// null while it has no items and was never read from a list, as [] once
// it was read from one (or marked present) and is empty. For record
// members that are always written, where an absent list is null but a
// list the document gave stays a list.
//
//   struct Spec { value::Slice<Parameter> parameters; };   // {} -> null
//   spec.parameters.push_back(p);                          // [p]
#pragma once

#include <utility>
#include <vector>

#include "platform/value/record.h"

namespace platform::value {

template <class E>
class Slice : public std::vector<E> {
 public:
  using std::vector<E>::vector;
  Slice() = default;
  // A list made elsewhere counts as given when it has items.
  Slice(std::vector<E> items) : std::vector<E>(std::move(items)) {}  // NOLINT: a vector is a slice
  Slice& operator=(std::vector<E> items) {
    std::vector<E>::operator=(std::move(items));
    return *this;
  }

  // No items and never given a list: Go's nil slice.
  bool nil() const { return this->empty() && !present_; }
  void MarkPresent() { present_ = true; }

 private:
  bool present_ = false;
};

template <class E>
struct ValueCodec<Slice<E>> : detail::ScalarCodec {
  using Base = ValueCodec<std::vector<E>>;
  static Value Get(const Slice<E>& x, const Holder& holder) { return Base::Get(x, holder); }
  static core::Status Set(Slice<E>& x, const Value& v, BindState& state) {
    if (v.IsList()) x.MarkPresent();
    return Base::Set(x, v, state);
  }
  static core::Status Read(Slice<E>& x, DataReader& r, BindState& state) {
    if (r.Peek() == DataReader::Next::kList) x.MarkPresent();
    return Base::Read(x, r, state);
  }
  static core::Status Write(const Slice<E>& x, DataWriter& w) {
    if (x.nil()) {
      w.Null();
      return {};
    }
    return Base::Write(x, w);
  }
  static bool IsZero(const Slice<E>& x) { return x.empty(); }
  static std::string GoType() { return Base::GoType(); }
};

}  // namespace platform::value
