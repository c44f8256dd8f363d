#include "platform/yaml/convert.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/json/reader.h"
#include "platform/value/float_text.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/resolve.h"

namespace platform::yaml {
namespace {

using value::Value;

// Go's guard against documents that expand exponentially through aliases:
// the share of work done inside aliases may not pass a ratio that tightens
// as documents grow.
double AllowedAliasRatio(double decodes) {
  constexpr double kLow = 400000, kHigh = 4000000;
  if (decodes <= kLow) return 0.99;
  if (decodes >= kHigh) return 0.10;
  return 0.99 - 0.89 * ((decodes - kLow) / (kHigh - kLow));
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool DecodeBase64(std::string_view in, std::string* out) {
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=' || c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    int d = Base64Digit(c);
    if (d < 0) return false;
    acc = (acc << 6) | uint32_t(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(char((acc >> bits) & 0xFF));
    }
  }
  return true;
}

class Decoder {
 public:
  core::Result<Value> Run(const Node& n) {
    Value out;
    if (auto err = Node_(n, out)) return core::Fail(err);
    return out;
  }

 private:
  size_t decodes_ = 0, aliases_ = 0;
  int alias_depth_ = 0;
  std::unordered_set<const Node*> expanding_;

  static core::Error Failf(std::string msg) { return core::New("yaml: " + std::move(msg)); }

  core::Error Node_(const Node& n, Value& out) {
    decodes_++;
    if (alias_depth_ > 0) aliases_++;
    if (aliases_ > 100 && decodes_ > 1000 &&
        double(aliases_) / double(decodes_) > AllowedAliasRatio(double(decodes_)))
      return Failf("document contains excessive aliasing");
    switch (n.kind) {
      case Kind::kDocument:
        if (n.content.empty() || !n.content[0]) {
          out = Value();
          return {};
        }
        return Node_(*n.content[0], out);
      case Kind::kAlias: return Alias(n, out);
      case Kind::kScalar: return Scalar(n, out);
      case Kind::kSequence: {
        value::List list;
        list.reserve(n.content.size());
        for (const auto& c : n.content) {
          Value item;
          if (c)
            if (auto err = Node_(*c, item)) return err;
          list.push_back(std::move(item));
        }
        out = Value(std::move(list));
        return {};
      }
      case Kind::kMapping: {
        value::Map map;
        map.Reserve(n.content.size() / 2);
        if (auto err = Mapping(n, map)) return err;
        out = Value(std::move(map));
        return {};
      }
    }
    return {};
  }

  core::Error Alias(const Node& n, Value& out) {
    if (!n.alias) return Failf("unknown anchor '" + n.value + "' referenced");
    if (expanding_.count(n.alias)) return Failf("anchor '" + n.value + "' value contains itself");
    expanding_.insert(n.alias);
    alias_depth_++;
    core::Error err = Node_(*n.alias, out);
    alias_depth_--;
    expanding_.erase(n.alias);
    return err;
  }

  static const Node& Target(const Node& n) {
    const Node* p = &n;
    for (int i = 0; p->kind == Kind::kAlias && p->alias && i < 64; i++) p = p->alias;
    return *p;
  }

  static bool IsMerge(const Node& k) {
    return k.kind == Kind::kScalar && k.value == "<<" && k.ShortTag() == kMergeTag;
  }

  // Fills map from a mapping node, merge keys last.
  core::Error Mapping(const Node& n, value::Map& map) {
    const Node* merge = nullptr;
    size_t count = n.content.size();
    for (size_t i = 0; i + 1 < count; i += 2) {
      const Node& k = *n.content[i];
      if (IsMerge(k)) {
        merge = n.content[i + 1].get();
        continue;
      }
      std::string key;
      if (auto err = Key(k, key)) return err;
      Value v;
      if (n.content[i + 1])
        if (auto err = Node_(*n.content[i + 1], v)) return err;
      map.Set(std::move(key), std::move(v));
    }
    if (merge) return Merge(*merge, map);
    return {};
  }

  // Keys the mapping sets itself win over merged ones; among several
  // merged mappings the first wins.
  core::Error Merge(const Node& m, value::Map& map) {
    auto one = [&](const Node& src) -> core::Error {
      const Node& t = Target(src);
      if (t.kind != Kind::kMapping) return Failf("map merge requires map or sequence of maps as the value");
      if (src.kind == Kind::kAlias) alias_depth_++;
      value::Map merged;
      core::Error err = Mapping(t, merged);
      if (src.kind == Kind::kAlias) alias_depth_--;
      if (err) return err;
      for (auto& [k, v] : merged)
        if (!map.Contains(k)) map.Set(k, v);
      return {};
    };
    const Node& t = Target(m);
    if (t.kind == Kind::kSequence) {
      for (const auto& c : t.content)
        if (c)
          if (auto err = one(*c)) return err;
      return {};
    }
    return one(m);
  }

