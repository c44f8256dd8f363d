/*
 * Checks the documents that `PromTestReader` produces and the time texts it accepts. Manifests go
 * through `Decode` into a reader, and `Render` gives the YAML text, so that layout and comments
 * are compared along with the values. Error cases call `Read` directly and compare the start of
 * the message. The readers get `kNow` as their clock, which keeps a missing start time from
 * depending on when the tests run.
 */
#include "benchvale-controller/pkg/experiment/promtest.h"

#include <gtest/gtest.h>

#include <string>

#include "benchvale-controller/pkg/vlio/object_list.h"
#include "platform/text/output.h"
#include "platform/yaml/reader.h"
#include "tessold/pkg/writer/writer.h"

namespace benchvale_controller::experiment {
namespace {

namespace core = platform::core;

api::v1beta2::Experiment Decode(std::string_view manifest) {
  auto docs = platform::yaml::ReadAll(manifest);
  EXPECT_TRUE(docs && docs->size() == 1) << manifest;
  api::v1beta2::Experiment e;
  // An EXPECT does not end the function, so an unreadable manifest needs this return before the
  // first document is used.
  if (!docs || docs->empty()) return e;
  core::Status err = vlio::DecodeYAMLToJSON(*(*docs)[0], e);
  EXPECT_FALSE(err) << err.Message();
  return e;
}

// The document as the command writes it.
std::string Render(const PromTestReader& r) {
  auto nodes = r.Read();
  // The text after `<<` is evaluated on failure alone, so `error()` is not called on a good
  // result.
  EXPECT_TRUE(nodes) << nodes.error().Message();
  if (!nodes) return "";
  std::string out;
  tessold::writer::Writer w{.writer = platform::text::ToString(&out)};
  core::Status err = w.Write(*nodes);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

const core::Time kNow = core::Time::Unix(1000);

// The metrics take the different branches of the reader's loop: a query with space to trim, a
// jsonpath note, another type, a type that differs from prometheus by case, a template that does
// not parse, and one that uses the trial's range. No trial template is given, which leads to the
// name web-0.
constexpr std::string_view kMetrics = R"y(kind: Experiment
apiVersion: tunora.veltrane.example/v1beta2
metadata:
  name: web
spec:
  metrics:
  - name: cost
    type: prometheus
    query: "  sum(up) * 0\n"
  - name: rt
    type: jsonpath
    url: http://svc/stats
    query: "{.p95}"
  - name: pods
    type: kubernetes
    query: "{{ .Trial.Name }}"
  - name: shouty
    type: Prometheus
    query: up
  - name: broken
    type: prometheus
    query: "{{ .Trial"
  - name: window
    type: prometheus
    query: "rate(x[{{ .Range }}])"
)y";

TEST(PromTestReader, DefaultTrialAndEveryKindOfMetric) {
  // With no duration, completion or runtime the trial lasts one interval of 5 seconds, which gives
  // 5/5 + 2 = 3 in the series and 5s for the range.
  PromTestReader r{.experiment = Decode(kMetrics), .now = kNow};
  EXPECT_EQ(Render(r), R"y(# rt: url=http://svc/stats jsonpath={.p95}

# pods: web-0

# shouty: up

# broken: Error: template: broken:1: unclosed action
tests:
- name: web-0

  interval: 5s # Scrape interval
  input_series:
  - series: 'up{job="prometheus-pushgateway", instance="tunora-default-prometheus:9090"}'
    values: '0+0x3'

  promql_expr_test:

  # cost
  - expr: sum(up) * 0
    eval_time: 5s
    exp_samples:
    - labels: ''
      value: 0

  # window
  - expr: rate(x[5s])
    eval_time: 5s
    exp_samples:
    - labels: ''
      value: 0
)y");
}

TEST(PromTestReader, TrialTimesAndNames) {
  // The expected counts are whole intervals plus 2: one minute gives 60/5 + 2 = 14, and 2h0.25s
  // gives 1440 + 2 = 1442. From 100.5 to 101 is 5 nanoseconds short of a second, so no whole
  // interval fits and 2 remains.
  struct Case {
    std::string name;
    PromTestReader reader;
    std::string values, eval_time, trial;
  } cases[] = {
      {"start and duration", {.start_time = "100", .duration = "1m"}, "0+0x14", "1m0s", "web-0"},
      {"the completion wins over the duration",
       {.start_time = "100", .duration = "1m", .completion_time = "1970-01-01T00:01:50Z"},
       "0+0x4",
       "10s",
       "web-0"},
      {"a fraction of a period of samples is cut off",
       {.start_time = "100", .duration = "12s"},
       "0+0x4",
       "12s",
       "web-0"},
      {"nanoseconds after the point", {.start_time = "100.5", .completion_time = "101"}, "0+0x2", "999ms", "web-0"},
      // promtool reads milliseconds, no fractions of a second.
      {"a fraction of a second", {.start_time = "100", .duration = "2h0.25s"}, "0+0x1442", "2h0m0s250ms", "web-0"},
      {"a trial named on the command line", {.trial_name = "t-7"}, "0+0x3", "5s", "t-7"},
  };
  for (Case& c : cases) {
    c.reader.experiment = Decode(kMetrics);
    // The experiment, metric and clock are filled in here so that the cases list just the texts
    // they vary.
    c.reader.metric_name = "cost";
    c.reader.now = kNow;
    std::string out = Render(c.reader);
    EXPECT_NE(out.find("values: '" + c.values + "'"), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("eval_time: " + c.eval_time + "\n"), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("- name: " + c.trial + "\n"), std::string::npos) << c.name << "\n" << out;
    // Only the named metric, so no notes.
    EXPECT_TRUE(out.starts_with("tests:\n")) << c.name << "\n" << out;
  }
}

TEST(PromTestReader, TemplateRuntimeNamespaceAndUnknownMetric) {
  PromTestReader r{.experiment = Decode(R"y(kind: Experiment
apiVersion: tunora.veltrane.example/v1beta2
metadata:
  name: web
  namespace: shop
spec:
  trialTemplate:
    metadata:
      name: fixed
    spec:
      approximateRuntime: 2m30s
  metrics:
  - name: cost
    type: prometheus
    query: up * 0
)y"),
                   .now = kNow};
  // The runtime of 2m30s is 150 seconds, so the series count is 150/5 + 2 = 32.
  std::string out = Render(r);
  EXPECT_NE(out.find("- name: fixed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tunora-shop-prometheus:9090"), std::string::npos) << out;
  EXPECT_NE(out.find("values: '0+0x32'"), std::string::npos) << out;
  EXPECT_NE(out.find("eval_time: 2m30s\n"), std::string::npos) << out;

  // A metric name that names no metric keeps the test and has no notes.
  r.metric_name = "cpu";
  out = Render(r);
  EXPECT_TRUE(out.starts_with("tests:\n")) << out;
  EXPECT_NE(out.find("  promql_expr_test: []\n"), std::string::npos) << out;
}

TEST(PromTestReader, BadTimesAndDurationsAreErrors) {
  // The error is a prefix: it fixes which setting is blamed and leaves the rest of the parser's
  // wording open. "1e3" is not all digits and so is reported as a time that does not parse.
  struct Case {
    PromTestReader reader;
    std::string error;
  } cases[] = {
      {{.start_time = "yesterday"}, "start time: parsing time \"yesterday\""},
      {{.start_time = "100", .completion_time = "1e3"}, "completion time: parsing time \"1e3\""},
      {{.start_time = "99999999999999999999"}, "start time: strconv.ParseInt: parsing \"99999999999999999999\": "},
      {{.start_time = "1.99999999999999999999"}, "start time: strconv.ParseInt"},
      {{.duration = "5 minutes"}, "duration: time: "},
      // A completion given does not excuse a duration that does not parse.
      {{.duration = "soon", .completion_time = "2000"}, "duration: time: "},
      {{.start_time = "200", .completion_time = "100"}, "trial completion 1970-01-01T"},
  };
  for (Case& c : cases) {
    c.reader.experiment = Decode(kMetrics);
    c.reader.now = kNow;
    auto got = c.reader.Read();
    // This has to stop the test, because the next line reads the error.
    ASSERT_FALSE(got) << c.error;
    EXPECT_TRUE(got.error().Message().starts_with(c.error)) << got.error().Message();
  }
}

TEST(ParsePromTestTime, SecondsNanosecondsAndRFC3339) {
  // The default differs from the other expected times, so a case that wrongly fell back to it
  // would show.
  const core::Time def = core::Time::Unix(7);
  struct Case {
    std::string text;
    int64_t unix_nano;
  } cases[] = {
      {"", 7'000'000'000},
      {"100", 100'000'000'000},
      {"100.5", 100'000'000'005},
      {"100.000000005", 100'000'000'005},
      {"1970-01-01T00:01:40.25Z", 100'250'000'000},
      {"1970-01-01T01:01:40+01:00", 100'000'000'000},
  };
  for (const Case& c : cases) {
    auto t = ParsePromTestTime(c.text, def);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Message();
    // Comparing nanoseconds since the epoch leaves the zone out: 01:01:40 at +01:00 is the same
    // instant as second 100. It also shows that .5 after plain seconds adds 5 nanoseconds, while
    // .25 in RFC 3339 text adds a quarter of a second.
    EXPECT_EQ(t->UnixNano(), c.unix_nano) << c.text;
  }
}

}  // namespace
}  // namespace benchvale_controller::experiment
