/*
 * Checks the formatting calls against tables of expected text and against hand-written cases.
 * Operands turns the tokens of a table row into FormatArgs and owns the strings, errors, times and
 * Formattables they point to, so it has to outlive the formatting call. Named, Ints and Pair play
 * the part of Go types and hand their contents back to the Formatter. The later tests cover what
 * the tables do not pin down: how C++ types map to kinds, which overload is picked, recursion
 * through BadVerb, random formats and which errors Errorf wraps.
 */
#include "platform/core/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <deque>
#include <memory>
#include <vector>

#include "platform/core/quote.h"
#include "platform/core/time.h"
#include "platform/testutil/fixture.h"

// The tables in testdata/format_*.tsv were produced by Go's fmt and strconv
// (testdata/format_gen); every text field is a Go-quoted string.

namespace platform::core {
namespace {

std::vector<std::vector<std::string>> ReadTable(std::string_view name) {
  return testutil::ReadTable("platform/core", name);
}

// A field that does not unquote records a failure but does not stop the test, so the remaining
// rows are still checked.
std::string Unq(std::string_view quoted) {
  auto v = Unquote(quoted);
  EXPECT_TRUE(v.has_value()) << "bad fixture field " << quoted;
  return v ? *v : std::string();
}

// A Go type with a String method over a string: main.Named.
class Named final : public Formattable {
 public:
  explicit Named(std::string v) : v_(std::move(v)) {}
  std::string TypeName() const override { return "main.Named"; }
  // The prefix shows which path ran: text with "named:" came from String(), text without it from
  // Format.
  std::optional<std::string> String() const override { return "named:" + v_; }
  // PrintUnderlying rather than Print, so that a verb strings don't support is reported as
  // main.Named and not as string.
  void Format(Formatter& f, char32_t verb) const override { f.PrintUnderlying(FormatArg(v_), verb); }
  bool IsStringKind() const override { return true; }

 private:
  std::string v_;
};

// A Go []int, printed element by element as fmt prints slices.
class Ints final : public Formattable {
 public:
  explicit Ints(std::vector<long long> v) : v_(std::move(v)) {}
  std::string TypeName() const override { return "[]int"; }
  // Only the brackets and separators are written directly. Elements go through Print, so a width
  // or precision applies to each number and not to the list: {1, 2} gives [1 2] under %v and
  // []int{1, 2} under %#v.
  void Format(Formatter& f, char32_t verb) const override {
    const bool go_syntax = f.flags().sharp_v;
    f.Write(go_syntax ? "[]int{" : "[");
    for (std::size_t i = 0; i < v_.size(); ++i) {
      if (i > 0) f.Write(go_syntax ? ", " : " ");
      f.Print(FormatArg::Signed(v_[i], FormatArg::Kind::kInt), verb);
    }
    f.Write(go_syntax ? "}" : "]");
  }

 private:
  std::vector<long long> v_;
};

// A Go struct{Name string; Count int}: main.Pair.
class Pair final : public Formattable {
 public:
  Pair(std::string name, int count) : name_(std::move(name)), count_(count) {}
  std::string TypeName() const override { return "main.Pair"; }
  // Three layouts for the name a and count 1: {a 1} under %v, {Name:a Count:1} under %+v, and
  // main.Pair{Name:"a", Count:1} under %#v. sharp_v has to switch the names on itself, because
  // plus_v is a separate flag.
  void Format(Formatter& f, char32_t verb) const override {
    const bool go_syntax = f.flags().sharp_v;
    const bool names = go_syntax || f.flags().plus_v;
    if (go_syntax) f.Write(TypeName());
    f.Write("{");
    if (names) f.Write("Name:");
    f.Print(FormatArg(name_), verb);
    f.Write(go_syntax ? ", " : " ");
    if (names) f.Write("Count:");
    f.Print(FormatArg(count_), verb);
    f.Write("}");
  }