  core::Error Key(const Node& k, std::string& key) {
    const Node& t = Target(k);
    if (t.kind != Kind::kScalar) return Failf("invalid map key: a " + std::string(KindName(t.kind)) + " cannot be a key");
    Value v;
    if (auto err = Node_(k, v)) return err;
    switch (v.kind()) {
      case value::Kind::kString: key = std::string(v.AsString()); break;
      case value::Kind::kNull: key = "null"; break;
      case value::Kind::kBool: key = v.AsBool() ? "true" : "false"; break;
      case value::Kind::kInt: key = std::to_string(v.AsInt()); break;
      case value::Kind::kUint: key = std::to_string(v.AsUint()); break;
      case value::Kind::kFloat: value::AppendFloatG(key, v.AsFloat(), 64); break;
      default: key = t.value;
    }
    return {};
  }

  core::Error Scalar(const Node& n, Value& out) {
    std::string tag = n.ShortTag();
    const std::string& s = n.value;
    bool plain = (n.style & (kSingleQuotedStyle | kDoubleQuotedStyle | kLiteralStyle | kFoldedStyle)) == 0;
    auto bad = [&](std::string_view as) {
      return Failf("cannot decode " + std::string(kStrTag) + " `" + s + "` as a " + std::string(as));
    };
    if (tag == kStrTag || tag == kTimestampTag) {
      out = Value(s);
      return {};
    }
    if (tag == kBinaryTag) {
      std::string bytes;
      if (!DecodeBase64(s, &bytes)) return Failf("!!binary value contains invalid base64 data");
      out = Value(std::move(bytes));
      return {};
    }
    Resolved r = ResolvePlain(s);
    if (tag == kNullTag) {
      if (r.tag != kNullTag) return bad(kNullTag);
      out = Value();
      return {};
    }
    if (tag == kBoolTag) {
      if (r.tag != kBoolTag) return bad(kBoolTag);
      out = Value(r.bool_value);
      return {};
    }
    if (tag == kIntTag) {
      if (r.tag != kIntTag) return bad(kIntTag);
      out = r.is_unsigned ? Value::Uint(r.uint_value, value::NumType::kUint64) : Value::Int(r.int_value);
      return {};
    }
    if (tag == kFloatTag) {
      if (r.tag == kFloatTag) {
        out = Value(r.float_value);
      } else if (r.tag == kIntTag) {
        out = Value(r.is_unsigned ? double(r.uint_value) : double(r.int_value));
      } else {
        return bad(kFloatTag);
      }
      return {};
    }
    if (tag == kMergeTag && plain) {
      out = Value(s);
      return {};
    }
    // Tags of the application's own are kept as the text.
    out = Value(s);
    return {};
  }
};

class Encoder {
 public:
  explicit Encoder(const EncodeOptions& o) : opt_(o) {}

  NodePtr Run(const Value& v) {
    switch (v.kind()) {
      case value::Kind::kNull: return MakeScalar("null", std::string(kNullTag));
      case value::Kind::kBool: return MakeScalar(v.AsBool() ? "true" : "false", std::string(kBoolTag));
      case value::Kind::kInt: return MakeScalar(std::to_string(v.AsInt()), std::string(kIntTag));
      case value::Kind::kUint: return MakeScalar(std::to_string(v.AsUint()), std::string(kIntTag));
      case value::Kind::kFloat: {
        std::string s;
        double f = v.AsFloat();
        if (std::isnan(f)) s = ".nan";
        else if (std::isinf(f)) s = f > 0 ? ".inf" : "-.inf";
        else value::AppendFloatG(s, f, v.num_type() == value::NumType::kFloat32 ? 32 : 64);
        return MakeScalar(std::move(s), std::string(kFloatTag));
      }
      case value::Kind::kNumber: {
        std::string s(v.AsNumberText());
        std::string tag(ResolvePlain(s).tag);
        if (tag != kIntTag && tag != kFloatTag) return String(s);
        return MakeScalar(std::move(s), std::move(tag));
      }
      case value::Kind::kString: return String(v.AsString());
      case value::Kind::kTime: return MakeScalar(value::FormatRfc3339(v.AsTime()), std::string(kTimestampTag));
      case value::Kind::kDuration: return String(value::DurationString(v.AsDuration()));
      case value::Kind::kList: {
        NodePtr seq = MakeSequence();
        seq->content.reserve(v.AsList().size());
        for (const Value& item : v.AsList()) seq->content.push_back(Run(item));
        return seq;
      }
      case value::Kind::kMap: {
        NodePtr map = MakeMapping();
        const value::Map& m = v.AsMap();
        map->content.reserve(m.size() * 2);
        if (opt_.sort_keys) {
          std::vector<const value::Map::Entry*> entries;
          entries.reserve(m.size());
          for (const auto& e : m) entries.push_back(&e);
          std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return KeyLess(a->first, b->first); });
          for (const auto* e : entries) {
            map->content.push_back(String(e->first));
            map->content.push_back(Run(e->second));
          }
        } else {
          for (const auto& [k, item] : m) {
            map->content.push_back(String(k));
            map->content.push_back(Run(item));
          }
        }
        return map;
      }
      case value::Kind::kRecord: return Record(v);
    }
    return MakeScalar("null", std::string(kNullTag));
  }

