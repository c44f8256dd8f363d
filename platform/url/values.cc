#include "platform/url/values.h"

#include "platform/url/escape.h"

namespace platform::url {

std::string Values::Get(std::string_view key) const {
  auto it = map_.find(key);
  if (it == map_.end() || it->second.empty()) return "";
  return it->second.front();
}

void Values::Set(std::string_view key, std::string value) {
  auto& vs = (*this)[key];
  vs.clear();
  vs.push_back(std::move(value));
}

void Values::Add(std::string_view key, std::string value) { (*this)[key].push_back(std::move(value)); }

void Values::Del(std::string_view key) {
  if (auto it = map_.find(key); it != map_.end()) map_.erase(it);
}

bool Values::Has(std::string_view key) const { return map_.find(key) != map_.end(); }

const std::vector<std::string>& Values::operator[](std::string_view key) const {
  static const std::vector<std::string> kNone;
  auto it = map_.find(key);
  return it == map_.end() ? kNone : it->second;
}

std::vector<std::string>& Values::operator[](std::string_view key) {
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(std::string(key), std::vector<std::string>()).first;
  return it->second;
}

std::string Values::Encode() const {
  std::string out;
  for (const auto& [key, vs] : map_) {
    const std::string key_escaped = QueryEscape(key);
    for (const std::string& v : vs) {
      if (!out.empty()) out += '&';
      out += key_escaped;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

core::Error ParseQueryInto(std::string_view query, Values& values) {
  core::Error first;
  while (!query.empty()) {
    std::string_view key = query;
    if (size_t amp = query.find('&'); amp != std::string_view::npos) {
      key = query.substr(0, amp);
      query = query.substr(amp + 1);
    } else {
      query = {};
    }
    if (key.find(';') != std::string_view::npos) {
      // Go reports the latest semicolon error, not only the first failure.
      first = core::New("invalid semicolon separator in query");
      continue;
    }
    if (key.empty()) continue;
    std::string_view value;
    if (size_t eq = key.find('='); eq != std::string_view::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    }
    auto k = QueryUnescape(key);
    if (!k) {
      if (!first) first = k.error();
      continue;
    }
    auto v = QueryUnescape(value);
    if (!v) {
      if (!first) first = v.error();
      continue;
    }
    values[*k].push_back(std::move(*v));
  }
  return first;
}

core::Result<Values> ParseQuery(std::string_view query) {
  Values values;
  if (core::Error err = ParseQueryInto(query, values)) return core::Fail(err);
  return values;
}

}  // namespace platform::url
