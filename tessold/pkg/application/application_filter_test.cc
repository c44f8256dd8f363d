/*
 * Checks how resources are grouped into applications, mostly by comparing written YAML or compact
 * strings with expected text. Read parses the input and Apply runs the whole filter on it, while
 * the label table calls AppFromLabels directly. The last test covers the helpers underneath:
 * selector text, chart splitting and group matching. Key order and list order are part of what the
 * text comparisons check.
 */
#include "tessold/pkg/application/application_filter.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"

namespace tessold::application {
namespace {

// Index annotations are turned off so that they do not show up in the compared output. EXPECT does
// not stop the test, so a parse failure returns an empty list instead of reading a missing result.
kyaml::Nodes Read(std::string_view yaml) {
  auto nodes = kyaml::ReadStream(yaml, {.index_annotations = false});
  EXPECT_TRUE(nodes) << nodes.error().Message();
  return nodes ? *nodes : kyaml::Nodes{};
}

// An error becomes text, so a failed run shows its message in the comparison.
std::string Apply(const ApplicationFilter& f, std::string_view yaml) {
  auto out = f.Filter(Read(yaml));
  if (!out) return "error: " + out.error().Message();
  return kyaml::WriteStream(*out);
}

// Both documents share name and namespace. The type of the first wins over "second", the version
// found only in the second is added, and the component kinds are joined with the empty group ahead
// of apps.
TEST(ApplicationFilterTest, DocumentsOfOneApplicationMerge) {
  ApplicationFilter f{.enabled = true};
  EXPECT_EQ(Apply(f, R"(apiVersion: app.k8s.io/v1beta1
kind: Application
metadata: {name: web, namespace: shop}
spec:
  descriptor: {type: first}
  componentKinds: [{group: apps, kind: Deployment}]
---
apiVersion: app.k8s.io/v1beta1
kind: Application
metadata: {name: web, namespace: shop}
spec:
  descriptor: {type: second, version: "2"}
  componentKinds: [{group: "", kind: Service}]
)"),
            "apiVersion: app.k8s.io/v1beta1\nkind: Application\nmetadata: {name: web, namespace: shop}\nspec:\n"
            "  descriptor: {type: first, version: \"2\"}\n"
            "  componentKinds: [{group: \"\", kind: Service}, {group: apps, kind: Deployment}]\n");
}

// The Deployment and Service in shop each lead to an application web-prod, and the two merge into
// one with both kinds. The Service in other has the same labels but gets its own application,
// because the namespace differs. The unlabelled ConfigMap stays unowned and comes first.
TEST(ApplicationFilterTest, ApplicationsInventedFromLabels) {
  ApplicationFilter f{.enabled = true, .show_unowned_resources = true};
  EXPECT_EQ(Apply(f, R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: shop
  labels: {app.kubernetes.io/name: web, app.kubernetes.io/instance: web-prod}
---
apiVersion: v1
kind: Service
metadata:
  name: web
  namespace: shop
  labels: {app.kubernetes.io/name: web, app.kubernetes.io/instance: web-prod}
---
apiVersion: v1
kind: Service
metadata:
  name: web
  namespace: other
  labels: {app.kubernetes.io/name: web, app.kubernetes.io/instance: web-prod}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: loose, namespace: shop}
)"),
            "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: loose, namespace: shop}\n---\n"
            "apiVersion: app.k8s.io/v1beta1\nkind: Application\nmetadata:\n  namespace: shop\n  name: web-prod\n"
            "  labels:\n    app.kubernetes.io/name: web\n"
            "spec:\n  selector:\n    matchLabels:\n      app.kubernetes.io/name: web\n"
            "      app.kubernetes.io/instance: web-prod\n"
            "  componentKinds:\n  - group: \"\"\n    kind: Service\n  - group: apps\n    kind: Deployment\n"
            "  descriptor:\n    type: web\n---\n"
            "apiVersion: app.k8s.io/v1beta1\nkind: Application\nmetadata:\n  namespace: other\n  name: web-prod\n"
            "  labels:\n    app.kubernetes.io/name: web\n"
            "spec:\n  selector:\n    matchLabels:\n      app.kubernetes.io/name: web\n"
            "      app.kubernetes.io/instance: web-prod\n"
            "  componentKinds:\n  - group: \"\"\n    kind: Service\n  descriptor:\n    type: web\n");
  // Without the unowned resources, the loose ConfigMap is dropped.
  ApplicationFilter only_apps{.enabled = true};
  // A ConfigMap without labels leads to no application, so with unowned resources hidden nothing
  // is left.
  auto out = only_apps.Filter(Read("kind: ConfigMap\nmetadata: {name: loose}\n"));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->empty());
  // Disabled, the input passes unchanged.
  EXPECT_EQ(Apply(ApplicationFilter{}, "kind: ConfigMap\nmetadata: {name: loose}\n"),
            "kind: ConfigMap\nmetadata: {name: loose}\n");
}

