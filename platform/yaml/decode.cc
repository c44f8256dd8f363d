// Decoding node trees into values. The decoder keeps its own stack of open
// collections instead of recursing, so a document nested as deeply as the
// reader allows decodes in any thread's stack.
#include <deque>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/quote.h"
#include "platform/value/float_text.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/libyaml.h"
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

// As Go's standard decoding: line breaks are skipped, anything else outside
// the alphabet is an error, and the text comes in groups of four with "="
// only at its end.
bool DecodeBase64(std::string_view in, std::string* out) {
  uint32_t acc = 0;
  int bits = 0;
  size_t symbols = 0, pad = 0;
  for (char c : in) {
    if (c == '\n' || c == '\r') continue;
    symbols++;
    if (c == '=') {
      pad++;
      continue;
    }
    int d = Base64Digit(c);
    if (d < 0 || pad > 0) return false;
    acc = (acc << 6) | uint32_t(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(char((acc >> bits) & 0xFF));
    }
  }
  return symbols % 4 == 0 && pad <= 2;
}

core::Error Failf(std::string msg) { return core::New("yaml: " + std::move(msg)); }

const Node& Target(const Node& n) {
  const Node* p = &n;
  for (int i = 0; p->kind == Kind::kAlias && p->alias && i < 64; i++) p = p->alias;
  return *p;
}

bool IsMerge(const Node& k) { return k.kind == Kind::kScalar && k.value == "<<" && k.ShortTag() == kMergeTag; }

// Go's check when it decodes a mapping into a map: a key repeated (the same
// kind and text, whatever the tag) is an error for every earlier one, in the
// order of the keys; the mapping is then left out. Node trees keep repeated
// keys; only decoding refuses them.
bool RepeatedKeys(const Node& map, std::vector<std::string>& errors) {
  const auto& c = map.content;
  size_t pairs = c.size() / 2;
  if (pairs < 2) return false;
  std::map<std::pair<Kind, std::string_view>, std::vector<size_t>> groups;
  for (size_t i = 0; i < pairs; i++) groups[{c[2 * i]->kind, c[2 * i]->value}].push_back(i);
  if (groups.size() == pairs) return false;
  for (size_t i = 0; i < pairs; i++) {
    const Node& first = *c[2 * i];
    const auto& same = groups[{first.kind, first.value}];
    for (size_t j : same) {
      if (j <= i) continue;
      const Node& later = *c[2 * j];
      errors.push_back("line " + std::to_string(later.line) + ": mapping key " + core::Quote(later.value) +
                       " already defined at line " + std::to_string(first.line));
    }
  }
  return true;
}

class Decoder {
 public:
  core::Result<Value> Run(const Node& root) {
    Value out;
    bool pushed = false;
    if (auto err = Begin(root, &out, &pushed)) return core::Fail(err);
    while (!stack_.empty()) {
      if (auto err = Step()) return core::Fail(err);
    }
    if (!errors_.empty()) {
      std::string msg = "yaml: unmarshal errors:";
      for (const auto& e : errors_) msg += "\n  " + e;
      return core::Fail(std::move(msg));
    }
    return out;
  }

 private:
  // One collection being filled. A mapping first takes its own entries,
  // then the mappings its merge key names.
  struct Frame {
    const Node* node = nullptr;
    Value* out = nullptr;
    size_t next = 0;
    bool waiting = false;  // item is being filled by the frame above
    Value item;
    std::string key;
    value::List list;
    value::Map map;
    const Node* merge = nullptr;  // the value of the "<<" key
    bool merging = false;
    size_t merge_next = 0;
    // Undone when the frame ends: the alias or merge that led here.
    const Node* expanding = nullptr;
    bool in_alias = false;
  };

  std::vector<std::string> errors_;  // repeated keys, reported together at the end
  value::KeyCache keys_;             // the long keys made so far, shared by their repetitions
  size_t decodes_ = 0, aliases_ = 0;
  int alias_depth_ = 0;
  std::unordered_set<const Node*> expanding_;
  // A deque, so frames keep their place (children write into item) as
  // others are pushed.
  std::deque<Frame> stack_;

  core::Error Count() {
    decodes_++;
    if (alias_depth_ > 0) aliases_++;
    if (aliases_ > 100 && decodes_ > 1000 && double(aliases_) / double(decodes_) > AllowedAliasRatio(double(decodes_)))
      return Failf("document contains excessive aliasing");
    return {};
  }

  // Decodes n into *out at once, or opens a frame for it (*pushed) that
  // fills *out when it ends.
  core::Error Begin(const Node& n, Value* out, bool* pushed) {
    *pushed = false;
    if (auto err = Count()) return err;
    switch (n.kind) {
      case Kind::kDocument:
        if (n.content.empty() || !n.content[0]) {
          *out = Value();
          return {};
        }
        return Begin(*n.content[0], out, pushed);
      case Kind::kAlias: {
        if (!n.alias) return Failf("unknown anchor '" + n.value + "' referenced");
        if (expanding_.count(n.alias)) return Failf("anchor '" + n.value + "' value contains itself");
        alias_depth_++;
        expanding_.insert(n.alias);
        if (auto err = Begin(*n.alias, out, pushed)) return err;
        if (*pushed) {
          stack_.back().expanding = n.alias;
          stack_.back().in_alias = true;
        } else {
          alias_depth_--;
          expanding_.erase(n.alias);
        }
        return {};
      }
      case Kind::kScalar: return Scalar(n, *out);
      case Kind::kSequence:
      case Kind::kMapping: {
        if (n.kind == Kind::kMapping && RepeatedKeys(n, errors_)) {
          *out = Value();
          return {};
        }
        Frame& f = stack_.emplace_back();
        f.node = &n;
        f.out = out;
        if (n.kind == Kind::kSequence) {
          f.list.reserve(n.content.size());
        } else {
          f.map.Reserve(n.content.size() / 2);
        }
        *pushed = true;
        return {};
      }
    }
    return {};
  }

