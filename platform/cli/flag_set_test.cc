/*
 * Checks flag parsing, error texts, change tracking and the help listing by running real argument
 * lists through a FlagSet. The parsing and error tests are tables: each row gets its own Fixture,
 * whose flags write into the fixture's members, and the test then looks at those members or at the
 * returned message. The other two tests look at the flags themselves and at the listing text. A
 * core::Status converts to true when it holds an error, so success is asserted with ASSERT_FALSE.
 */
#include "platform/cli/flag_set.h"

#include <gtest/gtest.h>

#include "platform/core/duration.h"
#include "platform/core/format.h"

namespace platform::cli {
namespace {

// One flag set with a flag of every kind, and the values they hold.
struct Fixture {
  // The flags hold raw pointers to the members below, so a fixture has to stay where it was built.
  // FlagSet's deleted copy constructor keeps a fixture from being copied too.
  FlagSet fs{"test"};
  std::string str;
  bool a = false, b = false, c = false;
  int num = 0, count = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  uint8_t u8 = 0;
  double f64 = 0;
  std::chrono::nanoseconds dur{};
  std::vector<std::string> slice, array;
  std::map<std::string, std::string> map;
  std::string opt;

  // Defining a flag writes its default into the variable, so after construction b is true and num
  // is 3, not the initial values given above. Flags with an empty shorthand can be given only in
  // their long form.
  Fixture() {
    fs.StringVar(&str, "str", "s", "def", "a string");
    fs.BoolVar(&a, "alpha", "a", false, "");
    fs.BoolVar(&b, "beta", "b", true, "");
    fs.BoolVar(&c, "gamma", "c", false, "");
    fs.IntVar(&num, "num", "n", 3, "");
    fs.CountVar(&count, "verbose", "v", "");
    fs.Int32Var(&i32, "i32", "", 0, "");
    fs.Int64Var(&i64, "i64", "", 0, "");
    fs.Uint8Var(&u8, "u8", "", 0, "");
    fs.Float64Var(&f64, "f64", "", 0, "");
    fs.DurationVar(&dur, "dur", "d", std::chrono::seconds(1), "");
    // The list and map defaults are not empty, so a test can tell a value that replaces the
    // default from one that is added to it.
    fs.StringSliceVar(&slice, "slice", "", {"x", "y"}, "");
    fs.StringArrayVar(&array, "array", "", {"x"}, "");
    fs.StringToStringVar(&map, "map", "", {{"k", "v"}}, "");
    // Three outcomes can be told apart: "none" when the flag is absent, "client" for a bare --opt,
    // and the given text for --opt=server.
    fs.StringVar(&opt, "opt", "o", "none", "").no_opt_def_val = "client";
  }
};

// A switch, or a flag with an optional value, takes an argument only after "=". So "--beta false"
// leaves beta true and keeps "false" as a positional argument, and "--opt server" does the same
// with "server".
TEST(FlagSetTest, ParsesEveryForm) {
  struct {
    std::vector<std::string> args;
    // Integers take Go's prefixes and underscores: 0x10 is 16 and -0o17 is -(8 + 7) = -15.
    // Durations are compared in nanoseconds: 1h2m3.5s is 3600 + 120 + 3.5 = 3723.5 seconds, or
    // 3723500000000.
    std::function<void(const Fixture&)> check;
    // What Args() must hold, in order. After "--" even "--str" and "-a" land here, and a lone "-"
    // is positional as well.
    std::vector<std::string> positional;
  } cases[] = {
      {{"--str=x"}, [](const Fixture& f) { EXPECT_EQ(f.str, "x"); }, {}},
      {{"--str", "x", "pos"}, [](const Fixture& f) { EXPECT_EQ(f.str, "x"); }, {"pos"}},
      {{"-sx"}, [](const Fixture& f) { EXPECT_EQ(f.str, "x"); }, {}},
      {{"-s=x"}, [](const Fixture& f) { EXPECT_EQ(f.str, "x"); }, {}},
      {{"-s", "x"}, [](const Fixture& f) { EXPECT_EQ(f.str, "x"); }, {}},
      {{"--str="}, [](const Fixture& f) { EXPECT_EQ(f.str, ""); }, {}},
      {{"-abc"}, [](const Fixture& f) { EXPECT_TRUE(f.a && f.b && f.c); }, {}},
      {{"-acsvalue"},
       [](const Fixture& f) {
         // The letters are read from the left: a and c are switches, while s needs an argument and
         // so takes the rest of the word, "value".
         EXPECT_TRUE(f.a && f.c);
         EXPECT_EQ(f.str, "value");
       },
       {}},
      {{"--beta=false"}, [](const Fixture& f) { EXPECT_FALSE(f.b); }, {}},
      {{"-b=false"}, [](const Fixture& f) { EXPECT_FALSE(f.b); }, {}},
      {{"--beta", "false"}, [](const Fixture& f) { EXPECT_TRUE(f.b); }, {"false"}},
      {{"-vvv", "--verbose"}, [](const Fixture& f) { EXPECT_EQ(f.count, 4); }, {}},
      {{"--verbose=7"}, [](const Fixture& f) { EXPECT_EQ(f.count, 7); }, {}},
      {{"a", "--num", "0x10", "b"}, [](const Fixture& f) { EXPECT_EQ(f.num, 16); }, {"a", "b"}},
      {{"--num=-0o17"}, [](const Fixture& f) { EXPECT_EQ(f.num, -15); }, {}},
      {{"--num=1_000"}, [](const Fixture& f) { EXPECT_EQ(f.num, 1000); }, {}},
      {{"--i32=-2147483648", "--i64=9223372036854775807", "--u8=255"},
       [](const Fixture& f) {
         // The limits themselves must be accepted; the error table below tries 2147483648 and 256,
         // one past the upper limits of i32 and u8.
         EXPECT_EQ(f.i32, INT32_MIN);
         EXPECT_EQ(f.i64, INT64_MAX);
         EXPECT_EQ(f.u8, 255);
       },
       {}},
      {{"--f64=1e3"}, [](const Fixture& f) { EXPECT_EQ(f.f64, 1000); }, {}},
      {{"-d", "1h2m3.5s"}, [](const Fixture& f) { EXPECT_EQ(f.dur.count(), 3723500000000); }, {}},
      {{"--slice=a,b", "--slice", "c"},
       [](const Fixture& f) {
         // The first --slice drops the default x,y and the second appends to what the first gave.
         EXPECT_EQ(f.slice, (std::vector<std::string>{"a", "b", "c"}));
       },
       {}},
      {{"--slice=\"a,b\",c"},
       [](const Fixture& f) {
         // Quotes keep the comma inside one item, as in a CSV record.
         EXPECT_EQ(f.slice, (std::vector<std::string>{"a,b", "c"}));
       },
       {}},
      {{"--array=a,b", "--array", "c"},
       [](const Fixture& f) {
         // Unlike a slice, an array flag does not split its text, so "a,b" stays one item.
         EXPECT_EQ(f.array, (std::vector<std::string>{"a,b", "c"}));
       },
       {}},
      {{"--map=a=1,b=2", "--map", "a=3"},
       [](const Fixture& f) {
         // The default k=v is gone after the first --map; the second one merges, replacing a and
         // keeping b.
         EXPECT_EQ(f.map, (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
       },
       {}},
      {{"--opt"}, [](const Fixture& f) { EXPECT_EQ(f.opt, "client"); }, {}},
      {{"--opt", "server"}, [](const Fixture& f) { EXPECT_EQ(f.opt, "client"); }, {"server"}},
      {{"--opt=server"}, [](const Fixture& f) { EXPECT_EQ(f.opt, "server"); }, {}},
      {{"-o"}, [](const Fixture& f) { EXPECT_EQ(f.opt, "client"); }, {}},
      {{"--", "--str", "-a"}, [](const Fixture& f) { EXPECT_EQ(f.str, "def"); }, {"--str", "-a"}},
      {{"-", "x"}, [](const Fixture&) {}, {"-", "x"}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    // A new fixture per row is needed because list, map and count values carry state from one Set
    // to the next.
    Fixture f;
    core::Status err = f.fs.Parse(c.args);
    // A failed ASSERT leaves the whole test, so the rows after it do not run; the trace label
    // tells which arguments were at fault.
    ASSERT_FALSE(err) << err.Message();
    c.check(f);
    EXPECT_EQ(f.fs.Args(), c.positional);
  }
}

TEST(FlagSetTest, ReportsErrorsAsUsersKnowThem) {
  struct {
    std::vector<std::string> args;
    // The whole message must match. Letters already handled are dropped from it, so "-axb" reports
    // "-xb" and "-as" reports "-s". The text a,"b has four characters, so its missing closing
    // quote is reported at column 5, just past the end.
    const char* error;
  } cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-axb"}, "unknown shorthand flag: 'x' in -xb"},
      {{"--str"}, "flag needs an argument: --str"},
      {{"-s"}, "flag needs an argument: 's' in -s"},
      {{"-as"}, "flag needs an argument: 's' in -s"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-n", "x"}, "invalid argument \"x\" for \"-n, --num\" flag: strconv.ParseInt: parsing \"x\": invalid syntax"},
      {{"--i32=2147483648"},
       "invalid argument \"2147483648\" for \"--i32\" flag: strconv.ParseInt: parsing \"2147483648\": value out of "
       "range"},
      {{"--u8=-1"}, "invalid argument \"-1\" for \"--u8\" flag: strconv.ParseUint: parsing \"-1\": invalid syntax"},
      {{"--u8=256"},
       "invalid argument \"256\" for \"--u8\" flag: strconv.ParseUint: parsing \"256\": value out of range"},
      {{"--num=1__0"},
       "invalid argument \"1__0\" for \"-n, --num\" flag: strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {{"--f64=abc"},
       "invalid argument \"abc\" for \"--f64\" flag: strconv.ParseFloat: parsing \"abc\": invalid syntax"},
      {{"--alpha=maybe"},
       "invalid argument \"maybe\" for \"-a, --alpha\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"-d", "5"}, "invalid argument \"5\" for \"-d, --dur\" flag: time: missing unit in duration \"5\""},
      {{"-d", "5y"}, "invalid argument \"5y\" for \"-d, --dur\" flag: time: unknown unit \"y\" in duration \"5y\""},
      {{"-d", "x"}, "invalid argument \"x\" for \"-d, --dur\" flag: time: invalid duration \"x\""},
      {{"--map=a"}, "invalid argument \"a\" for \"--map\" flag: a must be formatted as key=value"},
      {{"--slice=a,\"b"},
       "invalid argument \"a,\\\"b\" for \"--slice\" flag: parse error on line 1, column 5: extraneous or missing \" "
       "in quoted-field"},
      {{"--help"}, "pflag: help requested"},
      {{"-h"}, "pflag: help requested"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The fixture defines neither "help" nor the shorthand "h", which is why --help and -h end in
    // the help error.
    Fixture f;
    EXPECT_EQ(f.fs.Parse(c.args).Message(), c.error);
  }
}

TEST(FlagSetTest, ChangedAndDefaultsStayApart) {
  Fixture f;
  ASSERT_FALSE(f.fs.Parse({"--slice=z"}));
  EXPECT_TRUE(f.fs.Changed("slice"));
  EXPECT_FALSE(f.fs.Changed("str"));
  // The default's text was taken when the flag was defined, so parsing changes only what
  // value->String() returns.
  EXPECT_EQ(f.fs.Lookup("slice")->def_value, "[x,y]");
  EXPECT_EQ(f.fs.Lookup("slice")->value->String(), "[z]");
  std::vector<std::string> changed;
  f.fs.Visit([&](Flag& flag) { changed.push_back(flag.name); });
  EXPECT_EQ(changed, (std::vector<std::string>{"slice"}));
}

// The widest entries, "--kubeconfig file" and "--only-one string", set the column where every
// usage text starts. The continuation line of a multi-line usage is indented to that same column.
TEST(FlagSetTest, UsageListingLayout) {
  FlagSet fs("x");
  std::string s, path, empty;
  bool on = false;
  int n = 0, v = 0;
  double ratio = 0;
  std::vector<std::string> list;
  std::chrono::nanoseconds d{};
  fs.StringVar(&s, "name", "n", "web", "the name");
  // The back-quoted word becomes the value name shown after the flag, and the quotes vanish from
  // the usage.
  fs.StringVar(&path, "kubeconfig", "", "", "path to the kubeconfig `file` to use");
  // A single back quote has no partner, so the usage stays as written and the value name falls
  // back to the type, "string".
  fs.StringVar(&empty, "only-one", "", "", "a `dangling quote");
  fs.BoolVar(&on, "force", "f", false, "no questions");
  fs.IntVar(&n, "limit", "", 0, "zero default is not shown");
  fs.CountVar(&v, "verbose", "v", "louder");
  fs.Float64Var(&ratio, "ratio", "", 0.25, "multi\nline");
  double big = 0;
  // The default is printed in shortest form, which turns 1e6 into 1e+06, while 0.25 above stays
  // 0.25.
  fs.Float64Var(&big, "big", "", 1e6, "large");
  fs.StringSliceVar(&list, "tag", "", {"a", "b c"}, "tags");
  fs.DurationVar(&d, "wait", "", std::chrono::milliseconds(1500), "wait this long");
  // This shares s with "name" and overwrites "web" with an empty string. The listing still shows
  // "web" because it prints the stored def_value, not the variable.
  fs.StringVar(&s, "hidden", "", "", "never shown");
  ASSERT_FALSE(fs.MarkHidden("hidden"));
  EXPECT_EQ(fs.FlagUsages(),
            "      --big float         large (default 1e+06)\n"
            "  -f, --force             no questions\n"
            "      --kubeconfig file   path to the kubeconfig file to use\n"
            "      --limit int         zero default is not shown\n"
            "  -n, --name string       the name (default \"web\")\n"
            "      --only-one string   a `dangling quote\n"
            "      --ratio float       multi\n"
            "                          line (default 0.25)\n"
            "      --tag strings       tags (default [a,b c])\n"
            "  -v, --verbose count     louder\n"
            "      --wait duration     wait this long (default 1.5s)\n");
  // The order is chosen when the listing is made, so the same set can switch. "name" was defined
  // first and now leads, where sorting had put "big".
  fs.sort_flags = false;
  EXPECT_EQ(fs.FlagUsages().substr(0, fs.FlagUsages().find('\n')),
            "  -n, --name string       the name (default \"web\")");
}

}  // namespace
}  // namespace platform::cli
