/*
 * Turns selector text, label sets and label selector documents into requirements, and tests labels
 * against them. For text, Lex splits the whole input into tokens, Parser walks them one token
 * ahead, and ParseSelector sorts the result by key. All three ways in build their requirements
 * through NewRequirement, which gathers the errors in key, value count and value syntax, so a
 * requirement it returns has values that suit its operator. Matching runs from Selector::Matches
 * through Requirement::Matches to MatchValue, which sees a pointer to the label's value, null when
 * the label is absent.
 */
#include "platform/kube/labels.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/core/quote.h"
#include "platform/kube/validation.h"

namespace platform::kube {
namespace {

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Accepts a decimal integer that fills the whole text. from_chars does not take a leading '+', so
// it is removed first; the end pointer check turns away trailing text such as "3x", and a number
// beyond 64 bits comes back as an error code.
std::optional<int64_t> ParseInt64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view digits = s;
  if (digits[0] == '+') digits.remove_prefix(1);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return v;
}

// Go's %#v of a []string.
std::string GoStringSlice(const std::vector<std::string>& values) {
  std::string out = "[]string{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += core::Quote(values[i]);
  }
  return out + "}";
}

// The bad value is inserted as given, so callers quote or format it first: a string goes through
// core::Quote, a list through GoStringSlice.
std::string Invalid(std::string_view path, std::string_view bad, std::string_view detail) {
  std::string out(path);
  out += ": Invalid value: ";
  out += bad;
  if (!detail.empty()) {
    out += ": ";
    out += detail;
  }
  return out;
}

// Returns the error text, or nullopt for a good key, so a result that tests true means failure.
// The path names the field at the front of the message.
std::optional<std::string> ValidateKey(std::string_view key, std::string_view path) {
  std::vector<std::string> errs = IsQualifiedName(key);
  if (errs.empty()) return std::nullopt;
  return Invalid(path, core::Quote(key), Join(errs, "; "));
}

// Several field errors as the API machinery's aggregate prints them.
std::string Aggregate(const std::vector<std::string>& errs) {
  if (errs.size() == 1) return errs[0];
  // Repeated messages are dropped in order of first appearance. Brackets are used only when two or
  // more different messages remain, so two equal errors print like one.
  std::vector<std::string> seen;
  for (const std::string& e : errs) {
    if (std::find(seen.begin(), seen.end(), e) == seen.end()) seen.push_back(e);
  }
  if (seen.size() == 1) return seen[0];
  return "[" + Join(seen, ", ") + "]";
}

enum class Token {
  kError,
  kEnd,
  kClosedPar,
  kComma,
  kDoesNotExist,
  kDoubleEquals,
  kEquals,
  kGreaterThan,
  kIdentifier,
  kIn,
  kLessThan,
  kNotEquals,
  kNotIn,
  kOpenPar,
};

// Matches the whole string, not a prefix. Lex relies on this to see whether an operator still
// holds after one more character, and to tell the words in and notin from names such as "index".
std::optional<Token> KeywordToken(std::string_view s) {
  if (s == ")") return Token::kClosedPar;
  if (s == ",") return Token::kComma;
  if (s == "!") return Token::kDoesNotExist;
  if (s == "==") return Token::kDoubleEquals;
  if (s == "=") return Token::kEquals;
  if (s == ">") return Token::kGreaterThan;
  if (s == "in") return Token::kIn;
  if (s == "<") return Token::kLessThan;
  if (s == "!=") return Token::kNotEquals;
  if (s == "notin") return Token::kNotIn;
  if (s == "(") return Token::kOpenPar;
  return std::nullopt;
}

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsSpecial(char c) { return c == '=' || c == '!' || c == '(' || c == ')' || c == ',' || c == '>' || c == '<'; }

// The literal is the source text of the token, which the parser quotes in its errors. For kEnd it
// is empty, so an error at the end of the text reads "found ''".
struct Item {
  Token token;
  std::string literal;
};

