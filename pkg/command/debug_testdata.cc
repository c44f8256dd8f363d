/*
 * Exports one workload from the service as a test case of three documents: the workload, its
 * recommendation, and an impact document with the values the service computed. RunTestdata fetches
 * the first two, moves the computed parts into a TestdataImpact, encodes all three as nodes and
 * then prunes each node by its position, so the encoding order and the later edits must agree.
 * EditStatus replaces what would differ between exports, and the writer prints the edited nodes in
 * the chosen format.
 */
#include "pkg/command/debug_tools.h"
#include "pkg/command/internal/shared/flag_values.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/kyaml/rnode.h"
#include "platform/text/output.h"
#include "tessold/pkg/pipes/values.h"
#include "tessold/pkg/writer/writer.h"
#include "veltrane-sdk/pkg/api/veltrane.h"
#include "veltrane-sdk/pkg/model/common.h"
#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane::command {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace model = veltrane_sdk::model;
namespace value = platform::value;

namespace {

// The impact document of a test case: what the service computed for each
// pod, and the recommendation's impact and status.
struct TestdataImpact {
  // Only effective and recommended are filled in for these pods. The observed and candidates keys
  // that the type brings along are removed after encoding.
  std::vector<model::RecommendationPod> pods;
  model::RecommendationImpact impact;
  model::RecommendationStatus status;
};

const value::RecordType& DescribeRecord(const TestdataImpact*) {
  static const value::RecordType type = value::RecordBuilder<TestdataImpact>("command.TestdataImpact")
                                            .Field("Pods", &TestdataImpact::pods, R"(json:"pods")")
                                            .Field("Impact", &TestdataImpact::impact, R"(json:"impact")")
                                            .Field("Status", &TestdataImpact::status, R"(json:"status")")
                                            .Build();
  return type;
}

// A fixed default test time makes repeated exports comparable. A zero time leaves the timestamps
// as the service sent them.
struct TestdataOptions {
  api::RecommendationName name;
  bool keep_created = false;
  core::Time test_time = core::Time::Date(2006, 1, 2, 15, 4, 5, 0);
  Printer printer;
};

// The head comment goes on the first key, where the writer prints a
// mapping's head comment.
void SetHeadComment(kyaml::Node& doc, std::string text) {
  // A mapping's content alternates keys and values, so its front is the first key. An empty node
  // has none and takes the comment itself.
  kyaml::Node& holder = doc.content.empty() ? doc : *doc.content.front();
  holder.head_comment = std::move(text);
}

// Calls f on every mapping in the list at key; a missing key or a value
// that is no list is left alone.
template <class F>
void EachElement(kyaml::Node& doc, std::string_view key, F f) {
  kyaml::Node* list = kyaml::Field(doc, key);
  if (!list || list->kind != platform::yaml::Kind::kSequence) return;
  for (const auto& item : list->content) {
    if (item->kind == platform::yaml::Kind::kMapping) f(*item);
  }
}

// Edits the conditions in the status: drops the created one unless it is to be kept, then stamps
// the others with the test time. A status or a condition list that is absent or of another kind
// counts as success, with nothing changed.
core::Status EditStatus(kyaml::Node& doc, const TestdataOptions& o) {
  kyaml::Node* status = kyaml::Field(doc, "status");
  if (!status || status->kind != platform::yaml::Kind::kMapping) return {};
  kyaml::Node* conditions = kyaml::Field(*status, "conditions");
  if (!conditions || conditions->kind != platform::yaml::Kind::kSequence) return {};
  if (!o.keep_created) {
    const std::string created = model::ProductName("/created");
    // Compares the whole type name, so a condition that merely ends in "/created" stays.
    platform::yaml::erase_if(conditions->content, [&](const platform::yaml::NodeRef& c) {
      return c->kind == platform::yaml::Kind::kMapping && kyaml::FieldString(*c, "type") == created;
    });
  }
  // Comes after the removal, so --keep-created decides about the created condition even when the
  // timestamps are left alone.
  if (o.test_time.IsZero()) return {};
  const std::string when = o.test_time.UTC().Format(core::kRFC3339);
  for (const auto& c : conditions->content) {
    if (c->kind != platform::yaml::Kind::kMapping) continue;
    // Both fields get the same text in each condition, so the times within one document agree.
    for (std::string_view key : {"lastProbeTime", "lastTransitionTime"}) {
      if (core::Status err = kyaml::SetField(*c, key, kyaml::String(when))) return err;
    }
  }
  return {};
}

core::Status RunTestdata(cli::Command& cmd, CLI& cli, TestdataOptions& o) {
  const core::Context& ctx = cmd.Context();
  std::unique_ptr<api::Veltrane> client = api::New(cli.ServerClient(), cli.APIEndpoint());
  // Both requests have to succeed before anything is written, so a failure leaves no partial test
  // case in the output.
  auto workload = client->GetWorkload(ctx, o.name);
  if (!workload) return workload.error();
  auto recommendation = client->GetRecommendation(ctx, o.name);
  if (!recommendation) return recommendation.error();

  model::Workload w = (*workload)->Workload();
  model::Recommendation r = (*recommendation)->Recommendation();
  // Impact and status are taken over here because both are removed from the recommendation's node
  // further down.
  TestdataImpact impact{.impact = r.impact, .status = r.status};
  for (model::RecommendationPod& pod : r.pods) {
    // One entry is added for each pod in the same order, so the pods of the impact document line
    // up with those of the recommendation.
    impact.pods.push_back({.effective = std::move(pod.effective), .recommended = std::move(pod.recommended)});
    // A moved-from value need not be empty, so both fields are cleared explicitly before r is
    // encoded.
    pod.effective.reset();
    pod.recommended = {};
  }

  // The order of this list fixes which node is which below: workload, recommendation, impact.
  auto nodes = tessold::pipes::EncodeJSON({value::Ref(w), value::Ref(r), value::Ref(impact)})->Read();
  if (!nodes) return nodes.error();
  // Guards the three index accesses that follow.
  if (nodes->size() != 3) return tessold::pipes::CountMismatch(3, nodes->size());
  // These are references into the node list, so the edits below change what the writer gets at the
  // end.
  kyaml::Node& first = *(*nodes)[0];
  kyaml::Node& second = *(*nodes)[1];
  kyaml::Node& third = *(*nodes)[2];

  kyaml::RemoveField(first, "status");
  SetHeadComment(first, "Workload");

  kyaml::RemoveField(second, "impact");
  kyaml::RemoveField(second, "status");
  // Clearing the values in r need not keep their keys out of the encoding, so the keys are removed
  // from the nodes as well.
  EachElement(second, "pods", [](kyaml::Node& pod) {
    kyaml::RemoveField(pod, "effective");
    kyaml::RemoveField(pod, "recommended");
  });
  SetHeadComment(second, "Recommendation");

  EachElement(third, "pods", [](kyaml::Node& pod) {
    kyaml::RemoveField(pod, "observed");
    kyaml::RemoveField(pod, "candidates");
  });
  // An error here returns before the writer has been created, so nothing has been printed yet.
  if (core::Status err = EditStatus(third, o)) return err;
  SetHeadComment(third, "Effective patch");

  // The nodes go straight to a writer set up with the printer's format and template settings,
  // since the comments and removals exist only on the nodes.
  tessold::writer::Writer writer{.format = o.printer.output_format,
                                 .writer = platform::text::ToStream(cmd.OutOrStdout()),
                                 .template_text = o.printer.template_text,
                                 .root_template = o.printer.root_template};
  return writer.Write(*nodes);
}

}  // namespace

