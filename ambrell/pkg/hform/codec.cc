/*
 * Writes a value tree as form values and puts form values into an HTTP request. Marshal brings the
 * value to its JSON tree, asks KeyValueCodecFor which codec applies, and lets Flattener walk the
 * tree and hand each leaf to that codec's Add under its key path. EncodeValues serves the reading
 * side: it turns one key's values into the assignment text that the key-path parser takes.
 */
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

// Puts a backslash before each c in s: with a comma as c, a,b becomes a\,b.
std::string EscapeChar(std::string_view s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch == c) out += '\\';
    out += ch;
  }
  return out;
}

// The codec's own Add and Scan behind the key-value interface.
class OwnKeyValues final : public KeyValueCodec {
 public:
  explicit OwnKeyValues(const Codec& codec) : codec_(codec) {}
  void Add(url::Values& form, const std::string& key, std::string value) override {
    codec_.Add(form, key, std::move(value));
  }
  void Scan(const url::Values& form, const ScanFunc& yield) const override { codec_.Scan(form, yield); }

 private:
  // A copy, so this object does not depend on the lifetime of the Codec it was made from.
  Codec codec_;
};

// Walks a tree depth first and adds one form value per leaf. An empty list or map has no leaves
// and so leaves no trace in the form. The form and the codec are held by reference and must
// outlive the walk.
class Flattener {
 public:
  Flattener(url::Values& form, KeyValueCodec& codec) : form_(form), codec_(codec) {}

  void Visit(const std::string& path, const Value& v) {
    if (v.IsString()) {
      AddValue(path, std::string(v.AsString()));
    } else if (v.IsList()) {
      const auto& list = v.AsList();
      for (size_t i = 0; i < list.size(); ++i) Visit(path + "[" + std::to_string(i) + "]", list[i]);
    } else if (v.IsMap()) {
      for (const auto& [name, member] : v.AsMap()) {
        // Dots are escaped before the name is joined to the path, so the member dotted.name gives
        // dotted\.name and not a nested path. At the root there is no leading dot.
        std::string key = EscapeChar(name, '.');
        Visit(path.empty() ? key : path + "." + key, member);
      }
    } else if (v.IsFloat()) {
      std::string text;
      // The general float format turns 1000000 into 1e+06.
      platform::value::AppendFloatG(text, v.AsFloat(), 64);
      AddValue(path, std::move(text));
    } else if (v.IsBool()) {
      AddValue(path, v.AsBool() ? "true" : "false");
    } else {
      // Null ends up here and is still written, so the member keeps its key in the form.
      AddValue(path, "<nil>");
    }
  }

 private:
  void AddValue(const std::string& key, std::string value) {
    // Commas separate assignments in the key-path syntax, so those inside a value are escaped
    // before the codec sees it.
    codec_.Add(form_, key, EscapeChar(value, ','));
    // A codec that dropped the value leaves no empty key behind.
    if (form_.Has(key) && form_[key].empty()) form_.Del(key);
  }

  url::Values& form_;
  KeyValueCodec& codec_;
};

}  // namespace

core::Result<url::Values> Codec::Marshal(const Value& v) const {
  // The generic tree is what JSON makes of the value, so records, maps
  // and lists flatten alike.
  auto tree = json::ToData(v, json::NumberMode::kFloat64);
  if (!tree) return core::Fail(tree.error());
  url::Values form;
  // The hook is given the original value, not the JSON tree. The pointer keeps the codec alive
  // while the Flattener refers to it.
  std::shared_ptr<KeyValueCodec> codec = KeyValueCodecFor(v);
  Flattener(form, *codec).Visit("", *tree);
  return form;
}

void Codec::Add(url::Values& form, const std::string& key, std::string value) const { form.Add(key, std::move(value)); }

void Codec::Scan(const url::Values& form, const ScanFunc& yield) const {
  for (const auto& [key, values] : form.map()) {
    if (!yield(key, values)) return;
  }
}

std::shared_ptr<KeyValueCodec> Codec::KeyValueCodecFor(const Value& v) const {
  if (new_key_value_codec) {
    if (auto custom = new_key_value_codec(v)) return custom;
  }
  return std::make_shared<OwnKeyValues>(*this);
}

core::Result<http::Request> Codec::NewRequestWithContext(const core::Context& ctx, std::string_view method,
                                                         std::string_view target, const url::Values* form) const {
  auto req = http::NewRequest(ctx, method, target);
  if (!req) return req;
  // A null form gives no body and no Content-Type, while an empty form still sets both.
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
    // The comma depends on what has been written and not on the position, so skipped empty values
    // leave no stray separator.
    if (!out.empty()) out += ',';
    out.append(key);
    out += '=';
    out += EscapeChar(v, ',');
  }
  return out;
}

}  // namespace ambrell::hform
