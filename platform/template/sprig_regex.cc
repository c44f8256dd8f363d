// Regular-expression functions of the library, with Go regexp's match
// iteration and $-expansion over RE2.
#include <re2/re2.h>

#include <fmt/format.h>

#include <memory>

#include "platform/template/sprig_internal.h"
#include "platform/template/strconv.h"

namespace platform::tmpl::sprig {

namespace {

using Args = std::span<const Value>;

// Translates RE2's error codes into the wording of Go's regexp package, so templates show the
// messages their authors know. Codes without a line here fall through to the internal error text.
std::string GoCodeText(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorMissingParen: return "missing closing )";
    case RE2::ErrorMissingBracket: return "missing closing ]";
    case RE2::ErrorBadEscape: return "invalid escape sequence";
    case RE2::ErrorBadCharRange: return "invalid character class range";
    case RE2::ErrorBadCharClass: return "invalid character class";
    case RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
    case RE2::ErrorRepeatOp: return "invalid nested repetition operator";
    case RE2::ErrorRepeatSize: return "invalid repeat count";
    case RE2::ErrorUnexpectedParen: return "unexpected )";
    case RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
    case RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadNamedCapture: return "invalid named capture";
    case RE2::ErrorBadUTF8: return "invalid UTF-8";
    case RE2::ErrorPatternTooLarge: return "expression too large";
    default: return "regexp/syntax: internal error";
  }
}

// A null re is the sign that compilation failed, and err is filled in just for that case. Callers
// test re before they use it.
struct Compiled {
  std::unique_ptr<RE2> re;
  core::Error err;  // Go's compile error
};

// There is no cache: a pattern is compiled again on each call, and the caller owns the result.
Compiled Compile(std::string_view expr) {
  RE2::Options opts;
  // RE2 logs bad patterns by default. Here the error goes back to the template instead.
  opts.set_log_errors(false);
  auto re = std::make_unique<RE2>(re2::StringPiece(expr.data(), expr.size()), opts);
  if (!re->ok()) {
    std::string arg = re->error_arg();
    // For an unbalanced parenthesis the message quotes the whole expression and not RE2's
    // fragment. "a(b" gives "error parsing regexp: missing closing ): `a(b`".
    if (re->error_code() == RE2::ErrorMissingParen || re->error_code() == RE2::ErrorUnexpectedParen) {
      arg = std::string(expr);
    }
    return {nullptr, core::New(fmt::format("error parsing regexp: {}: `{}`", GoCodeText(re->error_code()), arg))};
  }
  return {std::move(re), {}};
}

// regexp.MustCompile's panic text.
core::Error MustCompileError(std::string_view expr, const core::Error& err) {
  // The pattern is shown in backquotes unless it contains a backquote or a control character other
  // than tab. In those cases Quote writes it with escapes.
  bool backquote = expr.find('`') == std::string_view::npos;
  for (char c : expr) {
    if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7F) backquote = false;
  }
  std::string q = backquote ? "`" + std::string(expr) + "`" : Quote(expr);
  return core::New(fmt::format("regexp: Compile({}): {}", q, err.Message()));
}

// The begin and end fields are byte offsets into the searched text. The groups are views into that
// same text, so it must outlive the match. Group 0 is the whole match, and a group with null data
// took no part in it.
struct Match {
  size_t begin, end;
  std::vector<re2::StringPiece> groups;
};

// One match at or after pos, with its groups.
bool Find(const RE2& re, std::string_view s, size_t pos, Match* m) {
  // One more than the pattern's own groups, to leave room for the whole match at index 0.
  int n = re.NumberOfCapturingGroups() + 1;
  m->groups.assign(static_cast<size_t>(n), re2::StringPiece());
  re2::StringPiece text(s.data(), s.size());
  // RE2 gets the whole text plus a start offset, not a shortened text. That way '^' still means
  // the real start of the text when a later search begins in the middle.
  if (!re.Match(text, pos, s.size(), RE2::UNANCHORED, m->groups.data(), n)) return false;
  m->begin = static_cast<size_t>(m->groups[0].data() - s.data());
  m->end = m->begin + m->groups[0].size();
  return true;
}

// Returns 1 at the end of the text, so a loop that steps over an empty match there still moves
// past the end and stops.
size_t RuneWidth(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 1;
  size_t w;
  DecodeRune(s, pos, &w);
  return w;
}

