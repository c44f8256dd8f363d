/*
 * Checks the template functions from the outside, by rendering small templates and comparing the
 * text or error they produce. Render installs a new function table for each template, so cases do
 * not affect one another. Two tests walk tables of successes and failures, and a third checks that
 * changing one returned table leaves the next untouched.
 */
#include "veltrane-sdk/pkg/model/template_funcs.h"

#include <gtest/gtest.h>

#include "platform/template/template.h"

namespace veltrane_sdk::model {
namespace {

using platform::value::Value;

struct Rendered {
  std::string out;
  std::string error;
};

Rendered Render(std::string_view text, const Value& data = Value()) {
  platform::tmpl::Template t("t");
  // The table goes in before Parse, as in Go's templates, where parsing rejects a function name it
  // does not know.
  t.Funcs(FuncMap());
  Rendered r;
  if (auto err = t.Parse(text)) {
    r.error = err.Message();
    return r;
  }
  // Parse and execution errors land in the same field, so an empty error means that both steps
  // succeeded.
  if (auto err = t.Execute(r.out, data)) r.error = err.Message();
  return r;
}

TEST(QuantityFuncsTest, ResultsOfTheFunctions) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Expected texts pin the format as well as the amount: 2048 must print as 2Ki, and "0" plus
  // 512Mi must keep the binary suffix. The -250m case shows that roundUp moves towards positive
  // infinity, and toJavaBytes of 100m shows a fraction of a byte counted as 1.
  const Case cases[] = {
      {"{{ quantity 2048 }}", "2Ki"},
      {"{{ quantity 1000 }}", "1e3"},
      {"{{ quantity 1.5 }}", "1500m"},
      {"{{ quantity \"250m\" }}", "250m"},
      {"{{ quantity .q }}", "1536Mi"},
      {"{{ \"200Mi\" | roundUp \"128Mi\" }}", "256Mi"},
      {"{{ \"1500Mi\" | roundDown \"1Gi\" }}", "1Gi"},
      {"{{ \"250m\" | roundUp \"0\" }}", "250m"},
      {"{{ \"250m\" | roundUp \"100m\" }}", "300m"},
      {"{{ \"250m\" | roundDown \"100m\" }}", "200m"},
      {"{{ \"300m\" | roundUp \"100m\" }}", "300m"},
      {"{{ \"-250m\" | roundUp \"100m\" }}", "-200m"},
      {"{{ \"1\" | roundUp \"3\" }}", "3"},
      {"{{ mulq \"512Mi\" 2 }}", "1Gi"},
      {"{{ mulq \"100m\" 3 }}", "300m"},
      {"{{ divq \"1Gi\" 2 }}", "512Mi"},
      {"{{ divq \"1Gi\" 3 }}", "357913941"},
      {"{{ divq \"10\" 4 }}", "2500m"},
      {"{{ maxq \"1Gi\" \"1024Mi\" }}", "1Gi"},
      {"{{ minq \"1Gi\" \"1023Mi\" \"2Gi\" }}", "1023Mi"},
      {"{{ addq \"1Gi\" \"512Mi\" }}", "1536Mi"},
      {"{{ addq \"0\" \"512Mi\" }}", "512Mi"},
      {"{{ subq \"1\" \"250m\" }}", "750m"},
      {"{{ toJavaBytes \"1.5Gi\" }}", "1536m"},
      {"{{ toJavaBytes \"512Mi\" }}", "512m"},
      {"{{ toJavaBytes 2048 }}", "2k"},
      {"{{ toJavaBytes \"100m\" }}", "1"},
      {"{{ toJavaBytes \"1G\" }}", "1000000000"},
      {"{{ mulf \"2\" 3 }}", "6"},
      {"{{ mulf 1.5 \"x\" }}", "0"},
      // Text is read as a number only when it is one exactly: no blanks
      // around it, hexadecimal only with a binary exponent, underscores
      // only between digits.
      {"{{ mulf \" 2\" 3 }}", "0"},
      {"{{ mulf \"2 \" 3 }}", "0"},
      {"{{ mulf \"0x10\" 1 }}", "0"},
      {"{{ mulf \"0x1p4\" 1 }}", "16"},
      {"{{ mulf \"1_000\" 1 }}", "1000"},
      {"{{ mulf \"1e3\" 2 }}", "2000"},
      {"{{ mulf \"-1e999\" 1 }}", "-Inf"},
      {"{{ divf \"1e999\" 2 }}", "+Inf"},
      {"{{ divf 1 \"Inf\" }}", "0"},
      {"{{ divf 1 0 }}", "+Inf"},
      {"{{ divf 9 3 2 }}", "1.5"},
      {"{{ \"a.yaml\" | trimSuffix \".yaml\" }}", "a"},
      {"{{ \"v1.2\" | trimPrefix \"v\" }}", "1.2"},
      {"{{ toJson (quantity \"1Gi\") }}", "\"1Gi\""},
  };
  // Supplies .q as a ready quantity, which takes ToQuantity through its record branch instead of
  // the parser. 1.5Gi comes out as 1536Mi because the canonical text uses a whole number.
  Value data = Value::MakeMap({{"q", QuantityValue(*platform::kube::ParseQuantity("1.5Gi"))}});
  for (const Case& c : cases) {
    Rendered r = Render(c.text, data);
    EXPECT_EQ(r.error, "") << c.text;
    EXPECT_EQ(r.out, c.want) << c.text;
  }
}

TEST(QuantityFuncsTest, Failures) {
  struct Case {
    const char* text;
    const char* contains;
  };
  // Each entry names only a fragment of the message, which leaves room for the text the template
  // engine puts around it.
  const Case cases[] = {
      {"{{ quantity true }}", "unable to coerce \"true\" (bool) to a quantity"},
      {"{{ quantity \"ten\" }}", "quantity"},
      {"{{ divq \"1\" \"0\" }}", "division by zero"},
      // The value is converted before the step.
      {"{{ roundUp true \"x\" }}", "error calling roundUp"},
      {"{{ maxq \"1\" nil }}", "unable to coerce"},
  };
  for (const Case& c : cases) {
    Rendered r = Render(c.text);
    EXPECT_NE(r.error.find(c.contains), std::string::npos) << c.text << ": " << r.error;
  }
  // Both operands are bad here. Converting the step first would report that true cannot be
  // coerced, so the absence of "coerce" proves that the value "x" was converted first.
  Rendered r = Render("{{ roundUp true \"x\" }}");
  EXPECT_EQ(r.error.find("coerce"), std::string::npos) << r.error;
}

TEST(QuantityFuncsTest, EachCallGivesAFreshTable) {
  auto a = FuncMap();
  a.erase("quantity");
  // The count has to change whenever a function is added to or removed from the table.
  EXPECT_EQ(FuncMap().size(), 15u);
  EXPECT_EQ(a.size(), 14u);
}

}  // namespace
}  // namespace veltrane_sdk::model