// The whole text as tokens, ending with kEnd. A NUL byte ends the text, as
// in the API machinery's lexer.
std::vector<Item> Lex(std::string_view s) {
  std::vector<Item> items;
  size_t pos = 0;
  // Past the end this yields NUL and still advances pos, so the loops below need just one test for
  // the end of the text.
  auto read = [&]() -> char { return pos < s.size() ? s[pos++] : (pos++, '\0'); };
  while (true) {
    char ch = read();
    while (IsWhitespace(ch)) ch = read();
    if (ch == '\0') {
      items.push_back({Token::kEnd, ""});
      return items;
    }
    // Puts the first character back, so that both branches collect their token from its start.
    --pos;
    if (IsSpecial(ch)) {
      std::string buffer;
      std::optional<Item> last;
      // Takes the longest operator. For "!=" the buffer matches at "!" and again at "!=", and the
      // second match wins. For "=(" the buffer no longer matches at the second character, which is
      // put back to start the next token.
      while (true) {
        char c = read();
        if (c == '\0') break;
        if (!IsSpecial(c)) {
          --pos;
          break;
        }
        buffer.push_back(c);
        if (auto t = KeywordToken(buffer)) {
          last = Item{*t, buffer};
        } else if (last) {
          --pos;
          break;
        }
      }
      if (!last) {
        items.push_back({Token::kError, "error expected: keyword found '" + buffer + "'"});
      } else {
        items.push_back(*last);
      }
    } else {
      std::string buffer;
      while (true) {
        char c = read();
        if (c == '\0') break;
        if (IsSpecial(c) || IsWhitespace(c)) {
          --pos;
          break;
        }
        buffer.push_back(c);
      }
      // The words in and notin become operators here wherever they stand; the parser later decides
      // whether one is really a key or a value.
      auto t = KeywordToken(buffer);
      items.push_back({t ? *t : Token::kIdentifier, buffer});
    }
    // A token that ran to the end of the text has read one position too far. Back at the size, the
    // next read yields the NUL that adds kEnd.
    if (pos > s.size()) pos = s.size();
  }
}

// Recursive descent over the token list. The values flag of Lookahead and Consume says whether in
// and notin count as plain identifiers at this point, which is what lets a label key or value have
// those names.
class Parser {
 public:
  explicit Parser(std::string_view text) : items_(Lex(text)) {}

  // Reads requirements separated by commas until kEnd. Empty text reaches kEnd at once and gives
  // an empty list, which matches everything.
  core::Result<std::vector<Requirement>> Parse() {
    std::vector<Requirement> out;
    while (true) {
      auto [tok, lit] = Lookahead(true);
      if (tok == Token::kIdentifier || tok == Token::kDoesNotExist) {
        auto r = ParseRequirement();
        if (!r) return core::Fail("unable to parse requirement: " + r.error().Message());
        out.push_back(std::move(*r));
        auto [t, l] = Consume(true);
        if (t == Token::kEnd) return out;
        if (t == Token::kComma) {
          // Looks past the comma without consuming, so the next round starts on the key. This is
          // where a trailing comma is refused: "a," fails with an empty token found after ','.
          auto [t2, l2] = Lookahead(true);
          if (t2 != Token::kIdentifier && t2 != Token::kDoesNotExist) {
            return core::Fail("found '" + l2 + "', expected: identifier after ','");
          }
          continue;
        }
        return core::Fail("found '" + l + "', expected: ',' or 'end of string'");
      }
      if (tok == Token::kEnd) return out;
      return core::Fail("found '" + lit + "', expected: !, identifier, or 'end of string'");
    }
  }

 private:
  // The index is held at the last item. Lex ends each list with kEnd, so the list is never empty
  // and reading on past the end keeps giving kEnd.
  std::pair<Token, std::string> Lookahead(bool values) const {
    const Item& item = items_[std::min(pos_, items_.size() - 1)];
    Token t = item.token;
    if (values && (t == Token::kIn || t == Token::kNotIn)) t = Token::kIdentifier;
    return {t, item.literal};
  }
  std::pair<Token, std::string> Consume(bool values) {
    auto r = Lookahead(values);
    if (pos_ < items_.size()) ++pos_;
    return r;
  }

