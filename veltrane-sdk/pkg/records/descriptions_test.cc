/*
 * Checks that records of the two service versions, described through the same templates, still
 * report their own package in their Go type names. A helper fetches the description by type alone,
 * and one test compares names pairwise, changing which version is asked first.
 */
#include "veltrane-sdk/pkg/records/descriptions.h"

#include <gtest/gtest.h>

#include <string>

#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/workload.h"
#include "veltrane-sdk/v4/pkg/model/recommendation.h"
#include "veltrane-sdk/v4/pkg/model/workload.h"

namespace veltrane_sdk::records {
namespace {

namespace v3 = veltrane_sdk::model;
namespace v4 = veltrane_sdk::v4::model;

template <class T>
std::string GoTypeName() {
  // The null pointer only carries the type. Its namespace lets argument-dependent lookup find that
  // version's DescribeRecord.
  return DescribeRecord(static_cast<const T*>(nullptr)).name();
}

// The shared descriptions keep each version's Go type names, which
// templates show in their errors, whichever version describes its record
// first.
TEST(SharedDescriptions, EachVersionKeepsItsPackage) {
  // Version 4 goes first here and version 3 in the next pair; a description shared between the
  // types would give the second one the wrong package.
  EXPECT_EQ(GoTypeName<v4::PatchTarget>(), "v4.PatchTarget");
  EXPECT_EQ(GoTypeName<v3::PatchTarget>(), "model.PatchTarget");
  EXPECT_EQ(GoTypeName<v3::Condition>(), "model.Condition");
  EXPECT_EQ(GoTypeName<v4::Condition>(), "v4.Condition");
  // Pods, workloads and container values also cover the descriptions with conditional fields.
  EXPECT_EQ(GoTypeName<v3::Pod>(), "model.Pod");
  EXPECT_EQ(GoTypeName<v4::Pod>(), "v4.Pod");
  EXPECT_EQ(GoTypeName<v4::Workload>(), "v4.Workload");
  EXPECT_EQ(GoTypeName<v3::Workload>(), "model.Workload");
  EXPECT_EQ(GoTypeName<v3::RecommendationContainerResourceValues>(), "model.RecommendationContainerResourceValues");
  EXPECT_EQ(GoTypeName<v4::RecommendationContainerResourceValues>(), "v4.RecommendationContainerResourceValues");
  EXPECT_EQ(GoTypeName<v4::RecommendationImpact>(), "v4.RecommendationImpact");
  EXPECT_EQ(GoTypeName<v3::RecommendationImpact>(), "model.RecommendationImpact");
}

}  // namespace
}  // namespace veltrane_sdk::records
