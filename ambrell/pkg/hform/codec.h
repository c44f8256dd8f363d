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
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/request.h"
#include "platform/url/values.h"
#include "platform/value/value.h"

namespace ambrell::hform {

// Called for each key of a form with its values; answering false stops
// the scan.
using ScanFunc = std::function<bool(const std::string& key, const std::vector<std::string>& values)>;

// How flattened values go into a form and come out of one: a custom codec
// may rename, drop or regroup them.
class KeyValueCodec {
 public:
  virtual ~KeyValueCodec() = default;
  // Adds value under key (the codec's own: appends it to the key's list).
  virtual void Add(platform::url::Values& form, const std::string& key, std::string value) = 0;
  // Hands out every key with its values (the codec's own: in no fixed
  // order), until yield answers false.
  virtual void Scan(const platform::url::Values& form, const ScanFunc& yield) const = 0;
};

inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

struct Codec {
  // Rejects keys that match no field of the target on decoding.
  bool strict = false;
  // Replaces the codec's own Add and Scan for the value being encoded or
  // decoded into; may give null, which keeps the codec's own.
  std::function<std::shared_ptr<KeyValueCodec>(const platform::value::Value&)> new_key_value_codec;
  // Keys whose values stay text on decoding.
  std::function<bool(std::string_view)> force_string;

  std::string ContentType() const { return std::string(kFormContentType); }

  // The codec's own key-value handling.
  void Add(platform::url::Values& form, const std::string& key, std::string value) const;
  void Scan(const platform::url::Values& form, const ScanFunc& yield) const;
  // The key-value codec for v: the hook's, else one that is the codec's own.
  std::shared_ptr<KeyValueCodec> KeyValueCodecFor(const platform::value::Value& v) const;

  // The form values of v: v itself when it already is form values,
  // otherwise v's JSON tree flattened into key paths.
  platform::core::Result<platform::url::Values> Marshal(const platform::value::Value& v) const;

  // A request whose body is the form (when given), keys sorted.
  platform::core::Result<platform::http::Request> NewRequestWithContext(const platform::core::Context& ctx,
                                                                        std::string_view method, std::string_view url,
                                                                        const platform::url::Values* form) const;
  platform::core::Result<platform::http::Request> NewRequestWithContext(const platform::core::Context& ctx,
                                                                        std::string_view method, std::string_view url,
                                                                        const platform::value::Value& body) const;
};

// One key's values as key-path assignments: "k=v1,k=v2", commas in values
// escaped, empty values skipped.
std::string EncodeValues(std::string_view key, const std::vector<std::string>& values);

}  // namespace ambrell::hform
