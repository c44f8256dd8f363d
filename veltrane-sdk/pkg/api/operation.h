// One prepared request of the service API client and, once it ran, its
// answer: the frame every operation of Veltrane is built on.
//
// NewOperation looks the id up in the endpoint table, fills the path
// template from the path parameters (each value one escaped segment), adds
// the sorted query and prefixes the base address. Do sends it; Next and
// Prev follow the answer's Link header to the neighbouring page, only on
// the same scheme, host and port as the request that returned it.
//
// RecordOperation<T> adds the decoded record of the answer; the result
// views of the client are thin classes over it. An operation belongs to the
// task that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ambrell/pkg/hjson/codec.h"
#include "ambrell/pkg/ht/metadata.h"
#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/http/header.h"
#include "platform/url/values.h"
#include "platform/value/value.h"
#include "veltrane-sdk/pkg/api/transport.h"

namespace veltrane_sdk::api {

// A list has no further page (a normal end for every pager).
extern const platform::core::Error ErrNoMorePages;
// Returned (or wrapped) by a scan's accept callback to pass over an item
// without fetching it.
extern const platform::core::Error ErrDoNotFetch;

// Builds the request reference of operation id: base address of server,
// filled path and sorted query. A path parameter that is empty, "." or ".."
// is refused, since resolving the path would turn it into another endpoint.
// An id missing from the table is a programming error and stops the
// process.
platform::core::Result<std::string> BuildReference(std::string_view server, std::string_view id,
                                                   const platform::url::Values* path,
                                                   const platform::url::Values* query);

class Operation {
 public:
  Operation(std::shared_ptr<const Client> client, std::string_view id, std::string_view method, std::string ref);
  virtual ~Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // An empty name or value changes nothing; otherwise the one value of the
  // canonical name.
  void SetHeader(std::string_view name, std::string_view value);
  // "json" and "strategic" (or their media types) choose the patch content
  // type; anything else leaves the JSON default.
  void SetPatchType(std::string_view patch_type);
  void SetBody(platform::value::Value body) { request_body_ = std::move(body); }

  // Sends the request; the response target is emptied first. Refuses to
  // send a reference that still holds a "{name}" placeholder.
  [[nodiscard]] platform::core::Status Do(const platform::core::Context& ctx);

  // Moves to the page the Link relation "next" (or "prev") names;
  // ErrNoMorePages when there is none (nothing is sent, the page stays).
  [[nodiscard]] platform::core::Status Next(const platform::core::Context& ctx) { return Follow(ctx, "next"); }
  [[nodiscard]] platform::core::Status Prev(const platform::core::Context& ctx) { return Follow(ctx, "prev"); }

  // The Location of the answer; empty when there is none.
  std::string Ref() const;
  // X-Total-Count of the answer; the fallback (the page's item count) when
  // the header is absent or does not read as a number.
  int32_t TotalCount(int32_t fallback) const;
  // The target of the first Link entry of relation rel; empty when none.
  std::string LinkRef(std::string_view rel) const;

  const std::string& id() const { return id_; }
  const std::string& method() const { return method_; }
  const std::string& ref() const { return ref_; }
  const std::optional<platform::http::Header>& header() const { return header_; }
  const std::optional<ambrell::ht::Metadata>& metadata() const { return metadata_; }
  const std::optional<platform::value::Value>& request_body() const { return request_body_; }

 protected:
  // The decoded answer goes to target; reset empties it before each
  // exchange.
  void SetTarget(ambrell::hjson::Target* target, std::function<void()> reset) {
    target_ = target;
    reset_ = std::move(reset);
  }

 private:
  [[nodiscard]] platform::core::Status Follow(const platform::core::Context& ctx, std::string_view rel);

  std::shared_ptr<const Client> client_;
  std::string id_;
  std::string method_;
  std::string ref_;
  std::optional<platform::http::Header> header_;
  std::optional<ambrell::ht::Metadata> metadata_;
  std::optional<platform::value::Value> request_body_;
  ambrell::hjson::Target* target_ = nullptr;
  std::function<void()> reset_;
};

// An operation whose answer is decoded into a T held by the operation.
template <class T>
class RecordOperation : public Operation {
 public:
  RecordOperation(std::shared_ptr<const Client> client, std::string_view id, std::string_view method, std::string ref)
      : Operation(std::move(client), id, method, std::move(ref)) {
    SetTarget(&into_, [this] { record_ = T{}; });
  }

  const T& record() const { return record_; }
  T& mutable_record() { return record_; }

 private:
  T record_{};
  // Reset makes it T{} before each exchange.
  ambrell::hjson::Into<T> into_{record_};
};

// The view of a list page whose record holds its items in the optional
// list Member: the items, their total, and the neighbouring pages.
template <class T, auto Member>
class PageOperation : public RecordOperation<T> {
 public:
  using RecordOperation<T>::RecordOperation;
  using Item = typename std::remove_reference_t<decltype(*(std::declval<T&>().*Member))>::value_type;

  const std::vector<Item>& Items() const {
    static const std::vector<Item> kNone;
    const auto& items = this->record().*Member;
    return items ? *items : kNone;
  }
  std::vector<Item>& MutableItems() {
    auto& items = this->mutable_record().*Member;
    if (!items) items.emplace();
    return *items;
  }
  // X-Total-Count, else the number of items on this page.
  int32_t TotalCount() const { return Operation::TotalCount(static_cast<int32_t>(Items().size())); }
};

// The view of one page of a newline-delimited export: full records.
template <class Record>
class ExportOperation : public RecordOperation<std::vector<Record>> {
 public:
  using RecordOperation<std::vector<Record>>::RecordOperation;
  const std::vector<Record>& Items() const { return this->record(); }
  std::vector<Record>& MutableItems() { return this->mutable_record(); }
  int32_t TotalCount() const { return Operation::TotalCount(static_cast<int32_t>(Items().size())); }
};

}  // namespace veltrane_sdk::api
