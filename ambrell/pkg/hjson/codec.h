// JSON encoding of request bodies and decoding of service responses.
//
// The codec is a plain value; its zero value is the working default
// (compact output, no HTML escaping, "application/json"). It is shared by
// the JSON client, the codec-choosing client and the client-document fetch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/http/request.h"
#include "platform/json/stream.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace ambrell::hjson {

// Where a decoded response goes. Into(x) makes one for any type the value
// model can bind; a list target takes each value of a stream as a new
// element.
class Target {
 public:
  virtual ~Target() = default;
  virtual platform::core::Status Set(const platform::value::Value& v, const platform::value::BindOptions& o) = 0;
  // Appends one stream value as a new element; a target that is not a list
  // binds the value onto itself, so later values overwrite earlier fields.
  virtual platform::core::Status Append(const platform::value::Value& v, const platform::value::BindOptions& o) {
    return Set(v, o);
  }
  // Appends the next value of a stream as Append would; false at its end.
  // A list of records takes each element straight from its text.
  virtual platform::core::Result<bool> AppendNext(platform::json::Decoder& dec, const platform::value::BindOptions& o) {
    auto v = dec.Next();
    if (!v) return platform::core::Fail(v.error());
    if (!*v) return false;
    if (auto err = platform::json::WrapBindError(Append(**v, o))) return platform::core::Fail(err);
    return true;
  }
  // Binds the value at the start of a whole document's text as Set of its
  // value would, with consumed set to where it ends; false when the target
  // does not read text itself or the text does not bind, and the caller
  // then binds the document's value, which words any failure and leaves
  // what binding a value leaves.
  virtual bool SetText(std::string_view text, size_t& consumed, const platform::json::DecodeOptions& o) {
    (void)text, (void)consumed, (void)o;
    return false;
  }
  // Whether the target is an untyped value, where numbers become floats
  // unless the codec keeps their text.
  virtual bool Dynamic() const { return false; }
  // Whether the target is a list, which a JSON array fills element by
  // element as the elements arrive (after Clear, as a whole array would
  // replace it).
  virtual bool IsList() const { return false; }
  virtual void Clear() {}
};

template <class T>
class Into final : public Target {
 public:
  explicit Into(T& out) : out_(out) {}
  platform::core::Status Set(const platform::value::Value& v, const platform::value::BindOptions& o) override {
    return platform::value::FromValue(v, out_, o);
  }
  bool SetText(std::string_view text, size_t& consumed, const platform::json::DecodeOptions& o) override {
    if constexpr (platform::value::ReadsDirectly<T>) {
      return !platform::json::UnmarshalPrefix(text, consumed, out_, o);
    } else {
      return Target::SetText(text, consumed, o);
    }
  }
  bool Dynamic() const override { return std::is_same_v<T, platform::value::Value>; }

 private:
  T& out_;
};

template <class T>
class Into<std::vector<T>> final : public Target {
 public:
  explicit Into(std::vector<T>& out) : out_(out) {}
  platform::core::Status Set(const platform::value::Value& v, const platform::value::BindOptions& o) override {
    return platform::value::FromValue(v, out_, o);
  }
  platform::core::Status Append(const platform::value::Value& v, const platform::value::BindOptions& o) override {
    T item{};
    if (auto err = platform::value::FromValue(v, item, o)) return err;
    out_.push_back(std::move(item));
    return {};
  }
  platform::core::Result<bool> AppendNext(platform::json::Decoder& dec,
                                          const platform::value::BindOptions& o) override {
    T item{};
    platform::core::Result<bool> more = dec.NextInto(item, o);
    if (more && *more) out_.push_back(std::move(item));
    return more;
  }
  bool Dynamic() const override { return std::is_same_v<T, platform::value::Value>; }
  bool IsList() const override { return true; }
  void Clear() override { out_.clear(); }

 private:
  std::vector<T>& out_;
};

// A 2xx response labelled with a media type that is not JSON.
class UnsupportedContentTypeError final : public platform::core::ErrorBase {
 public:
  explicit UnsupportedContentTypeError(std::string media_type) : media_type_(std::move(media_type)) {}
  std::string Message() const override { return "unsupported content type: " + media_type_; }
  const std::string& media_type() const { return media_type_; }

 private:
  std::string media_type_;
};

// A document with a second value after the first.
extern const platform::core::Error kErrExtraContent;

inline constexpr std::string_view kNDJSON = "application/x-ndjson";

struct Codec {
  // Largest request body a server-side decode reads; 0 means 10 MiB.
  int64_t max_body_bytes = 0;
  // Object keys that match no field are refused.
  bool strict = false;
  // Numbers decoded into untyped values keep their decimal text.
  bool use_number = false;
  bool escape_html = false;
  std::string indent_prefix;
  std::string indent_value;
  // Sent in Accept and Content-Type; empty means application/json.
  std::string media_type;

  std::string ContentType() const { return media_type.empty() ? "application/json" : media_type; }

  // The JSON text of v as a request body: the codec's escaping and
  // indentation, ending with one line feed.
  platform::core::Result<std::string> Encode(const platform::value::Value& v) const;

  // A request for an absolute URL with v (when given) as its JSON body.
  platform::core::Result<platform::http::Request> NewRequestWithContext(const platform::core::Context& ctx,
                                                                        std::string_view method, std::string_view url,
                                                                        const platform::value::Value* body) const;

  // Decodes a response into result: a non-2xx status becomes the HTTP
  // error value, 204 or no result leaves the result alone. The body is
  // decoded as it arrives, never read whole first: a newline-delimited
  // stream value by value, and an array into a list target element by
  // element. The body is read to its end and closed whatever happens.
  platform::core::Status Unmarshal(platform::http::Response* resp, Target* result) const;

  // The lower-case hex SHA-1 of the encoding of v.
  platform::core::Result<std::string> Etag(const platform::value::Value& v) const;
};

}  // namespace ambrell::hjson
