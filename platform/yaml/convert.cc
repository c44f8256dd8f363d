/*
 * Builds node trees from values and supplies the order of sorted map keys. Encode hands the value
 * to an Encoder, whose Run calls itself for list items, map values, record fields and the data of
 * a record's marshal hook, so each level of nesting takes stack. Strings and keys go through
 * String, which chooses their style and tag. EncodeJson puts the JSON parser before this step, and
 * Marshal puts the text writer after it. KeyLess, the comparison behind sorted maps, splits two
 * keys into characters and decides at the first place where they differ.
 */
#include "platform/yaml/convert.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/core/quote.h"
#include "platform/json/reader.h"
#include "platform/value/float_text.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/resolve.h"

namespace platform::yaml {
namespace {

using value::Value;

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
        if (std::isnan(f))
          s = ".nan";
        else if (std::isinf(f))
          s = f > 0 ? ".inf" : "-.inf";
        else
          value::AppendFloatG(s, f, v.num_type() == value::NumType::kFloat32 ? 32 : 64);
        return MakeScalar(std::move(s), std::string(kFloatTag));
      }
      // The number's own text is kept, so 1.50 stays 1.50. Text that YAML would not resolve to an
      // integer or a float becomes a string.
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
          // Keys that KeyLess cannot tell apart stay in map order: the two bytes C3 A9 and the
          // lone byte E9 both read as character E9.
          std::stable_sort(entries.begin(), entries.end(),
                           [](auto* a, auto* b) { return KeyLess(a->first, b->first); });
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
    if (!core::ValidUtf8(s)) {
      // Bytes that are no UTF-8 text (from !!binary) cannot stand in YAML
      // text: as Go, base64 under !!binary, in lines of 70 when longer.
      std::string b64 = Base64(s);
      if (b64.size() < 70) return MakeScalar(std::move(b64), std::string(kBinaryTag), kTaggedStyle);
      std::string lines;
      // Base64 text comes in multiples of four, so 51 bytes give 68 characters on one line, while
      // 52 give 72 and split into 70 and 2. The decoder skips the line breaks.
      for (size_t i = 0; i < b64.size(); i += 70) lines.append(b64, i, 70).push_back('\n');
      return MakeScalar(std::move(lines), std::string(kBinaryTag), kTaggedStyle | kLiteralStyle);
    }
    if (s.find('\n') != std::string_view::npos) {
      style = kLiteralStyle;
    } else if (std::string_view tag = ResolvePlain(s).tag;
               (tag != kStrTag && tag != kMergeTag) || IsBase60Float(s) || IsOldBool(s)) {
      style = kDoubleQuotedStyle;
    }
    return MakeScalar(std::string(s), std::string(kStrTag), style);
  }

 private:
  static std::string Base64(std::string_view s) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((s.size() + 2) / 3 * 4);
    for (size_t i = 0; i < s.size(); i += 3) {
      // Three bytes fill 24 bits, read back as four digits of six bits. The single byte "M" (4D)
      // gives digits 19 and 16, then padding: "TQ==". The uint8_t casts keep bytes from 80 up from
      // spreading their sign into the other bits.
      uint32_t n = uint32_t(uint8_t(s[i])) << 16;
      if (i + 1 < s.size()) n |= uint32_t(uint8_t(s[i + 1])) << 8;
      if (i + 2 < s.size()) n |= uint32_t(uint8_t(s[i + 2]));
      out.push_back(kDigits[(n >> 18) & 63]);
      out.push_back(kDigits[(n >> 12) & 63]);
      out.push_back(i + 1 < s.size() ? kDigits[(n >> 6) & 63] : '=');
      out.push_back(i + 2 < s.size() ? kDigits[n & 63] : '=');
    }
    return out;
  }

  // Held by reference, so the options must outlive the encoder; Encode meets this by using a
  // temporary encoder within one call.
  const EncodeOptions& opt_;

  NodePtr Record(const Value& v) {
    const value::RecordRef& ref = v.AsRecord();
    if (!ref.type) return MakeScalar("null", std::string(kNullTag));
    if (ref.type->marshal()) {
      auto data = ref.type->marshal()(ref.object);
      // The hook's data takes the full path again, so maps in it are sorted under sort_keys,
      // unlike the record fields below, which stay in the order NextDataField yields them.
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
  // A lead byte whose sequence would run past the end counts as one character. The index thus
  // moves by at least one and stays within the text, which the loops in KeyLess need to end.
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
      // Remembers whether the last shared character was a digit, for the mixed case below.
      digits = IsDigitRune(a[i]);
      continue;
    }
    bool al = IsLetterRune(a[i]), bl = IsLetterRune(b[i]);
    if (al && bl) return a[i] < b[i];
    // Exactly one side is a letter. After a digit the letter goes first, so "1a" precedes "12";
    // elsewhere it goes last, so "a1" precedes "ab".
    if (al || bl) return digits ? al : bl;
    // Digit runs compare by their value. Digits are compared as text, not
    // summed into an integer, so runs of any length cannot overflow; a run
    // that continues a number with a nonzero digit keeps its leading zeros
    // (Go's library starts such a run's value at 1).
    bool keep_zeros = false;
    if (a[i] == '0' || b[i] == '0') {
      // For "1001" and "12" the runs left are 001 and 2. The shared 1 keeps the zeros, so the
      // longer run is larger; stripped, 1 against 2 would put 1001 first. Searching a is enough,
      // as both keys agree before i.
      for (size_t j = i; j-- > 0 && IsDigitRune(a[j]);) {
        if (a[j] != '0') {
          keep_zeros = true;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    while (ai < a.size() && IsDigitRune(a[ai])) ai++;
    while (bi < b.size() && IsDigitRune(b[bi])) bi++;
    size_t as0 = i, bs0 = i;
    if (!keep_zeros) {
      while (as0 < ai && a[as0] == '0') as0++;
      while (bs0 < bi && b[bs0] == '0') bs0++;
    }
    // With equal footing on zeros, more digits mean a larger number: "a2" precedes "a10".
    if (ai - as0 != bi - bs0) return ai - as0 < bi - bs0;
    for (size_t x = as0, y = bs0; x < ai; x++, y++)
      if (a[x] != b[y]) return a[x] < b[y];
    // Same value, different count of leading zeros: "a1" precedes "a01".
    if (ai != bi) return ai < bi;
    // Reached only when neither character is a digit, since digit runs that match in value and
    // length would not differ at i.
    return a[i] < b[i];
  }
  return a.size() < b.size();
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
  // A status that tests false is success and passes through without the prefix.
  if (!status) return status;
  return core::WithCause("yaml: " + status.Message(), status);
}

}  // namespace platform::yaml
