/*
 * Feeds manifests written as YAML text through RBACFilter and compares the result with a compact
 * text form. One helper builds an experiment around a spec, another parses the text and applies
 * the filter, and a third flattens the documents that come out into lines for kind, rules and
 * subjects. Expected texts are exact, so they also fix the order of documents, rules and verbs.
 * The tables cover what one experiment generates and how failures read; separate tests cover
 * merging across experiments and the filter's settings.
 */
#include "benchvale-controller/pkg/experiment/rbac.h"

#include <gtest/gtest.h>

#include "benchvale-controller/internal/registry/registry.h"
#include "platform/kyaml/rnode.h"
#include "platform/kyaml/stream.h"

namespace benchvale_controller::experiment {
namespace {

namespace kyaml = platform::kyaml;

// An experiment named name in namespace ns whose spec is the given YAML
// (indented by two).
std::string Experiment(std::string_view name, std::string_view ns, std::string_view spec) {
  // The spec text goes in unchanged after "spec:", so callers can join fragments as long as no two
  // bring the same top-level key.
  std::string out =
      "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata:\n  name: " + std::string(name) + "\n";
  // Without a namespace the key is left out altogether rather than written empty; the case without
  // a trial namespace depends on this.
  if (!ns.empty()) out += "  namespace: " + std::string(ns) + "\n";
  return out + "spec:\n" + std::string(spec);
}

// Joins the values of a list with commas. A missing list and a list holding just an empty string
// both give "", which is why rules of the core group print with nothing before the slash, as in "
// /pods: list".
std::string Scalars(const kyaml::Node* list) {
  std::string out;
  if (list == nullptr) return out;
  for (const auto& item : list->content) out += (out.empty() ? "" : ",") + std::string(std::string_view(item->value));
  return out;
}

// One line per document, "Kind ns/name", then its rules
// ("  group/resources: verbs") or subjects and role ("  sa ns/name -> Kind/name").
std::string Summary(const kyaml::Nodes& nodes) {
  std::string out;
  for (const auto& n : nodes) {
    auto meta = kyaml::GetMeta(*n);
    // The error text takes the place of the summary, so unreadable metadata shows up in the
    // caller's comparison as a mismatch.
    if (!meta) return meta.error().Message();
    out += meta->kind + " " + meta->namespace_ + "/" + meta->name + "\n";
    // Documents without rules or subjects, such as a ConfigMap or a ServiceAccount, come out as
    // their heading line alone.
    if (const kyaml::Node* rules = kyaml::Field(*n, "rules")) {
      for (const auto& r : rules->content) {
        out += "  " + Scalars(kyaml::Field(*r, "apiGroups")) + "/" + Scalars(kyaml::Field(*r, "resources")) + ": " +
               Scalars(kyaml::Field(*r, "verbs")) + "\n";
      }
    }
    // Prints one line per subject and repeats the role on each, so a binding merged from several
    // experiments shows every account it kept. A binding with subjects must also have a roleRef,
    // since ref is dereferenced for each of them.
    if (const kyaml::Node* subjects = kyaml::Field(*n, "subjects")) {
      const kyaml::Node* ref = kyaml::Field(*n, "roleRef");
      for (const auto& s : subjects->content) {
        // The leading "sa" is fixed text; the subject's own kind is not printed.
        out += "  sa " + std::string(kyaml::FieldString(*s, "namespace")) + "/" +
               std::string(kyaml::FieldString(*s, "name")) + " -> " + std::string(kyaml::FieldString(*ref, "kind")) +
               "/" + std::string(kyaml::FieldString(*ref, "name")) + "\n";
      }
    }
  }
  return out;
}

// A parse failure is returned as it is, so callers check one Result for both reading and
// filtering. The parsed documents are moved into the filter, which takes them by value.
platform::core::Result<kyaml::Nodes> Filtered(const RBACFilter& f, std::string_view input) {
  auto nodes = kyaml::ReadStream(input, {.index_annotations = false});
  if (!nodes) return nodes;
  return f.Filter(std::move(*nodes));
}

// The patch is a template that needs a value for replicas, so the cases pair it with kReplicas. It
// lists no readinessGates, and those cases expect rights on pods and replica sets besides
// get,patch on the Deployment; a patch with "readinessGates: []" expects get,patch alone.
constexpr std::string_view kDeploymentPatch = R"(  patches:
  - targetRef: {apiVersion: apps/v1, kind: Deployment, name: web}
    patch: '{"spec": {"replicas": {{ .Values.replicas }}}}'
)";
// The bounds differ, so ParameterConstant gives no value for this parameter and the filter has to
// pick one from 1 to 5 before the patch can be rendered.
constexpr std::string_view kReplicas = "  parameters:\n  - {name: replicas, min: 1, max: 5}\n";

// This brings the whole trialTemplate key, so a spec that uses it cannot add another. It is a
// std::string rather than a string_view because one case appends it with +. The chart reference
// matters in full: the same path under another registry host gets no cluster role in the table
// below.
const std::string kPrometheusTask =
    "  trialTemplate:\n    spec:\n      setupTasks:\n      - name: monitoring\n"
    "        helmChart: oci://registry.veltrane.example/benchvale/prometheus\n";

// Each case holds one experiment and lists all that replaces it: first the controller's Role and
// binding, then the setup account with its Role and binding, then the cluster-wide pair. A group
// with nothing to grant is absent, down to an empty result for the quiet experiment. Verbs follow
// how a target is named: the Pod metric that names p gives get, while the Job metric without a
// name and the Service selector give list. Metric d, which has no target, adds no rule.
TEST(RBACFilter, DocumentsPerExperiment) {
  // The want text is the complete Summary of the output, and the label is printed with a failure
  // to tell the cases apart.
  const struct {
    std::string label;
    std::string input;
    std::string want;
  } cases[] = {
      {"patched Deployment with its readiness check; other documents stay in place",
       "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: before, namespace: shop}\n---\n" +
           Experiment("web", "shop", std::string(kReplicas) + std::string(kDeploymentPatch)) +
           "---\napiVersion: v1\nkind: ConfigMap\nmetadata: {name: after, namespace: shop}\n",
       "ConfigMap shop/before\n"
       "Role shop/web\n  apps/deployments: get,patch\n  /pods: list\n  apps/replicasets: get\n"
       "RoleBinding shop/web\n  sa veltrane-system/benchvale-controller -> Role/web\n"
       "ConfigMap shop/after\n"},
      {"DaemonSet readiness gate: pods but no replica sets; a selector means list",
       Experiment("ds", "shop",
                  "  trialTemplate:\n    spec:\n      readinessGates:\n"
                  "      - {apiVersion: apps/v1, kind: DaemonSet, name: agent}\n"
                  "      - {apiVersion: v1, kind: Service, selector: {matchLabels: {app: x}}}\n"),
       "Role shop/ds\n  apps/daemonsets: get\n  /pods: list\n  /services: list\n"
       "RoleBinding shop/ds\n  sa veltrane-system/benchvale-controller -> Role/ds\n"},
      {"kubernetes metrics only; the run Job and the trial stand in for missing targets",
       Experiment("m", "shop",
                  "  metrics:\n  - {name: a, type: kubernetes, target: {apiVersion: batch/v1, kind: Job}}\n"
                  "  - {name: b, type: kubernetes, target: {apiVersion: v1, kind: Pod, name: p}}\n"
                  "  - {name: c, type: prometheus, query: x}\n  - {name: d, type: kubernetes}\n"),
       "Role shop/m\n  batch/jobs: list\n  /pods: get\n"
       "RoleBinding shop/m\n  sa veltrane-system/benchvale-controller -> Role/m\n"},
      {"nothing to read or patch, and image-only setup tasks: nothing at all",
       Experiment("quiet", "shop",
                  "  metrics:\n  - {name: c, type: prometheus, query: x}\n  trialTemplate:\n    spec:\n"
                  "      setupTasks:\n      - {name: seed, image: busybox}\n"),
       ""},
      {"two chart tasks give the chart rules once, for the generated account",
       Experiment("h", "shop",
                  "  trialTemplate:\n    spec:\n      setupTasks:\n      - {name: db, helmChart: oci://x/db}\n"
                  "      - {name: cache, helmChart: oci://x/cache}\n      - {helmChart: oci://x/unnamed}\n"),
       "ServiceAccount shop/h-setup\n"
       "Role shop/h-setup\n  /secrets: create,delete,list,get,update\n  apps/replicasets: list\n"
       "RoleBinding shop/h-setup\n  sa shop/h-setup -> Role/h-setup\n"},
      {"an account of the template's own is bound but not made",
       Experiment("own", "shop",
                  "  trialTemplate:\n    spec:\n      setupServiceAccountName: installer\n"
                  "      setupTasks:\n      - {name: db, helmChart: oci://x/db}\n"),
       "Role shop/own-setup\n  /secrets: create,delete,list,get,update\n  apps/replicasets: list\n"
       "RoleBinding shop/own-setup\n  sa shop/installer -> Role/own-setup\n"},
      {"the built-in Prometheus gets its cluster role and binding", Experiment("web", "shop", kPrometheusTask),
       "ServiceAccount shop/web-setup\n"
       "Role shop/web-setup\n  /secrets: create,delete,list,get,update\n  apps/replicasets: list\n"
       "RoleBinding shop/web-setup\n  sa shop/web-setup -> Role/web-setup\n"
       "ClusterRole /tunora-prometheus-4b5e57\n"
       "  rbac.authorization.k8s.io/clusterroles,clusterrolebindings: get,create,delete\n"
       "  /serviceaccounts,services,configmaps: get,create,delete\n"
       "  apps/deployments: get,create,delete,list,watch\n"
       "  /nodes,nodes/metrics,nodes/proxy,services: list,watch,get\n"
       "  /pods: list,watch,get\n"
       "ClusterRoleBinding /tunora-setup-prometheus-4b5e57\n"
       "  sa shop/web-setup -> ClusterRole/tunora-prometheus-4b5e57\n"},
      {"without a trial namespace: namespace-less roles, the Prometheus subject in the default namespace",
       Experiment("web", "", std::string(kReplicas) + std::string(kDeploymentPatch) + kPrometheusTask),
       "Role /web\n  apps/deployments: get,patch\n  /pods: list\n  apps/replicasets: get\n"
       "RoleBinding /web\n  sa veltrane-system/benchvale-controller -> Role/web\n"
       "ServiceAccount /web-setup\n"
       "Role /web-setup\n  /secrets: create,delete,list,get,update\n  apps/replicasets: list\n"
       "RoleBinding /web-setup\n  sa /web-setup -> Role/web-setup\n"
       "ClusterRole /tunora-prometheus-4b5e57\n"
       "  rbac.authorization.k8s.io/clusterroles,clusterrolebindings: get,create,delete\n"
       "  /serviceaccounts,services,configmaps: get,create,delete\n"
       "  apps/deployments: get,create,delete,list,watch\n"
       "  /nodes,nodes/metrics,nodes/proxy,services: list,watch,get\n"
       "  /pods: list,watch,get\n"
       "ClusterRoleBinding /tunora-setup-prometheus-4b5e57\n"
       "  sa tools/web-setup -> ClusterRole/tunora-prometheus-4b5e57\n"},
      // What an experiment names elsewhere is granted only in the trial's
      // namespace, and a chart that merely looks like the built-in one
      // gets no cluster-wide rights.
      {"no rights outside the trial namespace",
       Experiment("sneaky", "shop",
                  "  patches:\n  - targetRef: {apiVersion: rbac.authorization.k8s.io/v1, kind: ClusterRole, "
                  "name: admin, namespace: kube-system}\n    patch: '{\"rules\": []}'\n    readinessGates: []\n"
                  "  trialTemplate:\n    spec:\n      setupTasks:\n"
                  "      - {name: p, helmChart: oci://evil.example/benchvale/prometheus}\n"),
       "Role shop/sneaky\n  rbac.authorization.k8s.io/clusterroles: get,patch\n"
       "RoleBinding shop/sneaky\n  sa veltrane-system/benchvale-controller -> Role/sneaky\n"
       "ServiceAccount shop/sneaky-setup\n"
       "Role shop/sneaky-setup\n  /secrets: create,delete,list,get,update\n  apps/replicasets: list\n"
       "RoleBinding shop/sneaky-setup\n  sa shop/sneaky-setup -> Role/sneaky-setup\n"},
      {"constant parameters are assigned once, the others get an allowed value",
       Experiment("c", "shop",
                  "  parameters:\n  - {name: three, min: 3, max: 3}\n  - {name: one, values: [only]}\n"
                  "  - {name: replicas, min: 1, max: 5}\n  - {name: mode, values: [a, b]}\n"
                  "  patches:\n  - targetRef: {apiVersion: v1, kind: ConfigMap, name: c}\n"
                  "    patch: '{\"data\": {\"x\": \"{{ .Values.three }}{{ .Values.one }}{{ .Values.replicas }}"
                  "{{ .Values.mode }}\"}}'\n    readinessGates: []\n"),
       "Role shop/c\n  /configmaps: get,patch\n"
       "RoleBinding shop/c\n  sa veltrane-system/benchvale-controller -> Role/c\n"},
  };
  // With include_experiment left false the experiments themselves must vanish from the output, and
  // with no mapper set the plurals are guessed, such as deployments for Deployment.
  RBACFilter f;
  // A value other than the built-in "default" shows that the setting is used. It surfaces in the
  // one case without a namespace, where the cluster binding names tools/web-setup while the
  // namespaced documents keep an empty namespace.
  f.default_namespace = "tools";
  for (const auto& c : cases) {
    auto out = Filtered(f, c.input);
    // A filter error ends the test here, because the summary below dereferences the result; a mere
    // mismatch lets the remaining cases run.
    ASSERT_TRUE(out) << c.label << ": " << out.error().Message();
    EXPECT_EQ(Summary(*out), c.want) << c.label;
  }
}

// The suffix of the cluster-wide names follows the experiment's name and not its namespace: web
// has 4b5e57 in a, in b and in the table above, while api has 14c252. Experiments of the same name
// therefore meet in one ClusterRole and one binding.
TEST(RBACFilter, PrometheusRightsAreSharedByName) {
  RBACFilter f;
  // Three experiments would give six cluster-wide documents; the two named web share theirs, which
  // leaves four.
  auto out = Filtered(f, Experiment("web", "a", kPrometheusTask) + "---\n" + Experiment("web", "b", kPrometheusTask) +
                             "---\n" + Experiment("api", "a", kPrometheusTask));
  ASSERT_TRUE(out) << out.error().Message();
  std::vector<std::string> cluster;
  for (const auto& n : *out) {
    std::string kind(kyaml::FieldString(*n, "kind"));
    // The prefix matches both ClusterRole and ClusterRoleBinding and passes over the namespaced
    // documents.
    if (kind.starts_with("Cluster")) cluster.push_back(kind + " " + kyaml::GetMeta(*n)->name);
  }
  // The order counts too: the merged pair stays where the first web experiment put it, ahead of
  // the pair for api.
  EXPECT_EQ(cluster, (std::vector<std::string>{
                         "ClusterRole tunora-prometheus-4b5e57", "ClusterRoleBinding tunora-setup-prometheus-4b5e57",
                         "ClusterRole tunora-prometheus-14c252", "ClusterRoleBinding tunora-setup-prometheus-14c252"}));
  // The one binding of the shared name keeps the setup account of each
  // namespace, and names each once.
  auto again = Filtered(f, Experiment("web", "a", kPrometheusTask) + "---\n" + Experiment("web", "b", kPrometheusTask) +
                               "---\n" + Experiment("web", "a", kPrometheusTask));
  ASSERT_TRUE(again) << again.error().Message();
  std::string summary = Summary(*again);
  // The text searched for runs on into the next document on purpose. A repeated a/web-setup from
  // the third experiment would stand between the last subject and "ServiceAccount b/web-setup",
  // and the search would fail.
  EXPECT_NE(summary.find("ClusterRoleBinding /tunora-setup-prometheus-4b5e57\n"
                         "  sa a/web-setup -> ClusterRole/tunora-prometheus-4b5e57\n"
                         "  sa b/web-setup -> ClusterRole/tunora-prometheus-4b5e57\n"
                         "ServiceAccount b/web-setup\n"),
            std::string::npos)
      << summary;
}

// Changes the settings the table leaves alone, all in one run. The filter keeps just a pointer to
// the mapper, so the mapper is declared first and outlives it.
TEST(RBACFilter, SettingsAndMapper) {
  vlio::RESTMapper mapper = vlio::SchemeMapper();
  // An irregular plural cannot come from guessing. Version v1 of Widget is registered and v2 is
  // not, so the two targets below must give widgetries from the mapper and the guessed widgets, as
  // two separate rules.
  mapper.Add({"g.example", "v1", "Widget"}, "widgetries", "widget", true);
  RBACFilter f;
  f.include_experiment = true;
  f.controller_service_account_name = "ctl";
  f.controller_namespace = "ops";
  f.controller_cluster_role = "view";
  f.rest_mapper = &mapper;
  // Empty readinessGates keep rights for readiness checks out of the result, leaving one rule for
  // each patch target.
  std::string spec =
      "  patches:\n  - targetRef: {apiVersion: g.example/v1, kind: Widget, name: w}\n"
      "    patch: '{\"spec\": {}}'\n    readinessGates: []\n"
      "  - targetRef: {apiVersion: g.example/v2, kind: Widget, name: w}\n"
      "    patch: '{\"spec\": {}}'\n    readinessGates: []\n";
  auto out = Filtered(f, Experiment("x", "shop", spec));
  ASSERT_TRUE(out) << out.error().Message();
  // The kept experiment comes first, followed by the binding of the extra cluster role and then
  // the usual Role and binding. That cluster role is bound through a RoleBinding, which limits its
  // rights to the namespace shop. Both bindings name ops/ctl, the configured account.
  EXPECT_EQ(Summary(*out),
            "Experiment shop/x\n"
            "RoleBinding shop/x-controller\n  sa ops/ctl -> ClusterRole/view\n"
            "Role shop/x\n  g.example/widgetries: get,patch\n  g.example/widgets: get,patch\n"
            "RoleBinding shop/x\n  sa ops/ctl -> Role/x\n");
}

// Errors are matched by their beginning, which leaves the detail after it free to change. The
// first input has no metadata to take a name from and is called just "document"; the others fail
// on parameters that are no list, on cpu assigned 9 where 1 to 2 is allowed, and on an unknown
// patch type.
TEST(RBACFilter, FailuresNameTheDocument) {
  const struct {
    std::string input;
    std::string error;
  } cases[] = {
      {"a: 1\n", "document: missing Resource metadata"},
      {Experiment("bad", "shop", "  parameters: 3\n"), "Experiment \"bad\": "},
      {Experiment("bad", "shop",
                  "  parameters:\n  - {name: cpu, min: 1, max: 2}\n  trialTemplate:\n    spec:\n"
                  "      assignments:\n      - {name: cpu, value: 9}\n"),
       "Experiment \"bad\": invalid assignments"},
      {Experiment("bad", "shop",
                  "  patches:\n  - {type: xml, targetRef: {apiVersion: v1, kind: Pod, name: p}, patch: x}\n"),
       "Experiment \"bad\": unknown patch type: xml"},
  };
  for (const auto& c : cases) {
    // Default settings are enough, as each failure comes from the document itself.
    auto out = Filtered(RBACFilter{}, c.input);
    ASSERT_FALSE(out) << c.input;
    EXPECT_TRUE(out.error().Message().starts_with(c.error)) << out.error().Message();
  }
}

}  // namespace
}  // namespace benchvale_controller::experiment