std::unique_ptr<cli::Command> NewTestdataCommand(CLI& cli) {
  auto o = std::make_shared<TestdataOptions>();
  o->printer = NewPrinter(cli, "");
  auto cmd = std::make_unique<cli::Command>("testdata");
  cmd->Flags().sort_flags = false;
  cmd->short_text = "Exports API testdata";
  cmd->long_text = "Exports a workload, recommendation, and impact as an API testdata case.";
  cmd->example =
      "  # Export a test case, preserving timestamps\n"
      "  {{ .CommandPath }} -t 0 ...";
  internal::shared::ResourceFlagOptions completions = resources::workloads::SelectionCompletions(cli);
  internal::shared::AddResourceFlags(*cmd, o->name, &completions);
  cmd->Flags().BoolVar(&o->keep_created, "keep-created", "", false, "do not discard the created status condition");
  // The flag writes into test_time through a raw pointer, so o must live as long as the command;
  // the run closure's copy sees to that.
  cmd->Flags().Var(std::make_unique<internal::shared::TimeValue>(&o->test_time), "test-time", "t",
                   "overwrite status `timestamp` values for tests");
  // Offers no completions for positional arguments and keeps the shell from falling back to file
  // names.
  cmd->valid_args_function = [](cli::Command&, const std::vector<std::string>&, std::string_view) {
    return cli::Completions{{}, cli::ShellCompDirective::kNoFileComp};
  };
  // cli is held by reference and is used only when the command runs, so it has to outlive the
  // command.
  cmd->run = [&cli, o](cli::Command& c, const std::vector<std::string>&) { return RunTestdata(c, cli, *o); };
  return cmd;
}

}  // namespace veltrane::command
