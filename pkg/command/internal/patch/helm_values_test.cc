/*
 * Runs whole pipelines set up by HackHelmValues against a scratch directory and checks the file,
 * or its absence, after Execute. A Status converts to true when it holds an error, so ASSERT_FALSE
 * means success.
 */
#include "pkg/command/internal/patch/helm_values.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "pkg/command/internal/patch/test_util.h"

namespace veltrane::command::internal::patch {
namespace {

using testing::List;

TEST(HackHelmValues, MergesEveryPatchIntoOneValuesFile) {
  testing::ScratchDir dir;
  tessold::filters::Pipeline p;
  PatchListHandler handle = HackHelmValues(p, dir.Path("out/chart"), "values.yaml");
  ASSERT_FALSE(handle({}, List("shop", "web", {{"Deployment", "web", "", R"({"a":{"b":1},"z":[1,2]})"}})));
  ASSERT_FALSE(handle({}, List("shop", "api",
                               {{"Deployment", "api", "", R"({"a":{"c":2},"spec":{"x":1},"kind":"K","z":[3]})"},
                                {"Deployment", "api", "", R"({"metadata":{"name":"n"},"apiVersion":"v1","b":"t"})"}})));
  ASSERT_FALSE(p.Execute());
  // Maps merge by key, so a keeps b from the first patch and c from the second; lists are
  // replaced, so z goes from [1,2] to [3]. The four resource fields are gone.
  EXPECT_EQ(dir.Read("out/chart/values.yaml"), "a:\n  b: 1\n  c: 2\nb: t\nz:\n- 3\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(HackHelmValues, NoPatchWritesNothingAndAListPatchFails) {
  testing::ScratchDir dir;
  tessold::filters::Pipeline none;
  HackHelmValues(none, dir.Path("out"), "values.yaml");
  ASSERT_FALSE(none.Execute());
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));

  tessold::filters::Pipeline list;
  PatchListHandler handle = HackHelmValues(list, dir.Path("out"), "values.yaml");
  // The handler merely queues the text, so a list patch is accepted here and fails in Execute.
  ASSERT_FALSE(handle({}, List("shop", "web", {{"Deployment", "web", "", R"([{"op":"remove","path":"/a"}])"}})));
  EXPECT_TRUE(list.Execute());
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out/values.yaml")));
}

}  // namespace
}  // namespace veltrane::command::internal::patch
