/*
 * Pushes small YAML streams through ObjectList::Write and checks which form each document ends up
 * in, then carries the items back through ObjectSlice::Read and on to the formatter. Items match
 * the stream by position, so list.items[i] belongs to the document at index i. A Status tests true
 * when it holds an error, so ASSERT_FALSE(list.Write(...)) expects success, while ASSERT_TRUE on a
 * Result expects a value.
 */
#include "benchvale-controller/pkg/vlio/object_list.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"
#include "platform/yaml/writer.h"

namespace benchvale_controller::vlio {
namespace {

// The fifth document has no kind, so Write stops there: four items stay and the ConfigMap after it
// never becomes one. The first four take different routes: a fitting Experiment, a misfit, one of
// a foreign group, and a Trial.
TEST(ObjectList, TypedGenericAndRawDocuments) {
  auto nodes = platform::kyaml::ReadStream(R"(apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata: {name: tune, namespace: prod}
spec:
  parameters: [{name: cpu, min: 1, max: 4}]
  patches: [{targetRef: {kind: ConfigMap, name: c}, patch: "data: {}"}]
---
apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata: {name: odd}
spec: {replicas: many}
---
apiVersion: legacy.veltrane.example/v1alpha1
kind: Experiment
metadata: {name: old}
---
apiVersion: tunora.veltrane.example/v1beta2
kind: Trial
metadata: {name: tune-1}
spec:
  assignments: [{name: cpu, value: 2}, {name: mode, value: fast}]
---
apiVersion: v1
metadata: {name: no-kind}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: after}
)");
  ASSERT_TRUE(nodes);
  ObjectList list;
  platform::core::Status err = list.Write(*nodes);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("Object 'Kind' is missing in '"), std::string::npos) << err.Message();
  // The documents before the failing one stay; later ones are not read.
  ASSERT_EQ(list.items.size(), 4u);

  ASSERT_TRUE(list.items[0].experiment);
  const auto& e = *list.items[0].experiment;
  EXPECT_EQ(e.metadata.name, "tune");
  EXPECT_EQ(e.metadata.namespace_, "prod");
  // Decoding leaves the type fields empty although the document states them. The member that is
  // set tells the type, and the way back takes apiVersion and kind from the scheme.
  EXPECT_EQ(e.type_meta.api_version, "");
  ASSERT_EQ(e.spec.parameters.size(), 1u);
  EXPECT_EQ(e.spec.parameters[0].max, 4);
  ASSERT_EQ(e.spec.patches.size(), 1u);
  EXPECT_EQ(e.spec.patches[0].target_ref->name, "c");
  EXPECT_FALSE(e.spec.patches[0].readiness_gates);

  // A document that does not fit its record is kept as its text.
  EXPECT_FALSE(list.items[1].experiment);
  // A misfit does not make Write fail; it goes on to the next document. The text is compact JSON
  // rather than the YAML input, hence the quoted key with no space after the colon.
  EXPECT_NE(list.items[1].raw.find("\"replicas\":\"many\""), std::string::npos) << list.items[1].raw;
  // Another group's Experiment is generic data.
  ASSERT_TRUE(list.items[2].object);
  EXPECT_FALSE(list.items[2].experiment);

  ASSERT_TRUE(list.items[3].trial);
  const auto& a = list.items[3].trial->spec.assignments;
  ASSERT_EQ(a.size(), 2u);
  // The YAML scalar picks the variant: 2 stays an integer instead of turning into the string "2",
  // and fast becomes a string.
  EXPECT_EQ(a[0].value, api::v1beta2::IntOrString::FromInt(2));
  EXPECT_EQ(a[1].value, api::v1beta2::IntOrString::FromString("fast"));
}

// 4000000000 is valid YAML but exceeds the int32 maximum of 2147483647, so the record cannot be
// decoded. Write still succeeds, so a caller has to look at the item's conversion_error to learn
// of it.
TEST(ObjectList, ConversionErrorIsKept) {
  auto nodes = platform::kyaml::ReadStream(
      "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata: {name: e}\n"
      "spec: {parameters: [{name: p, max: 4000000000}]}\n");
  ASSERT_TRUE(nodes);
  ObjectList list;
  ASSERT_FALSE(list.Write(*nodes));
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_FALSE(list.items[0].experiment);
  ASSERT_TRUE(list.items[0].conversion_error);
  EXPECT_NE(list.items[0].conversion_error.Message().find("Parameter.spec.parameters.max of type int32"),
            std::string::npos)
      << list.items[0].conversion_error.Message();
}

