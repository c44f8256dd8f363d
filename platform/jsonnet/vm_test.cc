/*
 * Runs small programs through the real libjsonnet, which has to be installed for these tests to
 * pass. The import hooks answer from memory, so no Jsonnet file is needed on disk. The first test
 * covers parameters, imports and error texts; the second covers loading the library and refusing a
 * parameter.
 */
#include "platform/jsonnet/vm.h"

#include <gtest/gtest.h>

#include "platform/jsonnet/file_importer.h"
#include "platform/jsonnet/jsonnet_api.h"

namespace platform::jsonnet {
namespace {

TEST(VMTest, ParametersImportHookAndErrors) {
  VM vm;
  vm.ExtVar("s", "it's");
  vm.ExtCode("c", "{a: 1}");
  vm.TlaVar("t", "x");
  vm.TlaCode("n", "2 * 21");
  // Records each hook call as "base|rel", to show both how often the hook ran and which directory
  // it was given.
  std::vector<std::string> seen;
  vm.SetImporter([&](std::string_view base, std::string_view rel) -> core::Result<Imported> {
    seen.push_back(std::string(base) + "|" + std::string(rel));
    if (rel == "lib.libsonnet") return Imported{"{ v: 'lib' }", "/libs/lib.libsonnet"};
    if (rel == "nul.txt") return Imported{std::string("a\0b", 3), "/libs/nul.txt"};
    return core::Fail(ImportNotFound(rel));
  });
  // The name need not exist on disk, but its directory part, "/work/", becomes the base of the
  // import. The evaluator sorts object fields, so s, c, t, n, l come out as c, l, n, s, t; n is
  // code and gives 42, while t stays a string.
  auto out = vm.EvaluateSnippet("/work/prog.jsonnet",
                                "function(t, n) {s: std.extVar('s'), c: std.extVar('c').a, t: t, n: n, "
                                "l: (import 'lib.libsonnet').v}");
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, "{\n   \"c\": 1,\n   \"l\": \"lib\",\n   \"n\": 42,\n   \"s\": \"it's\",\n   \"t\": \"x\"\n}\n");
  EXPECT_EQ(seen, std::vector<std::string>{"/work/|lib.libsonnet"});

  struct Case {
    std::string program;
    std::string message_start;
  };
  const Case cases[] = {
      {"import 'missing.libsonnet'",
       "RUNTIME ERROR: couldn't open import \"missing.libsonnet\": no match locally or in the Jsonnet library paths"},
      {"importstr 'nul.txt'", "RUNTIME ERROR: couldn't open import \"nul.txt\": import /libs/nul.txt holds a NUL byte"},
      {"{", "STATIC ERROR: x.jsonnet:1:2: unexpected: end of file"},
  };
  for (const Case& c : cases) {
    VM bad;
    bad.SetImporter([&](std::string_view, std::string_view rel) -> core::Result<Imported> {
      // The explicit length 3 keeps the bytes after the NUL; a plain literal would convert to just
      // "a".
      if (rel == "nul.txt") return Imported{std::string("a\0b", 3), "/libs/nul.txt"};
      return core::Fail(ImportNotFound(rel));
    });
    auto r = bad.EvaluateSnippet("x.jsonnet", c.program);
    ASSERT_FALSE(r) << c.program;
    // Only the start is compared, since the evaluator may append a stack trace.
    EXPECT_TRUE(r.error().Message().starts_with(c.message_start)) << r.error().Message();
  }
}

TEST(VMTest, TheLibraryLoadsOnFirstUseOnly) {
  auto missing = LoadJsonnet("libjsonnet-missing.so.0");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("jsonnet: cannot load libjsonnet-missing.so.0"))
      << missing.error().Message();
  auto api = LoadJsonnet();
  ASSERT_TRUE(api) << api.error().Message();
  // Compares pointers, not contents: both calls have to return the one shared table.
  EXPECT_EQ(*api, *LoadJsonnet());
  VM vm;
  vm.ExtVar("bad", std::string("a\0b", 3));
  auto r = vm.EvaluateSnippet("x", "std.extVar('bad')");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "parameter bad holds a NUL byte");
}

}  // namespace
}  // namespace platform::jsonnet