TEST(ApplicationFilterTest, NamesVersionsAndSelectorsOfInventedApplications) {
  struct Case {
    std::string labels;
    std::string want;  // name | selector | descriptor, or "none"
  };
  // The rows cover label priority (k8s-app before app), a version label beating the chart's
  // version, a name taken from the chart, and a part-of label as type. In the instance-only row
  // the instance also serves as the application's name.
  const Case cases[] = {
      {"{app: web}", "web|app=web|"},
      {"{k8s-app: a, app: b}", "a|k8s-app=a|"},
      {"{app: web, app.kubernetes.io/version: '2.0', helm.sh/chart: web-1.2.3}", "web|app=web|version=2.0"},
      {"{app: web, helm.sh/chart: web-1.2.3}", "web|app=web|version=1.2.3"},
      {"{helm.sh/chart: my-app-0.1.0-rc.1, app.kubernetes.io/instance: r1}",
       "r1|helm.sh/chart=my-app-0.1.0-rc.1,app.kubernetes.io/instance=r1|type=my-app,version=0.1.0-rc.1"},
      {"{app.kubernetes.io/instance: only, app.kubernetes.io/part-of: shop}",
       "only|app.kubernetes.io/instance=only|type=shop"},
      {"{tier: x}", "none"},
  };
  ApplicationFilter f{.enabled = true};
  for (const Case& c : cases) {
    auto nodes = Read("apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: d\n  labels: " + c.labels + "\n");
    auto app = f.AppFromLabels(*nodes.front());
    ASSERT_TRUE(app) << app.error().Message();
    // A resource without usable labels must succeed with a null node, which is different from an
    // error.
    if (c.want == "none") {
      EXPECT_EQ(*app, nullptr) << c.labels;
      continue;
    }
    ASSERT_NE(*app, nullptr) << c.labels;
    std::string got = kyaml::GetMeta(**app)->name + "|";
    auto* labels = kyaml::Lookup(**app, kyaml::SplitPath("spec/selector/matchLabels"));
    // Keys sit at even positions with their values right after, hence the step of two; a comma
    // goes before each pair except the first.
    for (size_t i = 0; labels && i + 1 < labels->content.size(); i += 2) {
      got += (i ? "," : "") + labels->content[i]->value + "=" + labels->content[i + 1]->value;
    }
    got += "|";
    // With neither type nor version there is no descriptor, so the text ends at the second bar, as
    // in "web|app=web|".
    if (auto* d = kyaml::Lookup(**app, kyaml::SplitPath("spec/descriptor"))) {
      for (size_t i = 0; i + 1 < d->content.size(); i += 2) {
        got += (i ? "," : "") + d->content[i]->value + "=" + d->content[i + 1]->value;
      }
    }
    EXPECT_EQ(got, c.want) << c.labels;
  }
  // Custom keys replace the defaults instead of extending them, so the app label is not consulted.
  // The selector uses the custom keys, while the new document's own label stays
  // app.kubernetes.io/name.
  ApplicationFilter custom{
      .enabled = true, .application_name_labels = {"team/app"}, .application_instance_label = "team/instance"};
  auto nodes =
      Read("kind: Service\nmetadata:\n  name: s\n  labels: {team/app: pay, team/instance: pay-eu, app: ignored}\n");
  auto app = custom.AppFromLabels(*nodes.front());
  ASSERT_TRUE(app && *app);
  EXPECT_EQ(kyaml::WriteStream({*app}),
            "apiVersion: app.k8s.io/v1beta1\nkind: Application\nmetadata:\n  name: pay-eu\n  labels:\n"
            "    app.kubernetes.io/name: pay\nspec:\n  selector:\n    matchLabels:\n      team/app: pay\n"
            "      team/instance: pay-eu\n  componentKinds:\n  - group: \"\"\n    kind: Service\n"
            "  descriptor:\n    type: pay\n");
}

