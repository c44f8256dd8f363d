/*
 * Checks the naming of patch files from both sides: tables of directories, patterns and values
 * that must give an exact path, and tables that must fail with a given message. The last case
 * shows that a value is judged only when the pattern uses it.
 */
#include "pkg/command/internal/patch/filename.h"

#include <gtest/gtest.h>

namespace veltrane::command::internal::patch {
namespace {

TEST(EvalPatchFilename, PatternsAndTheirPaths) {
  FilenameValues v{.cluster_name = "c1",
                   .namespace_ = "shop",
                   .api_version = "apps/v1",
                   .kind = "Deployment",
                   .name = "nginx",
                   .patch_type = "application/strategic-merge-patch+json"};
  // The version and patch type above contain "/", yet these cases succeed because no pattern here
  // calls their functions.
  struct Case {
    std::string dir, pattern, want;
  } cases[] = {
      {"out", "{Kind}_{Name}.json", "out/Deployment_nginx.json"},
      {"out/", "{ClusterName}/{Namespace}/{Kind}_{Name}.json", "out/c1/shop/Deployment_nginx.json"},
      {"./out/../out2", "{Name}", "out2/nginx"},
      {".", "{Name}.json", "nginx.json"},
      {"/tmp/x", "plain.json", "/tmp/x/plain.json"},
      {"out", "{Name}-{if eq Namespace \"shop\"}s{end}.json", "out/nginx-s.json"},
  };
  for (const Case& c : cases) {
    auto got = EvalPatchFilename(c.dir, c.pattern, v);
    // The assertion stops the test before a failed result is dereferenced.
    ASSERT_TRUE(got) << c.pattern << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.pattern;
  }
}

// Values from the service never choose folders or climb out of the
// directory; only the pattern's own slashes make folders.
TEST(EvalPatchFilename, RefusesHostileValuesAndPathsOutside) {
  // The NUL case passes its length of 3, since a string built from the bare literal would end at
  // "a". The pattern "../{Name}.json" cleans to "web.json", and the empty pattern names "out"
  // itself; both count as outside.
  struct Case {
    FilenameValues values;
    std::string pattern, want_error;
  } cases[] = {
      {{.name = "../../etc/passwd"}, "{Name}.json", "Name \"../../etc/passwd\" holds a path separator"},
      {{.name = "a..b"}, "{Name}.json", "Name \"a..b\" holds \"..\""},
      {{.name = ".."}, "x/{Name}", "Name \"..\" holds \"..\""},
      {{.kind = "-rf"}, "{Kind}", "Kind \"-rf\" holds a leading \"-\""},
      {{.namespace_ = std::string("a\0b", 3)}, "{Namespace}", "holds a NUL character"},
      {{.cluster_name = "a\\b"}, "{ClusterName}", "holds a path separator"},
      {{.api_version = "apps/v1"}, "{APIVersion}.json", "APIVersion \"apps/v1\" holds a path separator"},
      {{.name = "web"}, "../{Name}.json", "lies outside the directory"},
      {{.name = "web"}, "", "lies outside the directory"},
      {{.name = "web"}, "{Name", "unclosed action"},
      {{.name = "web"}, "{Nope}", "function \"Nope\" not defined"},
  };
  for (const Case& c : cases) {
    auto got = EvalPatchFilename("out", c.pattern, c.values);
    ASSERT_FALSE(got) << c.pattern << " gave " << *got;
    // The wanted text is a fragment: "holds a NUL character", for one, leaves out the function
    // name and quoted value before it.
    EXPECT_NE(got.error().Message().find(c.want_error), std::string::npos) << got.error().Message();
  }
  // An unused hostile value is harmless.
  auto ok = EvalPatchFilename("out", "{Kind}.json", FilenameValues{.kind = "Deployment", .name = "../x"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "out/Deployment.json");
}

}  // namespace
}  // namespace veltrane::command::internal::patch
