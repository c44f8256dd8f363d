// The exact decimal number of the service records, as versions 3 and 4 both
// hold it, and the operations on optional numbers that both offer. Each
// version derives its own Number from DecimalNumber, with its own way of
// reading one and its own Go type name, and brings the operations below
// into its namespace.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/decimal/decimal.h"

namespace veltrane_sdk::records {

template <class Self>
class DecimalNumber {
 public:
  DecimalNumber() = default;
  explicit DecimalNumber(platform::decimal::Decimal d) : d_(std::move(d)) {}
  static Self FromInt(int64_t unscaled, int32_t scale = 0) {
    return Self(platform::decimal::Decimal::FromInt(unscaled, scale));
  }

  const platform::decimal::Decimal& decimal() const { return d_; }
  bool IsZero() const { return d_.IsZero(); }
  int Sign() const { return d_.Sign(); }
  int Cmp(const Self& other) const { return d_.Cmp(other.d_); }
  void DeepCopyInto(Self& target) const { target.d_ = d_; }
  std::string String() const { return d_.String(); }

  // Exact, in place: sums keep the larger scale, products add the scales.
  Self& Add(const Self& other) {
    d_.Add(other.d_);
    return self();
  }
  Self& Sub(const Self& other) {
    d_.Sub(other.d_);
    return self();
  }
  Self& Mul(const Self& other) {
    d_.Mul(other.d_);
    return self();
  }
  Self& Abs() {
    d_.Abs();
    return self();
  }

  // Same digits and scale.
  friend bool operator==(const Self& a, const Self& b) { return a.d_.Identical(b.d_); }

 protected:
  Self& self() { return static_cast<Self&>(*this); }

  platform::decimal::Decimal d_;
};

template <class N>
concept RecordNumber = std::derived_from<N, DecimalNumber<N>>;

// The float nearest to the number, read from its decimal text in one
// rounding (scaling a rounded unscaled integer by a rounded power of ten
// rounds twice: 910.17 would come out as 910.1700000000001); below 10^-323
// it is 0, above 10^308 infinite. Absent stays absent.
template <RecordNumber N>
std::optional<double> AsFloat64(const std::optional<N>& n) {
  if (!n) return std::nullopt;
  return n->decimal().ToDouble();
}

// receiver op other, in place; absent on either side leaves the receiver.
template <RecordNumber N>
std::optional<N>& Add(std::optional<N>& receiver, const std::type_identity_t<std::optional<N>>& other) {
  if (receiver && other) receiver->Add(*other);
  return receiver;
}
template <RecordNumber N>
std::optional<N>& Sub(std::optional<N>& receiver, const std::type_identity_t<std::optional<N>>& other) {
  if (receiver && other) receiver->Sub(*other);
  return receiver;
}
template <RecordNumber N>
std::optional<N>& Mul(std::optional<N>& receiver, const std::type_identity_t<std::optional<N>>& other) {
  if (receiver && other) receiver->Mul(*other);
  return receiver;
}
template <RecordNumber N>
std::optional<N>& Abs(std::optional<N>& receiver) {
  if (receiver) receiver->Abs();
  return receiver;
}

}  // namespace veltrane_sdk::records
