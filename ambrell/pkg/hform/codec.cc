#include "ambrell/pkg/hform/codec.h"

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/value/float_text.h"

namespace ambrell::hform {

namespace core = platform::core;
namespace http = platform::http;
namespace json = platform::json;
namespace url = platform::url;
using platform::value::Value;

namespace {

std::string EscapeChar(std::string_view s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch == c) out += '\\';
    out += ch;
  }
  return out;
}

class Flattener {
 public:
  Flattener(url::Values& form, KeyValueCodec* custom) : form_(form), custom_(custom) {}

  void Visit(const std::string& path, const Value& v) {
    if (v.IsString()) {
      AddValue(path, std::string(v.AsString()));
    } else if (v.IsList()) {
      const auto& list = v.AsList();
      for (size_t i = 0; i < list.size(); ++i) Visit(path + "[" + std::to_string(i) + "]", list[i]);
    } else if (v.IsMap()) {
      for (const auto& [name, member] : v.AsMap()) {
        std::string key = EscapeChar(name, '.');
        Visit(path.empty() ? key : path + "." + key, member);
      }
    } else if (v.IsFloat()) {
      std::string text;
      platform::value::AppendFloatG(text, v.AsFloat(), 64);
      AddValue(path, std::move(text));
    } else if (v.IsBool()) {
      AddValue(path, v.AsBool() ? "true" : "false");
    } else {
      AddValue(path, "<nil>");
    }
  }

 private:
  void AddValue(const std::string& key, std::string value) {
    value = EscapeChar(value, ',');
    if (custom_ != nullptr) {
      custom_->Add(form_, key, std::move(value));
      if (form_.Has(key) && form_[key].empty()) form_.Del(key);
    } else {
      form_.Add(key, std::move(value));
    }
  }

  url::Values& form_;
  KeyValueCodec* custom_;
};

}  // namespace

core::Result<url::Values> Codec::Marshal(const Value& v) const {
  // The generic tree is what JSON makes of the value, so records, maps
  // and lists flatten alike.
  auto tree = json::ToData(v, json::NumberMode::kFloat64);
  if (!tree) return core::Fail(tree.error());
  url::Values form;
  std::shared_ptr<KeyValueCodec> custom = new_key_value_codec ? new_key_value_codec(v) : nullptr;
  Flattener(form, custom.get()).Visit("", *tree);
  return form;
}

core::Result<http::Request> Codec::NewRequestWithContext(const core::Context& ctx, std::string_view method,
                                                         std::string_view target, const url::Values* form) const {
  auto req = http::NewRequest(ctx, method, target);
  if (!req) return req;
  if (form != nullptr) {
    req->SetBody(form->Encode());
    req->header.Set("Content-Type", std::string(kFormContentType));
  }
  return req;
}

core::Result<http::Request> Codec::NewRequestWithContext(const core::Context& ctx, std::string_view method,
                                                         std::string_view target, const Value& body) const {
  auto form = Marshal(body);
  if (!form) return core::Fail(form.error());
  return NewRequestWithContext(ctx, method, target, &*form);
}

std::string EncodeValues(std::string_view key, const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) {
    if (v.empty()) continue;
    if (!out.empty()) out += ',';
    out.append(key);
    out += '=';
    out += EscapeChar(v, ',');
  }
  return out;
}

}  // namespace ambrell::hform
