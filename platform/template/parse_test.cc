#include "platform/template/parse.h"

#include <gtest/gtest.h>

namespace platform::tmpl {
namespace {

bool AnyFunction(std::string_view name) {
  return name == "printf" || name == "len" || name == "and" || name == "index";
}

std::string Parsed(std::string_view text) {
  ParseOptions o;
  o.has_function = AnyFunction;
  auto set = Parse("t", text, o);
  if (!set) return "ERROR: " + set.error().Message();
  return (*set)["t"]->root->String();
}

TEST(Parse, Smoke) { EXPECT_EQ(Parsed("a{{.X}}b"), "a{{.X}}b"); }

}  // namespace
}  // namespace platform::tmpl
