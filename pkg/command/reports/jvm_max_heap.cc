/*
 * Reports, container by container, the observed and recommended maximum JVM heap next to the
 * memory requests and limits. Run narrows the selector to JVM workloads and scans the
 * recommendations; AppendJVMMaxHeapRows turns each one into rows, with cells written by the
 * formatter chosen from the number format. Rows arrive from concurrent consumers and are gathered
 * under a mutex, then filtered, sorted and printed. The record descriptions give the rows their
 * column names in each output format.
 */
#include "pkg/command/reports/jvm_max_heap.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/kube/labels.h"
#include "platform/kube/quantity.h"
#include "veltrane-sdk/pkg/api/veltrane.h"
#include "veltrane-sdk/pkg/model/common.h"
#include "veltrane-sdk/pkg/model/template_funcs.h"

namespace veltrane::command::reports {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace kube = platform::kube;
namespace model = veltrane_sdk::model;
namespace shared = internal::shared;
namespace value = platform::value;

// The index is not checked and must be below the number of items. Later items move down by one, so
// a caller deleting while counting upwards must not advance after a deletion.
void JVMMaxHeapReportOutput::Del(size_t index) { items.erase(items.begin() + static_cast<std::ptrdiff_t>(index)); }

std::unique_ptr<shared::Row> JVMMaxHeapReportOutput::Item(size_t index) const {
  return std::make_unique<shared::TableRow>(value::Ref(items[index]));
}

void JVMMaxHeapReportOutput::Swap(size_t i, size_t j) { std::swap(items[i], items[j]); }

// Describes a row for printing. The tags name a field separately for each output: Resource, for
// one, is "type" in tables but "resource" in CSV and JSON. The CSV and JSON names are what scripts
// read, so changing them breaks their users. The type is built on the first call and shared
// afterwards; initialising a function's static is thread-safe.
const value::RecordType& DescribeRecord(const JVMMaxHeapReportRow*) {
  using R = JVMMaxHeapReportRow;
  static const value::RecordType type =
      value::RecordBuilder<R>("reports.JVMMaxHeapReportRow")
          .Field("ClusterName", &R::cluster_name, R"(table:"cluster" csv:"cluster" json:"cluster")")
          .Field("Namespace", &R::namespace_, R"(table:"namespace" csv:"namespace" json:"namespace")")
          .Field("Resource", &R::resource, R"(table:"type" csv:"resource" json:"resource")")
          .Field("Name", &R::name, R"(table:"name" csv:"name" json:"name")")
          .Field("Recommendation", &R::recommendation,
                 R"(table:"recommendation,wide" csv:"recommendation" json:"recommendation")")
          .Field("ContainerName", &R::container_name, R"(table:"container" csv:"container_name" json:"containerName")")
          .Field("ObservedMemoryRequests", &R::observed_memory_requests,
                 R"(table:"obs_requests,wide" csv:"observed_requests" json:"observedRequests")")
          .Field("RecommendedMemoryRequests", &R::recommended_memory_requests,
                 R"(table:"rec_requests,wide" csv:"recommended_requests" json:"recommendedRequests")")
          .Field("ObservedMemoryLimits", &R::observed_memory_limits,
                 R"(table:"obs_limits,wide" csv:"observed_limits" json:"observedLimits")")
          .Field("RecommendedMemoryLimits", &R::recommended_memory_limits,
                 R"(table:"rec_limits,wide" csv:"recommended_limits" json:"recommendedLimits")")
          .Field("ObservedJVMMaxHeap", &R::observed_jvm_max_heap,
                 R"(table:"observed_heap" csv:"observed_jvm_max_heap" json:"observedJVMMaxHeap")")
          .Field("RecommendedJVMMaxHeap", &R::recommended_jvm_max_heap,
                 R"(table:"recommended_heap" csv:"recommended_jvm_max_heap" json:"recommendedJVMMaxHeap")")
          .Field("ObservedPercent", &R::observed_percent,
                 R"(table:"obs_heap_%" csv:"observed_heap_percentage" json:"observedHeapPercentage")")
          .Field("RecommendedPercent", &R::recommended_percent,
                 R"(table:"rec_heap_%" csv:"recommended_heap_percentage" json:"recommendedHeapPercentage")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const JVMMaxHeapReportOutput*) {
  static const value::RecordType type = value::RecordBuilder<JVMMaxHeapReportOutput>("reports.JVMMaxHeapReportOutput")
                                            .Field("Items", &JVMMaxHeapReportOutput::items, R"(json:"results")")
                                            .Build();
  return type;
}

namespace {

// Compares instead of converting, because the converted value saturates and could not tell the
// largest int64 from something larger. Both ends of the range count as fitting.
bool FitsInt64(const kube::Quantity& q) {
  return q.CmpInt64(std::numeric_limits<int64_t>::max()) <= 0 && q.CmpInt64(std::numeric_limits<int64_t>::min()) >= 0;
}

// The decimal integer of the quantity rounded up to whole units, exact also
// past the int64 range, where the quantity's own integer value saturates.
std::string WholeBytes(const kube::Quantity& q) {
  if (FitsInt64(q)) return std::to_string(q.Value());
  // Rounding changes a quantity in place, so it is done on a copy.
  kube::Quantity whole = q;
  whole.RoundUp(0);
  kube::Decimal d = whole.AsDec();
  mpz_class n = d.unscaled;
  // The decimal stands for unscaled times ten to the power of minus scale, so a negative scale
  // means zeros still to be added. An unscaled 5 with scale -20 becomes 5 followed by 20 zeros,
  // well past int64.
  if (d.scale < 0) {
    mpz_class ten;
    // Widened before it is negated, since the lowest 32-bit value has no positive counterpart.
    mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(-int64_t{d.scale}));
    n *= ten;
  }
  return n.get_str();
}

}  // namespace

// Picks the formatter for the number columns. Case is ignored, so "JVM" and "jvm" are the same,
// and an empty name means the quantity's own notation. An unknown name gives no formatter, which
// Run reports as an error. All formatters turn an absent quantity into an empty cell.
std::optional<CellFormatter> NumberFormatter(std::string_view name) {
  std::string n = core::ToLowerAscii(name);
  if (n.empty() || n == "kube" || n == "kubernetes") {
    return CellFormatter([](const model::OptionalQuantity& q) { return q ? q->String() : std::string(); });
  }
  if (n == "int" || n == "raw" || n == "bytes" || n == "value" || n == "integer") {
    return CellFormatter([](const model::OptionalQuantity& q) { return q ? WholeBytes(*q) : std::string(); });
  }
  if (n == "jvm" || n == "jdk" || n == "java") {
    // The template function itself, so that the report and templates
    // print heap sizes alike.
    auto funcs = model::FuncMap();
    // The function is copied out of the map, which ends with this block, while the formatter lives
    // on.
    platform::tmpl::Function::Call to_java = funcs["toJavaBytes"].call;
    return CellFormatter([to_java](const model::OptionalQuantity& q) -> std::string {
      if (!q) return "";
      value::Value arg = model::QuantityValue(*q);
      auto out = to_java(std::span<const value::Value>(&arg, 1));
      // A failed conversion, or a result that is not a string, leaves the cell empty and the
      // report goes on.
      if (!out || !out->IsString()) return "";
      return std::string(out->AsString());
    });
  }
  return std::nullopt;
}

// Adds the JVM requirement to the user's selector. Requirements in a label selector must all hold,
// so "app=web" then matches only those web workloads that are also marked as JVM ones. A selector
// that does not parse is returned as an error.
core::Result<std::string> JVMRuntimeSelector(std::string_view selector) {
  auto jvm = kube::NewRequirement(model::ProductName("/jvm-runtime"), kube::SelectorOperator::kEquals, {"true"});
  if (!jvm) return core::Fail(jvm.error());
  auto parsed = kube::ParseSelector(selector);
  if (!parsed) return core::Fail(parsed.error());
  parsed->Add(std::move(*jvm));
  return parsed->String();
}

namespace {

// The figures of one side, observed or recommended, by container name. Collect fills the three
// maps together, so they have the same keys. Requests and limits may hold empty values, but heap
// holds only parsed ones, and AppendJVMMaxHeapRows dereferences them without a check.
struct Side {
  std::map<std::string, model::OptionalQuantity> requests, limits, heap;
};

// Takes the containers that have a readable maximum heap into side and adds their names to
// containers. It is called for both sides of a pod with the same list, which ends up as the union
// of the two.
void Collect(const model::RecommendationValues& values, Side& side, std::vector<std::string>& containers) {
  for (const model::RecommendationContainerResourceValues& c : values.container_resources) {
    auto runtime = c.runtime.find("jvm-max-heap");
    if (runtime == c.runtime.end() || runtime->second.empty()) continue;
    auto heap = kube::ParseQuantity(runtime->second);
    // A heap the report cannot read is left out rather than shown wrong.
    if (!heap) continue;
    auto pick = [](const std::map<std::string, model::OptionalQuantity>& m) -> model::OptionalQuantity {
      auto it = m.find("memory");
      // A missing memory entry is kept as an empty value, so the container still gets its row.
      return it != m.end() ? it->second : std::nullopt;
    };
    side.requests[c.container_name] = pick(c.requests);
    side.limits[c.container_name] = pick(c.limits);
    side.heap[c.container_name] = std::move(*heap);
    // The name may already be there from the other side of the pod; a second entry would give a
    // second row.
    if (std::find(containers.begin(), containers.end(), c.container_name) == containers.end()) {
      containers.push_back(c.container_name);
    }
  }
}

// Looks up without inserting, unlike the map's index operator. A container unknown to this side
// and one without a value both come back empty.
model::OptionalQuantity Get(const std::map<std::string, model::OptionalQuantity>& m, const std::string& key) {
  auto it = m.find(key);
  return it != m.end() ? it->second : std::nullopt;
}

// The heap as a share of the memory limit, with two decimals: 512Mi of 1Gi gives 50.00. Without a
// heap or a limit, or with a limit of zero, there is nothing to divide by and the number is left
// empty.
value::Value Percent(const model::OptionalQuantity& heap, const model::OptionalQuantity& limit) {
  if (!heap || !limit || limit->IsZero()) return value::Value::Number("");
  double p = heap->AsApproximateFloat64() / limit->AsApproximateFloat64() * 100;
  return value::Value::Number(core::Sprintf("%0.2f", p));
}

}  // namespace

// Appends one row for each container with a readable heap on either side. If only the
// recommendation has one, the observed cells stay empty.
void AppendJVMMaxHeapRows(const model::Recommendation& r, const CellFormatter& format,
                          std::vector<JVMMaxHeapReportRow>& rows) {
  for (const model::RecommendationPod& pod : r.pods) {
    // Declared anew for each pod, so containers of the same name in different pods do not mix.
    Side observed, recommended;
    std::vector<std::string> containers;
    Collect(pod.observed.values, observed, containers);
    Collect(pod.recommended.values, recommended, containers);
    // Sorting by name makes the row order independent of the order in which the service lists
    // containers.
    std::sort(containers.begin(), containers.end());
    // Observed heaps are shown as whole bytes, in the form the quantity
    // template function gives an integer.
    for (auto& [_, heap] : observed.heap) {
      // Past the int64 range an integer would saturate and the percentage
      // with it: such a heap is only rounded up to whole bytes.
      if (!FitsInt64(*heap)) {
        heap->RoundUp(0);
        continue;
      }
      // Done before the rows are built, so the observed percentage is computed from the rounded
      // heap too. Recommended heaps stay as parsed.
      auto whole = model::ToQuantity(value::Value::Int(heap->Value()));
      if (whole) heap = std::move(*whole);
    }
    for (const std::string& c : containers) {
      JVMMaxHeapReportRow row;
      row.cluster_name = r.workload.cluster_name;
      row.namespace_ = r.workload.namespace_;
      row.resource = r.workload.resource;
      row.name = r.workload.name;
      row.recommendation = r.name;
      row.container_name = c;
      row.observed_memory_requests = format(Get(observed.requests, c));
      row.recommended_memory_requests = format(Get(recommended.requests, c));
      row.observed_memory_limits = format(Get(observed.limits, c));
      row.recommended_memory_limits = format(Get(recommended.limits, c));
      row.observed_jvm_max_heap = format(Get(observed.heap, c));
      row.recommended_jvm_max_heap = format(Get(recommended.heap, c));
      row.observed_percent = Percent(Get(observed.heap, c), Get(observed.limits, c));
      row.recommended_percent = Percent(Get(recommended.heap, c), Get(recommended.limits, c));
      rows.push_back(std::move(row));
    }
  }
}

namespace {

struct Options {
  explicit Options(const CLI& cli) : printer(NewSyncPrinter(cli, "")) {}

