#include "pkg/command/internal/shared/template_funcs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/template/sprig.h"
#include "platform/template/template.h"
#include "platform/value/record.h"

namespace veltrane::command::internal::shared {
namespace {

using platform::value::Value;

std::string Render(std::string_view text, std::string* error = nullptr, Browser browser = {}) {
  platform::tmpl::Template t("t");
  t.Funcs(FuncMap(std::move(browser)));
  std::string out;
  platform::core::Status err = t.Parse(text);
  if (!err) err = t.Execute(out, Value());
  if (error) *error = err.Message();
  return out;
}

TEST(SharedFuncsTest, LibraryFunctionsReplaceQuantityFunctionsOfTheSameName) {
  // The library's trimSuffix takes the same argument order; its toJson
  // differs from the quantity one in escaping, and its mulf returns a
  // float that prints without exponent for whole numbers.
  EXPECT_EQ(Render("{{ \"a.yaml\" | trimSuffix \".yaml\" }}"), "a");
  EXPECT_EQ(Render("{{ quantity \"1Gi\" | toJson }}"), "\"1Gi\"");
  EXPECT_EQ(Render("{{ addq \"1Gi\" \"1Gi\" }}"), "2Gi");
  EXPECT_EQ(Render("{{ upper \"x\" }}"), "X");
  auto m = FuncMap();
  for (const char* name : {"qr", "openBrowser", "quantity", "roundUp", "toJavaBytes", "trimSuffix", "toJson"})
    EXPECT_TRUE(m.contains(name)) << name;
  auto lib = platform::tmpl::SprigFunctions();
  EXPECT_GE(m.size(), lib.size());
}

TEST(SharedFuncsTest, QRDrawsModulesWithAQuietZone) {
  auto text = QR("https://example.com");
  ASSERT_TRUE(text);
  std::istringstream lines(*text);
  std::string line, first;
  int rows = 0;
  while (std::getline(lines, line)) {
    if (rows == 0) first = line;
    ++rows;
  }
  // Version 2 at level L holds this text: 25 modules plus 4 on each side.
  EXPECT_EQ(rows, 25 + 8);
  const std::string light = "\033[47m  \033[0m", dark = "\033[40m  \033[0m";
  std::string all_light;
  for (int i = 0; i < 33; ++i) all_light += light;
  EXPECT_EQ(first, all_light);
  // The finder pattern's corner starts the fifth row after four light cells.
  std::istringstream again(*text);
  for (int i = 0; i < 5; ++i) std::getline(again, line);
  EXPECT_EQ(line.substr(0, 4 * light.size() + dark.size()), light + light + light + light + dark);
}

TEST(SharedFuncsTest, QRSizesFollowTheText) {
  struct Case {
    std::string text;
    int modules;  // per side, without the quiet zone
  };
  const Case cases[] = {
      // Empty text is a valid (version 1) symbol, not an error.
      {"", 21},
      {"https://example.com", 25},
      {std::string(100, 'a'), 37},
  };
  for (const Case& c : cases) {
    auto text = QR(c.text);
    ASSERT_TRUE(text) << c.text.size() << ": " << text.error().Message();
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), c.modules + 8) << c.text.size();
  }
  EXPECT_FALSE(QR(std::string(4000, 'a')));
}

TEST(SharedFuncsTest, OpenBrowserReturnsTheURLAndRefusesOtherSchemes) {
  std::vector<std::string> opened, warnings;
  bool fail = false;
  Browser browser{
      .open = [&](const std::string& url) -> platform::core::Status {
        opened.push_back(url);
        return fail ? platform::core::New("exec: \"xdg-open\": executable file not found in $PATH")
                    : platform::core::Status();
      },
      .warn = [&](std::string_view m) { warnings.emplace_back(m); },
  };

  EXPECT_EQ(Render("{{ openBrowser \"https://auth.example/device?code=1\" }}", nullptr, browser),
            "https://auth.example/device?code=1");
  fail = true;
  std::string error;
  EXPECT_EQ(Render("{{ openBrowser \"http://127.0.0.1:8085/\" }}", &error, browser), "http://127.0.0.1:8085/");
  EXPECT_EQ(error, "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("xdg-open"), std::string::npos);

  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-x", "ssh://host"}) {
    EXPECT_FALSE(OpenBrowser(browser, bad)) << bad;
  }
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
}  // namespace veltrane::command::internal::shared