  // Grammar: an optional '!', a key, then an operator with its values unless the requirement tests
  // only for presence. The key is read with values set to true, so "in in (a)" has the key "in".
  core::Result<Requirement> ParseRequirement() {
    std::optional<SelectorOperator> op;
    auto [tok, lit] = Consume(true);
    if (tok == Token::kDoesNotExist) {
      op = SelectorOperator::kDoesNotExist;
      std::tie(tok, lit) = Consume(true);
    }
    if (tok != Token::kIdentifier) return core::Fail("found '" + lit + "', expected: identifier");
    // Checked before the operator is read, so a bad key is reported ahead of any operator mistake
    // and with "<nil>" as its path, not the "key" that NewRequirement uses.
    if (auto err = ValidateKey(lit, "<nil>")) return core::Fail(*err);
    std::string key = lit;
    auto [next, unused] = Lookahead(true);
    if ((next == Token::kEnd || next == Token::kComma) && !op) op = SelectorOperator::kExists;
    // After '!' the requirement ends at the key. In "!a=b" the "=" is left over, and Parse then
    // reports it as found where ',' or the end was expected.
    if (op) return NewRequirement(std::move(key), *op, {});

    // This is the one place that reads with values set to false, since here in and notin must be
    // operators.
    auto [otok, olit] = Consume(false);
    SelectorOperator binary;
    switch (otok) {
      case Token::kIn: binary = SelectorOperator::kIn; break;
      case Token::kEquals: binary = SelectorOperator::kEquals; break;
      case Token::kDoubleEquals: binary = SelectorOperator::kDoubleEquals; break;
      case Token::kGreaterThan: binary = SelectorOperator::kGreaterThan; break;
      case Token::kLessThan: binary = SelectorOperator::kLessThan; break;
      case Token::kNotIn: binary = SelectorOperator::kNotIn; break;
      case Token::kNotEquals: binary = SelectorOperator::kNotEquals; break;
      default: return core::Fail("found '" + olit + "', expected: in, notin, =, ==, !=, gt, lt");
    }
    std::vector<std::string> values;
    if (binary == SelectorOperator::kIn || binary == SelectorOperator::kNotIn) {
      auto v = ParseValues();
      if (!v) return core::Fail(v.error());
      values = std::move(*v);
    } else {
      auto v = ParseExactValue();
      if (!v) return core::Fail(v.error());
      values = std::move(*v);
    }
    return NewRequirement(std::move(key), binary, std::move(values));
  }

  // Keeps the list sorted and free of duplicates; lower_bound is right only while every value
  // enters through here.
  static void Insert(std::vector<std::string>& set, std::string v) {
    auto it = std::lower_bound(set.begin(), set.end(), v);
    if (it == set.end() || *it != v) set.insert(it, std::move(v));
  }

  // Reads the parenthesised list after in or notin.
  core::Result<std::vector<std::string>> ParseValues() {
    auto [tok, lit] = Consume(true);
    if (tok != Token::kOpenPar) return core::Fail("found '" + lit + "' expected: '('");
    std::tie(tok, lit) = Lookahead(true);
    if (tok == Token::kIdentifier || tok == Token::kComma) {
      auto s = ParseIdentifiers();
      if (!s) return s;
      if (Consume(true).first != Token::kClosedPar) return core::Fail("found '" + lit + "', expected: ')'");
      return s;
    }
    // "()" stands for a set holding one empty string, not for an empty set, which NewRequirement
    // would refuse.
    if (tok == Token::kClosedPar) {
      Consume(true);
      return std::vector<std::string>{""};
    }
    return core::Fail("found '" + lit + "', expected: ',', ')' or identifier");
  }

