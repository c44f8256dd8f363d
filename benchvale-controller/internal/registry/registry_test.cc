/*
 * Checks the rendered default chart and images by handing Update, MustUpdate or UpdateLater
 * environments built from literal entries and comparing the getters' text. The defaults are state
 * shared by the whole process, so what one test renders is still in force when the next begins.
 * Tests that override a variable therefore end by rendering from an environment without overrides.
 * The first test reads the defaults before any update, so it has to run ahead of the others in its
 * process.
 */
#include "benchvale-controller/internal/registry/registry.h"

#include <gtest/gtest.h>

#include <string>

namespace benchvale_controller::internal::registry {
namespace {

// An environment of "KEY=value" entries; one without "=" sets KEY to the
// empty text.
platform::core::Environment Env(const std::vector<std::string>& entries) {
  platform::core::Environment env;
  for (const std::string& entry : entries) {
    // The split is at the first "=", so a value may contain more of them: "A=b=c" sets A to "b=c".
    size_t eq = entry.find('=');
    env = eq == std::string::npos ? env.With(entry, "") : env.With(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

const std::string kHost(kDefaultHost);
const std::string kTrials(kDefaultTrialImages);

TEST(RegistryTest, ValuesBeforeAnyUpdateMatchAnEmptyEnvironment) {
  // These are read before Update runs, so the comparisons below set the initial values against
  // rendered ones.
  std::string chart = DefaultPrometheusChart(), locust = DefaultLocustImage(), pattern = TrustedImagePattern();
  EXPECT_EQ(chart, "oci://" + kHost + "/benchvale/prometheus");
  // An environment naming only an unrelated variable gives the same values.
  ASSERT_FALSE(Update(Env({"UNRELATED=1"})));
  EXPECT_EQ(DefaultPrometheusChart(), chart);
  EXPECT_EQ(DefaultPrometheusChartVersion(), "0.3.3");
  EXPECT_EQ(DefaultLocustImage(), locust);
  EXPECT_EQ(DefaultLocustImage(), kTrials + ":v0.0.5-locust");
  EXPECT_EQ(DefaultK6Image(), kTrials + ":v0.0.5-k6");
  EXPECT_EQ(DefaultJMeterImage(), kTrials + ":v0.0.5-jmeter");
  EXPECT_EQ(TrustedImagePattern(), pattern);
}

TEST(RegistryTest, EnvironmentOverrides) {
  struct Case {
    std::vector<std::string> env;
    std::string chart, version, k6;
  };
  // A variable naming a whole reference beats the pieces it would be built from. An emptied piece
  // drops out along with its slash, and changing the host alone leaves the trial images where they
  // were.
  const Case cases[] = {
      {{"BENCHVALE_PROMETHEUS_CHART=oci://mirror/p"}, "oci://mirror/p", "0.3.3", kTrials + ":v0.0.5-k6"},
      // Set to the empty text: the built default is used.
      {{"BENCHVALE_PROMETHEUS_CHART="}, "oci://" + kHost + "/benchvale/prometheus", "0.3.3", kTrials + ":v0.0.5-k6"},
      {{"VELTRANE_REGISTRY="}, "oci://benchvale/prometheus", "0.3.3", kTrials + ":v0.0.5-k6"},
      {{"BENCHVALE_LIBRARY="}, "oci://" + kHost + "/prometheus", "0.3.3", kTrials + ":v0.0.5-k6"},
      {{"TUNORA_TRIALS_IMAGE_TAG_BASE=v1", "BENCHVALE_PROMETHEUS_VERSION=1.2"},
       "oci://" + kHost + "/benchvale/prometheus",
       "1.2",
       kTrials + ":v1-k6"},
      {{"TUNORA_TRIALS_K6_IMAGE=k6:latest", "TUNORA_TRIALS_IMAGE_REPOSITORY=r/t"},
       "oci://" + kHost + "/benchvale/prometheus",
       "0.3.3",
       "k6:latest"},
      // An entry without "=" sets its variable to the empty text.
      {{"VELTRANE_REGISTRY=example", "PUBLIC_LIBRARY"},
       "oci://example/benchvale/prometheus",
       "0.3.3",
       kTrials + ":v0.0.5-k6"},
  };
  for (const Case& c : cases) {
    // A failure is labelled with the row's first entry, so each row needs at least one.
    SCOPED_TRACE(c.env.front());
    // The returned Status tests true when it holds an error, so this demands success.
    ASSERT_FALSE(Update(Env(c.env)));
    EXPECT_EQ(DefaultPrometheusChart(), c.chart);
    EXPECT_EQ(DefaultPrometheusChartVersion(), c.version);
    EXPECT_EQ(DefaultK6Image(), c.k6);
  }
  ASSERT_FALSE(Update(Env({"UNRELATED=1"})));
}

TEST(RegistryTest, EachUpdateReadsTheEnvironmentItIsGiven) {
  MustUpdate(Env({"TUNORA_TRIALS_JMETER_IMAGE=jm:1"}));
  EXPECT_EQ(DefaultJMeterImage(), "jm:1");
  // The earlier override must not carry over into this render.
  MustUpdate({});
  EXPECT_EQ(DefaultJMeterImage(), kTrials + ":v0.0.5-jmeter");
}

TEST(RegistryTest, UpdatePutOffIsRenderedOnTheFirstRead) {
  UpdateLater(Env({"TUNORA_TRIALS_JMETER_IMAGE=jm:2", "VELTRANE_REGISTRY="}));
  // This read triggers the rendering, so Trusted below already sees the empty host from the same
  // environment.
  EXPECT_EQ(DefaultJMeterImage(), "jm:2");
  EXPECT_FALSE(Trusted("/x"));
  // An update made at once replaces one still put off.
  UpdateLater(Env({"TUNORA_TRIALS_JMETER_IMAGE=jm:3"}));
  MustUpdate({});
  EXPECT_EQ(DefaultJMeterImage(), kTrials + ":v0.0.5-jmeter");
  EXPECT_TRUE(Trusted(std::string(kDefaultHost) + "/x"));
}

TEST(RegistryTest, TrustedMatchesTheHostCharacterForCharacter) {
  ASSERT_FALSE(Update(Env({"VELTRANE_REGISTRY=reg.example.com"})));
  EXPECT_EQ(TrustedImagePattern(), "^reg\\.example\\.com/.+$");
  struct Case {
    const char* image;
    bool trusted;
  };
  // The dash and "x" rows would pass if the dots were left unescaped. The bare host and the lone
  // trailing slash fail because something must follow the slash, and the last row because the
  // match starts at the first character.
  const Case cases[] = {
      {"reg.example.com/img:1", true},  {"reg.example.com", false},       {"reg.example.com/", false},
      {"reg-example.com/img:1", false}, {"regxexample.com/img:1", false}, {"other/reg.example.com/img", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Trusted(c.image), c.trusted) << c.image;

  // An empty registry host trusts nothing, not even a name that the
  // pattern "^/.+$" would match; the pattern itself stays as made.
  ASSERT_FALSE(Update(Env({"VELTRANE_REGISTRY="})));
  EXPECT_EQ(TrustedImagePattern(), "^/.+$");
  for (const char* image : {"/x", "/", "a/x", "//evil.example/img"}) EXPECT_FALSE(Trusted(image)) << image;
  ASSERT_FALSE(Update(Env({"UNRELATED=1"})));
}

TEST(RegistryTest, Join) {
  EXPECT_EQ(Join({"a", "", "b"}), "a/b");
  EXPECT_EQ(Join({""}), "");
  EXPECT_EQ(Join({}), "");
  EXPECT_EQ(Join({"", "x"}), "x");
}

}  // namespace
}  // namespace benchvale_controller::internal::registry
