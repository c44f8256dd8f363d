// The load-testing commands built without the program, over a Config and
// a Printer of the test's own: the endpoint they talk to is the one the
// Config locates, and every request takes the transport it hands in.
#include "pkg/command/internal/perftestcmd/config.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ambrell/pkg/client/product_test_util.h"
#include "pkg/command/internal/perftestcmd/test_cases.h"
#include "platform/cli/command.h"
#include "tests/fakes/service/service.h"

namespace veltrane::command::internal::perftestcmd {
namespace {

using FixedConfig = ambrell::client::testing::FixedConfig<Config>;
using ambrell::client::testing::JSONPrinter;
using ambrell::client::testing::kMarkHeader;
using ambrell::client::testing::MarkingTransport;

TEST(HandedConfigTest, CommandsTalkToTheEndpointTheConfigLocates) {
  tests::fakes::service::FakeService fake;
  ASSERT_FALSE(fake.Start());
  fake.Seed([](tests::fakes::service::State& s) { s.perftest.AddTestCase("checkout"); });
  // Nothing listens there: a request sent to it fails at once.
  const std::string nowhere = "http://127.0.0.1:1/";
  struct Case {
    std::string name;
    ambrell::client::Endpoint endpoint;
  } cases[] = {
      {"the override as given, the server unused", {nowhere, fake.URL() + "/perftest", nullptr}},
      {"no override: perftest under the server, its slash dropped", {fake.URL() + "/", "", nullptr}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.ForgetRequests();
    c.endpoint.transport = MarkingTransport();
    platform::cli::Command root("veltrane");
    root.AddCommand(GetTestCasesCommand(std::make_shared<FixedConfig>(c.endpoint), std::make_shared<JSONPrinter>()));
    std::ostringstream out, err;
    root.SetOut(&out);
    root.SetErr(&err);
    root.SetArgs({"test-cases"});
    ASSERT_FALSE(root.Execute()) << err.str();
    EXPECT_NE(out.str().find("\"checkout\""), std::string::npos) << out.str();
    std::vector<std::string> sent;
    for (const auto& r : fake.Requests()) {
      sent.push_back(r.method + " " + r.path);
      EXPECT_EQ(r.header.Get(kMarkHeader), "yes");
    }
    EXPECT_EQ(sent, std::vector<std::string>{"GET /perftest/v2/test_cases/"});
  }
}

}  // namespace
}  // namespace veltrane::command::internal::perftestcmd
