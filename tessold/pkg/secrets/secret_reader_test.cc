/*
 * Checks the Secret generator in two ways: against kubectl, which is run on the same sources and
 * must give the same fields and decoded data, and against fixed expectations for layout,
 * overwriting, error texts and password counts. Generate and Kubectl each return one node, or null
 * after recording a failure, so the tests assert both before comparing them. The comparison tests
 * need a kubectl program that can be started. Input files live in a temporary folder made by each
 * test that needs one.
 */
#include "tessold/pkg/secrets/secret_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "platform/core/base_encoding.h"
#include "platform/kyaml/stream.h"
#include "platform/proc/command.h"
#include "platform/testutil/temp_dir.h"

namespace tessold::secrets {
namespace {

using platform::testutil::TempDir;

// Kubectl passes the same variable and value to its child process, so both sides resolve a bare
// FROM_ENV line alike.
std::optional<std::string> TestEnv(const std::string& name) {
  if (name == "FROM_ENV") return "value from the environment";
  return std::nullopt;
}

// The decoded data of a Secret node, by key.
std::map<std::string, std::string> Data(const kyaml::Node& secret) {
  std::map<std::string, std::string> out;
  const kyaml::Node* data = kyaml::Field(secret, "data");
  if (data == nullptr) return out;
  // The content of a mapping node alternates keys and values, so the loop goes in steps of two and
  // reads the value at i + 1.
  for (size_t i = 0; i + 1 < data->content.size(); i += 2) {
    std::string encoded = data->content[i + 1]->value;
    // Long values are stored as a block of several lines; the line feeds are not part of the
    // base64 text and go before decoding.
    std::erase(encoded, '\n');
    auto decoded = platform::core::Base64Encoding::Std().Decode(encoded);
    EXPECT_TRUE(decoded) << encoded;
    out[data->content[i]->value] = decoded ? *decoded : "";
  }
  return out;
}

kyaml::NodePtr Generate(api::Secret secret) {
  SecretReader r;
  r.secret = std::move(secret);
  r.lookup_env = TestEnv;
  auto nodes = r.Read();
  EXPECT_TRUE(nodes) << nodes.error().Message();
  // A failed read has been recorded by now, and null lets the caller stop with its own ASSERT
  // instead of reading a missing node.
  return nodes ? nodes->front() : nullptr;
}

// kubectl's own generation of the same Secret, without a cluster.
kyaml::NodePtr Kubectl(std::vector<std::string> args) {
  std::vector<std::string> full = {"create", "secret", "generic"};
  full.insert(full.end(), args.begin(), args.end());
  // A client-side dry run prints the object instead of sending it, and the empty KUBECONFIG below
  // keeps the user's own configuration out of the result.
  full.insert(full.end(), {"--dry-run=client", "-o", "yaml"});
  platform::proc::Command cmd{
      .program = "kubectl", .args = full, .env = {"KUBECONFIG=/dev/null", "FROM_ENV=value from the environment"}};
  auto r = platform::proc::Run(platform::core::Background(), cmd);
  EXPECT_FALSE(r.err) << r.error_output;
  auto nodes = kyaml::ReadStream(r.output, {.index_annotations = false});
  EXPECT_TRUE(nodes && nodes->size() == 1) << r.output;
  return nodes && nodes->size() == 1 ? nodes->front() : nullptr;
}

// Compares chosen fields and the decoded data instead of the YAML text, so line breaks, key order
// and extra fields in kubectl's output make no difference.
void ExpectSameSecret(const kyaml::Node& ours, const kyaml::Node& theirs) {
  for (const char* key : {"apiVersion", "kind", "type"}) {
    EXPECT_EQ(kyaml::FieldString(ours, key), kyaml::FieldString(theirs, key)) << key;
  }
  EXPECT_EQ(kyaml::GetMeta(ours)->name, kyaml::GetMeta(theirs)->name);
  EXPECT_EQ(Data(ours), Data(theirs));
}

TEST(SecretReaderTest, LiteralsAndFilesAsKubectlGeneratesThem) {
  TempDir d;
  // The length is given because the first byte is NUL, at which a plain C string would end. The
  // bytes 0xff and 0xfe are not valid UTF-8, so the file also shows that contents pass through
  // unchanged.
  std::string binary("\x00\xff\xfe binary\n", 11);
  std::string cert =
      d.Write("tls.crt", "-----BEGIN CERTIFICATE-----\n" + std::string(300, 'M') + "\n-----END CERTIFICATE-----\n");
  std::string bin = d.Write("blob.bin", binary);
  std::string empty = d.Write("empty", "");
  // The sources cover a value with an equals sign of its own, an empty value, a key taken from the
  // file name, a key given explicitly and an empty file.
  auto ours = Generate({.secret_name = "app",
                        .type = "example.com/custom",
                        .literal_sources = {"user=admin", "url=postgres://h/db?sslmode=require", "blank="},
                        .file_sources = {cert, "payload=" + bin, empty}});
  auto theirs =
      Kubectl({"app", "--type=example.com/custom", "--from-literal=user=admin",
               "--from-literal=url=postgres://h/db?sslmode=require", "--from-literal=blank=", "--from-file=" + cert,
               "--from-file=payload=" + bin, "--from-file=" + empty});
  ASSERT_TRUE(ours && theirs);
  ExpectSameSecret(*ours, *theirs);
  EXPECT_EQ(Data(*ours)["payload"], binary);
}

TEST(SecretReaderTest, EnvFilesAsKubectlGeneratesThem) {
  TempDir d;
  // The lines cover a byte order mark before a comment, an empty line, leading and trailing
  // blanks, further equals signs with a CRLF ending, an empty value, a bare variable name and a
  // last line without a line feed.
  std::string first = d.Write("first.env",
                              "\xEF\xBB\xBF# a comment\n"
                              "\n"
                              "   INDENTED=kept as written  \n"
                              "WITH_EQUALS=a=b=c\r\n"
                              "EMPTY=\n"
                              "FROM_ENV\n"
                              "UNICODE=gr\xC3\xBC\xC3\x9F\xC3\xA9");
  // The last line holds an equals sign but must still be taken as a comment.
  std::string second = d.Write("second.env", "SECOND=2\n#last=comment");
  auto ours = Generate({.secret_name = "env", .env_sources = {first, second}});
  auto theirs = Kubectl({"env", "--from-env-file=" + first, "--from-env-file=" + second});
  ASSERT_TRUE(ours && theirs);
  ExpectSameSecret(*ours, *theirs);
  EXPECT_EQ(Data(*ours)["FROM_ENV"], "value from the environment");
  // Five entries from the first file and one from the second; the comments and the empty line add
  // none.
  EXPECT_EQ(Data(*ours).size(), 6u);
}

TEST(SecretReaderTest, ValuesLayoutAndOverwriting) {
  // The key id is given both as a literal and as a UUID source, to show which of them wins.
  auto secret = Generate({.secret_name = "s",
                          .literal_sources = {"quoted=\"wrapped\"'", "single='x'", "two=a=b", "id=literal",
                                              "short=" + std::string(51, 'x'), "long=" + std::string(52, 'y')},
                          .uuid_sources = {"id"},
                          .ulid_sources = {"order"}});
  ASSERT_TRUE(secret);
  auto data = Data(*secret);
  EXPECT_EQ(data["quoted"], "wrapped");
  EXPECT_EQ(data["single"], "x");
  EXPECT_EQ(data["two"], "a=b");
  // The literal has 7 characters, so a length of 36 shows that the UUID replaced it.
  ASSERT_EQ(data["id"].size(), 36u);
  // Two groups and their dashes take 8 + 1 + 4 + 1 = 14 characters, so index 14 is the version
  // digit. Five further on, index 19 is the variant digit, whose top bits 10 allow just 8, 9, a
  // and b.
  EXPECT_EQ(data["id"][14], '4');
  EXPECT_NE(std::string("89ab").find(data["id"][19]), std::string::npos);
  EXPECT_EQ(data["order"].size(), 26u);

  std::string yaml = kyaml::WriteStream({secret});
  // 52 bytes make 72 base64 characters: a block of a 70- and a 2-character line.
  std::string encoded = platform::core::Base64Encoding::Std().Encode(std::string(52, 'y'));
  ASSERT_EQ(encoded.size(), 72u);
  EXPECT_NE(yaml.find("  long: |\n    " + encoded.substr(0, 70) + "\n    " + encoded.substr(70) + "\n"),
            std::string::npos)
      << yaml;
  // 51 bytes make 68 base64 characters, which fit on one line, so the value stays beside its key.
  EXPECT_NE(yaml.find("  short: " + platform::core::Base64Encoding::Std().Encode(std::string(51, 'x')) + "\n"),
            std::string::npos)
      << yaml;
  // With no type set, data follows metadata directly; a type field would stand between them.
  EXPECT_TRUE(yaml.starts_with("apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\ndata:\n")) << yaml;
}

TEST(SecretReaderTest, BadSourcesFail) {
  TempDir d;
  std::string long_line = d.Write("long.env", "A=1\nB=" + std::string(kMaxEnvLine, 'x') + "\nC=3\n");
  std::string just_fits = d.Write("fits.env", "B=" + std::string(kMaxEnvLine - 2, 'x') + "\n");
  std::string bad_utf8 = d.Write("bad.env", "A=1\nB=\xff\xfe\n");
  struct Case {
    api::Secret secret;
    std::string error;
  };
  // The first password recipe becomes length 64 with 10 digits and 10 symbols, and its 44 letters
  // exceed the 26 lower-case ones. The second asks for 4 + 2 = 6 characters in a length of 5. The
  // third wants 11 of 10 digits. The last allows repeats, so only the length limit can stop it.
  const Case cases[] = {
      {{.literal_sources = {"=value"}}, "invalid literal, expected key=value: =value"},
      {{.literal_sources = {"novalue"}}, "invalid literal, expected key=value: novalue"},
      {{.file_sources = {"a=b=c"}}, "key names or file paths cannot contain '='"},
      {{.file_sources = {"=path"}}, "key or file path is missing: =path"},
      {{.file_sources = {"key="}}, "key or file path is missing: key="},
      {{.file_sources = {"/nonexistent/file"}}, "open /nonexistent/file: no such file or directory"},
      {{.env_sources = {"/nonexistent/env"}}, "open /nonexistent/env: no such file or directory"},
      {{.env_sources = {long_line}}, long_line + ": line 2 is longer than 64 KiB"},
      {{.env_sources = {bad_utf8}}, "line 2 has invalid UTF-8 bytes: B=\xff\xfe"},
      {{.password_sources = {{.key = "p", .no_upper = true}}},
       "number of letters exceeds available letters and repeats are not allowed"},
      {{.password_sources = {{.key = "p", .length = 5, .num_digits = 4, .num_symbols = 2}}},
       "number of digits and symbols must be less than total length"},
      {{.password_sources = {{.key = "p", .length = 40, .num_digits = 11}}},
       "number of digits exceeds available digits and repeats are not allowed"},
      {{.password_sources = {{.key = "p", .length = 1'000'000'000'000, .allow_repeat = true}}},
       "password length 1000000000000 is more than 65536"},
  };
  for (const Case& c : cases) {
    SecretReader r;
    r.secret = c.secret;
    auto nodes = r.Read();
    ASSERT_FALSE(nodes) << c.error;
    // Only the start of the message is compared, so further detail after the expected text is
    // accepted.
    EXPECT_TRUE(nodes.error().Message().starts_with(c.error)) << nodes.error().Message();
  }
  // A line of exactly kMaxEnvLine bytes is still taken.
  EXPECT_EQ(Generate({.env_sources = {just_fits}}) != nullptr, true);
}

TEST(PasswordTest, RecipesGiveTheirCounts) {
  auto count = [](const std::string& s, std::string_view set) {
    return std::count_if(s.begin(), s.end(), [&](char c) { return set.find(c) != std::string_view::npos; });
  };
  struct Case {
    api::PasswordRecipe recipe;
    size_t length;
    long digits;
    long symbols;
  };
  // The expected counts include the defaults that RequestOf fills in. The first case needs 44 of
  // 52 letters and the fourth 30 - 3 - 4 = 23 of 26, so both work without repeats; the last needs
  // 100 letters and must allow them.
  const Case cases[] = {
      {{.key = "k"}, 64, 10, 10},
      {{.key = "k", .length = 15}, 15, 10, 0},
      {{.key = "k", .length = 12, .num_symbols = 5}, 12, 0, 5},
      {{.key = "k", .length = 30, .num_digits = 3, .num_symbols = 4, .no_upper = true}, 30, 3, 4},
      {{.key = "k", .length = 200, .num_digits = 50, .num_symbols = 50, .allow_repeat = true}, 200, 50, 50},
  };
  for (const Case& c : cases) {
    auto p = GeneratePassword(RequestOf(c.recipe));
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(p->size(), c.length);
    EXPECT_EQ(count(*p, "0123456789"), c.digits) << *p;
    EXPECT_EQ(count(*p, kDefaultSymbols), c.symbols) << *p;
    if (c.recipe.no_upper) {
      EXPECT_EQ(count(*p, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0) << *p;
    }
    if (!c.recipe.allow_repeat) {
      // Sorting puts equal characters side by side, so one search for equal neighbours finds a
      // repeat anywhere in the password.
      std::string sorted = *p;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << *p;
    }
  }

  // Character sets and the random source come from the options.
  PasswordOptions fixed{
      .lower_letters = "a", .digits = "7", .symbols = "#", .random = [](uint64_t) -> core::Result<uint64_t> {
        return 0;
      }};
  // A source that gives 0 picks the first character of the set and puts it at the front. The 4 - 1
  // - 1 = 2 letters come first, so the string grows as a, aa, 7aa, #7aa.
  auto p = GeneratePassword({.length = 4, .digits = 1, .symbols = 1, .no_upper = true, .allow_repeat = true}, fixed);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, "#7aa");
  // The very first draw fails, and the message must carry the source's own text after the prefix.
  PasswordOptions broken{.random = [](uint64_t) -> core::Result<uint64_t> { return core::Fail("no entropy"); }};
  auto failed = GeneratePassword({.length = 8}, broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "failed to generate random integer: no entropy");
}

}  // namespace
}  // namespace tessold::secrets
