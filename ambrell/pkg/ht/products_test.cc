/*
 * Checks the product list through its printed text and its raw elements: building, refusing bad
 * tokens, placing products and comments, parsing, and the trip through a context. The expected
 * strings include the separators, so a lost or doubled space fails a test.
 */
#include "ambrell/pkg/ht/products.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ambrell::ht {
namespace {

using ::testing::ElementsAre;

// The three comments arrive bare, in parentheses, and with parentheses and a leading space, and
// all print alike. A Status is false on success, hence ASSERT_FALSE around Add.
TEST(ProductsTest, AddBuildsTheHeaderText) {
  Products p;
  ASSERT_FALSE(p.Add("veltrane", "5.1.13"));
  EXPECT_EQ(p.String(), "veltrane/5.1.13");
  ASSERT_FALSE(p.Add("kube", "", {"windows", "(amd64)", " (spaced)"}));
  EXPECT_EQ(p.String(), "veltrane/5.1.13 kube (windows) (amd64) (spaced)");
  EXPECT_EQ(p.Version("veltrane"), "5.1.13");
  // kube is in the list but has no version, which reads the same as an absent product.
  EXPECT_EQ(p.Version("kube"), "");
  EXPECT_THAT(p.Comments("kube"), ElementsAre(" (windows)", " (amd64)", " (spaced)"));
  EXPECT_THAT(p.Comments("veltrane"), ElementsAre());
  p.StripVersions();
  EXPECT_EQ(p.String(), "veltrane kube (windows) (amd64) (spaced)");
  p.StripComments();
  EXPECT_EQ(p.String(), "veltrane kube");
}

// Each case starts from a list holding "first", so any element pushed before the refusal would
// show in the text. The comment "x" must not be left behind either.
TEST(ProductsTest, AddRejectsBadTokensAndChangesNothing) {
  struct Case {
    std::string name, version, message;
  };
  const Case cases[] = {
      {"", "1", "product token is required"},
      {"bad name", "1", "invalid product token \"bad name\""},
      {"ok", "1 2", "invalid version token \"1 2\""},
      {"ok", "1/2", "invalid version token \"1/2\""},
  };
  for (const Case& c : cases) {
    Products p;
    ASSERT_FALSE(p.Add("first", ""));
    EXPECT_EQ(p.Add(c.name, c.version, {"x"}).Message(), c.message);
    EXPECT_EQ(p.String(), "first");
  }
}

TEST(ProductsTest, PrimaryAndCommentPlacement) {
  Products p;
  ASSERT_FALSE(p.Add("a", "1", {"c1"}));
  ASSERT_FALSE(p.Add("b", "2"));
  // The list already has entries, so the new product and its comment have to move together and
  // "a/1" has to gain a separator.
  ASSERT_FALSE(p.AddPrimary("main", "9", {"os"}));
  EXPECT_EQ(p.String(), "main/9 (os) a/1 (c1) b/2");
  // The new comment lands before (c1), while the one for the unknown name goes to the very end,
  // behind b/2.
  p.AddComment("a", "first");
  p.AddComment("none", "tail");
  EXPECT_EQ(p.String(), "main/9 (os) a/1 (first) (c1) b/2 (tail)");
  p.AddPrimaryComment("p");
  EXPECT_EQ(p.String(), "main/9 (p) (os) a/1 (first) (c1) b/2 (tail)");
  // An empty name counts all comments: (p), (os), (first), (c1) and (tail).
  EXPECT_EQ(p.Comments("").size(), 5u);

  // On an empty list a primary comment has no product to join and is dropped, while AddPrimary
  // acts like Add.
  Products empty;
  empty.AddPrimaryComment("ignored");
  EXPECT_EQ(empty.String(), "");
  ASSERT_FALSE(empty.AddPrimary("x", ""));
  EXPECT_EQ(empty.String(), "x");

  Products other;
  ASSERT_FALSE(other.Add("o", "1", {"k"}));
  empty.Append(&other);
  empty.Append(nullptr);
  EXPECT_EQ(empty.String(), "x o/1 (k)");
}

TEST(ProductsTest, ParseKeepsCommentsWholeAndTheTextIntact) {
  auto p = ParseProducts({"cluster-autoscaler/1.27 (linux; amd64, go1.20) other/2"});
  ASSERT_TRUE(p) << p.error().Message();
  // The blanks, the semicolon and the comma inside the parentheses neither split the element nor
  // count as illegal.
  EXPECT_THAT(p->elements(), ElementsAre("cluster-autoscaler/1.27", " (linux; amd64, go1.20)", " other/2"));
  Products::Parts first = p->Split(0);
  EXPECT_EQ(first.name, "cluster-autoscaler");
  EXPECT_EQ(first.version, "1.27");
  EXPECT_THAT(first.comments, ElementsAre(" (linux; amd64, go1.20)"));

  auto two = ParseProducts({"a/1", "b/2"});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->String(), "a/1 b/2");
  // The second value gains the space that its own text lacked.
  EXPECT_THAT(two->elements(), ElementsAre("a/1", " b/2"));

  auto empty = ParseProducts({""});
  ASSERT_TRUE(empty);
  // An empty header value still yields one element, the empty string, so Split(0) has something to
  // read.
  EXPECT_THAT(empty->elements(), ElementsAre(""));
  EXPECT_EQ(empty->Split(0).name, "");
}

TEST(ProductsTest, ParseRefusesSeparatorsOutsideComments) {
  EXPECT_EQ(ParseProducts({"a/1; b"}).error().Message(), "product contains illegal token character (59): [\"a/1; b\"]");
  // 44 is the comma's code; the message quotes both values although only the second is at fault.
  EXPECT_EQ(ParseProducts({"a", "b,c"}).error().Message(),
            "product contains illegal token character (44): [\"a\" \"b,c\"]");
  EXPECT_TRUE(ParseProducts({"a (b,c; d)"}));
  // An unmatched closing parenthesis leaves the depth below zero, where
  // characters are no longer checked.
  EXPECT_TRUE(ParseProducts({"a) ;"}));
}

// A context without tokens gives the empty string.
TEST(ProductsTest, ContextCarriesTheUserAgent) {
  EXPECT_EQ(UserAgent(platform::core::Background()), "");
  auto ctx = WithUserAgent(platform::core::Background(), "veltrane", "5.1.13", {"linux"});
  EXPECT_EQ(UserAgent(ctx), "veltrane/5.1.13 (linux)");
}

}  // namespace
}  // namespace ambrell::ht
