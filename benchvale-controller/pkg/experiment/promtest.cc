/*
 * Turns an experiment into one YAML document that holds a single test of a made-up trial. `Read`
 * first has `NewTrial` settle the trial's name, namespace, start and completion; `NewTest` then
 * sizes the sample series from those times and hands back the still empty list of expression
 * tests. The loop over the metrics renders the queries and either appends to that list, which
 * already sits in the document, or adds a note to the head comment of the `tests` key. A bad time
 * or duration fails the whole read, while a query that does not render just leaves a note.
 */
#include "benchvale-controller/pkg/experiment/promtest.h"

#include <charconv>
#include <limits>

#include "benchvale-controller/pkg/experiment/trial.h"
#include "benchvale-controller/pkg/internal/template/engine.h"
#include "platform/core/duration.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/yaml/node.h"

namespace benchvale_controller::experiment {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace v1beta2 = api::v1beta2;
namespace value = platform::value;
namespace yaml = platform::yaml;

namespace {

// The scrape interval of the synthetic series.
constexpr std::chrono::seconds kInterval(5);

bool AllDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// The callers check with `AllDigits` first, so a number too large for int64 is the one failure
// left, and the message can name it outright.
core::Result<int64_t> ParseInt64(std::string_view digits) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return core::Fail(core::Sprintf("strconv.ParseInt: parsing %q: value out of range", digits));
  }
  return v;
}

v1beta2::Time ToRecordTime(const core::Time& t) {
  return v1beta2::Time{value::TimeValue{.unix_seconds = t.Unix(),
                                        .nanos = static_cast<int32_t>(t.Nanosecond()),
                                        .offset_seconds = t.Offset(),
                                        .zone = t.ZoneName()}};
}

yaml::NodePtr Plain(std::string text) { return yaml::MakeScalar(std::move(text)); }
yaml::NodePtr SingleQuoted(std::string text) {
  return yaml::MakeScalar(std::move(text), std::string(yaml::kStrTag), yaml::kSingleQuotedStyle);
}

// A mapping's content is a flat list in which a key is followed by its value, so the two pushes
// must stay together and in this order.
void Append(yaml::Node& mapping, yaml::NodePtr key, yaml::NodePtr value) {
  mapping.content.push_back(std::move(key));
  mapping.content.push_back(std::move(value));
}

// The notes above the tests: each one line, separated by an empty line.
void AddHeadComment(yaml::Node& key, const std::string& line) {
  std::string comment(key.head_comment.view());
  // The text so far ends in the newline of the last call, so one more makes the empty line: notes
  // a and b give "a\n\nb\n".
  if (!comment.empty()) comment += "\n";
  comment += line + "\n";
  key.head_comment = comment;
}

// The times are kept beside the trial as well as in its status, because the sample count and the
// evaluation time are worked out on `core::Time`.
struct TrialTimes {
  v1beta2::Trial trial;
  core::Time start;
  core::Time completion;
};

