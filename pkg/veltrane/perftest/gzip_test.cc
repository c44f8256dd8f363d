/*
 * Checks that block-wise gzip compression gives one valid member whose bytes depend neither on the
 * thread count nor on whether the input came as text or as a stream. Inputs are generated from
 * fixed seeds, compressed through FromText or FromStream, and read back by zlib and by the gzip
 * program, which must be installed. Further tests cover read errors in the middle of a stream and
 * CompressedText, whose finished bytes are used only when it is read from its start.
 */
#include "pkg/veltrane/perftest/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <sstream>

#include "platform/proc/command.h"

namespace veltrane::perftest {
namespace {

namespace proc = platform::proc;
using platform::core::Background;

// zlib's reading of one gzip member that must fill data exactly.
std::string Inflate(const std::string& gz) {
  // Adding 16 to the window bits makes zlib expect a gzip wrapper, so it also checks the trailer's
  // CRC and length before it answers Z_STREAM_END.
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(1 << 16, '\0');
  size_t have = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Growing before the call keeps avail_out above zero, so inflate can always progress; next_out
    // is set anew each round because resize may move the buffer.
    if (have == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    z.avail_out = static_cast<uInt>(out.size() - have);
    rc = inflate(&z, Z_NO_FLUSH);
    have = out.size() - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the gzip member";
  inflateEnd(&z);
  out.resize(have);
  return out;
}

// The gzip program's own reading, which also checks the CRC and length.
std::string Gunzip(const std::string& gz) {
  proc::Command cmd{.program = "gzip", .args = {"-d", "-c"}};
  cmd.input = proc::Input::FromString(gz);
  cmd.output = proc::Sink::Capture();
  cmd.error_output = proc::Sink::Capture();
  proc::RunResult r = proc::Run(Background(), cmd);
  EXPECT_FALSE(r.err) << r.err.Message() << ": " << r.error_output;
  return r.output;
}

// The fixed seed makes equal sizes give equal texts, so separate calls can be compared. The last
// line is cut wherever n falls.
std::string Text(size_t n) {
  std::string s;
  std::mt19937 rng(3);
  while (s.size() < n) s += "GET /cart/" + std::to_string(rng() % 1000) + " 200\n";
  s.resize(n);
  return s;
}

// Random bytes do not shrink under deflate, which exercises output slightly larger than its input.
std::string Noise(size_t n) {
  std::string s(n, '\0');
  std::mt19937 rng(5);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string FromText(std::string_view text, GzipOptions options) {
  std::string out;
  EXPECT_FALSE(AppendGzip(out, text, options));
  return out;
}

// A plain istringstream is no CompressedText, so this takes the path that reads block by block.
std::string FromStream(const std::string& text, GzipOptions options) {
  std::istringstream in(text);
  std::string out;
  EXPECT_FALSE(AppendGzip(out, in, options));
  return out;
}

// The sizes sit where the choice of the last block can go wrong. Empty input still needs one block
// to end the stream; B + 1 bytes make two, the second of one byte; with exactly 2 * B the stream
// reader learns that the second block is the last only by reading ahead and finding nothing. The
// 22 blocks of the longest text exceed the 8 that four threads may have under way.
TEST(Gzip, EverySizeAroundTheBlocksReadsBackExactlyWithZlibAndGzip) {
  constexpr size_t B = kGzipBlockSize;
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"one block less one", Text(B - 1)},
      {"exactly one block", Text(B)},
      {"one block and one byte", Text(B + 1)},
      {"exactly two blocks", Text(2 * B)},
      {"many blocks", Text(21 * B + 4321)},
      {"incompressible", Noise(3 * B + 17)},
      {"incompressible, one block", Noise(B)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One thread, and more than the blocks, whatever the machine has.
    std::string one = FromText(c.input, {.threads = 1});
    std::string many = FromText(c.input, {.threads = 4});
    EXPECT_EQ(one, many) << "the bytes must not depend on the threads";
    EXPECT_EQ(FromStream(c.input, {.threads = 1}), many);
    EXPECT_EQ(FromStream(c.input, {.threads = 4}), many);
    EXPECT_EQ(FromStream(c.input, {}), many);
    EXPECT_EQ(Inflate(many), c.input);
    EXPECT_EQ(Gunzip(many), c.input);
  }
}

TEST(Gzip, OneBlockIsWhatZlibItselfMakes) {
  std::string text = Text(kGzipBlockSize / 3);
  // The extra 64 bytes leave room for the gzip wrapper, which is larger than the zlib one
  // compressBound allows for, so that one deflate call can finish.
  std::string zlib(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(zlib.data());
  z.avail_out = static_cast<uInt>(zlib.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  zlib.resize(z.total_out);
  deflateEnd(&z);
  EXPECT_EQ(FromText(text, {}), zlib);
}

TEST(Gzip, ManyBlocksCompressAboutAsWellAsOneStream) {
  std::string text = Text(40 * kGzipBlockSize);
  std::string whole;
  std::string blocks = FromText(text, {});
  uLongf n = compressBound(static_cast<uLong>(text.size()));
  whole.resize(n);
  // Level 6 is what zlib's default level stands for. n goes in as the buffer's capacity and comes
  // out as the compressed size, the only result used below.
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(whole.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 6),
            Z_OK);
  // The dictionaries keep each block's matches: only the flush markers and
  // the block boundaries cost anything.
  EXPECT_LT(static_cast<double>(blocks.size()), 1.01 * static_cast<double>(n) + 64);
}

TEST(Gzip, AReadErrorIsReported) {
  // istream::read catches what the buffer throws and sets badbit, which is how the block reader
  // tells a failure from the end of the input.
  struct Failing : std::streambuf {
    int_type underflow() override { throw std::runtime_error("disk"); }
  } buf;
  std::istream in(&buf);
  std::string out;
  platform::core::Status err = AppendGzip(out, in);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "read: input/output error");
}

// A stream that fails after some blocks, while the blocks before it are
// being compressed, ends the compression with the read error, on one
// thread or many.
TEST(Gzip, AReadErrorPartWayEndsTheCompression) {
  // The get area points into the text member, so the whole text is served first and underflow
  // throws only once it is used up. The object must stay where it was built.
  struct FailingAfter : std::streambuf {
    std::string text;
    explicit FailingAfter(std::string t) : text(std::move(t)) {
      setg(text.data(), text.data(), text.data() + text.size());
    }
    int_type underflow() override { throw std::runtime_error("disk"); }
  };
  for (size_t blocks : {1, 2, 5, 30}) {
    for (size_t threads : {1, 2, 8}) {
      SCOPED_TRACE(testing::Message() << blocks << " blocks, " << threads << " threads");
      // The 100 bytes past the full blocks make the failing read start inside a block; the full
      // blocks before it have been handed out by then.
      FailingAfter buf(Text(blocks * kGzipBlockSize + 100));
      std::istream in(&buf);
      std::string out;
      platform::core::Status err = AppendGzip(out, in, {.threads = threads});
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), "read: input/output error");
    }
  }
}

TEST(CompressedText, ReadsAsItsTextAndUploadsItsCompression) {
  auto text = std::make_shared<const std::string>(Text(5 * kGzipBlockSize + 9));
  CompressedText ahead(text);
  std::string gz;
  ASSERT_FALSE(AppendGzip(gz, ahead));
  EXPECT_EQ(gz, FromText(*text, {}));
  EXPECT_EQ(Gunzip(gz), *text);

  // A fresh object is needed because AppendGzip left the first at its end with eofbit set.
  CompressedText again(text);
  std::ostringstream read;
  read << again.rdbuf();
  EXPECT_EQ(read.str(), *text);
}

// The last size, 16384 bytes, is the largest still compressed in the constructor without a thread.
TEST(CompressedText, ASmallTextIsCompressedAtOnce) {
  for (size_t n : {size_t{0}, size_t{100}, kGzipBlockSize / 8}) {
    auto text = std::make_shared<const std::string>(Text(n));
    CompressedText ahead(text);
    ASSERT_TRUE(ahead.Gzipped());
    EXPECT_EQ(*ahead.Gzipped(), FromText(*text, {}));
  }
}

// After 10 bytes tellg() is no longer 0, so the bytes compressed ahead, which cover the whole
// text, are passed over and the remaining 262134 bytes are compressed from the stream.
TEST(CompressedText, PartlyReadCompressesWhatIsLeft) {
  auto text = std::make_shared<const std::string>(Text(2 * kGzipBlockSize));
  CompressedText ahead(text);
  std::string head(10, '\0');
  ahead.read(head.data(), 10);
  std::string gz;
  ASSERT_FALSE(AppendGzip(gz, ahead));
  EXPECT_EQ(Inflate(gz), text->substr(10));
}

}  // namespace
}  // namespace veltrane::perftest
