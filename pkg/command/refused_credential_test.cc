// A credential the service refuses, end to end in each product: the built
// program against the fake service answering 401, with a credential and
// without one.
#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"

namespace veltrane::command {
namespace {

using testing::Outcome;

class RefusedCredentialTest : public testing::SignedInProgram {};

// One refusal, one message in every product; "missing" only when there was
// no credential to send.
TEST_F(RefusedCredentialTest, ReadsTheSameInEveryProduct) {
  struct Product {
    std::string name;
    std::vector<std::string> args;
    std::string path;
    std::string message;  // the service's own text for the refusal
  };
  const std::vector<Product> products = {
      {"rightsizing", {"get", "workloads"}, "/v3/workloads", "JWT is invalid."},
      {"load testing", {"get", "test-cases"}, "/perftest/v2/", "JWT is invalid."},
      {"experiments", {"get", "experiments"}, "/v1/experiments/", "token expired"},
  };
  const std::vector<std::string> endpoints = {"VELTRANE_API_ENDPOINT=" + fake_.URL(),
                                              "VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest",
                                              "VELTRANE_EXPERIMENTS_ENDPOINT=" + fake_.URL() + "/v1/experiments"};
  for (const Product& p : products) {
    fake_.ClearFaults();
    fake_.AddFault({.path = p.path, .times = -1, .status = 401, .message = p.message});

    env_ = endpoints;
    env_.push_back("VELTRANE_TOKEN=refused-token");
    Outcome refused = Veltrane(p.args);
    EXPECT_EQ(refused.status, 1) << p.name;
    EXPECT_EQ(refused.err, "Error: unauthorized\n") << p.name;

    env_ = endpoints;
    fake_.ForgetRequests();
    Outcome missing = Veltrane(p.args);
    EXPECT_EQ(missing.status, 1) << p.name;
    EXPECT_EQ(missing.err, "Error: missing authorization, try running `veltrane login`\n") << p.name;
    for (const auto& r : fake_.Requests()) EXPECT_EQ(r.header.Get("Authorization"), "") << p.name << " " << r.path;
  }
}

}  // namespace
}  // namespace veltrane::command