// Records back to nodes: type from the scheme, integers exact, empty
// creation times and resources gone, then formatted in field order.
TEST(ObjectSlice, WritesRecordsBackInFieldOrder) {
  // Index annotations are off so that metadata holds just the keys written here; the comparison of
  // the formatted Experiment below leaves no room for others.
  auto nodes = platform::kyaml::ReadStream(R"(apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata: {name: big, namespace: ns}
spec:
  parameters: [{name: p, min: 1, max: 2000000000, baseline: 1500000}]
  metrics:
  - {target: {kind: PodList}, url: u, errorQuery: e, query: q, type: kubernetes, optimize: true, minimize: true, max: 9, min: 1, name: m, zeta: 1}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: c, creationTimestamp: null}
data: {n: 9007199254740993, k: "1"}
---
apiVersion: v1
kind: Pod
metadata: {name: p}
spec:
  containers: [{name: a, resources: {}}]
)",
                                           {.index_annotations = false});
  ASSERT_TRUE(nodes);
  ObjectList list;
  ASSERT_FALSE(list.Write(*nodes));
  ASSERT_TRUE(list.items[0].experiment);
  EXPECT_EQ(list.items[0].experiment->type_meta.kind, "");
  ObjectSlice slice;
  slice.items = list.items;
  auto back = slice.Read();
  ASSERT_TRUE(back) << back.error().Message();
  ASSERT_EQ(back->size(), 3u);
  std::string exp = platform::yaml::Write(*(*back)[0]);
  // Alphabetical before formatting; no creation time.
  EXPECT_EQ(exp.find("apiVersion: tunora.veltrane.example/v1beta2"), 0u) << exp;
  EXPECT_EQ(exp.find("creationTimestamp"), std::string::npos) << exp;
  // Printed by way of a floating-point value, these two could come out as 2e+09 and 1.5e+06.
  EXPECT_NE(exp.find("max: 2000000000"), std::string::npos) << exp;
  EXPECT_NE(exp.find("baseline: 1500000"), std::string::npos) << exp;
  std::string cm = platform::yaml::Write(*(*back)[1]);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; it would round to 9007199254740992.
  // The key is quoted because YAML 1.1 reads a plain n as a boolean.
  EXPECT_NE(cm.find("\"n\": 9007199254740993"), std::string::npos) << cm;
  EXPECT_EQ(cm.find("creationTimestamp"), std::string::npos) << cm;
  EXPECT_EQ(platform::yaml::Write(*(*back)[2]).find("resources"), std::string::npos);

  // The formatter puts a metric's keys in the table's order.
  ASSERT_FALSE(FormatDocument(*(*nodes)[0]));
  std::string formatted = platform::kyaml::WriteStream({(*nodes)[0]});
  // The node formatted is the one read from the stream, not one rebuilt from a record, so zeta is
  // still there and lands after the ranked keys.
  EXPECT_NE(formatted.find("  - name: m\n    type: kubernetes\n    min: 1\n    max: 9\n    minimize: true\n"
                           "    optimize: true\n    query: q\n    errorQuery: e\n    url: u\n    target:\n"
                           "      kind: PodList\n    zeta: 1\n"),
            std::string::npos)
      << formatted;
  EXPECT_EQ(formatted.find("apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata:\n  name: big\n"
                           "  namespace: ns\nspec:\n  parameters:\n  - name: p\n    baseline: 1500000\n    min: 1\n"),
            0u)
      << formatted;
  // Pins exact ranks, so a shift in the table fails here even if the formatted text above stays
  // the same.
  EXPECT_EQ(FieldOrder().Priority("configuration"), 702);
  EXPECT_EQ(FieldOrder().Priority("trialTemplate"), 209);
  EXPECT_EQ(FieldOrder().Priority("values"), 304);
}

}  // namespace
}  // namespace benchvale_controller::vlio
