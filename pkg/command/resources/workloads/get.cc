#include "pkg/command/resources/workloads/get.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/ranges.h>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/output.h"
#include "pkg/command/resources/workloads/row.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/log/logger.h"
#include "platform/value/format.h"
#include "veltrane-sdk/pkg/api/veltrane.h"
#include "veltrane-sdk/pkg/model/common.h"
#include "veltrane-sdk/pkg/schedule/ticker.h"

namespace veltrane::command::resources::workloads {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;
namespace shared = internal::shared;

namespace {

// Above this many matches a row is made from the list item alone, since a
// full record costs one request per workload.
constexpr int32_t kMaxFullFetches = 50;

// Whether a list item stands for its workload without a full fetch: once a
// listing counts more workloads than are worth fetching one by one, it
// stops (skip is then set for the rest of the scan). With --full-fetch
// every workload is fetched.
bool SkipsFullFetch(bool& skip, bool full_fetch, int32_t total) {
  if (!skip && !full_fetch && total > kMaxFullFetches) {
    platform::log::Global().Debug().Int("totalCount", total).Msg("Too many workloads for full fetches");
    skip = true;
  }
  return skip && !full_fetch;
}

struct Options {
  explicit Options(const CLI& cli) : printer(NewPrinter(cli, "")) {}

