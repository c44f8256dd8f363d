/*
 * Checks the registry filled from both published interfaces: the entry names, the server address
 * kept for each environment, and the sizes of the operation tables with a few sampled rows.
 */
#include "veltrane-sdk/v4/pkg/api/inspector.h"

#include <gtest/gtest.h>

namespace veltrane_sdk::v4::api {
namespace {

TEST(RegistryTest, HoldsBothInterfacesKeyedByEnvironment) {
  const auto& registry = Registry();
  ASSERT_EQ(registry.size(), 2u);
  const APIInspector& v3 = registry.at("veltranev3");
  EXPECT_EQ(v3.servers, (std::map<std::string, std::string>{{"development", "https://api.dev.veltrane.example"},
                                                            {"staging", "https://api.staging.veltrane.example"},
                                                            {"production", "https://api.veltrane.example"}}));
  EXPECT_EQ(v3.methods.size(), 30u);
  EXPECT_EQ(v3.paths.size(), 30u);
  EXPECT_EQ(v3.methods.at("GetFacets"), "GET");
  EXPECT_EQ(v3.paths.at("GetOverviewQueries"), "/v3/_overview");

  const APIInspector& management = registry.at("managementv0");
  // The management table lists six servers, but "Development program interface." and "Development
  // user interface." both reduce to the key "development", so three keys remain and each holds the
  // later, user-interface address.
  EXPECT_EQ(management.servers.size(), 3u);
  EXPECT_EQ(management.servers.at("production"), "https://app.veltrane.example");
  EXPECT_EQ(management.methods.size(), 12u);
  EXPECT_EQ(management.paths.at("GetNamespaceDetails"), "/management/namespaces/{NamespaceID}");
}

}  // namespace
}  // namespace veltrane_sdk::v4::api
