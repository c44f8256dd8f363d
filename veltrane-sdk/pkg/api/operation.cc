/*
 * Builds a request reference from the endpoint table, sends it through the shared client and reads
 * paging and location details from the answer's metadata. BuildReference yields the text an
 * Operation can be constructed with; headers, patch type and body are set before Do, which keeps
 * the metadata for Ref, TotalCount and LinkRef. Follow replaces the stored reference with a link
 * from that metadata and calls Do again, so one object walks from page to page. Before the first
 * successful exchange, and after a failed one, those readers return their empty or fallback
 * values.
 */
#include "veltrane-sdk/pkg/api/operation.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/defect.h"
#include "platform/core/format.h"
#include "platform/core/quote.h"
#include "platform/url/escape.h"
#include "platform/url/origin.h"
#include "platform/url/url.h"
#include "veltrane-sdk/pkg/api/endpoints.h"
#include "veltrane-sdk/pkg/api/parameters.h"

namespace veltrane_sdk::api {

namespace core = platform::core;
namespace url = platform::url;

const core::Error ErrNoMorePages = core::New("no more pages");
const core::Error ErrDoNotFetch = core::New("do not fetch this item");

namespace {

[[noreturn]] void ProgrammingError(const char* format, std::string_view id) {
  core::Defect(core::Sprintf(format, core::Quote(id)));
}

}  // namespace

core::Result<std::string> BuildReference(std::string_view server, std::string_view id, const url::Values* path,
                                         const url::Values* query) {
  const Endpoint* endpoint = FindEndpoint(id);
  if (endpoint == nullptr || endpoint->method.empty()) ProgrammingError("missing method for operation %s", id);
  if (endpoint->path.empty()) ProgrammingError("missing path for operation %s", id);

  std::string filled(endpoint->path);
  if (path != nullptr) {
    for (const auto& [key, values] : path->map()) {
      // A key with no value or with several fills nothing: its placeholder stays in the reference,
      // and Do later refuses to send it.
      if (values.size() != 1) continue;
      const std::string& value = values.front();
      // Each value must stay one segment of its own: resolution would fold
      // "." and ".." into the path around them, and an empty one would
      // merge two segments, so any of them could address another endpoint.
      if (value.empty() || value == "." || value == "..") {
        return core::Fail("invalid value " + core::Quote(value) + " for path parameter " + key);
      }
      std::string placeholder = "{" + key + "}";
      std::string escaped = url::PathEscape(value);
      // The search resumes after the inserted text, so a replacement is not scanned again for the
      // same placeholder.
      for (size_t at = filled.find(placeholder); at != std::string::npos;
           at = filled.find(placeholder, at + escaped.size())) {
        filled.replace(at, placeholder.size(), escaped);
      }
    }
  }
  std::string ref(BaseAddress(server));
  ref += filled;
  if (query != nullptr && !query->empty()) {
    std::string encoded = query->Encode();
    if (!encoded.empty()) {
      ref += '?';
      ref += encoded;
    }
  }
  return ref;
}

Operation::Operation(std::shared_ptr<const Client> client, std::string_view id, std::string_view method,
                     std::string ref)
    : client_(std::move(client)), id_(id), method_(method), ref_(std::move(ref)) {}

void Operation::SetHeader(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  if (!header_) header_.emplace();
  header_->Set(name, std::string(value));
}

void Operation::SetPatchType(std::string_view patch_type) {
  if (patch_type == "json" || patch_type == "application/json-patch+json") {
    SetHeader("Content-Type", "application/json-patch+json");
  } else if (patch_type == "strategic" || patch_type == "application/strategic-merge-patch+json") {
    SetHeader("Content-Type", "application/strategic-merge-patch+json");
  }
}

core::Status Operation::Do(const core::Context& ctx) {
  if (ref_.find('{') != std::string::npos) {
    std::string names;
    for (size_t open = ref_.find('{'); open != std::string::npos; open = ref_.find('{', open + 1)) {
      size_t close = ref_.find('}', open + 1);
      if (!names.empty()) names += ',';
      // An unclosed brace takes the rest of the reference as its name and ends the scan.
      names += ref_.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
      if (close == std::string::npos) break;
    }
    return core::New("path parameter(s) missing: " + names);
  }
  // Record and metadata are both cleared before the exchange, so a failure cannot leave the
  // previous page readable beside the error.
  if (reset_) reset_();
  metadata_.reset();
  auto md = client_->Handle(ctx, method_, ref_, header_ ? &*header_ : nullptr,
                            request_body_ ? &*request_body_ : nullptr, target_);
  if (!md) return md.error();
  metadata_ = std::move(*md);
  return {};
}

std::string Operation::Ref() const {
  if (!metadata_) return {};
  return std::string(metadata_->Get("Location"));
}

int32_t Operation::TotalCount(int32_t fallback) const {
  if (!metadata_) return fallback;
  std::string_view text = metadata_->Get("X-Total-Count");
  if (text.empty()) return fallback;
  // A malformed header says nothing about the list, so it must not pass for
  // an empty one; a deliberate 0 still does. No list has fewer than no
  // items: a negative count is as unreadable as text.
  auto n = ParseInt32Saturating(text);
  // Clamping keeps an oversized count usable: "99999999999" gives 2147483647, while "-99999999999"
  // clamps to the int32 minimum and so takes the fallback.
  return n && *n >= 0 ? *n : fallback;
}

std::string Operation::LinkRef(std::string_view rel) const {
  if (!metadata_) return {};
  return metadata_->Link(rel);
}

core::Status Operation::Follow(const core::Context& ctx, std::string_view rel) {
  std::string link = LinkRef(rel);
  if (link.empty()) return ErrNoMorePages;
  // The link is resolved against the absolute form of the current request, so a relative link
  // keeps that request's server.
  auto request = client_->Resolve(ref_);
  if (!request) return request.error();
  auto target = request->Parse(link);
  if (!target) return target.error();
  // The credential goes wherever the pager is sent: a page link may only
  // move along the server that answered.
  if (!url::SameOrigin(*request, *target)) {
    return core::New("refusing to follow the " + std::string(rel) + " link " + core::Quote(link) + " away from " +
                     core::Quote(request->Redacted()));
  }
  // Stored before sending: if the exchange fails, the operation already names the new page.
  // Another Do sends that page again, while Next finds no metadata and reports ErrNoMorePages.
  ref_ = target->String();
  return Do(ctx);
}

}  // namespace veltrane_sdk::api
