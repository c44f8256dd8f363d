// The server side of the form codec: a form body read into a record through
// the key-path syntax, with failures mapped to HTTP error values.
#pragma once

#include "ambrell/pkg/hform/codec.h"
#include "platform/http/server.h"
#include "platform/value/record.h"

namespace ambrell::hform {

// The largest form body read (as Go's form parser allows); more is refused
// with kErrFormTooLarge.
inline constexpr size_t kMaxFormBytes = 10 << 20;
extern const platform::core::Error kErrFormTooLarge;

// The form values as one tree of maps and lists: each key the key-value
// codec's Scan hands out has its values become key-path assignments, kept
// as text for keys force_string names.
platform::core::Result<platform::value::Value> FormTree(const Codec& codec, const KeyValueCodec& scanner,
                                                        const platform::url::Values& form);
platform::core::Result<platform::value::Value> FormTree(const Codec& codec, const platform::url::Values& form);

// Reads the request's form body into out, as JSON would bind it.
template <class T>
platform::core::Status Decode(const Codec& codec, const platform::http::ServerRequest& req, T& out);

platform::core::Error DecodingError(const platform::core::Error& err);

// Parses a form body; a body over kMaxFormBytes, a ";" separator and bad
// escapes are refused.
platform::core::Result<platform::url::Values> ParseFormBody(std::string_view body);

template <class T>
platform::core::Status Decode(const Codec& codec, const platform::http::ServerRequest& req, T& out) {
  auto form = ParseFormBody(req.body);
  if (!form) return DecodingError(form.error());
  // The key-value hook sees the record being decoded into.
  platform::value::Value target;
  if constexpr (platform::value::HostRecord<T>) {
    target = platform::value::Ref(out);
  } else {
    target = platform::value::ToValue(out);
  }
  auto tree = FormTree(codec, *codec.KeyValueCodecFor(target), *form);
  if (!tree) return DecodingError(tree.error());
  return DecodingError(platform::value::FromValue(*tree, out, {.disallow_unknown_fields = codec.strict}));
}

}  // namespace ambrell::hform