core::Result<TrialTimes> NewTrial(const PromTestReader& r) {
  TrialTimes out;
  v1beta2::Trial& t = out.trial;
  PopulateTrialFromTemplate(r.experiment, t);
  // The overrides follow the template so that they win over it. The namespace must not stay empty,
  // as it becomes part of the instance label in `NewTest`.
  if (!r.trial_name.empty()) t.metadata.name = r.trial_name;
  if (t.metadata.namespace_.empty()) t.metadata.namespace_ = "default";
  if (t.metadata.name.empty()) t.metadata.name = t.metadata.generate_name + "0";

  auto start = ParsePromTestTime(r.start_time, r.now.IsZero() ? core::Now() : r.now);
  if (!start) return core::Fail(core::Wrap(start.error(), "start time"));
  core::Duration duration = kInterval;
  // The duration text is parsed before the completion is looked at, so text that does not parse is
  // an error even when a completion is given.
  if (!r.duration.empty()) {
    auto d = core::ParseDuration(r.duration);
    if (!d) return core::Fail(core::Wrap(d.error(), "duration"));
    duration = *d;
  } else if (r.experiment.spec.trial_template.spec.approximate_runtime) {
    duration = r.experiment.spec.trial_template.spec.approximate_runtime->value;
  }
  // Start plus duration counts only if the completion text is empty. A completion equal to the
  // start passes the check below.
  auto completion = ParsePromTestTime(r.completion_time, start->Add(duration));
  if (!completion) return core::Fail(core::Wrap(completion.error(), "completion time"));
  // A trial that ends before it starts has no samples to evaluate.
  if (completion->Before(*start)) {
    return core::Fail(core::Sprintf("trial completion %s is before its start %s",
                                    completion->Format(core::kRFC3339Nano), start->Format(core::kRFC3339Nano)));
  }
  out.start = *start;
  out.completion = *completion;
  // `RenderMetricQueries` is handed the trial alone, so the status is where it can find these
  // times.
  t.status.start_time = ToRecordTime(out.start);
  t.status.completion_time = ToRecordTime(out.completion);
  return out;
}

// The test of the trial: its name, the scrape interval and the series of
// zeros from its start to its end.
yaml::NodePtr NewTest(const TrialTimes& t, yaml::NodePtr& expr_tests) {
  yaml::NodePtr test = yaml::MakeMapping();
  Append(*test, Plain("name"), Plain(t.trial.metadata.name));

  yaml::NodePtr interval = Plain("interval");
  // A head comment of a lone newline is written as an empty line before the key.
  interval->head_comment = "\n";
  yaml::NodePtr interval_value = Plain(core::FormatDuration(kInterval));
  interval_value->line_comment = "Scrape interval";
  Append(*test, interval, interval_value);

  // The division drops a partial interval, and promtool reads 0+0xN as a first zero followed by N
  // more. For 12 seconds this is 12/5 + 2 = 4, hence samples at 0, 5, 10, 15 and 20 seconds, so
  // the series reaches past the evaluation time.
  const int64_t samples = t.completion.Sub(t.start) / kInterval + 2;
  yaml::NodePtr series = yaml::MakeMapping();
  Append(*series, Plain("series"),
         SingleQuoted(core::Sprintf(R"(up{job="prometheus-pushgateway", instance="tunora-%s-prometheus:9090"})",
                                    t.trial.metadata.namespace_)));
  Append(*series, Plain("values"), SingleQuoted(core::Sprintf("0+0x%d", samples)));
  yaml::NodePtr input_series = yaml::MakeSequence();
  input_series->content.push_back(series);
  Append(*test, Plain("input_series"), input_series);

  yaml::NodePtr expr_key = Plain("promql_expr_test");
  expr_key->head_comment = "\n";
  // The caller gets the same node that is placed in the test, so what it appends later shows up in
  // the document.
  expr_tests = yaml::MakeSequence();
  Append(*test, expr_key, expr_tests);
  return test;
}

// The evaluation time in the compact unit form ("5s", "1m0s"). promtool
// reads durations of whole units down to milliseconds only, so a fraction
// of a second is written as milliseconds after the whole seconds
// ("2h0m0s500ms"), and what lies below a millisecond is dropped.
std::string EvalTime(core::Duration d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(d - seconds).count();
  if (millis == 0) return core::FormatDuration(seconds);
  // Zero seconds are left out, so 999999995 nanoseconds become "999ms" and not "0s999ms".
  std::string out = seconds.count() != 0 ? core::FormatDuration(seconds) : "";
  return out + std::to_string(millis) + "ms";
}

