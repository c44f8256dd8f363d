// Form bodies ("application/x-www-form-urlencoded") for services that take
// them, such as OAuth token endpoints. Values that are not form values
// already are flattened into key paths: "a.b" for members, "a[0]" for
// list elements, with "\." and "\," escaping dots in names and commas in
// values.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/request.h"
#include "platform/url/values.h"
#include "platform/value/value.h"

namespace ambrell::hform {

// Where flattened values are added; a custom one may rename or drop them.
class KeyValueCodec {
 public:
  virtual ~KeyValueCodec() = default;
  virtual void Add(platform::url::Values& form, const std::string& key, std::string value) = 0;
};

inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

struct Codec {
  // Rejects keys that match no field of the target on decoding.
  bool strict = false;
  // Replaces the codec's own Add for the value being encoded.
  std::function<std::shared_ptr<KeyValueCodec>(const platform::value::Value&)> new_key_value_codec;
  // Keys whose values stay text on decoding.
  std::function<bool(std::string_view)> force_string;

  std::string ContentType() const { return std::string(kFormContentType); }

  // The form values of v: v itself when it already is form values,
  // otherwise v's JSON tree flattened into key paths.
  platform::core::Result<platform::url::Values> Marshal(const platform::value::Value& v) const;

  // A request whose body is the form (when given), keys sorted.
  platform::core::Result<platform::http::Request> NewRequestWithContext(const platform::core::Context& ctx,
                                                                      std::string_view method,
                                                                      std::string_view url,
                                                                      const platform::url::Values* form) const;
  platform::core::Result<platform::http::Request> NewRequestWithContext(const platform::core::Context& ctx,
                                                                      std::string_view method,
                                                                      std::string_view url,
                                                                      const platform::value::Value& body) const;
};

// One key's values as key-path assignments: "k=v1,k=v2", commas in values
// escaped, empty values skipped.
std::string EncodeValues(std::string_view key, const std::vector<std::string>& values);

}  // namespace ambrell::hform
