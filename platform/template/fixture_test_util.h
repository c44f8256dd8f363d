// Reads the case tables in testdata/ (made by testdata/gen from Go's
// text/template) and runs them through the engine.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/template/template.h"
#include "platform/testutil/paths.h"

namespace platform::tmpl::testing {

// One case from a table. Text fields stay empty when their section is absent, and RunFixtures
// takes an empty data, option, error or parse_error to mean that the case does not use it.
struct FixtureCase {
  std::string name, tmpl, data, option;
  std::string output, error, parse_error;
  bool has_output = false;
};

inline std::vector<FixtureCase> ReadFixtures(const std::string& file) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/platform/template/testdata/" + file);
  std::vector<FixtureCase> cases;
  std::string line, section;
  std::vector<std::string> buf;
  // Joins the buffered lines into the field that the current section names. Newlines go between
  // lines only, so text that must end in a newline needs an empty last line: "a" followed by ""
  // gives "a\n".
  auto flush = [&] {
    if (cases.empty() || section.empty()) return;
    std::string text;
    for (size_t i = 0; i < buf.size(); ++i) {
      if (i) text += '\n';
      text += buf[i];
    }
    FixtureCase& c = cases.back();
    if (section == "case")
      c.name = text;
    else if (section == "template")
      c.tmpl = text;
    else if (section == "data")
      c.data = text;
    else if (section == "option")
      c.option = text;
    else if (section == "output")
      c.output = text, c.has_output = true;
    else if (section == "error")
      c.error = text;
    else if (section == "parse-error")
      c.parse_error = text;
    buf.clear();
  };
  while (std::getline(in, line)) {
    // "-- --" satisfies both affix tests with five characters, so the length test keeps size() - 6
    // from wrapping. "-- data --" has ten, and substr(3, 4) gives "data".
    if (line.size() >= 6 && line.starts_with("-- ") && line.ends_with(" --")) {
      // Must run before emplace_back, because flush writes to the last case and the buffered text
      // still belongs to the previous one.
      flush();
      section = line.substr(3, line.size() - 6);
      buf.clear();
      if (section == "case") cases.emplace_back();
      continue;
    }
    buf.push_back(line);
  }
  // No header follows the last section, so it is stored here.
  flush();
  return cases;
}

// Runs every case and reports each mismatch with the case's name.
inline void RunFixtures(const std::string& file, const FuncMap& funcs) {
  auto cases = ReadFixtures(file);
  // A file that cannot be opened reads as no cases and fails here instead of passing with nothing
  // run.
  ASSERT_FALSE(cases.empty()) << file;
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Value data;
    if (!c.data.empty()) {
      json::ReadOptions ro;
      ro.numbers = json::NumberMode::kKubernetes;
      auto d = json::Parse(c.data, ro);
      ASSERT_TRUE(d.has_value()) << d.error().Message();
      data = *d;
    }
    Template t("t");
    t.Funcs(funcs);
    if (!c.option.empty()) {
      ASSERT_FALSE(t.Option(c.option));
    }
    core::Status perr = t.Parse(c.tmpl);
    // An expected parse error ends the case, since there is no usable template to execute.
    if (!c.parse_error.empty()) {
      EXPECT_EQ(perr.Message(), c.parse_error);
      continue;
    }
    ASSERT_FALSE(perr) << perr.Message();
    std::string out;
    core::Status err = t.Execute(out, data);
    // For an expected execution error only the message is compared, not the output written before
    // the failure.
    if (!c.error.empty()) {
      EXPECT_EQ(err.Message(), c.error);
    } else {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(out, c.output);
    }
  }
}

}  // namespace platform::tmpl::testing