  // Takes the finished item into the collection.
  void Take(Frame& f) {
    if (f.node->kind == Kind::kSequence) {
      f.list.push_back(std::move(f.item));
    } else if (!f.merging) {
      f.map.Set(keys_.Get(f.key), std::move(f.item));
    } else {
      // Keys the mapping sets itself win over merged ones; among several
      // merged mappings the first wins.
      for (auto& [k, v] : f.item.AsMap())
        if (!f.map.Contains(k)) f.map.Set(k, v);
    }
    f.item = Value();
  }

  core::Error Step() {
    Frame& f = stack_.back();
    if (f.waiting) {
      f.waiting = false;
      Take(f);
    }
    const auto& c = f.node->content;
    bool pushed = false;
    if (f.node->kind == Kind::kSequence) {
      if (f.next < c.size()) {
        const Node* child = c[f.next++].get();
        if (child)
          if (auto err = Begin(*child, &f.item, &pushed)) return err;
        if (pushed) {
          f.waiting = true;
        } else {
          Take(f);
        }
        return {};
      }
      *f.out = Value(std::move(f.list));
      return End();
    }
    while (!f.merging && f.next + 1 < c.size()) {
      const Node& k = *c[f.next];
      const Node* v = c[f.next + 1].get();
      f.next += 2;
      if (IsMerge(k)) {
        f.merge = v;
        continue;
      }
      if (auto err = Key(k, f.key)) return err;
      if (v)
        if (auto err = Begin(*v, &f.item, &pushed)) return err;
      if (pushed) {
        f.waiting = true;
      } else {
        Take(f);
      }
      return {};
    }
    if (!f.merging) {
      f.merging = true;
      f.merge_next = 0;
    }
    if (f.merge) {
      // A sequence of mappings or one mapping.
      const Node& m = Target(*f.merge);
      const Node* src = nullptr;
      if (m.kind == Kind::kSequence) {
        while (f.merge_next < m.content.size() && !m.content[f.merge_next]) f.merge_next++;
        if (f.merge_next < m.content.size()) src = m.content[f.merge_next++].get();
      } else if (f.merge_next++ == 0) {
        src = f.merge;
      }
      if (src) return Merge(f, *src);
    }
    *f.out = Value(std::move(f.map));
    return End();
  }

  // Opens a frame for one merged mapping, whose entries Take adds.
  core::Error Merge(Frame& f, const Node& src) {
    const Node& t = Target(src);
    if (t.kind != Kind::kMapping) return Failf("map merge requires map or sequence of maps as the value");
    if (expanding_.count(&t)) return Failf("map merge of a mapping into itself");
    Frame& g = stack_.emplace_back();
    g.node = &t;
    g.out = &f.item;
    g.map.Reserve(t.content.size() / 2);
    g.expanding = &t;
    g.in_alias = src.kind == Kind::kAlias;
    expanding_.insert(&t);
    if (g.in_alias) alias_depth_++;
    f.waiting = true;
    return {};
  }

  core::Error End() {
    Frame& f = stack_.back();
    if (f.expanding) expanding_.erase(f.expanding);
    if (f.in_alias) alias_depth_--;
    stack_.pop_back();
    return {};
  }

  core::Error Key(const Node& k, std::string& key) {
    const Node& t = Target(k);
    if (t.kind != Kind::kScalar)
      return Failf("invalid map key: a " + std::string(KindName(t.kind)) + " cannot be a key");
    Value v;
    bool pushed = false;
    if (auto err = Begin(k, &v, &pushed)) return err;  // a scalar, so nothing is pushed
    switch (v.kind()) {
      case value::Kind::kString: key = std::string(v.AsString()); break;
      case value::Kind::kNull: key = "null"; break;
      case value::Kind::kBool: key = v.AsBool() ? "true" : "false"; break;
      case value::Kind::kInt: key = std::to_string(v.AsInt()); break;
      case value::Kind::kUint: key = std::to_string(v.AsUint()); break;
      case value::Kind::kFloat:
        key.clear();
        value::AppendFloatG(key, v.AsFloat(), 64);
        break;
      default: key = t.value;
    }
    return {};
  }

  static core::Error Scalar(const Node& n, Value& out) {
    std::string tag = n.ShortTag();
    const std::string& s = n.value;
    auto bad = [&](std::string_view as) {
      return Failf("cannot decode " + std::string(kStrTag) + " `" + s + "` as a " + std::string(as));
    };
    if (tag == kStrTag) {
      out = Value(s);
      return {};
    }
    if (tag == kTimestampTag) {
      // Kept as the text, but only a timestamp Go can read.
      if (!IsTimestamp(s))
        return Failf("cannot decode " + std::string(ResolvePlain(s).tag) + " `" + s + "` as a " +
                     std::string(kTimestampTag));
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
        double d = r.is_unsigned ? double(r.uint_value) : double(r.int_value);
        // The encoder writes negative zero as "!!float -0"; it keeps its sign
        // (Go's reader drops it, but Go writes it untagged and reads an int).
        if (d == 0 && s.starts_with('-')) d = -0.0;
        out = Value(d);
      } else {
        return bad(kFloatTag);
      }
      return {};
    }
    // Merge keys in value position and tags of the application's own are
    // kept as the text.
    out = Value(s);
    return {};
  }
};

}  // namespace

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
    if (!v) {
      if (auto err = internal::ReadRest(r)) return core::Fail(err);
      return core::Fail(v.error());
    }
    out.push_back(std::move(*v));
  }
}

}  // namespace platform::yaml