  Printer printer;
  api::RecommendationSinceIteration it;
  std::string field_selector;
  std::string sort_by;
  std::string number_format;
};

core::Status Run(cli::Command& cmd, CLI& ctx_cli, Options& o) {
  auto client = api::New(ctx_cli.ServerClient(), ctx_cli.APIEndpoint());
  // Worked on as a copy: the extended selector and the handler, which refers to locals of this
  // function, must not stay behind in the options.
  api::RecommendationSinceIteration it = o.it;
  auto selector = JVMRuntimeSelector(it.selector);
  if (!selector) return selector.error();
  it.selector = std::move(*selector);

  std::optional<CellFormatter> format = NumberFormatter(o.number_format);
  // Checked before the scan, so a mistyped format fails without fetching recommendations.
  if (!format) return core::Errorf("unknown number format: %q", o.number_format);

  JVMMaxHeapReportOutput out;
  // Concurrent consumers hand in recommendations at once.
  std::mutex mu;
  it.handle = [&](model::Recommendation& r) -> core::Status {
    std::vector<JVMMaxHeapReportRow> rows;
    // The rows are built outside the lock, which covers only the appending. Rows of one
    // recommendation stay together, but the order between recommendations depends on which
    // consumer finishes first.
    AppendJVMMaxHeapRows(r, *format, rows);
    std::lock_guard lock(mu);
    for (auto& row : rows) out.items.push_back(std::move(row));
    return {};
  };
  // A failed scan prints nothing, even if rows have already been collected.
  if (core::Status err = client->ScanRecommendationsSince(cmd.Context(), it)) return err;

  // Filtering comes first, so only the rows that remain are sorted.
  if (core::Status err = shared::FilterBy(out, o.field_selector)) return err;
  if (core::Status err = shared::SortBy(out, o.sort_by)) return err;
  return o.printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
}

}  // namespace

std::unique_ptr<cli::Command> NewJVMMaxHeapReportCommand(CLI& cli) {
  // The flags write into these options through plain pointers, and the run step holds a shared
  // pointer to them, which keeps them alive after this function returns.
  auto o = std::make_shared<Options>(cli);
  auto cmd = std::make_unique<cli::Command>("jvm-max-heap");
  cmd->short_text = "Report on JVM heap recommendations";
  cmd->args = cli::NoArgs();

  JVMMaxHeapReportRow row;
  shared::AddOutputFlags(*cmd, value::Ref(row), &o->field_selector, &o->sort_by);
  shared::ResourceFlagOptions options{.cluster_default = shared::ClusterDefault(cli.environment)};
  shared::AddResourceFlags(*cmd, o->it, &options);
  (void)cmd->Flags().MarkHidden("chunk-size");
  (void)cmd->Flags().MarkHidden("concurrency");
  shared::AddPrinterFlags(*cmd, o->printer,
                          {"", "json", "yaml", "name", "wide", "csv", "custom-columns", "go-template"});
  cmd->Flags().StringVar(&o->number_format, "number-format", "", "", "change the number `format`");
  // One name for each formatter; aliases that NumberFormatter also accepts, such as "raw" and
  // "jdk", are not listed.
  shared::RegisterFlagValidValues(*cmd, "number-format", {"kubernetes", "java", "value"});

  // The CLI is held by reference and has to outlive the command.
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>&) { return Run(c, cli, *o); };
  return cmd;
}

}  // namespace veltrane::command::reports
