/*
 * Tests the CSV reader and writer against fixture tables, on hand-written cases and against each
 * other. A fixture row supplies the options, the input and the expected result, and Records
 * unpacks its nested lists. A core::Status is true when it holds an error, while a core::Result is
 * true on success, which is why writes are checked with ASSERT_FALSE and reads with ASSERT_TRUE.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/testutil/fixture.h"
#include "platform/text/csv_reader.h"
#include "platform/text/csv_writer.h"

namespace platform::text {
namespace {

using testutil::ListField;
using testutil::ReadFixture;
using testutil::SplitFields;

// Records are separated by \x1e and their fields by \x1f, so "2:a\x1fb" is one record of "a" and
// "b".
std::vector<std::vector<std::string>> Records(const std::string& field) {
  std::vector<std::vector<std::string>> records;
  if (field.empty()) return records;
  // Each record is written as its field count, ':' and its fields.
  for (const std::string& r : SplitFields(field, '\x1e')) {
    const size_t colon = r.find(':');
    std::vector<std::string> fields = SplitFields(r.substr(colon + 1), '\x1f');
    // No fields and one empty field look the same after the colon; the count tells "0:" from "1:".
    if (r.substr(0, colon) == "0") fields.clear();
    records.push_back(std::move(fields));
  }
  return records;
}

TEST(CsvWriterTest, QuotesLikeGo) {
  const auto cases = ReadFixture("platform/text", "csv_write.tsv");
  // An empty table would pass the loop below without testing anything, so a minimum size is
  // required.
  ASSERT_GT(cases.size(), 30u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at("records"));
    std::string out;
    CsvWriter w(ToString(&out));
    w.comma = static_cast<char32_t>(std::stoul(c.at("comma")));
    w.use_crlf = c.at("crlf") == "true";
    core::Status err;
    for (const auto& record : Records(c.at("records"))) {
      if ((err = w.Write(record))) break;
    }
    // Flushing just after success keeps the error of a failed Write for the comparison.
    if (!err) err = w.Flush();
    EXPECT_EQ(err.Message(), c.at("error"));
    EXPECT_EQ(out, c.at("output"));
  }
}

TEST(CsvWriterTest, BuffersUntilFlushAndReportsOutputErrors) {
  std::vector<std::string> chunks;
  CsvWriter w([&](std::string_view s) -> core::Status {
    chunks.emplace_back(s);
    return {};
  });
  ASSERT_FALSE(w.Write({"a", "b"}));
  EXPECT_TRUE(chunks.empty());
  // The short record stays in the buffer. This one brings it to 4 + 4096 + 1 bytes, past the
  // limit, so both leave in a single chunk.
  const std::string big(CsvWriter::kBufferSize, 'x');
  ASSERT_FALSE(w.Write({big}));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], "a,b\n" + big + "\n");
  ASSERT_FALSE(w.Flush());
  // The buffer was already empty, so Flush did not call the output again.
  EXPECT_EQ(chunks.size(), 1u);

  const core::Error broken = core::New("disk full");
  CsvWriter failing([&](std::string_view) { return broken; });
  // The record fits in the buffer, so the broken output is first noticed by Flush. From then on
  // the error sticks and further writes return it.
  ASSERT_FALSE(failing.Write({"a"}));
  EXPECT_TRUE(core::Is(failing.Flush(), broken));
  EXPECT_TRUE(core::Is(failing.Error(), broken));
  EXPECT_TRUE(core::Is(failing.Write({"b"}), broken));
}

// Reads every record as Go's loop over Read does: the records before the
// first error, that error and the fields of the failing record.
struct ReadOutcome {
  std::vector<std::vector<std::string>> records;
  core::Error err;
  std::vector<std::string> failed;
};

ReadOutcome ReadEverything(CsvReader& r) {
  ReadOutcome out;
  std::vector<std::string> record;
  for (;;) {
    auto more = r.Read(record);
    if (!more) {
      out.err = more.error();
      // Read fills record even when it fails, so the fields before the fault can be checked.
      out.failed = record;
      return out;
    }
    if (!*more) return out;
    out.records.push_back(record);
  }
}

TEST(CsvReaderTest, ReadsLikeGo) {
  const auto cases = ReadFixture("platform/text", "csv_read.tsv");
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at("input"));
    std::istringstream stream(c.at("input"));
    // Both constructors get the same input and must give the same outcome. The readers are made
    // anew for each row because Read changes their state, including fields_per_record.
    CsvReader from_text(c.at("input"));
    CsvReader from_stream(stream);
    for (CsvReader* r : {&from_text, &from_stream}) {
      r->comma = static_cast<char32_t>(std::stoul(c.at("comma")));
      r->comment = static_cast<char32_t>(std::stoul(c.at("comment")));
      r->fields_per_record = std::stoi(c.at("fields_per_record"));
      r->lazy_quotes = c.at("lazy_quotes") == "true";
      r->trim_leading_space = c.at("trim_leading_space") == "true";
      const ReadOutcome got = ReadEverything(*r);
      EXPECT_EQ(got.records, Records(c.at("records")));
      EXPECT_EQ(got.err.Message(), c.at("error"));
      // Errors without a position, such as an invalid delimiter, are compared by their message
      // alone.
      if (!c.at("error_line").empty()) {
        const auto* pe = core::As<CsvParseError>(got.err);
        ASSERT_NE(pe, nullptr);
        EXPECT_EQ(std::to_string(pe->StartLine()), c.at("error_start_line"));
        EXPECT_EQ(std::to_string(pe->Line()), c.at("error_line"));
        EXPECT_EQ(std::to_string(pe->Column()), c.at("error_column"));
        EXPECT_EQ(got.failed, ListField(c.at("error_record")));
      }
    }
  }
}

TEST(CsvReaderTest, ErrorsMatchTheirSentinels) {
  CsvReader bare("a,b\"c\n");
  auto all = bare.ReadAll();
  ASSERT_FALSE(all);
  // The returned error is a CsvParseError; Is finds the sentinel through its Unwrap.
  EXPECT_TRUE(core::Is(all.error(), ErrBareQuote()));

  // The first record sets the expected count to 2, so the second one fails.
  CsvReader count("a,b\nc\n");
  all = count.ReadAll();
  ASSERT_FALSE(all);
  EXPECT_TRUE(core::Is(all.error(), ErrFieldCount()));

  CsvReader quote("\"a\"b\n");
  all = quote.ReadAll();
  ASSERT_FALSE(all);
  EXPECT_TRUE(core::Is(all.error(), ErrQuote()));
}

TEST(CsvReaderTest, TracksFieldPositionsAndOffset) {
  CsvReader r("a,\"b\nc\",d\nx,y,z\n");
  std::vector<std::string> record;
  ASSERT_TRUE(r.Read(record).value());
  EXPECT_EQ(record, (std::vector<std::string>{"a", "b\nc", "d"}));
  EXPECT_EQ(r.FieldPos(0), (std::pair<int, int>{1, 1}));
  EXPECT_EQ(r.FieldPos(1), (std::pair<int, int>{1, 3}));
  EXPECT_EQ(r.FieldPos(2), (std::pair<int, int>{2, 4}));
  // Two lines of 5 bytes each, line feeds included; the last record adds 6 more.
  EXPECT_EQ(r.InputOffset(), 10);
  ASSERT_TRUE(r.Read(record).value());
  EXPECT_EQ(r.FieldPos(2), (std::pair<int, int>{3, 5}));
  EXPECT_FALSE(r.Read(record).value());
  EXPECT_EQ(r.InputOffset(), 16);
}

TEST(CsvTest, WrittenRecordsReadBack) {
  const std::vector<std::vector<std::string>> records = {
      {"plain", "with,comma", "with \"quotes\"", " leading blank"},
      {"multi\nline", "", "\\.", "tab\tinside"},
  };
  // With use_crlf the line feed inside "multi\nline" is written as "\r\n" and the reader folds it
  // back, so the same records are expected in both modes.
  for (bool crlf : {false, true}) {
    std::string out;
    CsvWriter w(ToString(&out));
    w.use_crlf = crlf;
    for (const auto& r : records) ASSERT_FALSE(w.Write(r));
    ASSERT_FALSE(w.Flush());
    CsvReader r(out);
    auto back = r.ReadAll();
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, records);
  }
}

}  // namespace
}  // namespace platform::text