  // A string as Go writes one: a literal block for several lines, quoted
  // when the plain text would read back as another type (or as a YAML 1.1
  // boolean or sexagesimal number).
  static NodePtr String(std::string_view s) {
    uint8_t style = 0;
    if (s.find('\n') != std::string_view::npos) {
      style = kLiteralStyle;
    } else if (std::string_view tag = ResolvePlain(s).tag;
               (tag != kStrTag && tag != kMergeTag) || IsBase60Float(s) || IsOldBool(s)) {
      style = kDoubleQuotedStyle;
    }
    return MakeScalar(std::string(s), std::string(kStrTag), style);
  }

 private:
  const EncodeOptions& opt_;

  NodePtr Record(const Value& v) {
    const value::RecordRef& ref = v.AsRecord();
    if (!ref.type) return MakeScalar("null", std::string(kNullTag));
    if (ref.type->marshal()) {
      auto data = ref.type->marshal()(ref.object);
      if (data) return Run(*data);
      return MakeScalar("null", std::string(kNullTag));
    }
    NodePtr map = MakeMapping();
    size_t index = 0;
    Value item;
    while (const auto* field = value::NextDataField(ref, index, item)) {
      map->content.push_back(String(field->name));
      map->content.push_back(Run(item));
    }
    return map;
  }
};

// One UTF-8 character; bad bytes read as themselves.
char32_t NextRune(std::string_view s, size_t& i) {
  unsigned char c = s[i];
  size_t w = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + w > s.size()) w = 1;
  char32_t r = w == 1 ? c : w == 2 ? (c & 0x1F) : w == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < w; k++) r = (r << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += w;
  return r;
}

bool IsDigitRune(char32_t r) { return r >= '0' && r <= '9'; }
bool IsLetterRune(char32_t r) {
  // Outside ASCII most characters in keys are letters; Go asks Unicode.
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= 0xC0 && r != 0xD7 && r != 0xF7);
}

}  // namespace

bool KeyLess(std::string_view as, std::string_view bs) {
  std::vector<char32_t> a, b;
  for (size_t i = 0; i < as.size();) a.push_back(NextRune(as, i));
  for (size_t i = 0; i < bs.size();) b.push_back(NextRune(bs, i));
  bool digits = false;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    if (a[i] == b[i]) {
      digits = IsDigitRune(a[i]);
      continue;
    }
    bool al = IsLetterRune(a[i]), bl = IsLetterRune(b[i]);
    if (al && bl) return a[i] < b[i];
    if (al || bl) return digits ? al : bl;
    int64_t an = 0, bn = 0;
    if (a[i] == '0' || b[i] == '0') {
      for (size_t j = i; j-- > 0 && IsDigitRune(a[j]);) {
        if (a[j] != '0') {
          an = 1;
          bn = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    for (; ai < a.size() && IsDigitRune(a[ai]); ai++) an = an * 10 + int64_t(a[ai] - '0');
    for (; bi < b.size() && IsDigitRune(b[bi]); bi++) bn = bn * 10 + int64_t(b[bi] - '0');
    if (an != bn) return an < bn;
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

core::Result<value::Value> Decode(const Node& node) { return Decoder().Run(node); }

core::Result<value::Value> DecodeText(std::string_view text) {
  ReadOptions ro;
  ro.comments = false;
  auto doc = Read(text, ro);
  if (!doc) return core::Fail(doc.error());
  return Decode(**doc);
}

core::Result<std::vector<value::Value>> DecodeAll(std::string_view text) {
  ReadOptions ro;
  ro.comments = false;
  Reader r(text, ro);
  std::vector<value::Value> out;
  for (;;) {
    auto doc = r.Next();
    if (!doc) return core::Fail(doc.error());
    if (!*doc) return out;
    auto v = Decode(**doc);
    if (!v) return core::Fail(v.error());
    out.push_back(std::move(*v));
  }
}

NodePtr Encode(const value::Value& v, const EncodeOptions& options) { return Encoder(options).Run(v); }

core::Result<NodePtr> EncodeJson(std::string_view json, const EncodeOptions& options) {
  auto v = json::Parse(json);
  if (!v) return core::Fail(v.error());
  return Encode(*v, options);
}

std::string Marshal(const value::Value& v, const EncodeOptions& options, const WriteOptions& write) {
  NodePtr n = Encode(v, options);
  return Write(*n, write);
}

core::Status WrapBindError(core::Status status) {
  if (!status) return status;
  return core::WithCause("yaml: " + status.Message(), status);
}

}  // namespace platform::yaml
