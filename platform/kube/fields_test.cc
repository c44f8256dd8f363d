/*
 * Checks field selectors from text to result with tables of cases: canonical printing, exact error
 * messages, and matching against one fixed set of fields. Each case parses its own selector, so
 * the cases do not depend on each other.
 */
#include "platform/kube/fields.h"

#include <gtest/gtest.h>

namespace platform::kube {
namespace {

TEST(FieldSelectorTest, ParseAndCanonicalText) {
  struct Case {
    // Backslashes are doubled by C++: "a=x\\,y" is the selector a=x\,y, whose value is "x,y". It
    // prints unchanged because String puts back the escape that parsing removed.
    std::string_view in, out;
  } cases[] = {
      {"metadata.name=web", "metadata.name=web"},
      {"status.phase!=Running,metadata.name==web", "metadata.name=web,status.phase!=Running"},
      {"a=x\\,y", "a=x\\,y"},
      {"a=x\\=y\\\\z", "a=x\\=y\\\\z"},
      {"a=", "a="},
      {"", ""},
      {",a=b,", "a=b"},
      {"a!=b!c", "a!=b!c"},
      {"spec.nodeName=é", "spec.nodeName=é"},
  };
  for (const Case& c : cases) {
    auto s = ParseFieldSelector(c.in);
    ASSERT_TRUE(s) << c.in << ": " << s.error().Message();
    EXPECT_EQ(s->String(), c.out) << c.in;
  }
}

TEST(FieldSelectorTest, Errors) {
  struct Case {
    // In "a=b=c" the first "=" is the operator, so the second one is a bare character inside the
    // value "b=c".
    std::string_view in, error;
  } cases[] = {
      {"abc", "invalid selector: 'abc'; can't understand 'abc'"},
      {"a=b,c", "invalid selector: 'a=b,c'; can't understand 'c'"},
      {"a=b=c", "invalid field selector: unescaped character in value: 61"},
      {"a=b\\x", "invalid field selector: invalid escape sequence: \\x"},
      {"a=b\\", "invalid field selector: invalid escape sequence: \\"},
  };
  for (const Case& c : cases) {
    auto s = ParseFieldSelector(c.in);
    ASSERT_FALSE(s) << c.in;
    EXPECT_EQ(s.error().Message(), c.error) << c.in;
  }
}

TEST(FieldSelectorTest, Matching) {
  // The value of "odd" contains a comma, so a selector can only name it as a\,b.
  FieldSet fields = {{"metadata.name", "web"}, {"status.phase", "Running"}, {"odd", "a,b"}};
  struct Case {
    std::string_view selector;
    bool match;
  } cases[] = {
      {"", true},
      {"metadata.name=web", true},
      {"metadata.name=web,status.phase=Running", true},
      {"metadata.name=db", false},
      {"status.phase!=Running", false},
      {"spec.nodeName=", true},  // an absent field reads as empty
      {"spec.nodeName!=", false},
      {"odd=a\\,b", true},
  };
  for (const Case& c : cases) {
    auto s = ParseFieldSelector(c.selector);
    ASSERT_TRUE(s) << c.selector;
    EXPECT_EQ(s->Matches(fields), c.match) << c.selector;
  }
  auto s = ParseFieldSelector("metadata.name=web,status.phase!=Failed");
  ASSERT_NE(s->RequiresExactMatch("metadata.name"), nullptr);
  EXPECT_EQ(*s->RequiresExactMatch("metadata.name"), "web");
  // A != term rules one value out but requires none, so the field has no exact match.
  EXPECT_EQ(s->RequiresExactMatch("status.phase"), nullptr);
  EXPECT_EQ(EscapeFieldValue("a\\b,c=d"), "a\\\\b\\,c\\=d");
}

}  // namespace
}  // namespace platform::kube
