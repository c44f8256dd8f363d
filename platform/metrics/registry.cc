/*
 * Keeps counters, gauges and labelled families of them, and a registry that finds them by name.
 * Registration validates a whole batch before storing it; after that, callers update their own
 * collectors directly and readers take samples through Collect. The registry, each family and each
 * series have separate mutexes, and a family holds its lock while it takes those of its series, so
 * code in a series must not call back into its family.
 */
#include "platform/metrics/registry.h"

#include <cmath>
#include <set>

#include "platform/core/format.h"

namespace platform::metrics {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Prometheus names: [a-zA-Z_:][a-zA-Z0-9_:]* for metrics, the same without
// ":" for labels, and label names starting "__" are reserved.
bool ValidName(const std::string& name, bool colon) {
  // Without this check an empty name would pass, since the loop below would have nothing to
  // reject.
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A digit is refused only in first place: "a1" passes and "1a" fails at i = 0.
    if (!(IsAlpha(c) || (colon && c == ':') || (i > 0 && IsDigit(c)))) return false;
  }
  return true;
}

}  // namespace

std::vector<Sample> Counter::Collect() const { return {Sample{{}, Value()}}; }

core::Status Counter::Add(double amount) {
  // The negated comparison also refuses NaN, which compares false with everything; zero is
  // accepted.
  if (!(amount >= 0) || std::isinf(amount))
    return core::New(core::Sprintf("counter %s cannot be increased by %v", desc_.name, amount));
  std::lock_guard lock(mu_);
  value_ += amount;
  return {};
}

double Counter::Value() const {
  std::lock_guard lock(mu_);
  return value_;
}

std::vector<Sample> Gauge::Collect() const { return {Sample{{}, Value()}}; }

void Gauge::Set(double value) {
  std::lock_guard lock(mu_);
  value_ = value;
}

void Gauge::Add(double amount) {
  std::lock_guard lock(mu_);
  value_ += amount;
}

double Gauge::Value() const {
  std::lock_guard lock(mu_);
  return value_;
}

template <class Series>
Kind Vec<Series>::kind() const {
  if constexpr (std::is_same_v<Series, Counter>)
    return Kind::kCounter;
  else
    return Kind::kGauge;
}

template <class Series>
std::vector<Sample> Vec<Series>::Collect() const {
  std::lock_guard lock(mu_);
  std::vector<Sample> out;
  out.reserve(series_.size());
  // The map iterates in key order, which gives the samples their ordering by label values.
  for (const auto& [values, series] : series_) out.push_back(Sample{values, series->Value()});
  return out;
}

template <class Series>
core::Result<Series*> Vec<Series>::WithLabelValues(const std::vector<std::string>& values) {
  if (values.size() != desc_.labels.size())
    return core::Fail(
        core::Sprintf("%s: %d label values given for %d labels", desc_.name, values.size(), desc_.labels.size()));
  std::lock_guard lock(mu_);
  // Indexing inserts an empty slot for new values, filled on the next line under the same lock, so
  // two threads asking for one combination get the same series.
  std::unique_ptr<Series>& slot = series_[values];
  // The series carries no label names of its own; its values are the map key. The map owns it and
  // erases nothing, so the returned pointer stays valid while the family exists.
  if (!slot) slot = std::make_unique<Series>(Desc{desc_.name, desc_.help, {}});
  return slot.get();
}

template <class Series>
size_t Vec<Series>::SeriesCount() const {
  std::lock_guard lock(mu_);
  return series_.size();
}

// The member templates are defined in this file, so a family of another series type needs its own
// instantiation here to link.
template class Vec<Counter>;
template class Vec<Gauge>;

core::Status Registry::Register(const std::vector<std::shared_ptr<Collector>>& collectors) {
  std::lock_guard lock(mu_);
  std::set<std::string> names;
  // Holds registered names and, as the loop goes on, those accepted earlier in this batch, so one
  // insert catches both kinds of duplicate.
  for (const auto& c : collectors_) names.insert(c->desc().name);
  for (const auto& c : collectors) {
    if (!c) return core::New("nil collector");
    const Desc& d = c->desc();
    if (!ValidName(d.name, true)) return core::New(core::Sprintf("invalid metric name %q", d.name));
    std::set<std::string> labels;
    for (const std::string& label : d.labels) {
      if (!ValidName(label, false) || label.starts_with("__"))
        return core::New(core::Sprintf("%s: invalid label name %q", d.name, label));
      if (!labels.insert(label).second) return core::New(core::Sprintf("%s: duplicate label name %q", d.name, label));
    }
    if (!names.insert(d.name).second)
      return core::New(core::Sprintf("duplicate metrics collector registration attempted: %s", d.name));
  }
  // Reached only when every collector has passed, which makes the registration all or none.
  collectors_.insert(collectors_.end(), collectors.begin(), collectors.end());
  return {};
}

std::vector<std::shared_ptr<Collector>> Registry::Collectors() const {
  std::lock_guard lock(mu_);
  return collectors_;
}

std::shared_ptr<Collector> Registry::Find(const std::string& name) const {
  std::lock_guard lock(mu_);
  for (const auto& c : collectors_) {
    if (c->desc().name == name) return c;
  }
  return nullptr;
}

Registry& DefaultRegistry() {
  static Registry* registry = new Registry();  // never destroyed: usable until exit
  return *registry;
}

}  // namespace platform::metrics