 private:
  std::string name_;
  int count_;
};

// Turns the generator's operand tokens back into FormatArgs; owns what they
// refer to.
class Operands {
 public:
  // Splits at the first colon, so the text may contain colons of its own. A bare "nil" has no
  // colon: kind is then the whole token, and npos + 1 wraps to 0, which makes text the whole token
  // too; the nil branch ignores it.
  FormatArg Parse(const std::string& token) {
    const std::size_t colon = token.find(':');
    const std::string kind = token.substr(0, colon);
    const std::string text = token.substr(colon + 1);
    using Kind = FormatArg::Kind;
    // Lambdas delay the conversion until a branch asks for it; std::stoll throws on text that is
    // not a number, such as a quoted string.
    auto sint = [&] { return std::stoll(text); };
    auto uint = [&] { return std::stoull(text); };
    if (kind == "nil") return FormatArg();
    if (kind == "bool") return FormatArg(text == "true");
    if (kind == "int") return FormatArg::Signed(sint(), Kind::kInt);
    if (kind == "int8") return FormatArg::Signed(sint(), Kind::kInt8);
    if (kind == "int16") return FormatArg::Signed(sint(), Kind::kInt16);
    if (kind == "int32") return FormatArg::Signed(sint(), Kind::kInt32);
    if (kind == "int64") return FormatArg::Signed(sint(), Kind::kInt64);
    if (kind == "uint") return FormatArg::Unsigned(uint(), Kind::kUint);
    if (kind == "uint8") return FormatArg::Unsigned(uint(), Kind::kUint8);
    if (kind == "uint16") return FormatArg::Unsigned(uint(), Kind::kUint16);
    if (kind == "uint32") return FormatArg::Unsigned(uint(), Kind::kUint32);
    if (kind == "uint64") return FormatArg::Unsigned(uint(), Kind::kUint64);
    if (kind == "uintptr") return FormatArg::Unsigned(uint(), Kind::kUintptr);
    if (kind == "float64") return FormatArg(std::bit_cast<double>(std::stoull(text, nullptr, 16)));
    if (kind == "float32") {
      // Stays a float so that the kFloat32 constructor is chosen; as a double it would print with
      // 64-bit digits.
      return FormatArg(std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(text, nullptr, 16))));
    }
    // Unq returns a temporary and FormatArg stores just a pointer and a size, so the string is put
    // into strings_ first.
    if (kind == "string") return FormatArg(Keep(Unq(text)));
    if (kind == "bytes") return FormatArg::Bytes(Keep(Unq(text)));
    if (kind == "error") {
      errors_.push_back(New(Unq(text)));
      return FormatArg(errors_.back());
    }
    if (kind == "duration") return FormatArg(Duration(sint()));
    if (kind == "named") return Own(std::make_unique<Named>(Unq(text)));
    if (kind == "ints") {
      std::vector<long long> v;
      // For "1,22" the first pass reads 1 and moves i to 2; the second finds no comma, reads 22
      // and sets i to 5, past the end. Empty text skips the loop and gives an empty list.
      for (std::size_t i = 0; i < text.size();) {
        std::size_t comma = text.find(',', i);
        if (comma == std::string::npos) comma = text.size();
        v.push_back(std::stoll(text.substr(i, comma - i)));
        i = comma + 1;
      }
      return Own(std::make_unique<Ints>(std::move(v)));
    }
    if (kind == "pair") {
      // Searches from the right because the quoted name may contain commas, while the count after
      // it cannot.
      const std::size_t comma = text.rfind(',');
      return Own(std::make_unique<Pair>(Unq(text.substr(0, comma)), std::stoi(text.substr(comma + 1))));
    }
    if (kind == "time") {
      // sec,nsec,offset,"zone"
      std::vector<std::string> parts;
      std::size_t i = 0;
      // Cuts off just the three numbers; whatever follows the third comma is the quoted zone,
      // commas included.
      for (int k = 0; k < 3; ++k) {
        const std::size_t comma = text.find(',', i);
        parts.push_back(text.substr(i, comma - i));
        i = comma + 1;
      }
      times_.push_back(
          Time::Unix(std::stoll(parts[0]), std::stoll(parts[1])).In(std::stoi(parts[2]), Unq(text.substr(i))));
      return FormatArg(times_.back());
    }
    ADD_FAILURE() << "unknown operand token " << token;
    return FormatArg();
  }

