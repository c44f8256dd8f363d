#include "veltrane-sdk/pkg/api/views.h"

#include "platform/json/reader.h"

namespace platform::value {

// An item of a checked page: an object (or null, which binding passes
// over), skipped whole without a look inside.
template <>
struct ValueCodec<veltrane_sdk::api::CheckedItem> : detail::ScalarCodec {
  using Item = veltrane_sdk::api::CheckedItem;
  static Value Get(const Item&, const Holder&) { return Value(); }
  static core::Status Set(Item&, const Value& v, BindState& state) {
    if (v.IsNull() || v.IsMap()) return {};
    return detail::MismatchError(v, GoType(), state);
  }
  static core::Status Read(Item&, DataReader& r, BindState& state) {
    DataReader::Next next = r.Peek();
    if (next != DataReader::Next::kNull && next != DataReader::Next::kMap)
      return detail::ReadMismatch(r, GoType(), state);
    r.Skip();
    return {};
  }
  static bool IsZero(const Item&) { return true; }
  static std::string GoType() { return "model.WorkloadOverviewItem"; }
};

}  // namespace platform::value

namespace veltrane_sdk::api {

namespace core = platform::core;
namespace json = platform::json;
namespace value = platform::value;

namespace {

// An overview page as far as a checked page reads it.
struct OverviewShape {
  std::optional<std::vector<CheckedItem>> workloads;
};

const value::RecordType& DescribeRecord(const OverviewShape*) {
  static const value::RecordType type = value::RecordBuilder<OverviewShape>("api.overviewShape")
                                            .Field("Workloads", &OverviewShape::workloads, R"(json:"workloads")")
                                            .Build();
  return type;
}

}  // namespace

WorkloadOverviewCheckedOK::WorkloadOverviewCheckedOK(std::shared_ptr<const Client> client, std::string_view id,
                                                     std::string_view method, std::string ref)
    : Operation(std::move(client), id, method, std::move(ref)) {
  SetTarget(&check_, [this] { items_.clear(); });
}

bool WorkloadOverviewCheckedOK::Check::SetText(std::string_view text, size_t& consumed, const json::DecodeOptions& o) {
  // A page that does not check goes the decoder's way, into Set, whose
  // binding words the failure as it always has.
  OverviewShape shape;
  if (json::UnmarshalPrefix(text, consumed, shape, o)) return false;
  if (shape.workloads) items_ = std::move(*shape.workloads);
  return true;
}

core::Status WorkloadOverviewCheckedOK::Check::Set(const value::Value& v, const value::BindOptions& o) {
  model::WorkloadOverview page;
  if (core::Status err = value::FromValue(v, page, o)) return err;
  items_.assign(page.workloads ? page.workloads->size() : 0, CheckedItem{});
  return {};
}

}  // namespace veltrane_sdk::api