TEST(ApplicationFilterTest, ExistingApplicationsOwnBySelectorKindAndNamespace) {
  ApplicationFilter f{.enabled = true, .show_unowned_resources = true};
  // The text ends with a document separator so that resources can be appended directly.
  std::string app = R"(apiVersion: app.k8s.io/v1beta1
kind: Application
metadata: {name: shop, namespace: prod}
spec:
  selector:
    matchExpressions: [{key: tier, operator: In, values: [b, a]}]
  componentKinds: [{group: apps, kind: Deployment}]
---
)";
  auto resource = [](std::string ns, std::string kind, std::string tier) {
    return "apiVersion: apps/v1\nkind: " + kind + "\nmetadata:\n  name: r\n  namespace: " + ns +
           "\n  labels: {tier: " + tier + "}\n---\n";
  };
  // Only the first resource meets all three conditions. The second fails the selector with tier c,
  // the third is in another namespace, and the fourth has a kind the application does not list.
  std::string in = app + resource("prod", "Deployment", "a") + resource("prod", "Deployment", "c") +
                   resource("dev", "Deployment", "a") + resource("prod", "StatefulSet", "b");
  auto out = f.Filter(Read(in));
  ASSERT_TRUE(out) << out.error().Message();
  std::string kinds;
  for (const auto& n : *out) {
    auto m = kyaml::GetMeta(*n);
    // The application has no tier label, so its entry ends in an empty part after the last slash.
    kinds += m->kind + "/" + m->namespace_ + "/" + m->labels["tier"] + " ";
  }
  EXPECT_EQ(kinds, "Deployment/prod/c Deployment/dev/a StatefulSet/prod/b Application/prod/ ");

  // A label key that is not valid in a selector must make the whole run fail, not just match
  // nothing.
  auto bad = f.Filter(Read(R"(apiVersion: app.k8s.io/v1beta1
kind: Application
metadata: {name: x}
spec:
  selector: {matchLabels: {"bad key!": v}}
  componentKinds: [{group: "", kind: Service}]
---
kind: Service
metadata: {name: s}
)"));
  EXPECT_FALSE(bad);
}

TEST(ApplicationIndexTest, SelectorTextsChartLabelsAndGroups) {
  struct SelectorCase {
    LabelSelector selector;
    std::string text;
  };
  // Label matches come before expressions, and the values inside an expression are sorted, so
  // {"b", "a"} reads "(a,b)". The lower-case operator "in" is not recognised and adds nothing to
  // the text.
  const SelectorCase selectors[] = {
      {{}, ""},
      {{.match_labels = {{"app", "web"}}, .match_expressions = {{"tier", "In", {"b", "a"}}}}, "app=web,tier in (a,b)"},
      {{.match_expressions = {{"tier", "NotIn", {"z", "y"}},
                              {"tier", "Exists", {}},
                              {"canary", "DoesNotExist", {}},
                              {"x", "in", {"a"}}}},
       "tier notin (y,z),tier,!canary"},
  };
  for (const auto& c : selectors) EXPECT_EQ(c.selector.String(), c.text);

  // The last two labels stay whole: "1.2" lacks a patch number, and "01" has a leading zero that
  // the pattern does not accept.
  const std::pair<std::string, std::pair<std::string, std::string>> charts[] = {
      {"mychart-1.2.3", {"mychart", "1.2.3"}},
      {"my-app-0.1.0-rc.1", {"my-app", "0.1.0-rc.1"}},
      {"mychart-1.2", {"mychart-1.2", ""}},
      {"mychart-01.2.3", {"mychart-01.2.3", ""}},
  };
  for (const auto& [label, want] : charts) EXPECT_EQ(SplitHelmChart(label), want) << label;

  // The group is the text before the slash. Without a slash, "v1" gives the empty core group, but
  // "v2" is returned as it is.
  for (const auto& [api, group] :
       std::vector<std::pair<std::string, std::string>>{{"apps/v1", "apps"}, {"v1", ""}, {"", ""}, {"v2", "v2"}}) {
    EXPECT_EQ(StripVersion(api), group) << api;
  }
  // The text form is kind, dot, group, so the core group leaves a trailing dot. Matching needs the
  // group as well as the kind: a Deployment under extensions is not one under apps.
  EXPECT_EQ((GroupKind{"", "Service"}).String(), "Service.");
  EXPECT_TRUE((GroupKind{"apps", "Deployment"}).Matches("apps/v1", "Deployment"));
  EXPECT_FALSE((GroupKind{"apps", "Deployment"}).Matches("extensions/v1beta1", "Deployment"));
}

}  // namespace
}  // namespace tessold::application