 private:
  const std::string& Keep(std::string s) {
    strings_.push_back(std::move(s));
    return strings_.back();
  }
  // The FormatArg points at the heap object, not at the unique_ptr, so growth of the vector does
  // not disturb earlier operands.
  FormatArg Own(std::unique_ptr<Formattable> v) {
    custom_.push_back(std::move(v));
    return FormatArg(*custom_.back());
  }

  // Deques keep the addresses that FormatArgs refer to.
  std::deque<std::string> strings_;
  std::deque<Error> errors_;
  std::deque<Time> times_;
  std::vector<std::unique_ptr<Formattable>> custom_;
};

TEST(SprintfTest, MatchesGoOnFixtureTable) {
  int checked = 0;
  for (const auto& row : ReadTable("format_cases.tsv")) {
    const std::string& kind = row[0];
    const std::string expected = Unq(row[1]);
    // One per row, declared outside the operand loop so that the referenced values live until the
    // comparison is done.
    Operands ops;
    std::vector<FormatArg> args;
    // print and println rows have no format column, so their operands start one column earlier.
    const std::size_t first = kind == "print" || kind == "println" ? 2 : 3;
    for (std::size_t i = first; i < row.size(); ++i) {
      // An empty cell is not an operand; a nil operand is spelled out as "nil".
      if (!row[i].empty()) args.push_back(ops.Parse(row[i]));
    }
    if (kind == "printf") {
      EXPECT_EQ(Sprintf(Unq(row[2]), args), expected) << "format " << row[2];
    } else if (kind == "errorf") {
      EXPECT_EQ(Errorf(Unq(row[2]), args).Message(), expected) << "format " << row[2];
    } else if (kind == "print") {
      EXPECT_EQ(Sprint(args), expected) << "operands " << row.size() - 2;
    } else if (kind == "println") {
      EXPECT_EQ(Sprintln(args), expected) << "operands " << row.size() - 2;
    } else {
      ADD_FAILURE() << "unknown row kind " << kind;
    }
    ++checked;
  }
  // Without this, a table that yields no rows would pass.
  EXPECT_GT(checked, 50);
}

TEST(SprintfTest, VariadicCallsMapCppTypesToGoTypes) {
  const std::string s = "str";
  const std::string_view sv = "view";
  // char is Go's byte and char32_t its rune, so %v prints both as numbers: é is U+00E9, which is
  // 233.
  EXPECT_EQ(Sprintf("%v %v %v %v %v", s, sv, "lit", 'a', U'é'), "str view lit 97 233");
  EXPECT_EQ(Sprintf("%T %T %T %T %T", 1, 1L, 1u, std::size_t{1}, static_cast<short>(1)), "int int64 uint uint64 int16");
  EXPECT_EQ(Sprintf("%T %T %T %T", 'a', U'a', 1.0f, static_cast<signed char>(1)), "uint8 int32 float32 int8");
  EXPECT_EQ(Sprintf("%v|%v|%s", 0.1f, true, nullptr), "0.1|true|%!s(<nil>)");
  // A typed null takes the const char* constructor, not the nullptr_t one, and has to end up as
  // nil as well.
  const char* null_text = nullptr;
  EXPECT_EQ(Sprintf("%v", null_text), "<nil>");
  // Any integral duration is converted to nanoseconds first: %v prints 1500 ms as 1.5s, %d prints
  // the raw count for 2 s.
  EXPECT_EQ(Sprintf("%v %d", std::chrono::milliseconds(1500), std::chrono::seconds(2)), "1.5s 2000000000");
  EXPECT_EQ(Sprintf("%v %v", Error(), New("boom")), "<nil> boom");
  EXPECT_EQ(Sprintf("no operands"), "no operands");
}

