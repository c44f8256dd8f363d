/*
 * Builds flags on fresh commands and checks them from three sides: which flags exist and in what
 * order, what their usage says, and what parsing writes into the bound fields. FlagOrder and Usage
 * do the inspecting for most cases. A Status is true when it holds an error, so ASSERT_FALSE
 * around ParseFlags expects success. The death tests at the end cover the registrations that stop
 * the program.
 */
#include "pkg/command/internal/shared/flags.h"

#include <gtest/gtest.h>

#include "platform/value/record.h"

namespace veltrane::command::internal::shared {
namespace {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace value = platform::value;

// Flag names in the order they were added, with "(hidden)" marks.
std::vector<std::string> FlagOrder(cli::Command& cmd) {
  // Sorting is turned off so that the visit follows the order of definition; the setting stays off
  // on the command afterwards.
  cmd.Flags().sort_flags = false;
  std::vector<std::string> names;
  cmd.Flags().VisitAll([&](cli::Flag& f) {
    // A flag with a shorthand is listed as "l/selector", one without as "state".
    std::string n = f.shorthand.empty() ? f.name : f.shorthand + "/" + f.name;
    names.push_back(f.hidden ? n + " (hidden)" : n);
  });
  return names;
}

std::string Usage(cli::Command& cmd, std::string_view flag) {
  cli::Flag* f = cmd.Flags().Lookup(flag);
  // A marker instead of empty text tells a missing flag from one without usage, and lets tables
  // expect absence like any other value.
  return f ? f->usage : "<absent>";
}

TEST(AddPrinterFlagsTest, FlagsFollowTheAllowedFormats) {
  struct Case {
    std::vector<std::string> formats;
    std::string output_usage;  // "<absent>" when no --output
    bool no_headers;
    bool templ;
    std::string default_format;
  };
  // Between them the cases cover many named formats, one name beside the empty format, a single
  // format that needs no --output, and a list without the empty format, where --no-headers is
  // absent. "Go-Template" shows that the template format is matched without regard to case while
  // the usage keeps its spelling.
  const Case cases[] = {
      {{"", "json", "yaml", "name", "wide", "csv", "custom-columns", "go-template"},
       "output `format`; one of: json|yaml|name|wide|csv|custom-columns|go-template",
       true,
       true,
       ""},
      {{"", "name"}, "output `format`; \"name\"", true, false, ""},
      {{"yaml"}, "<absent>", false, false, "yaml"},
      {{"json", "Go-Template"}, "output `format`; one of: json|Go-Template", false, true, "json"},
  };
  for (const Case& c : cases) {
    cli::Command cmd("get");
    ambrell::formatting::Printer printer;
    AddPrinterFlags(cmd, printer, c.formats);
    const std::string what = testing::PrintToString(c.formats);
    EXPECT_EQ(Usage(cmd, "output"), c.output_usage) << what;
    EXPECT_EQ(cmd.Flags().Lookup("no-headers") != nullptr, c.no_headers) << what;
    EXPECT_EQ(cmd.Flags().Lookup("template") != nullptr, c.templ) << what;
    EXPECT_EQ(printer.output_format, c.default_format) << what;
    EXPECT_EQ(cmd.Flags().Lookup("show-labels"), nullptr) << what;
  }
}

TEST(AddPrinterFlagsTest, ShowLabelsOnlyWhenTheCommandAsks) {
  cli::Command cmd("get");
  // Has to be set before AddPrinterFlags, which reads the annotation while it defines the flags.
  cmd.annotations["PrinterShowLabels"] = "true";
  ambrell::formatting::Printer printer;
  AddPrinterFlags(cmd, printer, {"", "json"});
  ASSERT_FALSE(cmd.ParseFlags({"--show-labels", "--no-headers", "-o", "json"}));
  EXPECT_TRUE(printer.show_labels);
  EXPECT_TRUE(printer.no_header);
  EXPECT_EQ(printer.output_format, "json");
}

TEST(AddResourceFlagsTest, WorkloadIterationFlagsInOrderWithDefaults) {
  cli::Command cmd("workloads");
  api::WorkloadIteration it;
  // Without options the overload makes its own and fills in the default states, which the usage
  // below then names.
  AddResourceFlags(cmd, it);
  // The order shows the nesting of the overloads: iteration flags first, then selector and state,
  // then the workload filters.
  EXPECT_EQ(FlagOrder(cmd), (std::vector<std::string>{"chunk-size", "concurrency (hidden)", "l/selector", "state",
                                                      "cluster", "resource", "namespace", "name"}));
  EXPECT_EQ(it.chunk_size, 1000);
  EXPECT_TRUE(it.ignore_not_found);
  EXPECT_EQ(it.cluster_name, "");
  EXPECT_EQ(Usage(cmd, "state"), "state `value`s to filter on; any of: Created|Inactive|all");
  EXPECT_EQ(cmd.Flags().Lookup("chunk-size")->def_value, "1000");

  // "Created,Inactive" is one argument that the slice flag splits at the comma into two states.
  ASSERT_FALSE(cmd.ParseFlags(
      {"-l", "app=web", "--state", "Created,Inactive", "--chunk-size", "10", "--name", "api", "--concurrency", "4"}));
  EXPECT_EQ(it.selector, "app=web");
  EXPECT_EQ(it.state, (std::vector<std::string>{"Created", "Inactive"}));
  EXPECT_EQ(it.chunk_size, 10);
  EXPECT_EQ(it.concurrency, 4);
  EXPECT_EQ(it.name, "api");
}

TEST(AddResourceFlagsTest, SelectorsAreCheckedWhileParsing) {
  cli::Command cmd("workloads");
  api::WorkloadQuery q;
  AddResourceFlags(cmd, q);
  EXPECT_EQ(FlagOrder(cmd),
            (std::vector<std::string>{"l/selector", "state", "cluster", "resource", "namespace", "name"}));
  // The refusal comes from ParseFlags itself, before any command code runs, and the bound field
  // stays empty.
  platform::core::Status err = cmd.ParseFlags({"--selector", "a b"});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("unable to parse requirement"), std::string::npos) << err.Message();
  EXPECT_EQ(q.label_selector, "");
}

TEST(AddResourceFlagsTest, ClusterDefaultsToTheEnvironment) {
  ResourceFlagOptions options{.cluster_default = ClusterDefault({{"VELTRANE_CLUSTER_NAME", "prod"}})};
  cli::Command cmd("workloads");
  api::WorkloadIteration it;
  AddResourceFlags(cmd, it, &options);
  // The default reaches the field when the flag is defined, without any parsing.
  EXPECT_EQ(it.cluster_name, "prod");
  EXPECT_EQ(cmd.Flags().Lookup("cluster")->def_value, "prod");

  // A name set by the command itself wins.
  cli::Command named("cluster");
  // A name already in the record is not empty, so the default "prod" is not applied.
  api::ClusterName cluster("mine");
  AddResourceFlags(named, cluster, &options);
  EXPECT_EQ(cluster.name, "mine");
  EXPECT_EQ(Usage(named, "cluster"), "cluster `name` to filter on (required)");
}

TEST(AddResourceFlagsTest, OptionsGiveStatesAndCompletions) {
  ResourceFlagOptions options;
  int calls = 0;
  // Counts its calls through a reference, so the test can tell that this very function was
  // registered and that defining the flags did not run it.
  options.namespace_completion = [&](cli::Command&, const std::vector<std::string>&, std::string_view) {
    ++calls;
    return cli::Completions{{"default"}, cli::ShellCompDirective::kNoFileComp};
  };
  cli::Command cmd("recommendations");
  api::RecommendationSinceIteration it;
  AddResourceFlags(cmd, it, &options);
  EXPECT_EQ(Usage(cmd, "state"),
            "state `value`s to filter on; any of: "
            "Requested|Generated|FailedToGenerate|Ready|Applied|FailedToApply|Inactive|all");
  const cli::CompletionFunc* fn = cmd.FlagCompletionFunc(*cmd.Flags().Lookup("namespace"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ((*fn)(cmd, {}, "").values, (std::vector<std::string>{"default"}));
  EXPECT_EQ(calls, 1);
  // The options leave name_completion empty, so nothing is registered for --name.
  EXPECT_EQ(cmd.FlagCompletionFunc(*cmd.Flags().Lookup("name")), nullptr);
  const cli::CompletionFunc* states = cmd.FlagCompletionFunc(*cmd.Flags().Lookup("state"));
  ASSERT_NE(states, nullptr);
  // Completion offers the states in the order in which they are listed, starting with the first.
  EXPECT_EQ((*states)(cmd, {}, "").values.front(), "Requested");

  // States the caller gives are kept.
  ResourceFlagOptions own;
  // One state is enough to keep the defaults out: the list is replaced as a whole, never merged.
  own.valid_states = {"Created"};
  cli::Command clusters("clusters");
  api::ClusterIteration ci;
  AddResourceFlags(clusters, ci, &own);
  EXPECT_EQ(Usage(clusters, "state"), "state `value`s to filter on; any of: Created");
}

TEST(AddResourceFlagsTest, RecommendationNameIsAllOrNothing) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  const Case cases[] = {
      {{}, true},
      {{"--cluster", "c", "--resource", "deployments", "--namespace", "n", "--name", "w", "--recommendation", "1"},
       true},
      {{"--cluster", "c", "--name", "w"}, false},
  };
  for (const Case& c : cases) {
    cli::Command cmd("recommendation");
    api::RecommendationName r;
    AddResourceFlags(cmd, r);
    EXPECT_EQ(FlagOrder(cmd), (std::vector<std::string>{"cluster", "resource", "namespace", "name", "recommendation"}));
    // Parsing accepts an incomplete group; the all-or-none rule is applied only by
    // ValidateFlagGroups. Two of the five flags therefore parse here and fail in the next check.
    ASSERT_FALSE(cmd.ParseFlags(c.args));
    EXPECT_EQ(!cmd.ValidateFlagGroups(), c.ok) << testing::PrintToString(c.args);
  }
}

TEST(AddResourceByNameFlagsTest, MissingItemsFailByDefault) {
  cli::Command cmd("workloads");
  api::WorkloadIteration it;
  AddResourceFlags(cmd, it);
  // Confirms the starting point, so that the false expected below is known to come from
  // AddResourceByNameFlags.
  ASSERT_TRUE(it.ignore_not_found);
  AddResourceByNameFlags(cmd, it);
  EXPECT_FALSE(it.ignore_not_found);
  // Giving the flag without a value turns the tolerance back on.
  ASSERT_FALSE(cmd.ParseFlags({"--ignore-not-found"}));
  EXPECT_TRUE(it.ignore_not_found);
}

// A stand-alone settings record: the AddKubectlFlags template asks only for three text members
// with these names.
struct Kubectl {
  std::string kube_config;
  std::string context;
  std::string namespace_;
};

TEST(AddKubectlFlagsTest, KeepsAWorkloadNamespaceFilter) {
  cli::Command plain("apply");
  Kubectl k;
  std::string dry_run;
  // On a command without workload filters, --namespace is free and is defined with its -n
  // shorthand.
  AddKubectlFlags(plain, &k, &dry_run);
  EXPECT_EQ(FlagOrder(plain), (std::vector<std::string>{"dry-run", "kubeconfig", "context", "n/namespace"}));
  EXPECT_EQ(Usage(plain, "dry-run"), "dry run `mode` used to apply manifests; one of: none|server|client");
  ASSERT_FALSE(plain.ParseFlags({"-n", "team", "--context", "ctx", "--dry-run", "server"}));
  EXPECT_EQ(k.namespace_, "team");
  EXPECT_EQ(k.context, "ctx");
  EXPECT_EQ(dry_run, "server");

  cli::Command patch("patch");
  api::WorkloadIteration it;
  Kubectl k2;
  // The workload filters come first and claim --namespace, the order that AddKubectlFlags relies
  // on to notice it.
  AddResourceFlags(patch, it);
  // A null dry-run target leaves --dry-run out while the settings flags are still added.
  AddKubectlFlags(patch, &k2, static_cast<std::string*>(nullptr));
  ASSERT_FALSE(patch.ParseFlags({"--namespace", "team"}));
  EXPECT_EQ(it.namespace_, "team");
  // The parsed namespace goes to the filter alone; the kubectl settings never see it.
  EXPECT_EQ(k2.namespace_, "");
  EXPECT_EQ(patch.Flags().ShorthandLookup("n"), nullptr);
}

struct Row {
  std::string name;
  bool ready = false;
};

const value::RecordType& DescribeRecord(const Row*) {
  // Built once and kept for the life of the program, since callers get a reference. The second tag
  // needs the x delimiter because its text contains a parenthesis followed by a quote, which would
  // end a plain raw string early.
  static const value::RecordType type = value::RecordBuilder<Row>("test.Row")
                                            .Field("Name", &Row::name, R"(table:"name")")
                                            .Field("Ready", &Row::ready, R"x(table:"ready_(now)")x")
                                            .Build();
  return type;
}

TEST(AddOutputFlagsTest, SortByOffersTheColumns) {
  Row row;
  std::string sort_by, field_selector;
  cli::Command cmd("get");
  AddOutputFlags(cmd, value::Ref(row), &field_selector, &sort_by);
  EXPECT_EQ(FlagOrder(cmd), (std::vector<std::string>{"sort-by", "field-selector"}));
  // The column tagged "ready_(now)" is offered as "ready", so the usage shows the names to type
  // rather than the full tags.
  EXPECT_EQ(Usage(cmd, "sort-by"), "sort using `column` name; one of: name|ready");

  cli::Command none("get");
  // Two ways to get no flags: no sort-by target, even though a field selector is given, and a
  // value that is no record and so has no columns.
  AddOutputFlags(none, value::Ref(row), &field_selector, nullptr);
  AddOutputFlags(none, value::Value("no record"), &field_selector, &sort_by);
  EXPECT_FALSE(none.Flags().HasFlags());
}

TEST(RegisterFlagValidValuesTest, DescriptionsStayOutOfTheUsage) {
  cli::Command cmd("get");
  std::string mode;
  cmd.Flags().StringVar(&mode, "mode", "", "", "the `mode`");
  // One value with a description after the tab and one without: the usage shows both bare, while
  // the completion returns them unchanged.
  RegisterFlagValidValues(cmd, "mode", {"fast\tas fast as it goes", "safe"});
  EXPECT_EQ(Usage(cmd, "mode"), "the `mode`; one of: fast|safe");
  const cli::CompletionFunc* fn = cmd.FlagCompletionFunc(*cmd.Flags().Lookup("mode"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ((*fn)(cmd, {}, "").values, (std::vector<std::string>{"fast\tas fast as it goes", "safe"}));
}

TEST(RegistrationDeathTest, ABuiltWrongCommandStops) {
  // The threadsafe style runs the test program anew for each death test instead of continuing in a
  // plain fork, so threads of the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cli::Command cmd("get");
        MarkFlagRequired(cmd, "missing");
      },
      ::testing::ExitedWithCode(2), "Failed to mark flag required");
  // The first registration is accepted; the second, for the same flag, is what ends the process.
  EXPECT_EXIT(
      {
        cli::Command cmd("get");
        std::string mode;
        cmd.Flags().StringVar(&mode, "mode", "", "", "the `mode`");
        RegisterFlagValidValues(cmd, "mode", {"a"});
        RegisterFlagValidValues(cmd, "mode", {"b"});
      },
      ::testing::ExitedWithCode(2), "Failed to register completion function");
}

}  // namespace
}  // namespace veltrane::command::internal::shared
