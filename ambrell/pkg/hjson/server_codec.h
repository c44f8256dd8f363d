// The server-side half of the JSON codec: request bodies read into records
// with a size limit and failures mapped to HTTP error values, and values
// written as responses.
#pragma once

#include "ambrell/pkg/hjson/codec.h"
#include "platform/http/server.h"

namespace ambrell::hjson {

// A request body longer than the codec's limit.
extern const platform::core::Error kErrBodyTooLarge;

// Reads the request body (at most max_body_bytes; 0 means 10 MiB, negative
// means none) into target; every failure comes back through DecodingError.
platform::core::Status DecodeRequest(const Codec& codec, const platform::http::ServerRequest& req, Target& target);

// Writes v as the response (204 without a value, no body for HEAD).
platform::core::Status EncodeResponse(const Codec& codec, platform::http::ServerResponse& resp,
                                      const platform::http::ServerRequest& req, const platform::value::Value* v);

// The HTTP error value a decoding failure answers with: 400 for syntax,
// empty, partial and extra content, 413 for excess, 415 for the media
// type, 422 for values of the wrong type and unknown keys.
platform::core::Error DecodingError(const platform::core::Error& err);

}  // namespace ambrell::hjson
