/*
 * Checks the bundler call at two levels. The first tests call the argument, split and decoder
 * functions on fixed strings and start no program. The fixture's tests write small modules to a
 * temporary directory and pass them to Run, so they need a working esbuild on the search path; two
 * cases name another program through Options::esbuild instead.
 */
#include "pkg/command/internal/perftestcmd/esbundle/esbundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "pkg/veltrane/perftest/gzip.h"
#include "platform/testutil/temp_dir.h"

namespace veltrane::command::internal::perftestcmd::esbundle {
namespace {

TEST(EsbundleTest, ArgumentsKeepEntryAndDefinesFromReadingAsOptions) {
  auto args = Arguments("-case.mjs", {{"users", "123"}, {"defines.ENV", "\"x\""}}, {});
  ASSERT_TRUE(args);
  // The entry is the last argument, and its "./" keeps the leading dash from reading as an option.
  EXPECT_EQ(args->back(), "./-case.mjs");
  EXPECT_NE(std::find(args->begin(), args->end(), "--define:users=123"), args->end());
  // The quotes are part of the value: a define's text reaches esbuild unchanged, so a string
  // constant has to bring its own.
  EXPECT_NE(std::find(args->begin(), args->end(), "--define:defines.ENV=\"x\""), args->end());
  EXPECT_EQ(Arguments("/abs/case.mjs", {}, {})->back(), "/abs/case.mjs");
  EXPECT_EQ(Arguments("./case.mjs", {}, {})->back(), "./case.mjs");
  // ".a" and "a..b" meet a dot where a segment must start, and "a." ends with a segment still to
  // come. "a=b" would move the border between key and value in "--define:KEY=VALUE".
  for (const char* key : {"", "1a", "a..b", ".a", "a.", "--x", "a=b", "a b", "a-b"})
    EXPECT_FALSE(Arguments("case.mjs", {{key, "1"}}, {})) << key;
  for (const char* key : {"a", "_a1", "$", "process.env.NODE_ENV"}) EXPECT_TRUE(IsDefineKey(key)) << key;
}

TEST(EsbundleTest, SplitsTheInlineMapOff) {
  auto split = SplitInlineMap("code();\n//# sourceMappingURL=data:application/json;base64,e30=\n");
  // The newline before the map comment stays with the code; the one after it belongs to neither
  // part.
  EXPECT_EQ(split.first, "code();\n");
  EXPECT_EQ(split.second, "e30=");
  split = SplitInlineMap("code();\n");
  EXPECT_EQ(split.first, "code();\n");
  EXPECT_FALSE(split.second);
}

TEST(EsbundleTest, AMapThatCannotBeReadLeadsNowhere) {
  // Not Base64, Base64 of what is not JSON, and a map with no mappings.
  for (const char* base64 : {"!!", "bm90IGpzb24=", "e30="}) {
    auto decoder = MapDecoder(base64);
    EXPECT_FALSE(decoder(1, 0)) << base64;
    // The second call takes another path: the first has decoded the text once and released it, so
    // this answer comes from the stored result.
    EXPECT_FALSE(decoder(1, 0)) << base64;
  }
}

class EsbundleRunTest : public ::testing::Test {
 protected:
  platform::testutil::TempDir dir_{"esbundle-test-"};
};

TEST_F(EsbundleRunTest, BundlesModulesWithDefinesAndMapsBack) {
  std::string entry =
      dir_.Write("case.mjs", "import f from \"./lib.mjs\";\nexport default function main() {\n  return f(users);\n}\n");
  dir_.Write("lib.mjs", "export default function f(x) {\n  return x.y.z;\n}\n");
  // `users` is declared in neither module; the define puts 123 in its place, which gives the
  // f(123) looked for below.
  auto b = esbundle::Run(platform::core::Background(), entry, {{"users", "123"}}, {});
  ASSERT_TRUE(b) << b.error().Message();
  const std::string& code = *b->code;
  EXPECT_NE(code.find("f(123)"), std::string::npos) << code;
  EXPECT_EQ(code.find("sourceMappingURL"), std::string::npos);
  ASSERT_TRUE(b->error_decoder);
  // The line of "return x.y.z;" in the bundle maps to line 2 of lib.mjs.
  int64_t line = 1;
  // `at` is the offset where the current line starts, so `found - at` is a column counted from 0,
  // while `line` counts from 1.
  size_t at = 0, found = std::string::npos;
  for (size_t i = 0; i < code.size(); ++i) {
    // 13 is the length of "return x.y.z;".
    if (code.compare(i, 13, "return x.y.z;") == 0) {
      found = i;
      break;
    }
    if (code[i] == '\n') {
      ++line;
      at = i + 1;
    }
  }
  ASSERT_NE(found, std::string::npos);
  auto pos = b->error_decoder(line, static_cast<int64_t>(found - at));
  ASSERT_TRUE(pos);
  EXPECT_TRUE(pos->file.ends_with("lib.mjs")) << pos->file;
  EXPECT_EQ(pos->line, 2);
  // Column 2 is the position after the two spaces of indentation in lib.mjs.
  EXPECT_EQ(pos->column, 2);
}

// For an upload the code's compression starts when a line begins with the
// map comment; a line of the code itself that looks like one must not cut
// the upload short.
TEST_F(EsbundleRunTest, AnUploadCarriesTheWholeCodeCompressed) {
  dir_.Write("lib.mjs", "export default function f(x) {\n  return x + 1;\n}\n");
  std::string plain = dir_.Write("plain.mjs", "import f from \"./lib.mjs\";\nexport default () => f(1);\n");
  // The template literal puts a line that starts exactly like the map comment in the middle of the
  // code.
  std::string tricky = dir_.Write(
      "tricky.mjs",
      "import f from \"./lib.mjs\";\nexport const s = `\n//# sourceMappingURL=data:application/json;base64,e30=\n`;\n"
      "export default () => f(s);\n");
  for (const std::string& entry : {plain, tricky}) {
    SCOPED_TRACE(entry);
    auto b = esbundle::Run(platform::core::Background(), entry, {}, {.compress = true});
    ASSERT_TRUE(b) << b.error().Message();
    auto* compressed = dynamic_cast<perftest::CompressedText*>(b->stream.get());
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->text(), *b->code);
    EXPECT_NE(b->code->find("x + 1"), std::string::npos) << *b->code;
    if (entry == tricky) {
      size_t look_alike = b->code->find("\n//# sourceMappingURL=");
      ASSERT_NE(look_alike, std::string::npos) << *b->code;
      // Searching from the look-alike onwards shows that the code after it was kept.
      EXPECT_NE(b->code->find("f(s)", look_alike), std::string::npos) << *b->code;
    }
    std::string gz;
    // AppendGzip returns an error status, so false means success.
    ASSERT_FALSE(perftest::AppendGzip(gz, *b->stream));
    std::string expected;
    ASSERT_FALSE(perftest::AppendGzip(expected, std::string_view(*b->code)));
    EXPECT_EQ(gz, expected);
    EXPECT_TRUE(b->error_decoder);
  }
  // A bundler whose output looked finished before more came: the early
  // compression is dropped and the whole code is compressed.
  std::string late =
      dir_.Write("late-esbuild",
                 "#!/bin/sh\nprintf 'a();\\n//# sourceMappingURL=data:application/json;base64,e30=\\n'\n"
                 "sleep 0.3\nprintf 'b();\\n//# sourceMappingURL=data:application/json;base64,e30=\\n'\n");
  // Run starts the script as a program, which needs the execute bit.
  ASSERT_EQ(::chmod(late.c_str(), 0755), 0);
  auto b = esbundle::Run(platform::core::Background(), plain, {}, {.esbuild = late, .compress = true});
  ASSERT_TRUE(b) << b.error().Message();
  // The first printf ends with a whole map line, so compression may start on the 5 bytes of
  // "a();\n". The last map line then puts the end of the code at 65 bytes; the sizes differ, and
  // the first map line counts as code.
  EXPECT_EQ(*b->code, "a();\n//# sourceMappingURL=data:application/json;base64,e30=\nb();\n");
  std::string gz, expected;
  ASSERT_FALSE(perftest::AppendGzip(gz, *b->stream));
  ASSERT_FALSE(perftest::AppendGzip(expected, std::string_view(*b->code)));
  EXPECT_EQ(gz, expected);

