#include "benchvale-controller/pkg/vlio/object_list.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"

namespace benchvale_controller::vlio {
namespace {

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
  EXPECT_EQ(e.type_meta.api_version, "");
  ASSERT_EQ(e.spec.parameters.size(), 1u);
  EXPECT_EQ(e.spec.parameters[0].max, 4);
  ASSERT_EQ(e.spec.patches.size(), 1u);
  EXPECT_EQ(e.spec.patches[0].target_ref->name, "c");
  EXPECT_FALSE(e.spec.patches[0].readiness_gates);

  // A document that does not fit its record is kept as its text.
  EXPECT_FALSE(list.items[1].experiment);
  EXPECT_NE(list.items[1].raw.find("\"replicas\":\"many\""), std::string::npos) << list.items[1].raw;
  // Another group's Experiment is generic data.
  ASSERT_TRUE(list.items[2].object);
  EXPECT_FALSE(list.items[2].experiment);

  ASSERT_TRUE(list.items[3].trial);
  const auto& a = list.items[3].trial->spec.assignments;
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].value, api::v1beta2::IntOrString::FromInt(2));
  EXPECT_EQ(a[1].value, api::v1beta2::IntOrString::FromString("fast"));
}

}  // namespace
}  // namespace benchvale_controller::vlio
