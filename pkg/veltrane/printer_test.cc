/*
 * Checks the printers that NewPrinter and NewSyncPrinter make: the formats they allow, whether
 * they hold a lock, and the exact text they write. Most checks render a small value into a string
 * stream and compare the result. Fprint returns a Status that is true on failure, so ASSERT_FALSE
 * around it means that printing succeeded.
 */
#include "pkg/veltrane/printer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "ambrell/pkg/formatting/yaml_encoder.h"
#include "pkg/veltrane/credential.h"

namespace veltrane {
namespace {

using platform::value::Value;

TEST(CLIPrinterTest, FormatsFollowTheMessageTemplate) {
  CLI cli;
  ASSERT_FALSE(cli.templates.Parse(R"({{define "who"}}[{{.}}]{{end}})"));
  Printer all = NewPrinter(cli, "");
  EXPECT_EQ(all.allowed_formats,
            (std::vector<std::string>{"", "json", "yaml", "name", "wide", "csv", "custom-columns", "go-template"}));
  EXPECT_TRUE(all.AllowsTableFormat());
  EXPECT_FALSE(all.mu);

  Printer message = NewSyncPrinter(cli, R"(cluster {{template "who" .name}} created)");
  EXPECT_EQ(message.allowed_formats, (std::vector<std::string>{"", "name"}));
  EXPECT_TRUE(message.mu);
  // False although the empty format is in the allowed list: with a message template, the empty
  // format prints the message instead of a table.
  EXPECT_FALSE(message.AllowsTableFormat());
  std::ostringstream out;
  // The message template sees the named templates of the root set.
  ASSERT_FALSE(message.Fprint(out, Value::MakeMap({{"name", "east"}})));
  EXPECT_EQ(out.str(), "cluster [east] created");
  // json is missing from the list of a message printer, so Fprint returns an error here, while
  // Emit has no result and passes the same failure to the emit_error hook.
  message.output_format = "json";
  EXPECT_EQ(message.Fprint(out, Value()).Message(), "unknown format: json");
  message.Emit(out, Value());  // only logged
}

// Four threads share one printer and one stream, and the printer's lock is all that keeps their
// writes apart.
TEST(CLIPrinterTest, SyncPrinterWritesOneValueAtATime) {
  CLI cli;
  Printer p = NewSyncPrinter(cli, "");
  p.output_format = "json";
  std::ostringstream out;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // ASSERT_FALSE returns from the lambda only, so a failure ends this thread's loop and leaves
      // the others running.
      for (int i = 0; i < 50; ++i) ASSERT_FALSE(p.Fprint(out, Value::MakeList({t, i})));
    });
  // All threads have to finish before the stream is read, because reading it does not take the
  // printer's lock.
  for (auto& th : threads) th.join();
  std::istringstream lines(out.str());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) ++n;
  // Each list is four lines: "[", two items, "]".
  EXPECT_EQ(n, 4 * 50 * 4);
  // The line count would stay at 800 even if whole lines of different lists were mixed, so this
  // also looks for one list, that of t = 0 and i = 0, in one piece.
  EXPECT_EQ(out.str().find("[\n  0,\n  0\n]\n") != std::string::npos, true);
}

TEST(CLIPrinterTest, YamlOfACredentialIsItsOwnYamlForm) {
  CLI cli;
  Printer p = NewPrinter(cli, "");
  p.output_format = "yaml";
  Credential c;
  c.token_credential = {.access_token = "a", .token_type = "Bearer", .refresh_token = "r"};
  std::ostringstream out;
  ASSERT_FALSE(p.Fprint(out, platform::value::Ref(c)));
  // The JSON form orders the members access_token, token_type,
  // refresh_token, expiry; the YAML form sorts them.
  EXPECT_EQ(out.str(), "access_token: a\nexpiry: \"0\"\nrefresh_token: r\ntoken_type: Bearer\n");
}

TEST(CLIPrinterTest, PrintersOfTheContextUseThePlainYAMLEncoder) {
  CLI cli;
  // The braced list copies the printers and p is a further copy, so changing its format or encoder
  // affects one round only.
  for (Printer p : {NewPrinter(cli, ""), NewSyncPrinter(cli, "")}) {
    p.output_format = "yaml";
    std::ostringstream out;
    ASSERT_FALSE(p.Fprint(out, Value::MakeMap({{"b", Value::MakeList({"x"})}})));
    EXPECT_EQ(out.str(), "b:\n- x\n");
    // The framework's own encoder indents lists.
    p.yaml_encoder = nullptr;
    // Empties the stream so that the next comparison sees only the second rendering.
    out.str("");
    ASSERT_FALSE(p.Fprint(out, Value::MakeMap({{"b", Value::MakeList({"x"})}})));
    EXPECT_EQ(out.str(), "b:\n  - x\n");
  }
}

}  // namespace
}  // namespace veltrane