// Go's allMatches: empty matches right after a match are skipped.
std::vector<Match> FindAll(const RE2& re, std::string_view s, int64_t n) {
  std::vector<Match> out;
  // A negative n means no limit. Size + 1 is enough, since an empty pattern can match once before
  // each byte and once at the end. An n of zero gives no matches.
  if (n < 0) n = static_cast<int64_t>(s.size()) + 1;
  size_t pos = 0;
  int64_t prev_end = -1;
  while (static_cast<int64_t>(out.size()) < n && pos <= s.size()) {
    Match m;
    if (!Find(re, s, pos, &m)) break;
    bool accept = true;
    // An empty match at pos would be found again forever, so pos moves on by one rune. It is
    // dropped when it touches the previous match. With "a*" on "baaac" the results are "" at 0,
    // "aaa" at 1 and "" at 5; the empty match at 4 is refused because the previous one ended
    // there.
    if (m.end == pos) {
      if (static_cast<int64_t>(m.begin) == prev_end) accept = false;
      pos += RuneWidth(s, pos);
    } else {
      pos = m.end;
    }
    prev_end = static_cast<int64_t>(m.end);
    if (accept) out.push_back(std::move(m));
  }
  return out;
}

// Go's Regexp.Expand of a $-template.
void Expand(std::string& out, std::string_view tmpl, const RE2& re, std::string_view s, const Match& m) {
  const auto& names = re.NamedCapturingGroups();
  while (!tmpl.empty()) {
    size_t i = tmpl.find('$');
    if (i == std::string_view::npos) break;
    out.append(tmpl.substr(0, i));
    tmpl = tmpl.substr(i);
    // A doubled '$' is the escape for a single one.
    if (tmpl.size() > 1 && tmpl[1] == '$') {
      out += '$';
      tmpl = tmpl.substr(2);
      continue;
    }
    std::string_view name, rest;
    bool ok = false;
    if (tmpl.size() > 1 && tmpl[1] == '{') {
      size_t close = tmpl.find('}');
      // A close index of 2 would be "${}", which has no name. That form, an unclosed brace and a
      // name with other than word characters all leave ok false.
      if (close != std::string_view::npos && close > 2) {
        name = tmpl.substr(2, close - 2);
        rest = tmpl.substr(close + 1);
        ok = true;
        for (char c : name) {
          if (!(c == '_' || std::isalnum(static_cast<unsigned char>(c)))) ok = false;
        }
      }
    } else {
      // Without braces the longest run of word characters is the name. "$1x" therefore asks for a
      // group called "1x", and "${1}x" is the way to put an x after group 1.
      size_t j = 1;
      while (j < tmpl.size() && (tmpl[j] == '_' || std::isalnum(static_cast<unsigned char>(tmpl[j])))) ++j;
      if (j > 1) {
        name = tmpl.substr(1, j - 1);
        rest = tmpl.substr(j);
        ok = true;
      }
    }
    if (!ok) {
      // A '$' that starts no valid reference is kept as text, and the scan goes on right after it.
      out += '$';
      tmpl = tmpl.substr(1);
      continue;
    }
    tmpl = rest;
    int num = -1;
    bool numeric = !name.empty();
    for (char c : name) numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
      num = 0;
      for (char c : name) {
        num = num * 10 + (c - '0');
        // Stops reading digits long before a lengthy number could overflow the int.
        if (num > 100000) break;
      }
    } else if (auto it = names.find(std::string(name)); it != names.end()) {
      num = it->second;
    }
    // An unknown name (num still -1), a number beyond the last group and a group that took no part
    // in the match all expand to nothing.
    if (num >= 0 && static_cast<size_t>(num) < m.groups.size() && m.groups[num].data() != nullptr) {
      out.append(m.groups[num].data(), m.groups[num].size());
    }
  }
  out.append(tmpl);
  (void)s;
}

// Tracks two positions: last is the end of the text already copied, and search is where the next
// attempt begins. They differ after an empty match, where search has to move on although the rune
// it skips is not copied yet.
std::string ReplaceAll(const RE2& re, std::string_view s, std::string_view repl, bool literal) {
  std::string out;
  size_t last = 0, search = 0;
  while (search <= s.size()) {
    Match m;
    if (!Find(re, s, search, &m)) break;
    out.append(s.substr(last, m.begin - last));
    // Skips an empty match that directly follows the previous match, while still allowing one at
    // the start of the text. Replacing "a*" by "x" in "baaac" gives "xbxcx", with nothing added
    // between the run of a's and the "c".
    if (m.end > last || m.begin == 0) {
      if (literal)
        out.append(repl);
      else
        Expand(out, repl, re, s, m);
    }
    last = m.end;
    size_t width = RuneWidth(s, search);
    // Moves at least one rune forward, or to the end of the match if that is further, so an empty
    // match can't repeat.
    if (search + width > m.end)
      search += width;
    else if (search + 1 > m.end)
      search += 1;
    else
      search = m.end;
  }
  out.append(s.substr(std::min(last, s.size())));
  return out;
}

