// The experiment commands built without the program, over a Config and a
// Printer of the test's own: the lists and the completion read the
// endpoint the Config locates, through the transport it hands in.
#include "benchvale-sdk/pkg/command/commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ambrell/pkg/client/product_test_util.h"
#include "platform/json/reader.h"
#include "tests/fakes/service/service.h"

namespace benchvale_sdk::command {
namespace {

namespace fake = tests::fakes::service;

using FixedConfig = ambrell::client::testing::FixedConfig<Config>;
using ambrell::client::testing::JSONPrinter;
using ambrell::client::testing::kMarkHeader;
using ambrell::client::testing::MarkingTransport;

TEST(HandedConfigTest, CommandsTalkToTheEndpointTheConfigLocates) {
  fake::FakeService service;
  ASSERT_FALSE(service.Start());
  service.Seed([](fake::State& s) {
    s.experiments["exp-1"] = *platform::json::Parse(R"({"displayName":"One","metrics":[],"parameters":[]})");
  });
  // Nothing listens there: a request sent to it fails at once.
  const std::string nowhere = "http://127.0.0.1:1/";
  struct Case {
    std::string name;
    ambrell::client::Endpoint endpoint;
  } cases[] = {
      {"the override, the server unused", {nowhere, service.URL() + "/v1/experiments", nullptr}},
      {"no override: v1/experiments/ under the server", {service.URL() + "/", "", nullptr}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.endpoint.transport = MarkingTransport();
    auto config = std::make_shared<FixedConfig>(c.endpoint);

    service.ForgetRequests();
    platform::cli::Command root("veltrane");
    platform::cli::Command& get = root.AddCommand(NewGetExperimentsCommand(config, std::make_shared<JSONPrinter>()));
    std::ostringstream out, err;
    root.SetOut(&out);
    root.SetErr(&err);
    root.SetArgs({"experiments"});
    ASSERT_FALSE(root.Execute()) << err.str();
    // The service's record as it came, names being no part of it.
    EXPECT_EQ(out.str(), R"({"items":[{"displayName":"One","metrics":[],"parameters":[]}]})");

    platform::cli::Completions offered = get.valid_args_function(get, {}, "exp");
    EXPECT_EQ(offered.values, std::vector<std::string>{"exp-1"});

    std::vector<std::string> sent;
    for (const auto& r : service.Requests()) {
      sent.push_back(r.method + " " + r.path);
      EXPECT_EQ(r.header.Get(kMarkHeader), "yes");
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /v1/experiments/", "GET /v1/experiments/"}));
  }
}

}  // namespace
}  // namespace benchvale_sdk::command
