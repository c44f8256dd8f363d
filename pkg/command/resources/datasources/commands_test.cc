// The data-source commands through the built program against the fake.
#include "pkg/command/resources/datasources/commands.h"

#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/json/reader.h"

namespace veltrane::command::resources::datasources {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
using platform::value::Value;

// Points the performance test API at the fake and lays out the inputs: a CSV with commas, one with
// semicolons, and a blob that begins with a zero byte.
class DataSourceCommandsTest : public command::testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    env_.push_back("VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest");
    WriteFile("data/users.csv", "id,mail\n1,a@example.com\n2,b@example.com\n3,c@example.com\n");
    WriteFile("data/carts.csv", "id;total\n1;10\n");
    // The length is passed because the literal starts with a zero byte, where the constructor
    // without a length would stop.
    WriteFile("data/blob.bin", std::string("\x00\x01\x02binary", 9));
  }
  // Returns a copy of the fake's list, so it must be called again after each command that uploads.
  std::vector<fake::Upload> Uploads() {
    return fake_.Seed([](fake::State& s) { return s.perftest.uploads; });
  }
};

TEST_F(DataSourceCommandsTest, UploadFromGlobsListAndDelete) {
  // No shell expands the pattern here, so the program does it itself. The prefix replaces the
  // directory in the name: data/carts.csv becomes load/carts.csv.
  Outcome o = Veltrane({"create", "data-source", "-f", "data/*.csv", "--auto-field-names", "-p", "load/"});
  ASSERT_EQ(o.status, 0) << o.err;
  // No delimiter was given, so the semicolon header of carts.csv counts as one field, "id;total",
  // while users.csv gives two. Row counts leave out the header line.
  EXPECT_EQ(o.out,
            "2 Data sources uploaded.\n"
            "* data/carts.csv uploaded as 'load/carts.csv' (1 rows with fields: id;total)\n"
            "* data/users.csv uploaded as 'load/users.csv' (3 rows with fields: id, mail)\n");
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  // Uploads arrive in the printed order, carts.csv first, so index 1 is users.csv.
  const fake::UploadPart* file = uploads[1].Part("file_fixture[file_fixture_version][original]");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "data/users.csv");
  EXPECT_EQ(file->content_type, "application/octet-stream");
  EXPECT_EQ(file->content_encoding, "gzip");
  EXPECT_EQ(uploads[1].Part("file_fixture[type]")->content, "structured");
  EXPECT_EQ(uploads[1].Part("file_fixture[file_fixture_version][first_row_headers]")->content, "1");
  // Without -d the part is left out altogether, not sent empty.
  EXPECT_EQ(uploads[1].Part("file_fixture[file_fixture_version][delimiter]"), nullptr);

  // A raw upload still passes on a delimiter that was given, and -n replaces the name taken from
  // the path.
  o = Veltrane({"create", "data-source", "-f", "data/blob.bin", "--raw", "-n", "blob", "-d", ";"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 Data source uploaded.\n* data/blob.bin uploaded as 'blob'\n");
  uploads = Uploads();
  EXPECT_EQ(uploads.back().Part("file_fixture[type]")->content, "raw");
  EXPECT_EQ(uploads.back().Part("file_fixture[file_fixture_version][delimiter]")->content, ";");
  EXPECT_EQ(uploads.back().Part("file_fixture[file_fixture_version][original]")->content,
            std::string("\x00\x01\x02binary", 9));
  auto raw = RequestsTo("POST", "/perftest/v2/file_fixtures/");
  // Two CSV files and the blob, one POST each. The structured uploads ask for JSON, while the raw
  // one leaves Accept empty.
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0].header.Get("Accept"), "application/json");
  EXPECT_EQ(raw[2].header.Get("Accept"), "");

  o = Veltrane({"get", "data-sources"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The ids listed here are used again below: 7004 is the blob that is deleted by uid.
  EXPECT_EQ(o.out,
            "ID     NAME             TYPE\n"
            "7000   load/carts.csv   structured\n"
            "7002   load/users.csv   structured\n"
            "7004   blob             raw\n");
  o = Veltrane({"get", "data-sources", "--only", "raw", "-o", "json"});
  auto doc = platform::json::Parse(o.out);
  ASSERT_TRUE(doc) << o.out;
  const Value& item = fake::Member(*doc, "items").AsList().at(0);
  // An item has a member for either type, and the one that does not apply is null.
  EXPECT_TRUE(fake::Member(item, "Structured").IsNull());
  EXPECT_EQ(fake::Text(fake::Member(item, "Raw"), "Name"), "blob");
  // The 9 bytes written in SetUp.
  EXPECT_EQ(*fake::Member(fake::Member(fake::Member(item, "Raw"), "CurrentVersion"), "FileSize").ToInt64(), 9);

  // One command takes both forms: "uid:" selects by id, anything else by name. The colon travels
  // escaped as %3A in the ref parameter.
  o = Veltrane({"delete", "data-source", "uid:7004", "load/carts.csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "2 Data sources deleted.\n");
  auto sent = Sent("DELETE");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "DELETE /perftest/v2/file_fixtures?ref=uid%3A7004");
  // The name went with the delete above, so the service now reports it missing and the command
  // exits with 1.
  o = Veltrane({"delete", "data-source", "load/carts.csv"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: api error: data source not found\n");
}

TEST_F(DataSourceCommandsTest, RefusalsAndUnreadableFiles) {
  // Each err is a part of the expected message, as the check searches for it in stderr.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"get", "data-sources", "--only", "RAW"},
       "Error: invalid datasource type fixture specified (must be one of: structured, raw)\n"},
      {{"create", "data-source", "-f", "data/[", "-f", "x"}, "Error: failed to resolve globs passed to --from-file\n"},
      {{"create", "data-source", "-f", "data/*.csv", "-n", "one"},
       "Error: cannot use --name with more than one file to upload\n"},
      {{"delete", "data-source"}, "requires at least 1 arg(s), only received 0"},
  };
  for (const Case& c : cases) {
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
  // Counted once after the loop: none of the refusals above may have reached the service.
  EXPECT_EQ(fake_.RequestCount(), 0u);
  Outcome o = Veltrane({"create", "data-source", "-f", "nothing-*.csv"});
  EXPECT_EQ(o.status, 0);
  // Zero takes the singular, as the template adds "s" only above one.
  EXPECT_EQ(o.out, "0 Data source uploaded.\n");
  // A file that cannot be opened names itself and what was uploaded before it.
  WriteFile("data/zz-locked.csv", "x\n");
  // The file still exists and is found, but opening it fails, which happens only when its turn to
  // upload comes.
  std::filesystem::permissions(home_ / "data/zz-locked.csv", std::filesystem::perms::none);
  o = Veltrane({"create", "data-source", "-f", "data/users.csv", "-f", "data/zz-locked.csv"});
  // Root may open files whatever their permission bits, so the failure can be expected only of
  // other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(o.status, 1);
    // users.csv comes first on the command line and is already uploaded when the second file
    // fails. The error has to name it, because the usual message on stdout is not printed.
    EXPECT_EQ(o.err, "Error: open data/zz-locked.csv: permission denied (already uploaded: data/users.csv)\n");
    EXPECT_EQ(o.out, "");
  }
}

// A plain path that names no file fails before anything is uploaded; a
// pattern that matches nothing uploads nothing and says 0, with null items
// in JSON.
TEST_F(DataSourceCommandsTest, AMissingPlainPathIsAnError) {
  // The bad path stands alone, in a second flag after a good file, and after a comma within one
  // flag. In the last two a good file comes first, so a check made file by file would already have
  // uploaded it.
  for (std::vector<std::string> args : {std::vector<std::string>{"create", "data-source", "-f", "typo.csv"},
                                        {"create", "data-source", "-f", "data/users.csv", "-f", "typo.csv"},
                                        {"create", "data-source", "-f", "data/users.csv,typo.csv"}}) {
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1) << args.back();
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: --from-file typo.csv: no such file or directory\n") << args.back();
  }
  // Must come before the commands below, since the count covers the whole test so far.
  EXPECT_EQ(fake_.RequestCount(), 0u);
  Outcome o = Veltrane({"create", "data-source", "-f", "nothing-*.csv", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto doc = platform::json::Parse(o.out);
  ASSERT_TRUE(doc) << o.out;
  EXPECT_TRUE(fake::Member(*doc, "items").IsNull()) << o.out;
  // Square brackets mark a pattern just as the star does, so this is an empty match and not a
  // missing file.
  o = Veltrane({"create", "data-source", "-f", "nothing-*.csv", "-f", "nothing-[ab].csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "0 Data source uploaded.\n");
}

// Versions that the answer names but does not include keep their id, with
// empty attributes; a data source without versions has null ones.
TEST_F(DataSourceCommandsTest, VersionsNotIncludedKeepTheirIds) {
  // "users" has one version marked as omitted and one given in full; "empty" has a version list
  // with nothing in it.
  fake_.Seed([](fake::State& s) {
    s.perftest.file_fixtures.push_back(Value::MakeMap(
        {{"id", "7"},
         {"name", "users"},
         {"type", "raw"},
         {"versions", Value::MakeList({Value::MakeMap({{"id", "v1"}, {"omitted", true}}),
                                       Value::MakeMap({{"id", "v2"}, {"hash", "h2"}, {"file_size", 2}})})}}));
    s.perftest.file_fixtures.push_back(
        Value::MakeMap({{"id", "8"}, {"name", "empty"}, {"type", "raw"}, {"versions", Value::MakeList()}}));
  });
  Outcome o = Veltrane({"get", "data-sources", "--only", "raw", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto doc = platform::json::Parse(o.out);
  ASSERT_TRUE(doc) << o.out;
  const auto& items = fake::Member(*doc, "items").AsList();
  ASSERT_EQ(items.size(), 2u);
  const Value& versions = fake::Member(fake::Member(items[0], "Raw"), "Versions");
  ASSERT_TRUE(versions.IsList()) << o.out;
  ASSERT_EQ(versions.AsList().size(), 2u) << o.out;
  EXPECT_EQ(fake::Text(versions.AsList()[0], "ID"), "v1");
  // The version is kept in the list with its id, and only its attributes are blank; v2 below shows
  // that those of an included version come through.
  EXPECT_EQ(fake::Text(versions.AsList()[0], "Hash"), "");
  EXPECT_EQ(fake::Text(versions.AsList()[1], "ID"), "v2");
  EXPECT_EQ(fake::Text(versions.AsList()[1], "Hash"), "h2");
  // The service sent an empty list for this source, and the output turns it into null.
  EXPECT_TRUE(fake::Member(fake::Member(items[1], "Raw"), "Versions").IsNull()) << o.out;
}

// A file name with a line break cannot end its part's header and add
// headers of its own: the breaks travel as %0D and %0A, quotes as \".
TEST_F(DataSourceCommandsTest, LineBreaksInFileNamesStayInTheirHeader) {
  // A real file whose name holds two complete header lines. The made-up media type has no slash,
  // because a slash would split the name into directories.
  const std::string name = "data/x.csv\r\nContent-Type: text-evil\r\nX-Injected: \"1\"";
  WriteFile(name, "id\n1\n");
  // The pattern finds it, as it would find a crafted name in a folder of data.
  Outcome o = Veltrane({"create", "data-source", "-f", "data/x.csv*", "-n", "x", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const fake::UploadPart* file = uploads[0].Part("file_fixture[file_fixture_version][original]");
  ASSERT_NE(file, nullptr);
  // Still the program's own type, so the Content-Type inside the name was not read as a header.
  EXPECT_EQ(file->content_type, "application/octet-stream");
  // The fake undoes the escaped quotes when it parses the part, but the percent codes stay as they
  // were sent.
  EXPECT_EQ(file->file_name, "data/x.csv%0D%0AContent-Type: text-evil%0D%0AX-Injected: \"1\"");
  auto raw = RequestsTo("POST", "/perftest/v2/file_fixtures/");
  ASSERT_EQ(raw.size(), 1u);
  // The raw body is searched as well, since the parsed part alone would not show how the name was
  // written. The one real line break comes after the closing quote.
  EXPECT_EQ(raw[0].body.find("\r\nX-Injected"), std::string::npos);
  EXPECT_NE(raw[0].body.find("filename=\"data/x.csv%0D%0AContent-Type: text-evil%0D%0AX-Injected: \\\"1\\\"\"\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrane::command::resources::datasources
