// Flag parser: the input, split at NUL bytes into arguments, either fails
// with an error or parses, over a flag set holding a flag of every kind.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  // The bound is inclusive so that empty input gives one empty argument and a trailing NUL gives a
  // last empty one. For "a\0b", size 3, start goes 0, 2, 4 and yields "a" and "b".
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }

  // A new set and new variables for every input keep one run from influencing the next, so a crash
  // can be repeated from its input alone.
  platform::cli::FlagSet fs("fuzz");
  std::string str, opt;
  bool a = false, b = false;
  int num = 0, count = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  uint8_t u8 = 0;
  double f64 = 0;
  std::chrono::nanoseconds dur{};
  std::vector<std::string> slice, array;
  std::map<std::string, std::string> map;
  fs.StringVar(&str, "str", "s", "def", "");
  fs.BoolVar(&a, "alpha", "a", false, "");
  fs.BoolVar(&b, "beta", "b", true, "");
  fs.IntVar(&num, "num", "n", 3, "");
  fs.CountVar(&count, "verbose", "v", "");
  fs.Int32Var(&i32, "i32", "", 0, "");
  fs.Int64Var(&i64, "i64", "", 0, "");
  fs.Uint8Var(&u8, "u8", "", 0, "");
  fs.Float64Var(&f64, "f64", "", 0, "");
  fs.DurationVar(&dur, "dur", "d", std::chrono::seconds(1), "");
  fs.StringSliceVar(&slice, "slice", "", {"x"}, "");
  fs.StringArrayVar(&array, "array", "", {"x"}, "");
  fs.StringToStringVar(&map, "map", "m", {{"k", "v"}}, "");
  // With this set, --opt may stand without a value and then takes "client", a different path from
  // the other string flag.
  fs.StringVar(&opt, "opt", "o", "none", "").no_opt_def_val = "client";
  // A true Status is an error, which is an accepted outcome; usage text is rendered after a
  // successful parse.
  if (fs.Parse(args)) return 0;
  (void)fs.FlagUsages();
  return 0;
}