  // Reads up to the closing parenthesis and leaves that for ParseValues to consume. A gap between
  // commas counts as the empty string: "(a,)" gives "" and "a", and "(a,,b)" gives "", "a" and
  // "b".
  core::Result<std::vector<std::string>> ParseIdentifiers() {
    std::vector<std::string> s;
    while (true) {
      auto [tok, lit] = Consume(true);
      if (tok == Token::kIdentifier) {
        Insert(s, lit);
        auto [t2, l2] = Lookahead(true);
        if (t2 == Token::kComma) continue;
        if (t2 == Token::kClosedPar) return s;
        return core::Fail("found '" + l2 + "', expected: ',' or ')'");
      }
      if (tok == Token::kComma) {
        // A comma with nothing collected yet means the list began with a gap, as in "(,a)".
        if (s.empty()) Insert(s, "");
        auto [t2, l2] = Lookahead(true);
        if (t2 == Token::kClosedPar) {
          Insert(s, "");
          return s;
        }
        // The second of two commas is consumed here, so the next round starts at what follows the
        // gap.
        if (t2 == Token::kComma) {
          Consume(true);
          Insert(s, "");
        }
        continue;
      }
      return core::Fail("found '" + lit + "', expected: ',', or identifier");
    }
  }

  // A missing value is the empty string, so "a=,b" reads as a equal to "" and then b present. The
  // end or comma is only looked at, because Parse still has to consume it.
  core::Result<std::vector<std::string>> ParseExactValue() {
    auto [t, l] = Lookahead(true);
    if (t == Token::kEnd || t == Token::kComma) return std::vector<std::string>{""};
    auto [tok, lit] = Consume(true);
    if (tok == Token::kIdentifier) return std::vector<std::string>{lit};
    return core::Fail("found '" + lit + "', expected: identifier");
  }

  std::vector<Item> items_;
  size_t pos_ = 0;
};

}  // namespace

// These names differ from the signs that Requirement::String prints: greater-than is "gt" here and
// ">" there.
std::string_view OperatorName(SelectorOperator op) {
  switch (op) {
    case SelectorOperator::kEquals: return "=";
    case SelectorOperator::kDoubleEquals: return "==";
    case SelectorOperator::kNotEquals: return "!=";
    case SelectorOperator::kIn: return "in";
    case SelectorOperator::kNotIn: return "notin";
    case SelectorOperator::kExists: return "exists";
    case SelectorOperator::kDoesNotExist: return "!";
    case SelectorOperator::kGreaterThan: return "gt";
    case SelectorOperator::kLessThan: return "lt";
  }
  return "";
}

// Collects every error before failing, so one message can cover the key, the value count and
// several values. The order of the checks is the order of the text in that message, and the tests
// compare it exactly.
core::Result<Requirement> NewRequirement(std::string key, SelectorOperator op, std::vector<std::string> values) {
  std::vector<std::string> errs;
  if (auto err = ValidateKey(key, "key")) errs.push_back(*err);
  switch (op) {
    case SelectorOperator::kIn:
    case SelectorOperator::kNotIn:
      if (values.empty()) {
        errs.push_back(
            Invalid("values", GoStringSlice(values), "for 'in', 'notin' operators, values set can't be empty"));
      }
      break;
    case SelectorOperator::kEquals:
    case SelectorOperator::kDoubleEquals:
    case SelectorOperator::kNotEquals:
      if (values.size() != 1) {
        errs.push_back(Invalid("values", GoStringSlice(values), "exact-match compatibility requires one single value"));
      }
      break;
    case SelectorOperator::kExists:
    case SelectorOperator::kDoesNotExist:
      if (!values.empty()) {
        errs.push_back(
            Invalid("values", GoStringSlice(values), "values set must be empty for exists and does not exist"));
      }
      break;
    case SelectorOperator::kGreaterThan:
    case SelectorOperator::kLessThan:
      if (values.size() != 1) {
        errs.push_back(
            Invalid("values", GoStringSlice(values), "for 'Gt', 'Lt' operators, exactly one value is required"));
      }
      // Runs even when the count is wrong, so each value that is not an integer is reported as
      // well.
      for (size_t i = 0; i < values.size(); ++i) {
        if (!ParseInt64(values[i])) {
          errs.push_back(Invalid("values[" + std::to_string(i) + "]", core::Quote(values[i]),
                                 "for 'Gt', 'Lt' operators, the value must be an integer"));
        }
      }
      break;
  }
  // Applies to integers too. A threshold of "-5" parses as a number but fails here, since a label
  // value must start with an alphanumeric character.
  for (size_t i = 0; i < values.size(); ++i) {
    std::vector<std::string> v = IsValidLabelValue(values[i]);
    if (!v.empty()) {
      errs.push_back(Invalid("values[" + std::to_string(i) + "][" + key + "]", core::Quote(values[i]), Join(v, "; ")));
    }
  }
  if (!errs.empty()) return core::Fail(Aggregate(errs));
  Requirement r;
  r.key_ = std::move(key);
  r.op_ = op;
  r.values_ = std::move(values);
  return r;
}

