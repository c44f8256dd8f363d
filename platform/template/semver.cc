/*
 * Parses and compares semantic versions, tests them against constraints and exposes them to
 * templates as records. SemverSatisfies splits a constraint at "||" into groups of comparators,
 * has ParseComparator read each one, and accepts the version when every comparator of some group
 * passes Check. Check rests on SemVersion::Compare, which orders the three numbers and leaves ties
 * to ComparePre. DescribeRecord puts the same Compare into the method table next to small edit
 * functions, which change a copy and let Derived rebuild its original text.
 */
#include "platform/template/semver.h"

#include <fmt/format.h>

#include <cctype>
#include <memory>

namespace platform::tmpl {

namespace {

// Accepts dot-separated parts of letters, digits and '-', none of them empty: "rc.1" passes, while
// "", "rc..1" and "rc." fail. The loop condition is <= so that a trailing dot gets one more round,
// which finds the empty part after it.
bool IsIdent(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  while (start <= s.size()) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      // The cast keeps bytes above 127 from reaching isalnum as negative values, which would be
      // undefined behaviour.
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

bool ParseNum(std::string_view s, uint64_t* out) {
  // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the sum below
  // cannot overflow. Longer input is refused, and *out is written only on success.
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

// Orders two prereleases part by part. An empty one means a release, which ranks above its
// prereleases. Numeric parts compare as numbers and rank below other parts, so "rc.2" < "rc.10" <
// "rc.x", and when one side runs out first it is the lower: "rc" < "rc.1".
int ComparePre(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  while (true) {
    size_t da = a.find('.'), db = b.find('.');
    std::string_view pa = a.substr(0, da), pb = b.substr(0, db);
    uint64_t na, nb;
    bool ia = ParseNum(pa, &na), ib = ParseNum(pb, &nb);
    int c = 0;
    // na and nb hold a value only if their ParseNum succeeded, so they are read only when both
    // did.
    if (ia && ib)
      c = na < nb ? -1 : na > nb ? 1 : 0;
    else if (ia)
      c = -1;
    else if (ib)
      c = 1;
    else
      c = pa < pb ? -1 : pa > pb ? 1 : 0;
    if (c != 0) return c;
    if (da == std::string_view::npos || db == std::string_view::npos) {
      // At least one side has no further dot here, so equal positions mean that both ended
      // together with all parts equal.
      if (da == db) return 0;
      return da == std::string_view::npos ? -1 : 1;
    }
    a = a.substr(da + 1);
    b = b.substr(db + 1);
  }
}

const core::Error& ErrInvalid() {
  static const core::Error e = core::New("Invalid Semantic Version");
  return e;
}

// One comparator: an operator and a version that may have wildcards.
struct Comparator {
  std::string op;
  SemVersion v;
  // A higher count means fewer wildcards: "1.2.3" gives 3, "1.2" gives 2, "1.x" gives 1 and "*"
  // gives 0. The numbers not given are zero in v.
  int wild = 3;  // how many of major, minor, patch were given (not x)
};

bool IsWild(std::string_view s) { return s == "x" || s == "X" || s == "*"; }

// Reads one token such as ">=1.2"; whole is the full constraint and serves only the error
// messages.
core::Result<Comparator> ParseComparator(std::string_view text, std::string_view whole) {
  Comparator c;
  size_t i = 0;
  while (i < text.size() && std::string_view("<>=!~^").find(text[i]) != std::string_view::npos) ++i;
  c.op = std::string(text.substr(0, i));
  std::string_view ver = text.substr(i);
  while (!ver.empty() && ver.front() == ' ') ver.remove_prefix(1);
  static const char* kOps[] = {"", "=", "!=", ">", "<", ">=", "=>", "<=", "=<", "~", "~>", "^"};
  bool known = false;
  // The entire run of operator characters must match one entry, so "=>" works as a second spelling
  // of ">=" while "==" is refused.
  for (const char* op : kOps) known = known || c.op == op;
  if (!known || ver.empty()) return core::Fail(fmt::format("improper constraint: {}", whole));
  if (ver[0] == 'v') ver.remove_prefix(1);
  std::string_view core_part = ver;
  size_t extra = ver.find_first_of("-+");
  if (extra != std::string_view::npos) core_part = ver.substr(0, extra);
  uint64_t nums[3] = {0, 0, 0};
  int given = 0;
  size_t start = 0;
  // Reads up to three parts and stops at a wildcard or at the end: "1.2" leaves nums at 1, 2, 0
  // and given at 2. A trailing dot, as in "1.2.", leaves an empty part that ParseNum refuses.
  for (int k = 0; k < 3 && start <= core_part.size(); ++k) {
    size_t dot = core_part.find('.', start);
    std::string_view part = core_part.substr(start, dot == std::string_view::npos ? core_part.npos : dot - start);
    if (IsWild(part)) break;
    if (!ParseNum(part, &nums[k])) return core::Fail(fmt::format("improper constraint: {}", whole));
    ++given;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  c.v.major = nums[0];
  c.v.minor = nums[1];
  c.v.patch = nums[2];
  c.wild = given;
  // The full parser checks the suffix and sees the numbers too, so "1.2-rc.1" passes but
  // "1.x-rc.1" is refused. Metadata is dropped, as comparisons ignore it.
  if (extra != std::string_view::npos) {
    auto full = ParseSemVersion(ver);
    if (!full) return core::Fail(fmt::format("improper constraint: {}", whole));
    c.v.prerelease = full->prerelease;
  }
  return c;
}

// Gives the first release past everything that shares v's parts down to level: for 1.2.3, level 0
// gives 2.0.0 and level 1 gives 1.3.0. Check passes wild - 1, the last part that was given.
SemVersion Bump(const SemVersion& v, int level) {
  SemVersion u;
  if (level == 0) u.major = v.major + 1;
  if (level == 1) u.major = v.major, u.minor = v.minor + 1;
  if (level == 2) u.major = v.major, u.minor = v.minor, u.patch = v.patch + 1;
  return u;
}

// With all three parts given, the equality and ordering operators use the full Compare. With
// fewer, only the given parts count, and a bare wildcard is decided without looking at its numbers
// where zeros would mislead.
bool Check(const Comparator& c, const SemVersion& v) {
  // A prerelease version only satisfies comparators that name one.
  if (!v.prerelease.empty() && c.v.prerelease.empty()) return false;
  const SemVersion& b = c.v;
  std::string_view op = c.op;
  if (op == "" || op == "=") {
    if (c.wild == 3) return v.Compare(b) == 0;
    if (c.wild == 0) return true;
    if (v.major != b.major) return false;
    return c.wild == 1 || v.minor == b.minor;
  }
  if (op == "!=") {
    if (c.wild == 3) return v.Compare(b) != 0;
    if (c.wild == 0) return false;
    if (v.major != b.major) return true;
    // With equal majors, "!= 1.x" must fail, while "!= 1.2" still passes for 1.3.0 and fails for
    // 1.2.9.
    return c.wild == 2 && v.minor != b.minor;
  }
  if (op == ">") {
    if (c.wild == 3) return v.Compare(b) > 0;
    if (c.wild == 0) return false;
    // "> 1.2" means past the whole 1.2 series: 1.2.9 fails and 1.3.0 passes.
    return v.Compare(Bump(b, c.wild - 1)) >= 0;
  }
  // Needs no wildcard case, since the zeros in b are already the right bound: ">= 1.2" starts at
  // 1.2.0, and "< 1.2" below ends just before it.
  if (op == ">=" || op == "=>") return v.Compare(b) >= 0;
  if (op == "<") return v.Compare(b) < 0;
  if (op == "<=" || op == "=<") {
    if (c.wild == 3) return v.Compare(b) <= 0;
    if (c.wild == 0) return true;
    // "<= 1.2" takes in all of 1.2, so 1.2.9 passes and 1.3.0 does not.
    return v.Compare(Bump(b, c.wild - 1)) < 0;
  }
  if (op == "~" || op == "~>") {
    // The version sets the lower bound and the given major and minor must stay: "~1.2.3" admits
    // 1.2.9 but not 1.3.0, while "~1" admits 1.9.0.
    if (v.Compare(b) < 0) return false;
    if (c.wild == 0) return true;
    if (v.major != b.major) return false;
    return c.wild == 1 || v.minor == b.minor;
  }
  if (op == "^") {
    if (v.Compare(b) < 0) return false;
    if (c.wild == 0) return true;
    // The leftmost nonzero part must stay: "^1.2.3" admits 1.9.0, "^0.2.3" admits 0.2.9 but not
    // 0.3.0, and "^0.0.3" holds to patch 3. If the given parts are all zero, the last one given is
    // held, so "^0.0" admits 0.0.9.
    if (b.major > 0 || c.wild == 1) return v.major == b.major;
    if (b.minor > 0 || c.wild == 2) return v.major == 0 && v.minor == b.minor;
    return v.major == 0 && v.minor == 0 && v.patch == b.patch;
  }
  // ParseComparator lets through only operators handled above; one added to kOps without a branch
  // here would match nothing.
  return false;
}

}  // namespace

// Prints all three numbers even if fewer were written, so "v1.2" comes out as "1.2.0"; the input
// spelling stays in original.
std::string SemVersion::String() const {
  std::string s = fmt::format("{}.{}.{}", major, minor, patch);
  if (!prerelease.empty()) s += "-" + prerelease;
  if (!metadata.empty()) s += "+" + metadata;
  return s;
}

int SemVersion::Compare(const SemVersion& o) const {
  if (major != o.major) return major < o.major ? -1 : 1;
  if (minor != o.minor) return minor < o.minor ? -1 : 1;
  if (patch != o.patch) return patch < o.patch ? -1 : 1;
  // Only equal numbers get this far, so 2.0.0-rc.1 ranks above 1.9.0 but below 2.0.0.
  return ComparePre(prerelease, o.prerelease);
}

namespace {

using value::Value;

// The segment rules of SetPrerelease and SetMetadata, which are looser
// than the parser's: empty dot-separated parts pass.
bool OnlyChars(std::string_view s, bool digits_only) {
  for (char c : s) {
    bool digit = c >= '0' && c <= '9';
    if (digits_only ? !digit : !(digit || std::isalpha(static_cast<unsigned char>(c)) || c == '-')) return false;
  }
  return true;
}

// Returns an empty status when p is valid. The leading-zero rule applies to all-digit parts only:
// "rc.0" and "rc.0a" pass, "rc.01" does not.
core::Status ValidatePrerelease(std::string_view p) {
  size_t start = 0;
  while (true) {
    size_t dot = p.find('.', start);
    std::string_view part = p.substr(start, dot == std::string_view::npos ? p.npos : dot - start);
    if (OnlyChars(part, true)) {
      if (part.size() > 1 && part[0] == '0') return core::New("Version segment starts with 0");
    } else if (!OnlyChars(part, false)) {
      return core::New("Invalid Prerelease string");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

// Looks at characters only, so "001" passes, and so does an empty string, which lets SetMetadata
// clear the field.
core::Status ValidateMetadata(std::string_view m) {
  if (m.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-.") != m.npos) {
    return core::New("Invalid Metadata string");
  }
  return {};
}

// A derived version's original text: the new version with the "v" the
// old one was written with.
SemVersion Derived(const SemVersion& from, SemVersion next) {
  // The text is built from next as it stands, so callers must finish their edits first. IncMinor
  // on "v1.2" gives "v1.3.0".
  next.original = (from.original.starts_with('v') ? "v" : "") + next.String();
  return next;
}

// The *Version argument of a comparison; anything else is refused as Go's
// call would refuse it.
core::Result<const SemVersion*> VersionArg(const Value& v) {
  // Null is tested first so that it gets the nil pointer message and not the type mismatch.
  if (v.IsNull()) {
    return core::Fail("runtime error: invalid memory address or nil pointer dereference");
  }
  const SemVersion* o = value::MutableRecordAs<SemVersion>(v);
  if (o == nullptr) {
    return core::Fail(fmt::format("wrong type for value; expected *semver.Version; got {}", value::GoTypeName(v)));
  }
  return o;
}

// Returns its own copy, which the setters move into the new version.
core::Result<std::string> StringArg(const Value& v) {
  if (!v.IsString()) {
    return core::Fail(fmt::format("wrong type for value; expected string; got {}",
                                  v.IsNull() ? std::string("<nil>") : value::GoTypeName(v)));
  }
  return std::string(v.AsString());
}

using Args = std::span<const Value>;

// A comparison method: pointer receiver and pointer argument, as in Go.
template <class Fn>
auto Comparison(Fn fn) {
  // fn turns the -1, 0 or 1 from Compare into the method's result, so the argument check is
  // written once. a[0] relies on these methods being registered with one argument.
  return [fn](SemVersion& self, Args a) -> core::Result<Value> {
    auto o = VersionArg(a[0]);
    if (!o) return core::Fail(o.error());
    return fn(self.Compare(**o));
  };
}

}  // namespace

// A version held as a pointer (what semver returns) is "*semver.Version";
// one returned by value (IncPatch, SetPrerelease, ...) is "semver.Version"
// and, as in Go, has only the methods with value receivers.
const value::RecordType& DescribeRecord(const SemVersion*) {
  // Built on the first call and shared afterwards. The unnamed pointer parameter is never read;
  // its type alone selects this overload.
  static const value::RecordType type =
      value::RecordBuilder<SemVersion>("semver.Version")
          .Method("Major", &SemVersion::Major)
          .Method("Minor", &SemVersion::Minor)
          .Method("Patch", &SemVersion::Patch)
          .Method("Prerelease", &SemVersion::Prerelease)
          .Method("Metadata", &SemVersion::Metadata)
          .Method("String", &SemVersion::String)
          .Method("IncPatch", 0,
                  [](const SemVersion& v, Args) -> core::Result<Value> {
                    // The receiver is const, so the edit goes to a copy: 1.2.3-rc.1 becomes 1.2.3,
                    // and 1.2.3 becomes 1.2.4.
                    SemVersion n = v;
                    // A pre-release becomes its release; a release moves to the next patch.
                    if (v.prerelease.empty()) ++n.patch;
                    n.prerelease.clear();
                    n.metadata.clear();
                    return value::Own(Derived(v, std::move(n)));
                  })
          .Method("IncMinor", 0,
                  [](const SemVersion& v, Args) -> core::Result<Value> {
                    SemVersion n = v;
                    // Raised even for a prerelease, unlike the patch: 1.3.0-rc.1 becomes 1.4.0.
                    ++n.minor;
                    n.patch = 0;
                    n.prerelease.clear();
                    n.metadata.clear();
                    return value::Own(Derived(v, std::move(n)));
                  })
          .Method("IncMajor", 0,
                  [](const SemVersion& v, Args) -> core::Result<Value> {
                    SemVersion n = v;
                    ++n.major;
                    // Lower parts restart at zero, so 1.2.3 becomes 2.0.0.
                    n.minor = n.patch = 0;
                    n.prerelease.clear();
                    n.metadata.clear();
                    return value::Own(Derived(v, std::move(n)));
                  })
          .Method(
              "SetPrerelease", 1,
              [](const SemVersion& v, Args a) -> core::Result<Value> {
                auto s = StringArg(a[0]);
                if (!s) return core::Fail(s.error());
                // An empty string is let through and removes the prerelease.
                if (core::Status bad = ValidatePrerelease(*s); !s->empty() && bad) return core::Fail(bad);
                SemVersion n = v;
                n.prerelease = std::move(*s);
                return value::Own(Derived(v, std::move(n)));
              },
              true)
          .Method(
              "SetMetadata", 1,
              [](const SemVersion& v, Args a) -> core::Result<Value> {
                auto s = StringArg(a[0]);
                if (!s) return core::Fail(s.error());
                if (core::Status bad = ValidateMetadata(*s); bad) return core::Fail(bad);
                SemVersion n = v;
                n.metadata = std::move(*s);
                return value::Own(Derived(v, std::move(n)));
              },
              true)
          .MutatingMethod("Original", 0, [](SemVersion& v, Args) -> core::Result<Value> { return Value(v.original); })
          .MutatingMethod("Compare", 1, Comparison([](int c) { return Value(c); }))
          .MutatingMethod("LessThan", 1, Comparison([](int c) { return Value(c < 0); }))
          .MutatingMethod("GreaterThan", 1, Comparison([](int c) { return Value(c > 0); }))
          .MutatingMethod("Equal", 1, Comparison([](int c) { return Value(c == 0); }))
          .Build();
  return type;
}

value::Value VersionValue(SemVersion v) { return value::Shared(std::make_shared<SemVersion>(std::move(v))); }

core::Result<SemVersion> ParseSemVersion(std::string_view text) {
  SemVersion v;
  v.original = std::string(text);
  std::string_view s = text;
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  // Metadata is cut off before the search for '-', because it may contain one itself: in
  // "1.2.3+a-b" the "b" is no prerelease.
  size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    v.metadata = std::string(s.substr(plus + 1));
    if (!IsIdent(v.metadata)) return core::Fail(ErrInvalid());
    s = s.substr(0, plus);
  }
  // The first '-' splits, so "1.2.3-a-b" has the prerelease "a-b".
  size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.prerelease = std::string(s.substr(dash + 1));
    if (!IsIdent(v.prerelease)) return core::Fail(ErrInvalid());
    s = s.substr(0, dash);
  }
  uint64_t nums[3] = {0, 0, 0};
  size_t start = 0;
  // One to three numbers are accepted and the missing ones stay zero. Empty text fails because
  // ParseNum refuses an empty part.
  for (int k = 0; k < 3; ++k) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (!ParseNum(part, &nums[k])) return core::Fail(ErrInvalid());
    if (dot == std::string_view::npos) break;
    if (k == 2) return core::Fail(ErrInvalid());
    start = dot + 1;
  }
  v.major = nums[0];
  v.minor = nums[1];
  v.patch = nums[2];
  return v;
}

// The whole constraint is parsed before the version is looked at, so a malformed group is an error
// even when an earlier group would match. False means that both texts were valid but do not fit.
core::Result<bool> SemverSatisfies(std::string_view constraint, std::string_view version) {
  std::vector<std::vector<Comparator>> groups;
  size_t start = 0;
  while (true) {
    size_t bar = constraint.find("||", start);
    std::string_view group = constraint.substr(start, bar == std::string_view::npos ? constraint.npos : bar - start);
    std::vector<Comparator> all;
    // Comparators are separated by commas or spaces; an operator may be
    // followed by a space before its version.
    std::string norm;
    for (size_t i = 0; i < group.size(); ++i) {
      char ch = group[i];
      if (ch == ',') ch = ' ';
      norm += ch;
    }
    std::vector<std::string> tokens;
    std::string cur;
    // Runs one step past the end so that the end closes the last token as a space would.
    for (size_t i = 0; i <= norm.size(); ++i) {
      if (i == norm.size() || norm[i] == ' ') {
        if (!cur.empty()) {
          bool only_op = cur.find_first_not_of("<>=!~^") == std::string::npos;
          // The operator stays in cur and the space is dropped, so "> 1.2" becomes the token
          // ">1.2".
          if (only_op) continue;  // keep collecting: "> 1.2"
          tokens.push_back(cur);
          cur.clear();
        }
        continue;
      }
      cur += norm[i];
    }
    // Only a bare operator can be left, as in ">= 1 <"; ParseComparator then refuses it for lack
    // of a version.
    if (!cur.empty()) tokens.push_back(cur);
    // An empty group is an error, so both "" and "1.2 ||" are refused.
    if (tokens.empty()) return core::Fail(fmt::format("improper constraint: {}", constraint));
    for (const auto& t : tokens) {
      auto c = ParseComparator(t, constraint);
      if (!c) return core::Fail(c.error());
      all.push_back(*c);
    }
    groups.push_back(std::move(all));
    if (bar == std::string_view::npos) break;
    start = bar + 2;
  }
  auto v = ParseSemVersion(version);
  if (!v) return core::Fail(v.error());
  for (const auto& g : groups) {
    bool ok = true;
    for (const auto& c : g) ok = ok && Check(c, *v);
    if (ok) return true;
  }
  return false;
}

}  // namespace platform::tmpl
