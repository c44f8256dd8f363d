/*
 * Exercises the error chain through nested wraps and a join with several branches, then the Result
 * type that carries either a value or an error. StatusError supplies a kind that answers the
 * status query, so the searches have something to find below the wrappers.
 */
#include "platform/core/error.h"

#include <gtest/gtest.h>

#include "platform/core/result.h"

namespace platform::core {
namespace {

const Error kErrSentinel = New("sentinel");

class StatusError final : public ErrorBase {
 public:
  explicit StatusError(int code) : code_(code) {}
  std::string Message() const override { return "status " + std::to_string(code_); }
  std::optional<int> StatusCode() const override { return code_; }

 private:
  int code_;
};

TEST(Error, WrapAddsContextAndKeepsIdentity) {
  Error err = Wrap(Wrap(kErrSentinel, "inner"), "outer");
  EXPECT_EQ(err.Message(), "outer: inner: sentinel");
  EXPECT_TRUE(Is(err, kErrSentinel));
  // Same text but another object: matching goes by identity, not by message.
  EXPECT_FALSE(Is(err, New("sentinel")));
  EXPECT_FALSE(Wrap(Error(), "ctx"));
}

TEST(Error, JoinDropsEmptyAndSearchesEveryBranch) {
  Error joined = Join({Error(), New("a"), Wrap(MakeError<StatusError>(404), "b")});
  EXPECT_EQ(joined.Message(), "a\nb: status 404");
  // The search goes from the outer wrap to the join, gets no answer from "a", then passes through
  // the "b" wrap to the StatusError with 404.
  EXPECT_EQ(StatusCode(Wrap(joined, "x")), 404);
  ASSERT_NE(As<StatusError>(joined), nullptr);
  EXPECT_FALSE(Join({Error(), Error()}));
  EXPECT_FALSE(StatusCode(New("plain")).has_value());
}

TEST(Result, HoldsValueOrError) {
  auto parse = [](bool ok) -> Result<int> {
    if (!ok) return Fail("bad input");
    return 7;
  };
  EXPECT_EQ(*parse(true), 7);
  auto failed = parse(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "bad input");
}

}  // namespace
}  // namespace platform::core
