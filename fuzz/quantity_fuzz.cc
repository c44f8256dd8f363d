// Quantity parser and arithmetic: any text either fails with an error or
// parses, quickly, into a quantity whose canonical text parses back to an
// equal value; sums, products and conversions of it stay fast.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/kube/quantity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::kube::ParseQuantity;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto q = ParseQuantity(text);
  if (!q) return 0;
  std::string canonical = q->String();
  auto back = ParseQuantity(canonical);
  if (!back) fuzz::Fail("canonical text does not parse", canonical + "\n" + back.error().Message());
  if (back->Cmp(*q) != 0) fuzz::Fail("canonical text has another value", canonical);
  (void)q->Value();
  (void)q->MilliValue();
  (void)q->ScaledValue(9);
  (void)q->AsApproximateFloat64();
  platform::kube::Quantity sum = *q;
  sum.Add(*back);
  sum.Mul(-3);
  sum.Sub(*q);
  (void)sum.String();
  (void)sum.Cmp(*q);
  platform::kube::Quantity rounded = *q;
  (void)rounded.RoundUp(-3);
  (void)rounded.String();
  return 0;
}
