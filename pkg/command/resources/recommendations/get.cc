/*
 * Builds the command that lists recommendations and carries it out. NewGetCommand binds the flags
 * to one shared Options; when the command runs, Run passes that to RunPatches if patches were
 * asked for and to RunRows otherwise. Both copy the scan settings, attach callbacks to the copy
 * and let ScanRecommendationsSince call them. Callbacks may run on several consumers at once, so
 * whatever they collect or print is guarded by a mutex local to the run.
 */
#include "pkg/command/resources/recommendations/get.h"

#include <mutex>
#include <string>
#include <vector>

#include "pkg/command/internal/patch/handler.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/output.h"
#include "pkg/command/resources/recommendations/row.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/core/ascii.h"
#include "platform/log/logger.h"
#include "platform/text/output.h"
#include "platform/yaml/reader.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/values.h"
#include "tessold/pkg/writer/writer.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::recommendations {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;
namespace shared = internal::shared;
namespace value = platform::value;
namespace kyaml = platform::kyaml;

namespace {

// Above this many matches the table-like formats make rows from the list
// items, since a full record costs one request per recommendation.
constexpr int32_t kMaxFullFetches = 50;

struct Options {
  explicit Options(const CLI& cli) : printer(NewPrinter(cli, "")) {}

  Printer printer;
  // Flags fill this in; each run sets its callbacks on a copy, so references to that run's locals
  // never end up here.
  api::RecommendationSinceIteration it;
  std::string field_selector;
  std::string sort_by;
  bool patches = false;
};

// One patch list as a resource document, each patch with its members in
// the order the service sent them, as `patch -d -` prints it: written as
// JSON text, a patch, which is a map, would come out re-sorted.
core::Result<kyaml::NodePtr> PatchListDocument(const model::RecommendationPatchList& list) {
  // One value goes in, so exactly one node must come back; any other count is an error.
  auto nodes = tessold::pipes::EncodeJSON({value::ToValue(list)})->Read();
  if (!nodes) return core::Fail(nodes.error());
  if (nodes->size() != 1) return core::Fail(tessold::pipes::CountMismatch(1, nodes->size()));
  kyaml::NodePtr doc = nodes->front();
  kyaml::Node* items = kyaml::Field(*doc, "patches");
  const std::vector<model::RecommendationPatchData> patches =
      list.patches.value_or(std::vector<model::RecommendationPatchData>{});
  // Patches are paired with document items by index, so unless both sides have the same length the
  // document is returned as first encoded.
  if (items == nullptr || items->kind != platform::yaml::Kind::kSequence || items->content.size() != patches.size())
    return doc;
  for (size_t i = 0; i < patches.size(); ++i) {
    if (patches[i].patch.empty()) continue;
    // The patch is read again from its own text, which keeps the member order that the encoded map
    // lost.
    auto patch = platform::yaml::Read(internal::patch::PatchText(patches[i]), {.comments = false});
    if (!patch) return core::Fail(patch.error());
    if ((*patch)->content.empty()) continue;
    kyaml::NodePtr node = (*patch)->content[0];
    // Nodes read from JSON text carry its braces and quotes as style; clearing that lets the
    // output format decide the layout.
    kyaml::ResetStyle(*node);
    if (core::Status err = kyaml::SetField(*items->content[i], "patch", std::move(node))) return core::Fail(err);
  }
  return doc;
}

// Collects every patch list during the scan and writes only afterwards, so an error on any of them
// leaves the output empty.
core::Status RunPatches(cli::Command& cmd, const api::Veltrane& client, Options& o) {
  const core::Context& ctx = cmd.Context();
  std::string format = o.printer.output_format.empty() ? "yaml" : o.printer.output_format;

  // Lists arrive in scan order; with concurrent consumers the order of
  // arrival is what the pipeline keeps.
  std::mutex mu;
  kyaml::Nodes lists;
  api::RecommendationSinceIteration it = o.it;
  it.accept = [&](const model::RecommendationItem& item, int32_t) -> core::Status {
    auto name = api::RecommendationItemToName(item);
    if (!name) return name.error();
    auto patches = client.GetRecommendationPatches(ctx, *name, {});
    if (!patches) return patches.error();
    auto doc = PatchListDocument((*patches)->RecommendationPatchList());
    if (!doc) return doc.error();
    // Taken after the request and the conversion, so consumers wait for each other only while
    // appending.
    std::lock_guard lock(mu);
    lists.push_back(std::move(*doc));
    return {};
  };
  if (core::Status err = client.ScanRecommendationsSince(ctx, it)) return err;

  tessold::filters::Pipeline pipeline;
  if (!lists.empty()) {
    pipeline.inputs.push_back(std::make_shared<kyaml::ReaderFunc>(
        [lists = std::move(lists)]() -> core::Result<kyaml::Nodes> { return lists; }));
  }
  tessold::writer::Writer writer{.format = format,
                                 .writer = platform::text::ToStream(cmd.OutOrStdout()),
                                 .template_text = o.printer.template_text,
                                 .root_template = o.printer.root_template};
  pipeline.outputs.push_back(tessold::writer::AsWriter(std::move(writer)));
  return pipeline.Execute();
}

core::Status RunRows(cli::Command& cmd, const api::Veltrane& client, Options& o) {
  const core::Context& ctx = cmd.Context();
  const std::string& format = o.printer.output_format;
  // An empty format counts as table-like too: anything but YAML, JSON and CSV can be built from
  // list items.
  const bool item_rows = !(format == "yaml" || format == "json" || format == "csv");

  RecommendationOutput out;
  // Unsorted, unselected rows of a table-style format are made as the
  // recommendations come and not kept.
  std::unique_ptr<ambrell::formatting::ItemWriter> rows;
  if (o.field_selector.empty() && o.sort_by.empty()) rows = o.printer.StreamRows(cmd.OutOrStdout());
  std::mutex mu;
  bool logged = false;
  // Rows held for a table-style format show only their texts.
  const bool records = o.printer.ShowsRecords();
  // Callers must hold mu, since this writes to the shared row writer or appends to out. A null
  // rows means the row is held for filtering, sorting or printing at the end.
  auto keep = [&](RecommendationRow& row) -> core::Status {
    if (rows) return rows->Add(value::Ref(row));
    if (!records) row.recommendation = {};
    out.items.push_back(std::move(row));
    return {};
  };
  api::RecommendationSinceIteration it = o.it;
  it.handle = [&](model::Recommendation& r) -> core::Status {
    RecommendationRow row = NewRecommendationRow(r);
    std::lock_guard lock(mu);
    return keep(row);
  };
  // Decides for each list item whether its record is fetched. With a total of 50 it returns
  // success and the row comes from handle; with 51 and a table-like format it makes the row here
  // and returns ErrDoNotFetch, so the recommendation is not requested or added twice.
  it.accept = [&](const model::RecommendationItem& item, int32_t total) -> core::Status {
    if (total <= kMaxFullFetches || !item_rows) return {};
    RecommendationRow row = NewRecommendationItemRow(item);
    std::lock_guard lock(mu);
    if (!logged) {
      platform::log::Global().Debug().Int("totalCount", total).Msg("Too many recommendations for full fetches");
      logged = true;
    }
    if (core::Status err = keep(row)) return err;
    return api::ErrDoNotFetch;
  };
  core::Status err = client.ScanRecommendationsSince(ctx, it);
  // Finish must come before the plain error check: it receives the scan's error as well, so the
  // streamed output is ended even when the scan failed.
  if (rows) return rows->Finish(std::move(err));
  if (err) return err;

  // Filtering first means only the remaining rows are sorted.
  if ((err = shared::FilterBy(out, o.field_selector))) return err;
  if ((err = shared::SortBy(out, o.sort_by))) return err;
  return o.printer.Fprint(cmd.OutOrStdout(), value::Ref(out));
}

core::Status Run(cli::Command& cmd, CLI& cli, Options& o) {
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  if (o.patches) return RunPatches(cmd, *client, o);
  return RunRows(cmd, *client, o);
}

}  // namespace

