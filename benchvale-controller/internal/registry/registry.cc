#include "benchvale-controller/internal/registry/registry.h"

#include <re2/re2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/template/template.h"

namespace benchvale_controller::internal::registry {
namespace {

using platform::core::Status;
using platform::tmpl::ArgType;
using platform::tmpl::Function;
using platform::tmpl::Template;
using platform::value::Value;

enum Slot { kChart, kChartVersion, kLocust, kK6, kJMeter, kTrusted, kSlots };

struct Entry {
  const char* name;
  const char* text;
};

// One template per default; each prefers its own override variable.
constexpr std::array<Entry, kSlots> kTemplates = {{
    {"chart",
     "{{ with .PrometheusHelmChart }}{{ . }}{{ else }}oci://"
     "{{ join .Host .BenchvaleLibrary \"prometheus\" }}{{ end }}"},
    {"chartVersion", "{{ with .PrometheusHelmChartVersion }}{{ . }}{{ else }}0.3.3{{ end }}"},
    {"locust",
     "{{ with .LocustTrialJobImage }}{{ . }}{{ else }}"
     "{{ .TrialImages }}:{{ .TrialImagesBaseTag }}-locust{{ end }}"},
    {"k6", "{{ with .K6TrialJobImage }}{{ . }}{{ else }}{{ .TrialImages }}:{{ .TrialImagesBaseTag }}-k6{{ end }}"},
    {"jmeter",
     "{{ with .JMeterTrialJobImage }}{{ . }}{{ else }}"
     "{{ .TrialImages }}:{{ .TrialImagesBaseTag }}-jmeter{{ end }}"},
    {"trusted", "^{{ .QuotedHost }}/.+$"},
}};

struct Option {
  const char* field;
  const char* variable;
  std::string_view fallback;
};

constexpr std::array<Option, 10> kOptions = {{
    {"Host", "VELTRANE_REGISTRY", kDefaultHost},
    {"PublicLibrary", "PUBLIC_LIBRARY", "library"},
    {"BenchvaleLibrary", "BENCHVALE_LIBRARY", "benchvale"},
    {"PrometheusHelmChart", "BENCHVALE_PROMETHEUS_CHART", ""},
    {"PrometheusHelmChartVersion", "BENCHVALE_PROMETHEUS_VERSION", ""},
    {"TrialImages", "TUNORA_TRIALS_IMAGE_REPOSITORY", kDefaultTrialImages},
    {"TrialImagesBaseTag", "TUNORA_TRIALS_IMAGE_TAG_BASE", "v0.0.5"},
    {"LocustTrialJobImage", "TUNORA_TRIALS_LOCUST_IMAGE", ""},
    {"K6TrialJobImage", "TUNORA_TRIALS_K6_IMAGE", ""},
    {"JMeterTrialJobImage", "TUNORA_TRIALS_JMETER_IMAGE", ""},
}};

std::string EscapeHost(std::string_view host) { return RE2::QuoteMeta(re2::StringPiece(host.data(), host.size())); }

struct State {
  // Held while the values are rendered, so that a reader waits for them.
  std::mutex render_mu;
  // The environment UpdateLater left to render (under render_mu).
  std::optional<platform::core::Environment> later;
  std::mutex mu;
  std::array<std::string, kSlots> values;
  // The registry host the trusted pattern was made from.
  std::string host{kDefaultHost};
  State() {
    std::string host(kDefaultHost), trials(kDefaultTrialImages);
    values[kChart] = "oci://" + host + "/benchvale/prometheus";
    values[kChartVersion] = "0.3.3";
    values[kLocust] = trials + ":v0.0.5-locust";
    values[kK6] = trials + ":v0.0.5-k6";
    values[kJMeter] = trials + ":v0.0.5-jmeter";
    values[kTrusted] = "^" + EscapeHost(host) + "/.+$";
  }
};

State& Defaults() {
  static State state;
  return state;
}

Status Render(const platform::core::Environment& env);

void MustRender(const platform::core::Environment& env) {
  if (Status err = Render(env)) {
    std::fprintf(stderr, "Error: %s\n", err.Message().c_str());
    std::_Exit(2);
  }
}

// Renders what UpdateLater left, before a read.
State& Settled() {
  State& s = Defaults();
  std::lock_guard render(s.render_mu);
  if (s.later) {
    platform::core::Environment env = std::move(*s.later);
    s.later.reset();
    MustRender(env);
  }
  return s;
}

std::string Get(Slot slot) {
  State& s = Settled();
  std::lock_guard lock(s.mu);
  return s.values[slot];
}

}  // namespace

std::string DefaultPrometheusChart() { return Get(kChart); }
std::string DefaultPrometheusChartVersion() { return Get(kChartVersion); }
std::string DefaultLocustImage() { return Get(kLocust); }
std::string DefaultK6Image() { return Get(kK6); }
std::string DefaultJMeterImage() { return Get(kJMeter); }
std::string TrustedImagePattern() { return Get(kTrusted); }

std::string Join(const std::vector<std::string>& parts) {
  if (parts.size() == 1) return parts[0];
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

namespace {

Status Render(const platform::core::Environment& env) {
  Value data = Value::MakeMap();
  platform::value::Map& fields = data.MutableMap();
  std::string host;
  for (const Option& option : kOptions) {
    auto set = env.Lookup(option.variable);
    std::string v(set ? *set : std::string_view(option.fallback));
    if (std::string_view(option.field) == "Host") host = v;
    fields.Set(option.field, Value(std::move(v)));
  }
  fields.Set("QuotedHost", Value(EscapeHost(host)));

  Template set("registry");
  platform::tmpl::FuncMap funcs;
  funcs["join"] = Function(
      {ArgType::kString},
      [](std::span<const Value> args) -> platform::core::Result<Value> {
        std::vector<std::string> parts;
        for (const Value& a : args) parts.emplace_back(a.AsString());
        return Value(Join(parts));
      },
      /*variadic=*/true);
  set.Funcs(funcs);

  State& s = Defaults();
  {
    std::lock_guard lock(s.mu);
    s.host = host;
  }
  for (size_t i = 0; i < kTemplates.size(); ++i) {
    Template t = set.New(kTemplates[i].name);
    if (Status err = t.Parse(kTemplates[i].text)) return err;
    std::string out;
    if (Status err = t.Execute(out, data)) return err;
    std::lock_guard lock(s.mu);
    s.values[i] = std::move(out);
  }
  return {};
}

}  // namespace

Status Update(const platform::core::Environment& env) {
  State& s = Defaults();
  std::lock_guard render(s.render_mu);
  s.later.reset();
  return Render(env);
}

void MustUpdate(const platform::core::Environment& env) {
  State& s = Defaults();
  std::lock_guard render(s.render_mu);
  s.later.reset();
  MustRender(env);
}

void UpdateLater(const platform::core::Environment& env) {
  State& s = Defaults();
  std::lock_guard render(s.render_mu);
  s.later = env;
}

bool Trusted(std::string_view image) {
  // Without a registry host there is no registry to trust: the pattern
  // would otherwise let through any image whose name starts with "/".
  {
    State& s = Settled();
    std::lock_guard lock(s.mu);
    if (s.host.empty()) return false;
  }
  RE2 pattern(TrustedImagePattern());
  if (!pattern.ok()) return false;
  return RE2::PartialMatch(re2::StringPiece(image.data(), image.size()), pattern);
}

}  // namespace benchvale_controller::internal::registry
