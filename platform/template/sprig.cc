/*
 * Assembles the table of sprig functions and holds conversions for loosely typed template values.
 * SprigFunctions first fills in a missing random source, clock and environment reader, then passes
 * the options and one map through the group registrars, which can therefore count on all three
 * callbacks. The numeric conversions report no errors: a value they cannot read becomes 0.
 */
#include "platform/template/sprig.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>

#include "platform/template/sprig_internal.h"
#include "platform/template/strconv.h"

namespace platform::tmpl {

namespace {

// Pairs each name with the reason for leaving it out. The array is static, so the span handed out
// by OmittedSprigFunctions stays valid.
constexpr OmittedFunction kOmittedFunctions[] = {
    {"bcrypt", "password hashing does not belong in rendered text"},
    {"htpasswd", "password hashing does not belong in rendered text"},
    {"derivePassword", "password derivation does not belong in rendered text"},
    {"genPrivateKey", "key generation"},
    {"genCA", "certificate generation"},
    {"genCAWithKey", "certificate generation"},
    {"genSelfSignedCert", "certificate generation"},
    {"genSelfSignedCertWithKey", "certificate generation"},
    {"genSignedCert", "certificate generation"},
    {"genSignedCertWithKey", "certificate generation"},
    {"buildCustomCert", "certificate generation"},
    {"encryptAES", "encryption"},
    {"decryptAES", "encryption"},
    {"randBytes", "raw random bytes for keys"},
    {"getHostByName", "network lookups"},
    {"osBase", "host-specific paths; the slash forms base, dir, clean, ext, isAbs are kept"},
    {"osClean", "host-specific paths"},
    {"osDir", "host-specific paths"},
    {"osExt", "host-specific paths"},
    {"osIsAbs", "host-specific paths"},
    {"hello", "a greeting used only by sprig's own examples"},
};

}  // namespace

std::span<const OmittedFunction> OmittedSprigFunctions() { return kOmittedFunctions; }

FuncMap SprigFunctions(SprigOptions options) {
  if (!options.random) {
    // Engine and mutex are held by shared pointers because a std::function must be copyable and a
    // mutex is not. Copies of the callback thus draw from one sequence under one lock, which
    // concurrent renders need as the engine is not thread-safe.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    auto mu = std::make_shared<std::mutex>();
    options.random = [engine, mu] {
      std::lock_guard<std::mutex> lock(*mu);
      return (*engine)();
    };
  }
  if (!options.now) options.now = [] { return core::Now(); };
  if (!options.getenv) {
    options.getenv = [](std::string_view name) -> std::optional<std::string> {
      const char* v = std::getenv(std::string(name).c_str());
      // Keeps an unset variable, which gives no value, apart from one set to an empty string.
      if (v == nullptr) return std::nullopt;
      return std::string(v);
    };
  }
  FuncMap m;
  sprig::AddStringFunctions(m, options);
  sprig::AddListFunctions(m, options);
  sprig::AddDictFunctions(m, options);
  sprig::AddMathFunctions(m, options);
  sprig::AddDefaultFunctions(m, options);
  sprig::AddEncodingFunctions(m, options);
  sprig::AddRegexFunctions(m, options);
  sprig::AddDateFunctions(m, options);
  sprig::AddMiscFunctions(m, options);
  return m;
}

namespace sprig {

void Add(FuncMap& m, std::initializer_list<std::string_view> names, std::vector<ArgType> params, Function::Call call,
         bool variadic) {
  // Every alias gets the same parameters and call. Assignment replaces an earlier entry of that
  // name.
  for (std::string_view name : names) m[std::string(name)] = Function(params, call, variadic);
}

std::string StrVal(const Value& v) {
  if (v.IsString()) return std::string(v.AsString());
  return value::GoText(v);
}

int64_t FloatToInt64(double f) {
  // Casting NaN or an out-of-range double is undefined, so these give the minimum. The upper test
  // is >= because 2^63 itself does not fit, while -2^63 does.
  if (std::isnan(f) || f >= 9223372036854775808.0 || f < -9223372036854775808.0) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(f);
}

namespace {
// cast's trimZeroDecimal: "12.00" reads as "12".
std::string_view TrimZeroDecimal(std::string_view s) {
  // Walks back over zeros only: "1.50" stops at the 5 and "120" at the 2, both returned whole, and
  // "12." keeps its dot because no zero was seen.
  bool found_zero = false;
  for (size_t i = s.size(); i > 0; --i) {
    char c = s[i - 1];
    if (c == '.') {
      if (found_zero) return s.substr(0, i - 1);
    } else if (c == '0') {
      found_zero = true;
    } else {
      return s;
    }
  }
  return s;
}
}  // namespace

int64_t ToInt64(const Value& v) {
  switch (v.kind()) {
    case Kind::kBool: return v.AsBool() ? 1 : 0;
    case Kind::kInt: return v.AsInt();
    // Values above the int64 maximum wrap to negative, so 2^64 - 1 reads as -1.
    case Kind::kUint: return static_cast<int64_t>(v.AsUint());
    case Kind::kFloat: return FloatToInt64(v.AsFloat());
    case Kind::kDuration: return v.AsDuration().count();
    case Kind::kString:
    case Kind::kNumber: {
      int64_t out;
      // Trimming first lets "12.0" read as 12; text that still fails to parse gives 0.
      if (ParseGoInt(TrimZeroDecimal(v.AsString()), &out)) return out;
      return 0;
    }
    default: return 0;
  }
}

double ToFloat64(const Value& v) {
  switch (v.kind()) {
    case Kind::kBool: return v.AsBool() ? 1 : 0;
    case Kind::kInt: return static_cast<double>(v.AsInt());
    case Kind::kUint: return static_cast<double>(v.AsUint());
    case Kind::kFloat: return v.AsFloat();
    case Kind::kDuration: return static_cast<double>(v.AsDuration().count());
    case Kind::kString:
    case Kind::kNumber: {
      double out;
      std::string_view s = v.AsString();
      // Only these exact spellings are matched here; the rest goes to ParseGoFloat.
      if (s == "NaN" || s == "nan") return std::nan("");
      if (s == "Inf" || s == "+Inf" || s == "inf" || s == "+inf") return INFINITY;
      if (s == "-Inf" || s == "-inf") return -INFINITY;
      if (ParseGoFloat(s, &out)) return out;
      return 0;
    }
    default: return 0;
  }
}

bool Empty(const Value& v) { return v.IsZero(); }

// Gives the underlying kind as Go's reflect package names it, not the type: a duration is an int64
// and a time is a struct.
std::string KindName(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull: return "invalid";
    case Kind::kBool: return "bool";
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat: return std::string(value::NumTypeName(v.num_type()));
    case Kind::kNumber:
    case Kind::kString: return "string";
    case Kind::kTime: return "struct";
    case Kind::kDuration: return "int64";
    case Kind::kList: return "slice";
    case Kind::kMap: return "map";
    // A mutable record stands for a Go pointer, so a version made by VersionValue reports "ptr".
    case Kind::kRecord: return v.AsRecord().is_mutable ? "ptr" : "struct";
  }
  return "invalid";
}

// Differs from Int below only in the Go number type recorded with the value.
Value Int64(int64_t v) { return Value::Int(v, NumType::kInt64); }
Value Int(int64_t v) { return Value::Int(v, NumType::kInt); }

Value Strings(const std::vector<std::string>& items) {
  List out;
  out.reserve(items.size());
  for (const auto& s : items) out.emplace_back(s);
  return Value::TypedList(std::move(out), value::ElemType::kString);
}

// A list loses its nulls, so positions may shift: "a", null, 3 gives "a", "3". Null gives an empty
// result and any other single value a list of one.
std::vector<std::string> StrSlice(const Value& v) {
  std::vector<std::string> out;
  if (v.IsList()) {
    for (const Value& e : v.AsList()) {
      if (!e.IsNull()) out.push_back(StrVal(e));
    }
    return out;
  }
  if (v.IsNull()) return out;
  out.push_back(StrVal(v));
  return out;
}

core::Error NilDereference() { return core::New("runtime error: invalid memory address or nil pointer dereference"); }

}  // namespace sprig
}  // namespace platform::tmpl
