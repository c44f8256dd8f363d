// The experiment's templates and the Kubernetes types it names, through the
// built program: a misspelt field of a patch or of a metric query is a
// finding of check experiment, refused by debug trial and an error note of
// debug metric; a patch of the trial's Job that leaves a value of the wrong
// shape is refused; the schema check knows the core types the experiment
// embeds; the built-in kinds of every served version are no custom
// resources; and rbac names the API's own plural, which the fake API
// server, through the real kubectl, knows.
#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/proc/command.h"
#include "tests/fakes/kube/api_server.h"

namespace veltrane::command {
namespace {

using testing::Outcome;

// An experiment whose templates are written with the given patch, metric
// query and Job template lines.
std::string Experiment(std::string_view patch, std::string_view query, std::string_view job_spec = "") {
  // The raw string stops right after `query: `, so the query is written unquoted on that line and
  // has to be valid there as a plain YAML scalar. The second raw string opens with the newline
  // that ends it.
  std::string out = R"(apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata:
  name: web
  namespace: shop
  labels: {veltrane.example/application: a, veltrane.example/scenario: s}
spec:
  parameters:
  - {name: replicas, min: 1, max: 5, baseline: 2}
  metrics:
  - name: m
    type: prometheus
    query: )" + std::string(query) +
                    R"(
  patches:
  - targetRef: {apiVersion: apps/v1, kind: Deployment, name: web}
    patch: |
)";
  // Splits the patch into lines and indents each by six spaces, two deeper than the `patch` key,
  // so that all of them stay inside its literal block. "a\nb" gives at=0, nl=1, then at=2, nl=3,
  // and at=4 ends the loop. A trailing newline adds no blank line, and an empty patch adds
  // nothing.
  for (size_t at = 0, nl; at < patch.size(); at = nl + 1) {
    nl = patch.find('\n', at);
    // The last line may have no newline. Left at npos, `nl + 1` would wrap to 0 and the loop would
    // start over without end.
    if (nl == std::string_view::npos) nl = patch.size();
    out += "      " + std::string(patch.substr(at, nl - at)) + "\n";
  }
  out += "  trialTemplate:\n    spec:\n      jobTemplate:\n        spec:\n";
  // A job_spec goes in verbatim below a `spec:` that is indented by eight spaces, so the caller
  // supplies the ten-space indentation and the final newline. Without one the Job gets a single
  // container named load.
  out += job_spec.empty() ? "          template:\n            spec:\n              containers:\n"
                            "              - {name: load, image: load:1}\n"
                          : std::string(job_spec);
  return out;
}

class ExperimentTemplatesTest : public testing::BuiltProgram {};

