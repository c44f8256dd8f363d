// The driver end to end: arguments in the commands' grammar, YAML out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/proc/command.h"

namespace {

namespace fs = std::filesystem;

TEST(GatherProgramTest, GathersAndOrdersEverySourceItIsGiven) {
  std::string t = (fs::temp_directory_path() / "gather-testXXXXXX").string();
  std::string dir = ::mkdtemp(t.data());
  fs::create_directories(dir + "/app");
  std::ofstream(dir + "/app/kustomization.yaml") << "resources: [svc.yaml]\nnamespace: prod\n";
  std::ofstream(dir + "/app/svc.yaml") << "apiVersion: v1\nkind: Service\nmetadata:\n  name: web\n";
  std::ofstream(dir + "/ns.yaml") << "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: prod\n";

  platform::proc::Command cmd{.program = VELTRANE_BINARY_DIR "/bin/gather",
                              .args = {"--sort", "-R", "app", "-", "ns.yaml",
                                       "data:,apiVersion%3A+apps%2Fv1%0Akind%3A+Deployment%0Ametadata%3A+%7Bname%3A+d%7D"},
                              .dir = dir};
  cmd.input = platform::proc::Input::FromString("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-stdin\n");
  auto r = platform::proc::Run(platform::core::Background(), cmd);
  ASSERT_FALSE(r.err) << r.error_output;
  EXPECT_EQ(r.output,
            "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: prod\n---\n"
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-stdin\n---\n"
            "apiVersion: v1\nkind: Service\nmetadata:\n  name: web\n  namespace: prod\n---\n"
            "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: d}\n");

  platform::proc::Command bad{.program = VELTRANE_BINARY_DIR "/bin/gather", .args = {"oci::x"}, .dir = dir};
  auto failed = platform::proc::Run(platform::core::Background(), bad);
  EXPECT_EQ(failed.error_output, "Error: unknown scheme override: oci::\n");
  fs::remove_all(dir);
}

TEST(GatherProgramTest, JsonnetProgramsSecretsAndKindsLeftAsTheyAre) {
  std::string t = (fs::temp_directory_path() / "gather-testXXXXXX").string();
  std::string dir = ::mkdtemp(t.data());
  fs::create_directories(dir + "/lib");
  std::ofstream(dir + "/lib/names.libsonnet") << "{ name(x): 'app-' + x }";
  std::ofstream(dir + "/app.jsonnet")
      << "local n = import 'names.libsonnet';\n"
         "function(tier='web') { cm: {apiVersion: 'v1', kind: 'ConfigMap', metadata: {name: n.name(tier)}} }\n";
  std::ofstream(dir + "/sources.yaml")
      << "apiVersion: tessold.veltrane.example/v1beta2\nkind: Jsonnet\nfilename: app.jsonnet\njpath: [lib]\n"
         "topLevelArg: [{name: tier, string: db}]\n---\n"
         "apiVersion: tessold.veltrane.example/v1beta2\nkind: Secret\nsecretName: creds\nliterals: [user=admin]\n---\n"
         "apiVersion: tessold.veltrane.example/v1beta2\nkind: Kubernetes\nnamespace: prod\n";

  platform::proc::Command cmd{.program = VELTRANE_BINARY_DIR "/bin/gather",
                              .args = {"--do-not-expand", "Kubernetes", "sources.yaml"},
                              .dir = dir};
  auto r = platform::proc::Run(platform::core::Background(), cmd);
  ASSERT_FALSE(r.err) << r.error_output;
  EXPECT_EQ(r.output,
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: app-db\n---\n"
            "apiVersion: v1\nkind: Secret\nmetadata:\n  name: creds\ndata:\n  user: YWRtaW4=\n---\n"
            "apiVersion: tessold.veltrane.example/v1beta2\nkind: Kubernetes\nnamespace: prod\n");
  fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(GatherProgramTest, WritesEveryOutputFormat) {
  std::string t = (fs::temp_directory_path() / "gather-testXXXXXX").string();
  std::string dir = ::mkdtemp(t.data());
  std::ofstream(dir + "/cm.yaml") << "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\ndata:\n  b: '2'\n"
                                     "  a: one\n";
  struct Case {
    std::string format, want;
  } cases[] = {
      {"yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\ndata:\n  b: '2'\n  a: one\n"},
      {"json", "{\"apiVersion\":\"v1\",\"kind\":\"List\",\"items\":[{\"apiVersion\":\"v1\",\"kind\":\"ConfigMap\","
               "\"metadata\":{\"name\":\"settings\"},\"data\":{\"b\":\"2\",\"a\":\"one\"}}]}\n"},
      {"ndjson", "{\"apiVersion\":\"v1\",\"kind\":\"ConfigMap\",\"metadata\":{\"name\":\"settings\"},"
                 "\"data\":{\"b\":\"2\",\"a\":\"one\"}}\n"},
      {"name", "configmap/settings\n"},
      {"template={{ .data.a }}\n", "one\n"},
      {"columns=KIND:kind,apiVersion", "KIND        APIVERSION\nConfigMap   v1\n"},
      {"csv=NAME:metadata/name,A:data/a", "NAME,A\nsettings,one\n"},
      {"env", "a='one'\nb='2'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    platform::proc::Command cmd{.program = VELTRANE_BINARY_DIR "/bin/gather", .args = {"-o", c.format, "cm.yaml"},
                                .dir = dir, .env = {"SHELL="}};
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    ASSERT_FALSE(r.err) << r.error_output;
    EXPECT_EQ(r.output, c.want);
  }
  platform::proc::Command bad{.program = VELTRANE_BINARY_DIR "/bin/gather", .args = {"--output=wide", "cm.yaml"},
                              .dir = dir};
  auto r = platform::proc::Run(platform::core::Background(), bad);
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.error_output, "Error: unknown format: wide\n");
  fs::remove_all(dir);
}

}  // namespace
