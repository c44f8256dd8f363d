// The server side of the form codec: a form body read into a record through
// the key-path syntax, with failures mapped to HTTP error values.
#pragma once

#include "ambrell/pkg/hform/codec.h"
#include "platform/http/server.h"
#include "platform/value/record.h"

namespace ambrell::hform {

// The form values as one tree of maps and lists: each key's values become
// key-path assignments, kept as text for keys force_string names.
platform::core::Result<platform::value::Value> FormTree(const Codec& codec, const platform::url::Values& form);

// Reads the request's form body into out, as JSON would bind it.
template <class T>
platform::core::Status Decode(const Codec& codec, const platform::http::ServerRequest& req, T& out);

platform::core::Error DecodingError(const platform::core::Error& err);

// Parses a form body; a ";" separator and bad escapes are refused.
platform::core::Result<platform::url::Values> ParseFormBody(std::string_view body);

template <class T>
platform::core::Status Decode(const Codec& codec, const platform::http::ServerRequest& req, T& out) {
  auto form = ParseFormBody(req.body);
  if (!form) return DecodingError(form.error());
  auto tree = FormTree(codec, *form);
  if (!tree) return DecodingError(tree.error());
  return DecodingError(platform::value::FromValue(*tree, out, {.disallow_unknown_fields = codec.strict}));
}

}  // namespace ambrell::hform