// Null means the label is absent, which differs from a label set to "". An absent label satisfies
// the negative operators, so env!=prod matches objects with no env label, as notin does.
bool Requirement::MatchValue(const std::string* value) const {
  auto has = [&](const std::string& v) { return std::find(values_.begin(), values_.end(), v) != values_.end(); };
  switch (op_) {
    case SelectorOperator::kIn:
    case SelectorOperator::kEquals:
    case SelectorOperator::kDoubleEquals: return value && has(*value);
    case SelectorOperator::kNotIn:
    case SelectorOperator::kNotEquals: return !value || !has(*value);
    case SelectorOperator::kExists: return value != nullptr;
    case SelectorOperator::kDoesNotExist: return value == nullptr;
    case SelectorOperator::kGreaterThan:
    case SelectorOperator::kLessThan: {
      // Comparison needs an integer on both sides; otherwise the answer is false for both
      // operators, so app>1 and app<1 both fail when app is "web".
      if (!value || values_.size() != 1) return false;
      auto have = ParseInt64(*value);
      auto want = ParseInt64(values_[0]);
      if (!have || !want) return false;
      return op_ == SelectorOperator::kGreaterThan ? *have > *want : *have < *want;
    }
  }
  return false;
}

bool Requirement::Matches(const LabelSet& labels) const {
  auto it = labels.find(key_);
  return MatchValue(it == labels.end() ? nullptr : &it->second);
}

bool Requirement::Matches(const value::Map& labels) const {
  const value::Value* v = labels.Find(key_);
  if (!v) return MatchValue(nullptr);
  // Documents read from YAML may hold an unquoted number or flag.
  std::string text = v->IsString() ? std::string(v->AsString()) : value::GoText(*v);
  // The pointer refers to the local text, which lives until MatchValue has returned its answer.
  return MatchValue(&text);
}

// Builds text that ParseSelector can read back. The presence operators return early because they
// have no values to print.
std::string Requirement::String() const {
  std::string out;
  if (op_ == SelectorOperator::kDoesNotExist) out += "!";
  out += key_;
  switch (op_) {
    case SelectorOperator::kEquals: out += "="; break;
    case SelectorOperator::kDoubleEquals: out += "=="; break;
    case SelectorOperator::kNotEquals: out += "!="; break;
    case SelectorOperator::kIn: out += " in "; break;
    case SelectorOperator::kNotIn: out += " notin "; break;
    case SelectorOperator::kGreaterThan: out += ">"; break;
    case SelectorOperator::kLessThan: out += "<"; break;
    case SelectorOperator::kExists:
    case SelectorOperator::kDoesNotExist: return out;
  }
  bool set = op_ == SelectorOperator::kIn || op_ == SelectorOperator::kNotIn;
  if (set) out += "(";
  if (values_.size() == 1) {
    out += values_[0];
  } else {
    // Sorts a copy. Requirements built directly or from a document keep their values in the given
    // order, so ["b","a"] prints as (a,b) while values() stays as it was.
    std::vector<std::string> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    out += Join(sorted, ",");
  }
  if (set) out += ")";
  return out;
}

// upper_bound places the new requirement after those with the same key, so requirements on one key
// stay in the order they were added.
void Selector::Add(Requirement r) {
  auto it = std::upper_bound(requirements_.begin(), requirements_.end(), r,
                             [](const Requirement& a, const Requirement& b) { return a.key() < b.key(); });
  requirements_.insert(it, std::move(r));
}

