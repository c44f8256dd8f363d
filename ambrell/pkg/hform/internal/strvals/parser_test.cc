#include "ambrell/pkg/hform/internal/strvals/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/writer.h"

namespace ambrell::hform::internal::strvals {
namespace {

using platform::value::Map;
using platform::value::Value;

std::string Json(const Map& m) {
  auto text = platform::json::Write(Value(m), {.escape_html = false});
  return text ? *text : text.error().Message();
}

TEST(ParserTest, TypedTrees) {
  struct Case {
    const char* input;
    const char* want;  // JSON of the tree (keys sorted)
  };
  const Case cases[] = {
      {"name=42,b.c=true", R"({"b":{"c":true},"name":42})"},
      {"a[2]=x", R"({"a":[null,null,"x"]})"},
      {"a={1,two,}", R"({"a":[1,"two",""]})"},
      {"a={},b=1", R"({"a":[""],"b":1})"},
      {"a=x\\,y,b\\.c=1", R"({"a":"x,y","b.c":1})"},
      {"a=007,b=1.5,c=0x10,d=0,e=-3,f=+4,g=NULL,h=False",
       R"({"a":"007","b":"1.5","c":"0x10","d":0,"e":-3,"f":4,"g":null,"h":false})"},
      {"a=", R"({"a":""})"},
      {"a.", "{}"},
      {"=1,b=2", R"({"b":2})"},
      {"a=1,a=2", R"({"a":2})"},
      {"a[0].b=1,a[0].c=2,a[1][1]=z", R"({"a":[{"b":1,"c":2},[null,"z"]]})"},
      {"a.b.c=1,a.b.d=2", R"({"a":{"b":{"c":1,"d":2}}})"},
      {"x=\xC3\xA9t\xC3\xA9", R"({"x":"été"})"},
      {"a=b\\", R"({"a":"b"})"},
      {"", "{}"},
  };
  for (const Case& c : cases) {
    Map m;
    EXPECT_FALSE(ParseInto(c.input, m)) << c.input;
    EXPECT_EQ(Json(m), c.want) << c.input;
  }
}

TEST(ParserTest, StringsStayText) {
  Map m;
  ASSERT_FALSE(ParseIntoString("a=true,b=0,c=42,d={1,x}", m));
  EXPECT_EQ(Json(m), R"({"a":"true","b":"0","c":"42","d":["1","x"]})");
}

TEST(ParserTest, Failures) {
  struct Case {
    const char* input;
    const char* error;
    const char* left;  // the tree afterwards
  };
  const Case cases[] = {
      {"a", R"(key "a" has no value)", "{}"},
      {"a,b=1", R"(key "a" has no value (cannot end with ,))", R"({"a":""})"},
      {"a={1,2", "list must terminate with '}'", "{}"},
      {"a.b", R"(key "b" has no value)", "{}"},
      {"a=1,a.b=2", R"(unable to parse key: value of "a" is not a map)", R"({"a":1})"},
      {"a=1,a[0]=2", R"(unable to parse key: value of "a" is not a list)", R"({"a":1})"},
      {"a[-1]=x", "negative -1 index not allowed", R"({"a":[]})"},
      {"a[65537]=x", "index of 65537 is greater than maximum supported index of 65536", R"({"a":[]})"},
      {"a[x]=1", R"(error parsing index: strconv.Atoi: parsing "x": invalid syntax)", "{}"},
      {"a[1", "error parsing index: EOF", "{}"},
      {"a[0]xy=1", "unexpected data at end of array index: ['x' 'y']", R"({"a":[]})"},
      {"b=1,a[0]=1,a[0][0]=2", R"(unable to parse key: element 0 is not a list)", R"({"a":[1],"b":1})"},
  };
  for (const Case& c : cases) {
    Map m;
    auto err = ParseInto(c.input, m);
    ASSERT_TRUE(err) << c.input;
    EXPECT_EQ(err.Message(), c.error) << c.input;
    EXPECT_EQ(Json(m), c.left) << c.input;
  }
}

TEST(ParserTest, Limits) {
  Map big;
  ASSERT_FALSE(ParseInto("a[65536]=x", big));
  EXPECT_EQ(big.Find("a")->AsList().size(), 65537u);

  auto path = [](int dots) {
    std::string p = "k";
    for (int i = 0; i < dots; ++i) p += ".k";
    return p + "=1";
  };
  Map ok;
  EXPECT_FALSE(ParseInto(path(30), ok));
  Map deep;
  auto err = ParseInto(path(31), deep);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "value name nested level is greater than maximum supported nested level of 30");
}

TEST(ParserTest, AddsToExistingTree) {
  Map m{{"keep", Value("x")}, {"a", Value(Map{{"b", Value(1)}})}};
  ASSERT_FALSE(ParseInto("a.c=2", m));
  EXPECT_EQ(Json(m), R"({"a":{"b":1,"c":2},"keep":"x"})");
}

}  // namespace
}  // namespace ambrell::hform::internal::strvals
