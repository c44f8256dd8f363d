/*
 * Compares the formatting functions with texts that Go prints for the same operands. Three small
 * structs are described as records through DescribeRecord overloads, then wrapped by Ref or Own so
 * that their mutability and methods show in the output. The remaining tests cover a record cycle
 * and the round trip of times.
 */
#include "platform/value/format.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/value/record.h"

namespace fmttest {

using namespace platform::value;

struct C {
  std::string image;
  int port = 0;
};
struct S {
  std::string n;
  std::string String() const { return "S(" + n + ")"; }
};

// The pointer parameter is unnamed and serves just to select the overload; the description is
// built once, on the first call.
const RecordType& DescribeRecord(const C*) {
  static const RecordType type = RecordBuilder<C>("main.C").Field("Image", &C::image).Field("Port", &C::port).Build();
  return type;
}
struct Node {
  std::string name;
  std::shared_ptr<Node> next;
};
const RecordType& DescribeRecord(const Node*) {
  static const RecordType type =
      RecordBuilder<Node>("main.Node").Field("Name", &Node::name).Field("Next", &Node::next).Build();
  return type;
}
const RecordType& DescribeRecord(const S*) {
  static const RecordType type = RecordBuilder<S>("main.S").Field("N", &S::n).Method("String", &S::String).Build();
  return type;
}

// Expected texts printed by Go's fmt for the same operands.
TEST(FormatTest, PrintsLikeGoFmt) {
  Value m = Value::MakeMap({{"b", Value::MakeList({1, "x", Value()})}, {"a", Value::Number("1.50")}});
  EXPECT_EQ(SprintfValues("%v|%T|%T", std::vector<Value>{m, m, Value::Number("1.50")}),
            "map[a:1.50 b:[1 x <nil>]]|map[string]interface {}|json.Number");
  // Verb and width apply to each element: %5v pads 1 and ab separately, and %x gives 6869 for the
  // two bytes of hi and ff for 255.
  EXPECT_EQ(SprintfValues("%d|%q|%5v|%x", std::vector<Value>{Value::MakeList({1, 2}), Value::MakeList({"a", "b"}),
                                                             Value::MakeList({1, "ab"}), Value::MakeList({"hi", 255})}),
            "[1 2]|[\"a\" \"b\"]|[    1    ab]|[6869 ff]");
  C c{"nginx", 80};
  // Ref of a const object and Own print without the ampersand; Ref of the non-const c is mutable,
  // which adds it and makes %T report a pointer type.
  EXPECT_EQ(SprintfValues("%v|%+v|%v|%T", std::vector<Value>{Ref(static_cast<const C&>(c)), Own(c), Ref(c), Ref(c)}),
            "{nginx 80}|{Image:nginx Port:80}|&{nginx 80}|*main.C");
  EXPECT_EQ(
      SprintfValues("%v|%s|%d", std::vector<Value>{Own(S{"x"}), Value::MakeList({Own(S{"y"})}), Value::Number("12")}),
      "S(x)|[S(y)]|%!d(json.Number=12)");
  EXPECT_EQ(SprintfValues("%v", std::vector<Value>{Value(TimeValue{1700000000, 0, 0, "UTC"})}),
            "2023-11-14 22:13:20 +0000 UTC");
  EXPECT_EQ(SprintlnValues(std::vector<Value>{Value::Number("3"), "x", 0.1f, Value()}), "3 x 0.1 <nil>\n");
}

// A record that reaches itself prints a bounded text instead of recursing
// until the stack runs out; only the outermost mutable record gets "&".
TEST(FormatTest, CyclicRecordsStop) {
  // a and b own each other, so the nesting a, b, a, b goes on until the formatter's depth limit
  // writes {...}.
  auto a = std::make_shared<Node>(Node{"a", nullptr});
  a->next = std::make_shared<Node>(Node{"b", a});
  const std::string text = SprintfValues("%v", std::vector<Value>{Ref(*a)});
  EXPECT_TRUE(text.starts_with("&{a {b {a {b ")) << text.substr(0, 40);
  EXPECT_NE(text.find("{...}"), std::string::npos);
  EXPECT_EQ(text, GoText(Ref(*a)));
  a->next->next.reset();  // break the ownership cycle
}

TEST(FormatTest, TimesConvertBothWays) {
  TimeValue t{1700000000, 120000000, 3600, "CET"};
  TimeValue back = FromCoreTime(ToCoreTime(t));
  EXPECT_EQ(back, t);
  EXPECT_EQ(ToCoreTime(t).String(), TimeString(t));
}

}  // namespace fmttest
