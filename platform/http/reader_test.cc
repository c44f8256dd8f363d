#include "platform/http/reader.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::http {
namespace {

// A stream that already holds some bytes (handed over by TakeBuffered)
// and gives the rest in the pieces it is told, whatever room it is read
// into; a piece "!" fails the read.
class Scripted final : public Reader {
 public:
  Scripted(std::string buffered, std::vector<std::string> pieces)
      : buffered_(std::move(buffered)), pieces_(pieces.begin(), pieces.end()) {}

  std::string TakeBuffered() override { return std::exchange(buffered_, {}); }

  core::Result<size_t> Read(std::span<char> buffer) override {
    // Bytes still buffered come first when nobody took them.
    if (!buffered_.empty()) pieces_.push_front(std::exchange(buffered_, {}));
    if (pieces_.empty()) return size_t{0};
    std::string& piece = pieces_.front();
    if (piece == "!") return core::Fail("connection reset");
    size_t n = std::min(buffer.size(), piece.size());
    piece.copy(buffer.data(), n);
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    return n;
  }

 private:
  std::string buffered_;
  std::deque<std::string> pieces_;
};

TEST(ReadAll, JoinsWhatIsBufferedWithWhatFollowsWhateverTheDeclaredLength) {
  const std::string big(100000, 'b');
  const std::string tail(40000, 't');
  struct Case {
    std::string buffered;
    std::vector<std::string> pieces;
    int64_t declared;
    size_t limit;
    std::string want;  // "error: ..." for a failure
  };
  const std::vector<Case> cases = {
      {"", {}, -1, SIZE_MAX, ""},
      {"", {}, 0, SIZE_MAX, ""},
      {"whole", {}, 5, SIZE_MAX, "whole"},
      {"he", {"llo", " ", "world"}, 11, SIZE_MAX, "hello world"},
      {"", {"hello", " world"}, -1, SIZE_MAX, "hello world"},
      // A sender that declares less or more than it sends: the text is
      // what came.
      {"he", {"llo", " world"}, 3, SIZE_MAX, "hello world"},
      {big, {tail}, 100000, SIZE_MAX, big + tail},
      {big, {tail}, int64_t{1} << 40, SIZE_MAX, big + tail},
      {"", {big, tail}, 140000, SIZE_MAX, big + tail},
      {big.substr(0, 10), {big.substr(10), tail}, 140000, SIZE_MAX, big + tail},
      // The limit holds for the buffered part and for what follows.
      {"0123456789", {}, 10, 9, "error: body exceeds 9 bytes"},
      {"01234", {"56789"}, -1, 9, "error: body exceeds 9 bytes"},
      {"01234", {"5678"}, 9, 9, "012345678"},
      {"01234", {"5678", "9"}, 9, 9, "error: body exceeds 9 bytes"},
      // A failing read fails the whole, before and after the declared end.
      {"01234", {"!"}, 10, SIZE_MAX, "error: connection reset"},
      {"01234", {"56789", "!"}, 10, SIZE_MAX, "error: connection reset"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Scripted r(c.buffered, c.pieces);
    auto got = ReadAll(r, c.limit, c.declared);
    std::string text = got ? *got : "error: " + got.error().Message();
    EXPECT_EQ(text.size(), c.want.size()) << "case " << i;
    EXPECT_TRUE(text == c.want) << "case " << i << ": " << text.substr(0, 60);
  }
}

TEST(ReadAll, AReaderWithoutABufferIsReadAsBefore) {
  BytesReader r(std::string(70000, 'x'));
  auto got = ReadAll(r, SIZE_MAX, 70000);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::string(70000, 'x'));
}

}  // namespace
}  // namespace platform::http
