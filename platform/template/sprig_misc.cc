// Defaults, JSON, encodings, hashes, UUIDs, type tests, paths, URLs and
// the environment.
#include <zlib.h>

#include <fmt/format.h>

#include "platform/core/base_encoding.h"
#include "platform/crypto/digest.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/template/semver.h"
#include "platform/template/sprig_internal.h"
#include "platform/url/path.h"
#include "platform/url/url.h"

namespace platform::tmpl::sprig {

namespace {

using Args = std::span<const Value>;

// Turns each byte into two lower-case digits, high half first, so 0x4F gives "4f" and n bytes give
// 2n characters. The uuidv4 function cuts the result at fixed offsets and so relies on that exact
// length.
std::string Hex(const unsigned char* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 0xF];
  }
  return out;
}

// Passes a failed digest on as the error. The bytes are viewed as unsigned because a signed byte
// of 0x80 or more would shift to a negative index in Hex.
core::Result<Value> HexDigest(const core::Result<std::string>& digest) {
  if (!digest) return core::Fail(digest.error());
  return Value(Hex(reinterpret_cast<const unsigned char*>(digest->data()), digest->size()));
}

// Go's base32.StdEncoding: padded to a multiple of eight.
constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Works as a bit queue: a byte adds eight bits at the low end and the loop takes five at a time
// from the oldest unread ones. Bits already written are not cleared from buf; the mask with 31
// hides them. For "f" (01100110) the first group is 01100, or 12, which gives 'M', and three bits
// wait for the tail step.
std::string Base32Encode(std::string_view src) {
  std::string out;
  uint64_t buf = 0;
  int bits = 0;
  for (unsigned char c : src) {
    buf = (buf << 8) | c;
    bits += 8;
    while (bits >= 5) {
      out += kBase32[(buf >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // One to four bits can remain, and they are moved to the top of a last group with zeros below.
  // For "f" the remaining 110 becomes 11000, or 24, which gives 'Y', and six '=' then fill the
  // block: "MY======".
  if (bits > 0) out += kBase32[(buf << (5 - bits)) & 31];
  while (out.size() % 8 != 0) out += '=';
  return out;
}

// Line breaks are dropped first, so the positions in error messages count bytes of the cleaned
// text and not of the caller's input.
core::Result<std::string> Base32Decode(std::string_view src) {
  std::string clean;
  for (char c : src) {
    if (c != '\r' && c != '\n') clean += c;
  }
  auto bad = [](size_t at) { return core::Fail(core::New(fmt::format("illegal base32 data at input byte {}", at))); };
  if (clean.size() % 8 != 0) {
    // The reported position is the start of the incomplete group: 13 characters give 13 / 8 * 8 =
    // 8.
    return bad(clean.size() / 8 * 8);
  }
  std::string out;
  for (size_t q = 0; q < clean.size(); q += 8) {
    uint64_t buf = 0;
    size_t len = 8;
    for (size_t j = 0; j < 8; ++j) {
      char c = clean[q + j];
      if (c == '=') {
        // Padding ends the text: only a full tail of '=' is allowed.
        if (q + 8 != clean.size()) return bad(q + j);
        for (size_t k = j; k < 8; ++k) {
          if (clean[q + k] != '=') return bad(q + k);
        }
        // Only 2, 4, 5 or 7 data characters can end a text, standing for 1, 2, 3 or 4 bytes. The
        // counts refused here do not match any number of whole bytes, and 0 would be a group made
        // of padding alone.
        if (j == 0 || j == 1 || j == 3 || j == 6) return bad(q + j);
        len = j;
        break;
      }
      size_t v = kBase32.find(c);
      if (v == std::string_view::npos) return bad(q + j);
      // The eight characters fill bits 39 down to 0, with the first one at shift 35. Byte k is
      // therefore read back below at shift 32 - 8k, whatever the length of the group.
      buf |= static_cast<uint64_t>(v) << (35 - 5 * j);
    }
    // The division drops the spare bits: two characters hold ten bits and yield one byte. The
    // value of the dropped bits is not checked.
    size_t nbytes = len * 5 / 8;
    for (size_t k = 0; k < nbytes; ++k) out += static_cast<char>((buf >> (32 - 8 * k)) & 0xFF);
  }
  return out;
}

// A syntax error shows its own text() instead of the wrapped Message(), while other errors keep
// their message. FromJson then builds a new error from that string, so callers can't recover the
// original error type.
std::string JsonError(const core::Error& err) {
  if (const auto* s = core::As<json::SyntaxError>(err)) return s->text();
  return err.Message();
}

core::Result<Value> FromJson(std::string_view text) {
  json::ReadOptions o;
  o.numbers = json::NumberMode::kFloat64;
  auto v = json::Parse(text, o);
  if (!v) return core::Fail(core::New(JsonError(v.error())));
  return *v;
}

// Compact output leaves the writer's indent at its default; only the pretty form sets two spaces.
// The raw JSON functions differ from the others just in passing false for escape_html.
core::Result<std::string> ToJson(const Value& v, bool pretty, bool escape_html) {
  json::WriteOptions o;
  o.escape_html = escape_html;
  if (pretty) o.indent = "  ";
  return json::Write(v, o);
}

// Copies text in runs: i is the start of what is not yet copied, and j looks for the next '$'. A
// variable that getenv doesn't know expands to nothing. For "a$X/b", "a" is copied, X is looked
// up, and "/b" is added by the final append.
std::string ExpandEnv(std::string_view s, const SprigOptions& o) {
  // os.Expand with os.Getenv.
  std::string out;
  auto lookup = [&](std::string_view name) {
    auto v = o.getenv(name);
    return v ? *v : std::string();
  };
  auto is_special = [](char c) {
    return c == '*' || c == '#' || c == '$' || c == '@' || c == '!' || c == '?' || c == '-' || (c >= '0' && c <= '9');
  };
  auto is_alnum = [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); };
  size_t i = 0;
  for (size_t j = 0; j < s.size(); ++j) {
    // A '$' in the last position has no name after it. It is skipped here, stays in the pending
    // run and is copied as it is at the end.
    if (s[j] != '$' || j + 1 >= s.size()) continue;
    out.append(s.substr(i, j - i));
    std::string_view rest = s.substr(j + 1);
    std::string_view name;
    size_t w = 0;
    if (rest[0] == '{') {
      // One special character in braces, such as "${1}", takes three characters after the '$'.
      // Other braced names run to the first '}' without a check of their characters, so "${a-b}"
      // looks up "a-b".
      if (rest.size() > 2 && is_special(rest[1]) && rest[2] == '}') {
        name = rest.substr(1, 1);
        w = 3;
      } else {
        size_t close = rest.find('}', 1);
        if (close == std::string_view::npos) {
          // With no closing brace only the two characters "${" are lost and the rest stays as
          // text, so "${abc" becomes "abc".
          w = 1;  // bad syntax: eat "${"
        } else if (close == 1) {
          w = 2;  // "${}" is eaten
        } else {
          name = rest.substr(1, close - 1);
          w = close + 1;
        }
      }
    } else if (is_special(rest[0])) {
      // A special name is a single character, so "$12" looks up "1" and leaves "2" as plain text.
      name = rest.substr(0, 1);
      w = 1;
    } else {
      size_t k = 0;
      while (k < rest.size() && is_alnum(rest[k])) ++k;
      name = rest.substr(0, k);
      w = k;
    }
    if (name.empty() && w > 0) {
      // Go drops an invalid "${" or "${}".
    } else if (name.empty()) {
      // Nothing after the '$' could start a name, as in "$/", so the '$' itself is kept and the
      // scan goes on at the next character.
      out += s[j];
      i = j + 1;
      continue;
    } else {
      out += lookup(name);
    }
    // Leaves j on the last character used, because the loop's own ++j then steps past it. For
    // "$AB/" j goes from 0 to 2 and i becomes 3, the '/'.
    j += w;
    i = j + 1;
  }
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

}  // namespace

void AddDefaultFunctions(FuncMap& m, const SprigOptions&) {
  Add(
      m, {"default"}, {kAny, kAny},
      [](Args a) -> core::Result<Value> {
        // The fallback comes first and the tested value second. When only one argument arrives
        // there is nothing to test, and the fallback is the result.
        if (a.size() < 2 || Empty(a[1])) return a[0];
        return a[1];
      },
      true);
  Add(m, {"empty"}, {kAny}, [](Args a) -> core::Result<Value> { return Value(Empty(a[0])); });
  Add(
      m, {"coalesce"}, {kAny},
      [](Args a) -> core::Result<Value> {
        for (const Value& v : a) {
          if (!Empty(v)) return v;
        }
        // With no non-empty argument the result is a null value and not an error.
        return Value();
      },
      true);
  Add(
      m, {"all"}, {kAny},
      [](Args a) -> core::Result<Value> {
        for (const Value& v : a) {
          if (Empty(v)) return Value(false);
        }
        return Value(true);
      },
      true);
  Add(
      m, {"any"}, {kAny},
      [](Args a) -> core::Result<Value> {
        for (const Value& v : a) {
          if (!Empty(v)) return Value(true);
        }
        return Value(false);
      },
      true);
  // The condition is the last parameter, which lets a template pipe it in.
  Add(m, {"ternary"}, {kAny, kAny, kBool}, [](Args a) -> core::Result<Value> { return a[2].AsBool() ? a[0] : a[1]; });
  Add(m, {"fromJson"}, {kStr}, [](Args a) -> core::Result<Value> {
    auto v = FromJson(a[0].AsString());
    // A parse failure turns into a null value here, while mustFromJson returns the error.
    return v ? *v : Value();
  });
  Add(m, {"mustFromJson"}, {kStr}, [](Args a) { return FromJson(a[0].AsString()); });
  // Builds one handler for each combination of flags. The inner lambda copies the flags because it
  // is called long after this factory has returned.
  auto to_json = [](bool pretty, bool html, bool must) {
    return [=](Args a) -> core::Result<Value> {
      auto s = ToJson(a[0], pretty, html);
      if (!s) {
        if (must) return core::Fail(s.error());
        // Without must, a value that can't be written gives an empty string and the template goes
        // on.
        return Value("");
      }
      return Value(std::move(*s));
    };
  };
  Add(m, {"toJson"}, {kAny}, to_json(false, true, false));
  Add(m, {"mustToJson"}, {kAny}, to_json(false, true, true));
  Add(m, {"toPrettyJson"}, {kAny}, to_json(true, true, false));
  Add(m, {"mustToPrettyJson"}, {kAny}, to_json(true, true, true));
  // toRawJson panics in Go on a value it cannot write; the error stops the
  // execution here too.
  Add(m, {"toRawJson", "mustToRawJson"}, {kAny}, to_json(false, false, true));
  Add(m, {"fail"}, {kStr},
      [](Args a) -> core::Result<Value> { return core::Fail(core::New(std::string(a[0].AsString()))); });
}

void AddEncodingFunctions(FuncMap& m, const SprigOptions& o) {
  Add(m, {"b64enc"}, {kStr},
      [](Args a) -> core::Result<Value> { return Value(core::Base64Encoding::Std().Encode(a[0].AsString())); });
  Add(m, {"b64dec"}, {kStr}, [](Args a) -> core::Result<Value> {
    auto r = core::Base64Encoding::Std().Decode(a[0].AsString());
    // Undecodable input doesn't stop the template: the decoder's message becomes the result
    // string. The b32dec function behaves the same way.
    return Value(r ? *r : r.error().Message());
  });
  Add(m, {"b32enc"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(Base32Encode(a[0].AsString())); });
  Add(m, {"b32dec"}, {kStr}, [](Args a) -> core::Result<Value> {
    auto r = Base32Decode(a[0].AsString());
    return Value(r ? *r : r.error().Message());
  });
  Add(m, {"sha1sum"}, {kStr}, [](Args a) -> core::Result<Value> { return HexDigest(crypto::Sha1(a[0].AsString())); });
  Add(m, {"sha256sum"}, {kStr},
      [](Args a) -> core::Result<Value> { return HexDigest(crypto::Sha256(a[0].AsString())); });
  Add(m, {"adler32sum"}, {kStr}, [](Args a) -> core::Result<Value> {
    std::string_view s = a[0].AsString();
    // The call with Z_NULL returns Adler-32's starting value, which is 1, so an empty string gives
    // "1".
    uLong sum = adler32(0L, Z_NULL, 0);
    size_t off = 0;
    while (off < s.size()) {
      // zlib takes the length as a uInt, which can be narrower than size_t. Longer input is fed in
      // pieces of at most 2^30 bytes, with the running sum carried from one to the next.
      uInt n = static_cast<uInt>(std::min<size_t>(s.size() - off, 1u << 30));
      sum = adler32(sum, reinterpret_cast<const Bytef*>(s.data() + off), n);
      off += n;
    }
    return Value(std::to_string(sum));
  });
  // Two 64-bit draws fill the 16 bytes, low byte first. The options are captured by value, so the
  // handler doesn't depend on the caller's object staying alive.
  Add(m, {"uuidv4"}, {}, [o](Args) -> core::Result<Value> {
    unsigned char b[16];
    for (int i = 0; i < 16; i += 8) {
      uint64_t r = o.random();
      for (int k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    // These two bytes carry the fixed fields of a version 4 UUID: the high half of byte 6 becomes
    // 4, and the top two bits of byte 8 become 10. For example 0xAB turns into 0x4B and 0xFF into
    // 0xBF. They must be set before the bytes are turned into text.
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    std::string h = Hex(b, 16);
    return Value(h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
                 h.substr(20));
  });
}

void AddMiscFunctions(FuncMap& m, const SprigOptions& o) {
  Add(m, {"typeOf"}, {kAny}, [](Args a) -> core::Result<Value> { return Value(value::GoTypeName(a[0])); });
  Add(m, {"typeIs"}, {kStr, kAny},
      [](Args a) -> core::Result<Value> { return Value(a[0].AsString() == value::GoTypeName(a[1])); });
  Add(m, {"typeIsLike"}, {kStr, kAny}, [](Args a) -> core::Result<Value> {
    std::string t = value::GoTypeName(a[1]);
    // Also accepts the name without its pointer star, so asking for "T" matches a value whose type
    // name is "*T".
    return Value(a[0].AsString() == t || "*" + std::string(a[0].AsString()) == t);
  });
  Add(m, {"kindOf"}, {kAny}, [](Args a) -> core::Result<Value> { return Value(KindName(a[0])); });
  Add(m, {"kindIs"}, {kStr, kAny},
      [](Args a) -> core::Result<Value> { return Value(a[0].AsString() == KindName(a[1])); });
  Add(m, {"base"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(url::path::Base(a[0].AsString())); });
  Add(m, {"dir"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(url::path::Dir(a[0].AsString())); });
  Add(m, {"clean"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(url::path::Clean(a[0].AsString())); });
  Add(m, {"ext"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(url::path::Ext(a[0].AsString())); });
  Add(m, {"isAbs"}, {kStr}, [](Args a) -> core::Result<Value> { return Value(url::path::IsAbs(a[0].AsString())); });
  Add(m, {"urlParse"}, {kStr}, [](Args a) -> core::Result<Value> {
    auto u = url::Parse(a[0].AsString());
    if (!u) return core::Fail(fmt::format("unable to parse url: {}", u.error().Message()));
    return Value::MakeMap({{"scheme", u->scheme},
                           {"host", u->host},
                           {"hostname", u->Hostname()},
                           {"path", u->path},
                           {"query", u->raw_query},
                           {"opaque", u->opaque},
                           {"fragment", u->fragment},
                           {"userinfo", u->user ? u->user->String() : std::string()}});
  });
  // Takes the map that urlParse produces, except that "hostname" is not read: a change to the host
  // has to be made under "host". A key that is absent counts as empty.
  Add(m, {"urlJoin"}, {kMap}, [](Args a) -> core::Result<Value> {
    const value::Map& d = a[0].AsMap();
    std::string failed;
    // Records only the first failure and returns an empty string, so the fields below can be
    // filled without a test after each one. The order of those calls decides which bad key is
    // reported.
    auto part = [&](std::string_view key) -> std::string {
      const Value* v = d.Find(key);
      if (v == nullptr) return "";
      if (!v->IsString() && !v->IsNumberText()) {
        if (failed.empty()) {
          // A key that is present but null is an error, unlike a key that is absent.
          failed = v->IsNull()
                       ? NilDereference().Message()
                       : fmt::format("unable to parse {} key, must be of type string, but {} found", key, KindName(*v));
        }
        return "";
      }
      return std::string(v->AsString());
    };
    url::URL u;
    u.scheme = part("scheme");
    u.host = part("host");
    u.path = part("path");
    u.raw_query = part("query");
    u.opaque = part("opaque");
    u.fragment = part("fragment");
    std::string userinfo = part("userinfo");
    if (!failed.empty()) return core::Fail(failed);
    if (!userinfo.empty()) {
      auto t = url::Parse("proto://" + userinfo + "@host");
      if (!t) return core::Fail(fmt::format("unable to parse userinfo in dict: {}", t.error().Message()));
      u.user = t->user;
    }
    return Value(u.String());
  });
  Add(m, {"semver"}, {kStr}, [](Args a) -> core::Result<Value> {
    auto v = ParseSemVersion(a[0].AsString());
    if (!v) return core::Fail(v.error());
    return VersionValue(std::move(*v));
  });
  Add(m, {"semverCompare"}, {kStr, kStr}, [](Args a) -> core::Result<Value> {
    auto r = SemverSatisfies(a[0].AsString(), a[1].AsString());
    if (!r) return core::Fail(r.error());
    return Value(*r);
  });
  Add(m, {"env"}, {kStr}, [o](Args a) -> core::Result<Value> {
    auto v = o.getenv(a[0].AsString());
    // An unset variable and one set to an empty string look the same to the template.
    return Value(v ? *v : std::string());
  });
  Add(m, {"expandenv"}, {kStr}, [o](Args a) -> core::Result<Value> { return Value(ExpandEnv(a[0].AsString(), o)); });
}

}  // namespace platform::tmpl::sprig