std::unique_ptr<cli::Command> NewGetCommand(CLI& cli) {
  // The flags write through pointers into this object, so the run callback keeps a share of it for
  // as long as the command exists.
  auto o = std::make_shared<Options>(cli);
  auto cmd = std::make_unique<cli::Command>("recommendations");
  cmd->aliases = {"recommendation", "recs", "rec"};
  cmd->short_text = "Display one or more recommendations";
  cmd->args = cli::NoArgs();
  cmd->annotations["Scope"] = "manage:workloads view:workloads";
  cmd->annotations["PrinterShowLabels"] = "true";

  shared::AddPrinterFlags(*cmd, o->printer);
  RecommendationRow row;
  shared::AddOutputFlags(*cmd, value::Ref(row), &o->field_selector, &o->sort_by);
  // Requested is absent, so such recommendations show up only when asked for with the state flag,
  // which replaces this set.
  o->it.state = {std::string(model::state::kGenerated), std::string(model::state::kFailedToGenerate),
                 std::string(model::state::kReady), std::string(model::state::kApplied),
                 std::string(model::state::kFailedToApply)};
  shared::ResourceFlagOptions options = workloads::SelectionCompletions(cli);
  options.valid_states.clear();
  shared::AddResourceFlags(*cmd, o->it, &options);
  cmd->Flags().BoolVar(&o->patches, "patches", "", false, "show the recommendation patches instead");

  // Holds cli by reference, so the CLI must outlive the command.
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>&) { return Run(c, cli, *o); };
  return cmd;
}

}  // namespace veltrane::command::resources::recommendations