TEST_F(ExperimentTemplatesTest, MisspeltFieldsAreFoundAndRefused) {
  // `finding` has to occur in the output of check experiment. `refusal` has to begin or end the
  // error text of debug trial; an empty one means that the trial succeeds, as in the second case,
  // where the patch is right and only the metric query is misspelt.
  const struct {
    std::string patch, query, finding, refusal;
  } cases[] = {
      {"spec: {replicas: {{ .Value.replicas }}}", "up",
       R"(executing \"patch\" at <.Value.replicas>: can't evaluate field Value in type template.PatchData" )"
       R"(path=/spec/patches/0)",
       "executing \"patch\" at <.Value.replicas>: can't evaluate field Value in type template.PatchData\n"},
      {"spec: {replicas: {{ .Values.replicas }}}", "up[{{ .Rnage }}]",
       R"(ERR Metric query failed to render error="template: m:1:)", ""},
      {"metadata: {labels: {by: '{{ .Trial.Nmae }}'}}", "up",
       "can't evaluate field Nmae in type v1.ObjectMeta\" path=/spec/patches/0",
       "can't evaluate field Nmae in type v1.ObjectMeta\n"},
  };
  for (const auto& c : cases) {
    WriteFile("e.yaml", Experiment(c.patch, c.query));
    // NO_COLOR keeps colour codes out of the text that is matched. Findings arrive on standard
    // output and leave the exit status at 0, so the status alone does not show them.
    Outcome check = Veltrane({"check", "experiment", "e.yaml"}, {"NO_COLOR=1"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find(c.finding), std::string::npos) << check.out;

    Outcome trial = Veltrane({"debug", "trial", "e.yaml", "--status"});
    if (c.refusal.empty()) {
      EXPECT_EQ(trial.status, 0) << trial.err;
    } else {
      EXPECT_EQ(trial.status, 1) << trial.out;
      // A refused trial prints no part of its manifests, so standard output stays empty.
      EXPECT_EQ(trial.out, "");
      EXPECT_TRUE(trial.err.starts_with(c.refusal) || trial.err.ends_with(c.refusal)) << trial.err;
    }
    // Go templates print "<no value>" for a missing key. It must not turn up in a rendered trial,
    // whether the case is refused or accepted.
    EXPECT_EQ(trial.out.find("no value"), std::string::npos) << trial.out;
  }

  // The metric query's note names the error, where it rendered as
  // "<no value>" before.
  WriteFile("e.yaml", Experiment("spec: {replicas: 1}", "up[{{ .Rnage }}]"));
  // An error in the query does not fail the command: the status is 0 and the note stands in the
  // normal output.
  Outcome metric = Veltrane({"debug", "metric", "e.yaml"});
  ASSERT_EQ(metric.status, 0) << metric.err;
  EXPECT_NE(metric.out.find("executing \"m\" at <.Rnage>: can't evaluate field Rnage in type template.MetricData"),
            std::string::npos)
      << metric.out;

  // A key missing from the assignments is still the missing-value marker,
  // and no finding of its own.
  WriteFile("e.yaml", Experiment("metadata: {labels: {x: '{{ .Values.nope }}'}}", "up"));
  // `.Values` is looked up by key, so an unknown key gives no error, whereas `.Value` in the first
  // case above is a field that PatchData lacks.
  Outcome missing = Veltrane({"check", "experiment", "e.yaml"}, {"NO_COLOR=1"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(missing.out, "");
}

TEST_F(ExperimentTemplatesTest, JobPatchesOfTheWrongShapeAreRefused) {
  // The messages are matched as substrings. The last one stops after the prefix naming the
  // operation and the Job, which leaves the wording of the quantity error open.
  const struct {
    std::string patch, message;
  } cases[] = {
      {"spec: 5",
       "patch operation 0 of the trial job (Job \"\"): cannot unmarshal number into Go struct field Job.spec of type "
       "v1.JobSpec"},
      {"spec: {template: {spec: {containers: x}}}",
       "cannot unmarshal string into Go struct field PodSpec.spec.template.spec.containers of type []v1.Container"},
      {"spec: {backoffLimit: x}",
       "cannot unmarshal string into Go struct field JobSpec.spec.backoffLimit of type int32"},
      {"spec: {template: {spec: {containers: [{name: load, resources: {limits: {cpu: lots}}}]}}}",
       "patch operation 0 of the trial job (Job \"\"): "},
  };
  for (const auto& c : cases) {
    std::string e = Experiment("spec: {replicas: 1}", "up");
    // Swaps the whole Deployment patch entry for one aimed at the trial's Job. The searched text
    // must match what Experiment writes, space for space, or find returns npos and replace throws.
    // The new patch stands in single quotes because its ": " would not be valid in a plain scalar,
    // so a case must not contain a single quote itself.
    e.replace(
        e.find("  - targetRef: {apiVersion: apps/v1, kind: Deployment, name: web}\n    patch: |\n      spec: "
               "{replicas: 1}\n"),
        std::string("  - targetRef: {apiVersion: apps/v1, kind: Deployment, name: web}\n    patch: |\n      spec: "
                    "{replicas: 1}\n")
            .size(),
        "  - targetRef: {apiVersion: batch/v1, kind: Job}\n    patch: '" + c.patch + "'\n");
    WriteFile("e.yaml", e);
    Outcome o = Veltrane({"debug", "trial", "e.yaml", "--mode", "trial"});
    EXPECT_EQ(o.status, 1) << c.patch << ": " << o.out;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

TEST_F(ExperimentTemplatesTest, SchemaOfTheEmbeddedCoreTypes) {
  // Each job_spec brings its own ten-space indentation, as Experiment requires. The cases cover a
  // missing required field, a quoted number where an integer belongs, and a malformed quantity,
  // for which only the path is compared.
  const struct {
    std::string job_spec, finding;
  } cases[] = {
      {"          template: {spec: {containers: [{image: load:1}]}}\n",
       "ERR name is required in=body path=/spec/trialTemplate/spec/jobTemplate/spec/template/spec/containers/0/name"},
      {"          backoffLimit: \"0\"\n          template: {spec: {containers: [{name: l}]}}\n",
       "ERR backoffLimit must be of type integer: \"string\" in=body "
       "path=/spec/trialTemplate/spec/jobTemplate/spec/backoffLimit\n"},
      {"          template: {spec: {containers: [{name: l, resources: {requests: {cpu: lots}}}]}}\n",
       "path=/spec/trialTemplate/spec/jobTemplate/spec/template/spec/containers/0/resources/requests/cpu"},
  };
  for (const auto& c : cases) {
    WriteFile("e.yaml", Experiment("spec: {replicas: 1}", "up", c.job_spec));
    Outcome o = Veltrane({"check", "experiment", "e.yaml"}, {"NO_COLOR=1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(c.finding), std::string::npos) << o.out;
  }
  // The counterpart: with the default Job template the same experiment gives no finding, so those
  // above come from the job_spec lines.
  WriteFile("e.yaml", Experiment("spec: {replicas: 1}", "up"));
  Outcome clean = Veltrane({"check", "experiment", "e.yaml"}, {"NO_COLOR=1"});
  EXPECT_EQ(clean.out, "");
}

TEST_F(ExperimentTemplatesTest, BuiltInKindsOfEveryServedVersion) {
  for (std::string_view target : {"{apiVersion: autoscaling/v1, kind: HorizontalPodAutoscaler, name: web}",
                                  "{apiVersion: discovery.k8s.io/v1, kind: EndpointSlice, name: web}",
                                  "{apiVersion: flowcontrol.apiserver.k8s.io/v1, kind: FlowSchema, name: web}",
                                  "{apiVersion: v1, kind: Endpoints, name: web}"}) {
    std::string e = Experiment("metadata: {labels: {a: b}}", "up");
    std::string_view from = "{apiVersion: apps/v1, kind: Deployment, name: web}";
    // Only the target reference changes; the label patch stays the same, so a warning can come
    // only from how the kind is classified.
    e.replace(e.find(from), from.size(), target);
    WriteFile("e.yaml", e);
    Outcome o = Veltrane({"check", "experiment", "e.yaml"}, {"NO_COLOR=1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "") << target;
  }
  std::string e = Experiment("metadata: {labels: {a: b}}", "up");
  std::string_view from = "{apiVersion: apps/v1, kind: Deployment, name: web}";
  // The same kind passes above as autoscaling/v1, so the version counts as well as the group and
  // kind. Under v2beta1 it is treated as a custom resource and gets the warning.
  e.replace(e.find(from), from.size(), "{apiVersion: autoscaling/v2beta1, kind: HorizontalPodAutoscaler, name: web}");
  WriteFile("e.yaml", e);
  Outcome gone = Veltrane({"check", "experiment", "e.yaml"}, {"NO_COLOR=1"});
  EXPECT_EQ(gone.out, "WRN Strategic merge patch may not work with custom resources path=/spec/patches/0\n");
}

// An experiment that patches and waits on a core Endpoints object: its
// Role names "endpoints", a resource the API server serves, and the
// documents pass a server-side dry run.
TEST_F(ExperimentTemplatesTest, EndpointsRulesNameTheServedResource) {
  auto types = tests::fakes::kube::DefaultTypes();
  // The resource name equals the lower-cased kind. A plural guessed by adding "es" would be
  // "endpointses", which the checks below rule out.
  types.push_back({"", "v1", "Endpoints", "endpoints", "endpoints", true, {"ep"}});
  tests::fakes::kube::FakeAPIServer kube(types);
  // A true result means that the server did not start, and the test ends here.
  ASSERT_FALSE(kube.Start());
  std::string kubeconfig = WriteFile("kubeconfig", kube.Kubeconfig("shop")).string();
  std::string e = Experiment("metadata: {labels: {a: b}}", "up");
  std::string_view from = "{apiVersion: apps/v1, kind: Deployment, name: web}";
  e.replace(e.find(from), from.size(), "{apiVersion: v1, kind: Endpoints, name: web}");
  WriteFile("e.yaml", e);
  Outcome r = Veltrane({"rbac", "e.yaml", "--kubeconfig", kubeconfig});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("resources:\n  - endpoints\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("endpointses"), std::string::npos) << r.out;

  WriteFile("rbac.yaml", r.out);
  // Puts the kubeconfig flag before the given arguments and runs in home_, where WriteFile puts
  // its files, so the relative name rbac.yaml resolves.
  auto kubectl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--kubeconfig", kubeconfig});
    platform::proc::Command cmd{.program = "kubectl", .args = std::move(args), .dir = home_.string()};
    platform::proc::RunResult run = platform::proc::Run(platform::core::Background(), cmd);
    return Outcome{run.state.ExitCode(), run.output, run.error_output};
  };
  // Client-side validation is off, and the server-side dry run sends both documents to the fake
  // server without storing them.
  Outcome dry = kubectl({"apply", "--validate=false", "--dry-run=server", "-f", "rbac.yaml"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "role.rbac.authorization.k8s.io/web created (server dry run)\n"
            "rolebinding.rbac.authorization.k8s.io/web created (server dry run)\n");
  // The rule's resource is one the server's discovery serves.
  Outcome served = kubectl({"get", "endpoints", "-n", "shop"});
  EXPECT_EQ(served.status, 0) << served.err;
  // The control for the lookup above: kubectl fails on a resource that the server does not serve,
  // so the success with "endpoints" shows that the name is known.
  Outcome guessed = kubectl({"get", "endpointses", "-n", "shop"});
  EXPECT_NE(guessed.status, 0);
}

}  // namespace
}  // namespace veltrane::command