TEST(SprintfTest, PointersAndArraysAreNotOperands) {
  // Pointers must not turn into bools; an array of operands is a span.
  static_assert(!std::is_constructible_v<FormatArg, const int*>);
  static_assert(!std::is_constructible_v<FormatArg, void*>);
  static_assert(std::is_constructible_v<FormatArg, const char*>);
  const FormatArg args[] = {FormatArg("a"), FormatArg(2)};
  // The array decays to a const FormatArg*, which meets the deleted pointer constructor. That
  // rules out the variadic overload and leaves the span one.
  EXPECT_EQ(Sprintf("%v %v", args), "a 2");
  std::vector<FormatArg> list(args, args + 2);
  EXPECT_EQ(Sprint(list), "a2");  // no space next to a string
}

TEST(SprintfTest, AppendfAddsToExistingText) {
  std::string out = "prefix:";
  const FormatArg args[] = {FormatArg(7)};
  Appendf(out, "%03d", args);
  EXPECT_EQ(out, "prefix:007");
}

TEST(SprintfTest, NestedValuesFormatThroughTheSameFlags) {
  // A list of records holding floats, as the value model prints them.
  class Row final : public Formattable {
   public:
    std::string TypeName() const override { return "main.Row"; }
    void Format(Formatter& f, char32_t verb) const override {
      f.Write("{");
      if (f.flags().plus_v) f.Write("X:");
      f.Print(FormatArg(0.5), verb);
      f.Write(" ");
      if (f.flags().plus_v) f.Write("Err:");
      f.Print(FormatArg(err_), verb);
      f.Write("}");
    }
    Error err_ = New("bad");
  };
  Row row;
  // Width and precision reach each field. 0.5 becomes 0.50 padded to six. The error does not
  // support %f, so its text is reported as a bad string operand: "bad" is cut to two runes and
  // padded to six.
  EXPECT_EQ(Sprintf("%v|%+v|%6.2f", row, row, row), "{0.5 bad}|{X:0.5 Err:bad}|{  0.50 &{%!f(string=    ba)}}");
  EXPECT_EQ(Sprintf("%T", row), "main.Row");
}

TEST(SprintfTest, FormatterThatRejectsEveryVerbDoesNotRecurse) {
  class Stubborn final : public Formattable {
   public:
    std::string TypeName() const override { return "main.Stubborn"; }
    // BadVerb prints the operand's value, which leads back to Format and so to BadVerb again. The
    // expected text has ? where the value would be, which shows that the cycle was cut.
    void Format(Formatter& f, char32_t verb) const override { f.BadVerb(verb); }
  };
  EXPECT_EQ(Sprintf("%d", Stubborn()), "%!d(main.Stubborn=?)");
}