  Printer printer;
  api::WorkloadIteration it;
  bool full_fetch = false;
  bool show_impact = false;
  bool impact_total = false;
  bool normalize_schedule = false;
  std::string impact;
  std::string field_selector;
  std::string sort_by;
};

// Whether the chosen format can do without the full records and without
// the impact overview: the name format and custom columns that show only
// what a list item carries. Efficiency, impact, reason and message come
// from the overview alone, so they need it but no full record.
std::pair<bool, bool> SkipFetch(std::string_view output) {
  std::string_view format = output, columns;
  if (size_t eq = output.find('='); eq != std::string_view::npos) {
    format = output.substr(0, eq);
    columns = output.substr(eq + 1);
  }
  if (!core::EqualFoldAscii(format, "name") && !core::EqualFoldAscii(format, "custom-columns")) return {false, false};
  columns = core::TrimAsciiSpace(columns);
  if (columns.empty()) return {true, true};
  bool skip_fetch = true, no_overview = true;
  size_t start = 0;
  while (start <= columns.size()) {
    size_t comma = columns.find(',', start);
    std::string_view col = core::TrimAsciiSpace(
        columns.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (col == "efficiency" || col == "impact_(cpu/memory)" || col == "reason" || col == "message") {
      no_overview = false;
    } else if (col != "name" && col != "type" && col != "status" && col != "cluster" && col != "namespace") {
      skip_fetch = false;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return {skip_fetch, no_overview};
}

// A row's identity as views of its own texts.
struct Identity {
  std::string_view cluster, resource, namespace_, name;
  bool operator==(const Identity&) const = default;
};

struct IdentityHash {
  size_t operator()(const Identity& id) const {
    std::hash<std::string_view> h;
    size_t seed = h(id.cluster);
    for (std::string_view part : {id.resource, id.namespace_, id.name}) {
      seed ^= h(part) + 0x9e3779b97f4a7c15 + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

// Merges the impact overview of the listed workloads into their rows: one
// paged scan, matched by identity, never one request per workload. When
// the output shows nothing of the overview (merge false) the scan still
// runs, as its failure is the command's, but nothing is kept.
core::Status MergeOverview(const core::Context& ctx, const api::Veltrane& client, const Options& o, WorkloadOutput& out,
                           bool merge) {
  std::unordered_map<Identity, WorkloadRow*, IdentityHash> index;
  if (merge) {
    index.reserve(out.items.size());
    // A later row of the same identity takes the figures, as it did when
    // the index was filled by assignment.
    for (WorkloadRow& row : out.items) {
      index.insert_or_assign({row.cluster_name, row.resource, row.namespace_, row.name}, &row);
    }
  }
  api::WorkloadOverviewIteration overview = o.it.Overview();
  // Without an accept the pages are only checked, never bound.
  if (!merge) return client.ScanWorkloadOverview(ctx, overview);
  const bool show_impact = o.show_impact;
  overview.accept = [&index, show_impact](const model::WorkloadOverviewItem& item, int32_t) -> core::Status {
    auto found = index.find({item.cluster_name, item.resource, item.namespace_, item.name});
    if (found != index.end()) found->second->SetWorkloadOverview(&item, show_impact);
    return {};
  };
  return client.ScanWorkloadOverview(ctx, overview);
}

// The same for the rows of the table formats. A row's texts are made anew
// when it takes its figures, so the index holds the rows' numbers by the
// hash of their identity, and each match is checked against the row.
core::Status MergeOverview(const core::Context& ctx, const api::Veltrane& client, const Options& o,
                           WorkloadTable& table) {
  using Column = WorkloadTable::Column;
  auto identity = [&table](size_t i) {
    const WorkloadTable::Row& row = table.rows()[i];
    return Identity{row.Cell(Column::kCluster), row.Cell(Column::kType), row.Cell(Column::kNamespace),
                    row.Cell(Column::kName)};
  };
  const IdentityHash hash;
  std::vector<std::pair<size_t, uint32_t>> index;
  index.reserve(table.Len());
  for (size_t i = 0; i < table.Len(); ++i) index.emplace_back(hash(identity(i)), static_cast<uint32_t>(i));
  std::sort(index.begin(), index.end());
  api::WorkloadOverviewIteration overview = o.it.Overview();
  const bool show_impact = o.show_impact;
  overview.accept = [&](const model::WorkloadOverviewItem& item, int32_t) -> core::Status {
    const Identity id{item.cluster_name, item.resource, item.namespace_, item.name};
    const size_t h = hash(id);
    auto it = std::lower_bound(index.begin(), index.end(), std::pair<size_t, uint32_t>(h, 0));
    // A later row of the same identity takes the figures, as in the
    // index of full rows.
    std::optional<uint32_t> found;
    for (; it != index.end() && it->first == h; ++it) {
      if (identity(it->second) == id) found = it->second;
    }
    if (found) table.SetOverview(*found, item, show_impact);
    return {};
  };
  return client.ScanWorkloadOverview(ctx, overview);
}

std::optional<double> Float(const model::OptionalNumber& n) { return model::AsFloat64(n); }

// The one row of --impact-total: the service's aggregate over the
// selection, in the shape of a workload row.
core::Result<WorkloadRow> AggregatedRow(const core::Context& ctx, const api::Veltrane& client,
                                        const api::WorkloadIteration& it) {
  api::RecommendationOverviewQuery query{
      .state = std::vector<std::string>(it.state.begin(), it.state.end()),
      .label_selector = it.selector,
      .cluster_name = it.cluster_name,
      .workload_resource = it.resource,
      .workload_namespace = it.namespace_,
      .workload_name = it.name,
  };
  auto view = client.GetRecommendationOverview(ctx, query);
  if (!view) return core::Fail(view.error());
  model::RecommendationOverview ov = (*view)->RecommendationOverview();

  model::WorkloadItem item;
  item.cluster_name = ov.cluster_name;
  item.resource = ov.workload_resource;
  item.namespace_ = ov.workload_namespace;
  item.name = ov.workload_name;
  item.state = fmt::format("{}", fmt::join(it.state, ","));

  std::vector<std::string> categories;
  if (ov.impact.scheduling.instance_categories) {
    for (const auto& [name, _] : *ov.impact.scheduling.instance_categories) categories.push_back(name);
  }

  // The service reports current minus recommended; the rows show the
  // change a recommendation makes.
  model::ImpactValue& diff = ov.impact.difference;
  for (std::string_view key : {"cpu", "memory", "cpu-cost", "memory-cost", "total-cost"}) {
    model::OptionalNumber* n = diff.Field(key);
    if (!n || !*n) continue;
    model::OptionalNumber negated = *n;
    model::Mul(negated, model::Number::FromInt(-1));
    diff.Set(key, negated);
  }
  double impact_cost = 0;
  bool under = false;
  if (auto total = Float(diff.cost)) {
    impact_cost = std::fabs(*total);
    under = *total < 0;
  }

  WorkloadRow row = NewWorkloadItemRow(item);
  model::WorkloadOverviewItem oi;
  oi.status_reason = ov.impact.status_reason;
  oi.status_message = ov.impact.status_message;
  auto pair = [](const model::OptionalNumber& cpu, const model::OptionalNumber& memory) {
    std::map<std::string, double> m;
    if (auto v = Float(cpu)) m["cpu"] = *v;
    if (auto v = Float(memory)) m["memory"] = *v;
    return m;
  };
  model::WorkloadImpact& wi = oi.impact;
  wi.usage = pair(ov.impact.usage.cpu, ov.impact.usage.memory);
  wi.current = pair(ov.impact.current.cpu, ov.impact.current.memory);
  wi.recommended = pair(ov.impact.recommended.cpu, ov.impact.recommended.memory);
  wi.impact = pair(diff.cpu, diff.memory);
  wi.usage_cost = pair(ov.impact.usage.cpu_cost, ov.impact.usage.memory_cost);
  wi.current_cost = pair(ov.impact.current.cpu_cost, ov.impact.current.memory_cost);
  wi.recommended_cost = pair(ov.impact.recommended.cpu_cost, ov.impact.recommended.memory_cost);
  wi.optimization_score = ov.impact.optimization.score;
  wi.efficiency_score = ov.impact.efficiency.score;
  wi.impact_cost = impact_cost;
  wi.under_provisioned = under;
  wi.instance_categories = std::move(categories);
  row.SetWorkloadOverview(&oi, true);
  row.csv_impact.replicas = "UNAVAILABLE";
  row.csv_impact.efficiency_cpu = "UNAVAILABLE";
  row.csv_impact.efficiency_memory = "UNAVAILABLE";
  return row;
}

// The schedule as the service will run it: hashed fields take this
// workload's values. A schedule that does not normalise stays as it is.
void NormalizeSchedule(WorkloadRow& row) {
  core::Time created;
  const model::Condition* c =
      model::FindCondition(row.workload.status.conditions, model::ProductName(model::condition::kCreated));
  if (c && (c->status == "True" || c->status == "False"))
    created = platform::value::ToCoreTime(c->last_transition_time);
  auto ticker =
      veltrane_sdk::schedule::Ticker::NewForWorkload(row.cluster_name, row.resource, row.namespace_, row.name, created,
                                                     row.schedule.empty() ? "@default" : row.schedule);
  if (ticker) row.schedule = ticker->EffectiveSchedule();
}

// Whether the chosen format shows anything of the impact overview: JSON
// and YAML show only the record and, with show-impact, the impact object.
// A format that does not resolve counts as showing it; its error comes
// when the rows are printed.
bool ShowsOverview(Printer& printer, bool show_impact) {
  if (show_impact) return true;
  auto format = printer.Format();
  return !format || (*format != "json" && *format != "yaml");
}

// The name format's name of a row: a cluster-wide workload has no
// namespace part, as in the message lines ("c1/nodeagents/node-tuner");
// the aggregated impact row, whose identity parts are all empty, keeps
// its four ("///").
void NameForNameFormat(WorkloadRow& row) {
  const bool cluster_wide = row.namespace_.empty() && !row.name.empty();
  std::string ns = cluster_wide ? std::string() : row.namespace_ + "/";
  row.name = row.cluster_name + "/" + ns + row.resource + "/" + row.name;
}

// How a streamed listing writes its items: as the records themselves
// (json), or as the rows of a table-style format, which are made from
// each item and not kept.
enum class Items { kRecords, kRows, kNameRows };

// The listing written out item by item as the pages arrive, for a format
// that allows it and a run that keeps every row as listed (no sorting, no
// filtering, nothing shown of the overview). Only full records cost a
// row; an item is written as the record its row would hold, or as its
// row. The closing text follows the last request, so a failure leaves the
// items written so far and no whole document.
core::Status Stream(const core::Context& ctx, const api::Veltrane& client, Options& o, bool skip_fetch, bool overview,
                    Items items, ambrell::formatting::ItemWriter& writer) {
  std::mutex mu;
  bool skip = skip_fetch;
  model::Workload scratch;
  // Each item's fields are exchanged into scratch, so one Value of it
  // serves every item.
  const platform::value::Value scratch_record = platform::value::Ref(scratch);
  auto add_row = [&](WorkloadRow& row) -> core::Status {
    if (items == Items::kNameRows) NameForNameFormat(row);
    if (o.normalize_schedule) NormalizeSchedule(row);
    return writer.Add(platform::value::Ref(row));
  };
  api::WorkloadIteration it = o.it;
  it.handle = [&](model::Workload& w) -> core::Status {
    if (items != Items::kRecords) {
      WorkloadRow row = NewWorkloadRow(w);
      std::lock_guard lock(mu);
      return add_row(row);
    }
    std::lock_guard lock(mu);
    return writer.Add(platform::value::Ref(w));
  };
  it.accept = [&](model::WorkloadItem& item, int32_t total) -> core::Status {
    std::lock_guard lock(mu);
    if (!SkipsFullFetch(skip, o.full_fetch, total)) return {};
    if (items != Items::kRecords) {
      WorkloadRow row = NewWorkloadItemRow(item);
      if (core::Status err = add_row(row)) return err;
      return api::ErrDoNotFetch;
    }
    // The item is not fetched: its fields move into the scratch record
    // (long texts and lists by exchange, short texts by copy), and what it
    // is left holding is freed with its page, where the page was made.
    SwapWorkloadWithItem(scratch, item);
    if (core::Status err = writer.Add(scratch_record)) return err;
    return api::ErrDoNotFetch;
  };
  // Nothing of the overview is shown, so its scan runs beside the listing
  // on a task of its own; the listing's failure still wins over the
  // overview's, as when the scans ran one after the other.
  auto [overview_ctx, stop_overview] = core::WithCancel(ctx);
  core::Status overview_err;
  std::thread overview_scan;
  if (overview || o.full_fetch) {
    overview_scan = std::thread([&client, &o, &overview_err, octx = overview_ctx] {
      WorkloadOutput none;
      overview_err = MergeOverview(octx, client, o, none, false);
    });
  }
  core::Status err = client.ScanWorkloads(ctx, it);
  if (err) stop_overview();
  if (overview_scan.joinable()) overview_scan.join();
  stop_overview();
  if (!err) err = overview_err;
  return writer.Finish(std::move(err));
}

// Above this many rows the list grows as it must: the total is the
// service's word, and a row list reserved for it is memory taken at once.
constexpr int32_t kMaxReservedRows = 1 << 17;

// The table and wide formats: rows that hold only their cells' texts, made
// as the items arrive, merged with the overview, selected and sorted, and
// printed.
core::Status ListTable(const core::Context& ctx, const api::Veltrane& client, Options& o, bool skip_fetch,
                       bool overview, bool wide, std::ostream& os) {
  WorkloadTable table(o.printer.show_labels);
  // With concurrent consumers both callbacks add at once.
  std::mutex mu;
  bool skip = skip_fetch;
  api::WorkloadIteration it = o.it;
  it.handle = [&](model::Workload& w) -> core::Status {
    std::lock_guard lock(mu);
    table.Add(w);
    return {};
  };
  it.accept = [&](const model::WorkloadItem& item, int32_t total) -> core::Status {
    std::lock_guard lock(mu);
    if (!SkipsFullFetch(skip, o.full_fetch, total)) return {};
    if (table.Len() == 0) table.Reserve(static_cast<size_t>(std::clamp(total, 0, kMaxReservedRows)));
    table.AddItem(item);
    return api::ErrDoNotFetch;
  };
  if (core::Status err = client.ScanWorkloads(ctx, it)) return err;
  if (overview || o.full_fetch) {
    if (core::Status err = MergeOverview(ctx, client, o, table)) return err;
  }
  if (core::Status err = shared::FilterBy(table, o.field_selector)) return err;
  if (core::Status err = shared::SortBy(table, o.sort_by)) return err;
  return table.Print(o.printer, os, wide);
}

core::Status Run(cli::Command& cmd, CLI& ctx_cli, Options& o) {
  const core::Context& ctx = cmd.Context();
  std::ostream& os = cmd.OutOrStdout();
  auto client = api::New(ctx_cli.ServerClient(), ctx_cli.APIEndpoint());
  WorkloadOutput out;

  auto [skip_fetch, no_overview] = SkipFetch(o.printer.output_format);
  bool overview = !no_overview;

  std::optional<std::string> impact_filter;
  if (o.impact == "over") {
    impact_filter = "false";
  } else if (o.impact == "under") {
    impact_filter = "true";
  } else if (!o.impact.empty()) {
    return core::Errorf("invalid impact filter: %q", o.impact);
  }
  if (impact_filter) overview = true;
  // Sorting and field selection may name the overview's columns.
  const bool merge =
      impact_filter || !o.sort_by.empty() || !o.field_selector.empty() || ShowsOverview(o.printer, o.show_impact);

  if (!o.impact_total && !merge) {
    if (auto writer = o.printer.StreamItems(os, "items")) {
      return Stream(ctx, *client, o, skip_fetch, overview, Items::kRecords, *writer);
    }
  }
  // Names and custom columns of what the list items carry show nothing of
  // the overview: their rows are made as the items come and not kept,
  // and names are written at once.
  auto format = o.printer.Format();
  const bool names = format && *format == "name";
  if (!o.impact_total && !impact_filter && !overview && o.sort_by.empty() && o.field_selector.empty() &&
      (names || (format && *format == "custom-columns"))) {
    if (auto writer = o.printer.StreamRows(os)) {
      return Stream(ctx, *client, o, skip_fetch, false, names ? Items::kNameRows : Items::kRows, *writer);
    }
  }
  // The one aggregated row and the impact filter, which reads figures the
  // table does not show, take the full rows.
  if (!o.impact_total && !impact_filter) {
    if (format && (format->empty() || *format == "wide")) {
      return ListTable(ctx, *client, o, skip_fetch, overview, *format == "wide", os);
    }
  }

  // The table-style formats show the rows' own texts, never the record
  // (json, yaml and templates do): a listed row that keeps no record takes
  // its normalised schedule, which reads the record, when it is made.
  const bool records = o.printer.ShowsRecords();
  if (o.impact_total) {
    auto row = AggregatedRow(ctx, *client, o.it);
    if (!row) return row.error();
    out.items.push_back(std::move(*row));
  } else {
    auto shown = [&](WorkloadRow& row) {
      if (records) return;
      if (o.normalize_schedule) NormalizeSchedule(row);
      row.workload = model::Workload();
    };
    // With concurrent consumers both callbacks append at once.
    std::mutex mu;
    bool skip = skip_fetch;
    api::WorkloadIteration it = o.it;
    it.handle = [&](model::Workload& w) -> core::Status {
      WorkloadRow row = NewWorkloadRow(w);
      shown(row);
      std::lock_guard lock(mu);
      out.items.push_back(std::move(row));
      return {};
    };
    it.accept = [&](const model::WorkloadItem& item, int32_t total) -> core::Status {
      std::lock_guard lock(mu);
      if (!SkipsFullFetch(skip, o.full_fetch, total)) return {};
      // Rows are large: growing the list moves every one of them.
      if (out.items.empty()) out.items.reserve(static_cast<size_t>(std::clamp(total, 0, kMaxReservedRows)));
      out.AddItem(item);
      shown(out.items.back());
      return api::ErrDoNotFetch;
    };
    if (core::Status err = client->ScanWorkloads(ctx, it)) return err;

    if (overview || o.full_fetch) {
      if (core::Status err = MergeOverview(ctx, *client, o, out, merge)) return err;
    }
  }

  if (impact_filter) {
    // In one pass: deleting row by row would move the rows after each one.
    std::erase_if(out.items, [&](const WorkloadRow& row) {
      const CSVImpact& c = row.csv_impact;
      return c.impact_cost.empty() || c.impact_cost == "0" || c.under_provisioned != *impact_filter;
    });
  }

  if (core::EqualFoldAscii(o.printer.output_format, "name")) {
    for (WorkloadRow& row : out.items) NameForNameFormat(row);
  }

  if (core::Status err = shared::FilterBy(out, o.field_selector)) return err;
  if (core::Status err = shared::SortBy(out, o.sort_by)) return err;

  if (o.normalize_schedule && (records || o.impact_total)) {
    for (WorkloadRow& row : out.items) NormalizeSchedule(row);
  }

  return o.printer.Fprint(os, platform::value::Ref(out));
}

}  // namespace

std::unique_ptr<cli::Command> NewGetCommand(CLI& cli) {
  auto o = std::make_shared<Options>(cli);
  auto cmd = std::make_unique<cli::Command>("workloads");
  cmd->aliases = {"workload"};
  cmd->short_text = "Display one or more workloads";
  cmd->args = cli::NoArgs();
  cmd->annotations["Scope"] = "manage:workloads view:workloads";
  cmd->annotations["PrinterShowLabels"] = "true";

  shared::AddPrinterFlags(*cmd, o->printer);
  cli::FlagSet& flags = cmd->Flags();
  flags.BoolVar(&o->full_fetch, "full-fetch", "", false, "force full fetches (e.g. to populate 'UNAVAILABLE' fields)");
  flags.BoolVar(&o->show_impact, "show-impact", "", false, "include impact details in output, if available");
  flags.BoolVar(&o->impact_total, "impact-total", "", false, "only fetch aggregated impact data");
  flags.StringVar(&o->impact, "impact", "", "", "show only `over|under`-provisioned workloads");
  shared::RegisterFlagValidValues(*cmd, "impact", {"over", "under"});
  WorkloadRow row;
  shared::AddOutputFlags(*cmd, platform::value::Ref(row), &o->field_selector, &o->sort_by);
  AddSelectionFlags(*cmd, cli, o->it);
  flags.BoolVar(&o->normalize_schedule, "normalize-schedule", "", false, "normalize the workload schedule");
  (void)flags.MarkHidden("normalize-schedule");

  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>&) { return Run(c, cli, *o); };
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