// One expression test: the query evaluated at the trial's end gives a zero
// sample.
yaml::NodePtr NewExprTest(const std::string& metric, const std::string& query, const TrialTimes& t) {
  yaml::NodePtr test = yaml::MakeMapping();
  test->head_comment = "\n" + metric;
  Append(*test, Plain("expr"), Plain(std::string(core::TrimSpace(query))));
  Append(*test, Plain("eval_time"), Plain(EvalTime(t.completion.Sub(t.start))));
  yaml::NodePtr sample = yaml::MakeMapping();
  Append(*sample, Plain("labels"), SingleQuoted(""));
  Append(*sample, Plain("value"), yaml::MakeScalar("0", std::string(yaml::kIntTag)));
  yaml::NodePtr samples = yaml::MakeSequence();
  samples->content.push_back(sample);
  Append(*test, Plain("exp_samples"), samples);
  return test;
}

}  // namespace

core::Result<core::Time> ParsePromTestTime(std::string_view text, const core::Time& def) {
  if (text.empty()) return def;
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // Text with an empty side of the point, such as "100." or ".5", is not taken as seconds and goes
  // on to the RFC 3339 parser. So does "1970-01-01T00:01:40.25Z", whose point follows more than
  // digits.
  if (AllDigits(whole) && (dot == std::string_view::npos || AllDigits(fraction))) {
    auto sec = ParseInt64(whole);
    if (!sec) return core::Fail(sec.error());
    int64_t nsec = 0;
    if (!fraction.empty()) {
      auto n = ParseInt64(fraction);
      if (!n) return core::Fail(n.error());
      nsec = *n;
    }
    // The digits after the point count nanoseconds, not a fraction.
    if (nsec / 1'000'000'000 > std::numeric_limits<int64_t>::max() - *sec) {
      // Ten or more digits after the point can carry whole seconds, as 1.5000000000 carries 5. The
      // limit is compared with a subtraction because adding the two could itself overflow.
      return core::Fail(core::Sprintf("time %q is out of range", text));
    }
    return core::Time::Unix(*sec, nsec);
  }
  auto t = core::Parse(core::kRFC3339, text);
  if (!t) return core::Fail(t.error());
  return *t;
}

core::Result<kyaml::Nodes> PromTestReader::Read() const {
  yaml::NodePtr doc = yaml::MakeMapping();
  yaml::NodePtr tests_key = Plain("tests");
  yaml::NodePtr tests = yaml::MakeSequence();
  Append(*doc, tests_key, tests);

  auto trial = NewTrial(*this);
  if (!trial) return core::Fail(trial.error());
  yaml::NodePtr expr_tests;
  tests->content.push_back(NewTest(*trial, expr_tests));

  for (const v1beta2::Metric& m : experiment.spec.metrics) {
    if (!metric_name.empty() && m.name != metric_name) continue;
    value::Value target = value::Value::MakeMap();
    // The target passed to the template holds no more than a version and a kind, since the object
    // itself is not fetched here; without a target the map stays empty.
    if (m.target) {
      const auto gvk = m.target->GroupVersionKind();
      target.MutableMap().Set("apiVersion", value::Value::String(gvk.ApiVersion()));
      target.MutableMap().Set("kind", value::Value::String(gvk.kind));
    }
    auto rendered = internal::tmpl::RenderMetricQueries(m, trial->trial, target);
    if (!rendered) {
      AddHeadComment(*tests_key, core::Sprintf("%s: Error: %s", m.name, rendered.error().Message()));
      continue;
    }
    const std::string& query = rendered->first;
    // The type is compared with its case, so "Prometheus" ends up in the last branch as a note.
    if (m.type == "prometheus") {
      expr_tests->content.push_back(NewExprTest(m.name, query, *trial));
    } else if (m.type == "jsonpath") {
      AddHeadComment(*tests_key, core::Sprintf("%s: url=%s jsonpath=%s", m.name, m.url, query));
    } else {
      AddHeadComment(*tests_key, core::Sprintf("%s: %s", m.name, query));
    }
  }
  return kyaml::Nodes{doc};
}

}  // namespace benchvale_controller::experiment