TEST(SprintfTest, ArbitraryFormatsNeverFailBadly) {
  // Random format strings over every operand kind; the sanitizers catch any
  // out-of-range access, and each verb's text must be well-formed UTF-8
  // whenever the format and operands are.
  const std::string_view alphabet = "%%%%#+- 0123456789.*[]vdsqxXTeEfgGbcoOUtwp\xc3\xa9";
  const Error err = New("e");
  const Time t = Time::Unix(0).UTC();
  class List final : public Formattable {
   public:
    std::string TypeName() const override { return "[]int"; }
    void Format(Formatter& f, char32_t verb) const override {
      f.Write("[");
      f.Print(FormatArg(1), verb);
      f.Write("]");
    }
  } list;
  const std::string text = "h\xc3\xa9llo";
  // The entries point at text, err, t and list above; copying them into args copies the pointers,
  // so those locals must outlive the loop.
  const FormatArg pool[] = {
      FormatArg(),     FormatArg(true), FormatArg(-7),          FormatArg(3u),  FormatArg(2.5),
      FormatArg(0.1f), FormatArg(text), FormatArg::Bytes("ab"), FormatArg(err), FormatArg(std::chrono::seconds(1)),
      FormatArg(t),    FormatArg(list), FormatArg(1'000'000)};
  // A fixed seed gives the same formats on every run, so a failure can be repeated.
  std::uint64_t seed = 99;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Drops the low bits, which repeat with short periods in this kind of generator and would skew
    // the small remainders taken below.
    return static_cast<std::size_t>(seed >> 33);
  };
  for (int i = 0; i < 20000; ++i) {
    std::string format;
    // Picks single bytes, so the two bytes of é can be separated; that is why the output is
    // checked only for well-formed formats. The repeated % makes verbs frequent.
    for (std::size_t n = next() % 12; n > 0; --n) format.push_back(alphabet[next() % alphabet.size()]);
    std::vector<FormatArg> args;
    // The operand count is drawn independently of the format, so missing and extra operands both
    // occur.
    for (std::size_t n = next() % 4; n > 0; --n) args.push_back(pool[next() % std::size(pool)]);
    const std::string out = Sprintf(format, args);
    if (ValidUtf8(format)) {
      EXPECT_TRUE(ValidUtf8(out)) << format;
    }
    (void)Errorf(format, args);
  }
}

TEST(ErrorfTest, WrapsTheErrorsGivenToW) {
  const Error missing = New("missing");
  const Error denied = New("denied");
  const Error other = New("other");

  const Error one = Errorf("open %s: %w", "f", missing);
  EXPECT_EQ(one.Message(), "open f: missing");
  EXPECT_TRUE(Is(one, missing));
  EXPECT_FALSE(Is(one, other));

  // Several %w wrap every one of them; %v does not wrap.
  const Error two = Errorf("%w; %w; %v", missing, denied, other);
  EXPECT_EQ(two.Message(), "missing; denied; other");
  EXPECT_TRUE(Is(two, missing));
  EXPECT_TRUE(Is(two, denied));
  EXPECT_FALSE(Is(two, other));

  // The same operand twice by index is wrapped once.
  const Error twice = Errorf("%[1]w %[1]w", missing);
  EXPECT_EQ(twice.Message(), "missing missing");
  // Stops the test here on a null pointer, because the next line dereferences it.
  ASSERT_NE(twice.get(), nullptr);
  EXPECT_EQ(twice.get()->Unwrap().size(), 1u);

  const Error none = Errorf("plain %d", 1);
  // Without any %w the result is still a non-empty Error, just one with nothing to unwrap.
  EXPECT_EQ(none.Message(), "plain 1");
  EXPECT_TRUE(none.get()->Unwrap().empty());

  // %w on something that is not an error wraps nothing.
  const Error bad = Errorf("%w", "text");
  EXPECT_EQ(bad.Message(), "%!w(string=text)");
  EXPECT_TRUE(bad.get()->Unwrap().empty());

  // Outside Errorf, %w is a mistake.
  EXPECT_EQ(Sprintf("%w", missing), "%!w(*errors.errorString=&{missing})");
}

TEST(ErrorfTest, WrappedKindsStayVisibleToAs) {
  struct NotFound final : ErrorBase {
    std::string Message() const override { return "not found"; }
  };
  // The temporary error is gone after this statement, so As below succeeds only if the result
  // keeps its own hold on the NotFound object and not just its text.
  const Error err = Errorf("loading: %w", MakeError<NotFound>());
  EXPECT_EQ(err.Message(), "loading: not found");
  EXPECT_NE(As<NotFound>(err), nullptr);
}

}  // namespace
}  // namespace platform::core