  // Without compress the stream is a plain one over the same code.
  b = esbundle::Run(platform::core::Background(), plain, {}, {});
  ASSERT_TRUE(b);
  EXPECT_FALSE(dynamic_cast<perftest::CompressedText*>(b->stream.get()));
  std::ostringstream read;
  read << b->stream->rdbuf();
  EXPECT_EQ(read.str(), *b->code);
}

TEST_F(EsbundleRunTest, FailuresSayWhat) {
  std::string broken = dir_.Write("broken.mjs", "export default function (\n");
  auto b = esbundle::Run(platform::core::Background(), broken, {}, {});
  ASSERT_FALSE(b);
  // The message is this short because esbuild's diagnostics go straight to the inherited standard
  // error, not into the error.
  EXPECT_EQ(b.error().Message(), "esbuild failed");
  std::string missing = dir_.Write("missing.mjs", "import x from \"./nowhere.mjs\";\nx();\n");
  b = esbundle::Run(platform::core::Background(), missing, {}, {});
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Message(), "esbuild failed");
  // The program cannot be started here, so the broken entry is never read and the error tells how
  // to get esbuild.
  b = esbundle::Run(platform::core::Background(), broken, {}, {.esbuild = dir_.path() + "/no-such-esbuild"});
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().Message().find("apt-get install esbuild"), std::string::npos) << b.error().Message();
  EXPECT_NE(b.error().Message().find("VELTRANE_ESBUILD"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::command::internal::perftestcmd::esbundle