// Every requirement must hold, and with none the loop falls through to true. The nothing_ test has
// to come first, because Nothing has no requirements either and would otherwise match everything.
bool Selector::Matches(const LabelSet& labels) const {
  if (nothing_) return false;
  for (const Requirement& r : requirements_) {
    if (!r.Matches(labels)) return false;
  }
  return true;
}

// Same rule as the overload above, over labels in a document; a change to one belongs in both.
bool Selector::Matches(const value::Map& labels) const {
  if (nothing_) return false;
  for (const Requirement& r : requirements_) {
    if (!r.Matches(labels)) return false;
  }
  return true;
}

std::string Selector::String() const {
  std::string out;
  for (size_t i = 0; i < requirements_.size(); ++i) {
    if (i) out += ",";
    out += requirements_[i].String();
  }
  return out;
}

core::Result<Selector> ParseSelector(std::string_view text) {
  Parser parser(text);
  auto reqs = parser.Parse();
  if (!reqs) return core::Fail(reqs.error());
  Selector s;
  s.requirements_ = std::move(*reqs);
  // The sort must be stable so that "r>2,r<10" keeps its written order, the same order that Add
  // gives.
  std::stable_sort(s.requirements_.begin(), s.requirements_.end(),
                   [](const Requirement& a, const Requirement& b) { return a.key() < b.key(); });
  return s;
}

// One bad entry fails the whole set, and its error is returned alone.
core::Result<Selector> SelectorFromSet(const LabelSet& labels) {
  Selector s;
  for (const auto& [k, v] : labels) {
    auto r = NewRequirement(k, SelectorOperator::kEquals, {v});
    if (!r) return core::Fail(r.error());
    s.Add(std::move(*r));
  }
  return s;
}

core::Result<Selector> LabelSelectorAsSelector(const value::Value& selector) {
  // Null and an empty object are opposites here: null returns Nothing, while {} passes through
  // both blocks below and yields a selector that matches everything.
  if (selector.IsNull()) return Selector::Nothing();
  if (!selector.IsMap()) return core::Fail("label selector must be an object");
  const value::Map& m = selector.AsMap();
  const value::Value* labels = m.Find("matchLabels");
  const value::Value* exprs = m.Find("matchExpressions");
  Selector s;
  if (labels && labels->IsMap()) {
    for (const auto& [k, v] : labels->AsMap()) {
      auto r = NewRequirement(k, SelectorOperator::kEquals, {std::string(v.AsString())});
      if (!r) return core::Fail(r.error());
      s.Add(std::move(*r));
    }
  }
  if (exprs && exprs->IsList()) {
    for (const value::Value& e : exprs->AsList()) {
      const value::Map& em = e.AsMap();
      // A missing field reads as the empty string, so an expression without an operator fails
      // below with an error that quotes "".
      auto text = [&](std::string_view name) {
        const value::Value* f = em.Find(name);
        return f ? std::string(f->AsString()) : std::string();
      };
      std::string op = text("operator");
      SelectorOperator sop;
      // Only these four spellings are accepted, with exact case. The signs of the text grammar,
      // and Gt and Lt, are refused.
      if (op == "In")
        sop = SelectorOperator::kIn;
      else if (op == "NotIn")
        sop = SelectorOperator::kNotIn;
      else if (op == "Exists")
        sop = SelectorOperator::kExists;
      else if (op == "DoesNotExist")
        sop = SelectorOperator::kDoesNotExist;
      else
        return core::Fail(core::Quote(op) + " is not a valid label selector operator");
      std::vector<std::string> values;
      if (const value::Value* vs = em.Find("values"); vs && vs->IsList()) {
        for (const value::Value& v : vs->AsList()) values.emplace_back(v.AsString());
      }
      // The value count is checked in here: In with no values fails, and so does Exists with any.
      auto r = NewRequirement(text("key"), sop, std::move(values));
      if (!r) return core::Fail(r.error());
      s.Add(std::move(*r));
    }
  }
  return s;
}

}  // namespace platform::kube
