// A metrics registry with counters and gauges, plain or labelled, in the
// model Prometheus clients use: a metric has a name, a help text and an
// ordered list of label names; a labelled metric holds one series per
// combination of label values, made on first use.
//
//   auto hits = std::make_shared<CounterVec>(Desc{"hits_total", "Hits.", {"path"}});
//   if (Status s = DefaultRegistry().Register({hits}); s) ...
//   (*hits->WithLabelValues({"/"}))->Inc();
//
// Nothing is created before it is asked for: the default registry is made
// on its first use, so linking this library costs a program no start-up
// work.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace platform::metrics {

enum class Kind { kCounter, kGauge };

struct Desc {
  std::string name;
  std::string help;
  std::vector<std::string> labels;
};

// One series of a metric: its label values (in label order) and value.
struct Sample {
  std::vector<std::string> label_values;
  double value = 0;
};

class Collector {
 public:
  virtual ~Collector() = default;
  virtual const Desc& desc() const = 0;
  virtual Kind kind() const = 0;
  // The metric's series, ordered by label values.
  virtual std::vector<Sample> Collect() const = 0;
};

// A value that only goes up.
class Counter : public Collector {
 public:
  explicit Counter(Desc desc) : desc_(std::move(desc)) {}
  const Desc& desc() const override { return desc_; }
  Kind kind() const override { return Kind::kCounter; }
  std::vector<Sample> Collect() const override;

  // One is always a valid amount, so there is no error to hand on.
  void Inc() { (void)Add(1); }
  // A negative or non-finite amount is refused: a counter never goes down.
  core::Status Add(double amount);
  double Value() const;

 private:
  Desc desc_;
  mutable std::mutex mu_;
  double value_ = 0;
};

class Gauge : public Collector {
 public:
  explicit Gauge(Desc desc) : desc_(std::move(desc)) {}
  const Desc& desc() const override { return desc_; }
  Kind kind() const override { return Kind::kGauge; }
  std::vector<Sample> Collect() const override;

  void Set(double value);
  void Add(double amount);
  double Value() const;

 private:
  Desc desc_;
  mutable std::mutex mu_;
  double value_ = 0;
};

// A family of series of one kind, keyed by label values.
template <class Series>
class Vec : public Collector {
 public:
  explicit Vec(Desc desc) : desc_(std::move(desc)) {}
  const Desc& desc() const override { return desc_; }
  Kind kind() const override;
  std::vector<Sample> Collect() const override;

  // The series for these label values, made when new; fails when their
  // count differs from the label names'. The series lives as long as the
  // family.
  core::Result<Series*> WithLabelValues(const std::vector<std::string>& values);
  size_t SeriesCount() const;

 private:
  Desc desc_;
  mutable std::mutex mu_;
  std::map<std::vector<std::string>, std::unique_ptr<Series>> series_;
};

using CounterVec = Vec<Counter>;
using GaugeVec = Vec<Gauge>;

class Registry {
 public:
  // Registers the collectors in order, all or none: fails on an invalid
  // metric or label name, or a name already registered (also twice in the
  // list).
  core::Status Register(const std::vector<std::shared_ptr<Collector>>& collectors);
  // The registered collectors in registration order.
  std::vector<std::shared_ptr<Collector>> Collectors() const;
  // The collector registered under name, or nullptr.
  std::shared_ptr<Collector> Find(const std::string& name) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Collector>> collectors_;
};

// The process-wide registry, made on first use.
Registry& DefaultRegistry();

}  // namespace platform::metrics