Value Split(const RE2& re, std::string_view pattern, std::string_view s, int64_t n) {
  List out;
  // A limit of zero gives null, a positive one at most n pieces, and a negative one all pieces.
  // Splitting "a,b,c" at "," with n = 2 gives "a" and "b,c".
  if (n == 0) return Value();
  if (!pattern.empty() && s.empty()) return Value::TypedList(List{Value("")}, value::ElemType::kString);
  auto matches = FindAll(re, s, n);
  size_t beg = 0, end = 0;
  for (const Match& m : matches) {
    if (n > 0 && static_cast<int64_t>(out.size()) == n - 1) break;
    end = m.begin;
    // An empty match at the very start would produce an empty first piece, so it is passed over.
    if (m.end != 0) out.emplace_back(s.substr(beg, end - beg));
    beg = m.end;
  }
  // The end variable holds the start of the last separator used. It equals the text size only when
  // an empty match sits at the end, so the empty pattern on "ab" gives "a" and "b". For "," on
  // "a," it is 1, and the trailing empty piece is kept.
  if (end != s.size()) out.emplace_back(s.substr(beg));
  return Value::TypedList(std::move(out), value::ElemType::kString);
}

using RegexFn = std::function<Value(const RE2&, Args)>;

// NAME panics in Go on a bad expression (the engine reports it), mustNAME
// returns the compile error; both stop the execution here.
void AddRegex(FuncMap& m, std::string_view name, std::string_view must, std::vector<ArgType> params, RegexFn fn) {
  // Both registered functions hand fn the compiled pattern along with the full argument list.
  // Argument 0 must therefore be the pattern, and the handlers read their own arguments from index
  // 1.
  Add(m, {name}, params, [fn](Args a) -> core::Result<Value> {
    Compiled c = Compile(a[0].AsString());
    if (!c.re) return core::Fail(MustCompileError(a[0].AsString(), c.err));
    return fn(*c.re, a);
  });
  Add(m, {must}, params, [fn](Args a) -> core::Result<Value> {
    Compiled c = Compile(a[0].AsString());
    if (!c.re) return core::Fail(c.err);
    return fn(*c.re, a);
  });
}

}  // namespace

void AddRegexFunctions(FuncMap& m, const SprigOptions&) {
  Add(m, {"regexMatch"}, {kStr, kStr}, [](Args a) -> core::Result<Value> {
    Compiled c = Compile(a[0].AsString());
    // A bad pattern counts as "no match" here, while mustRegexMatch reports the error. This
    // differs from what AddRegex does, so the pair is registered by hand.
    if (!c.re) return Value(false);
    Match mt;
    return Value(Find(*c.re, a[1].AsString(), 0, &mt));
  });
  Add(m, {"mustRegexMatch"}, {kStr, kStr}, [](Args a) -> core::Result<Value> {
    Compiled c = Compile(a[0].AsString());
    if (!c.re) return core::Fail(c.err);
    Match mt;
    return Value(Find(*c.re, a[1].AsString(), 0, &mt));
  });
  AddRegex(m, "regexFindAll", "mustRegexFindAll", {kStr, kStr, kInt}, [](const RE2& re, Args a) {
    std::string_view s = a[1].AsString();
    auto all = FindAll(re, s, a[2].AsInt());
    List out;
    for (const Match& mt : all) out.emplace_back(s.substr(mt.begin, mt.end - mt.begin));
    return Value::TypedList(std::move(out), value::ElemType::kString);
  });
  AddRegex(m, "regexFind", "mustRegexFind", {kStr, kStr}, [](const RE2& re, Args a) {
    std::string_view s = a[1].AsString();
    Match mt;
    // No match and an empty match both give an empty string.
    if (!Find(re, s, 0, &mt)) return Value("");
    return Value(s.substr(mt.begin, mt.end - mt.begin));
  });
  AddRegex(m, "regexReplaceAll", "mustRegexReplaceAll", {kStr, kStr, kStr},
           [](const RE2& re, Args a) { return Value(ReplaceAll(re, a[1].AsString(), a[2].AsString(), false)); });
  AddRegex(m, "regexReplaceAllLiteral", "mustRegexReplaceAllLiteral", {kStr, kStr, kStr},
           [](const RE2& re, Args a) { return Value(ReplaceAll(re, a[1].AsString(), a[2].AsString(), true)); });
  AddRegex(m, "regexSplit", "mustRegexSplit", {kStr, kStr, kInt},
           [](const RE2& re, Args a) { return Split(re, a[0].AsString(), a[1].AsString(), a[2].AsInt()); });
  Add(m, {"regexQuoteMeta"}, {kStr}, [](Args a) -> core::Result<Value> {
    std::string out;
    // Going byte by byte is enough, because the escaped characters are ASCII and don't occur
    // inside a multi-byte UTF-8 sequence. "a.b" becomes "a\.b".
    for (char c : a[0].AsString()) {
      if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
    return Value(out);
  });
}

}  // namespace platform::tmpl::sprig
