#include "pkg/command/internal/perftestcmd/metricsexport/metricsexport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/core/file.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/testutil/temp_dir.h"

namespace veltrane::command::internal::perftestcmd::metricsexport {
namespace {

TEST(FormatTest, ElevenGaugesInShortestForm) {
  perftest::BasicStatistics s;
  s.request_count = 1500000;
  s.error_ratio = 0.00001;
  s.clients_launched = 250000;
  s.apdex_75 = 0.5;
  s.mean = 12.25;
  s.min = 3;
  s.max = 1e21;
  std::string text = Format(s);
  EXPECT_EQ(text,
            "# TYPE request_count gauge\nrequest_count 1.5e+06\n"
            "# TYPE error_ratio gauge\nerror_ratio 1e-05\n"
            "# TYPE clients_launched gauge\nclients_launched 250000\n"
            "# TYPE apdex_75 gauge\napdex_75 0.5\n"
            "# TYPE percentile_95 gauge\npercentile_95 0\n"
            "# TYPE percentile_99 gauge\npercentile_99 0\n"
            "# TYPE mean gauge\nmean 12.25\n"
            "# TYPE stddev gauge\nstddev 0\n"
            "# TYPE median gauge\nmedian 0\n"
            "# TYPE max gauge\nmax 1e+21\n"
            "# TYPE min gauge\nmin 3\n");
}

TEST(PublishTest, EndpointStatusesAndFiles) {
  platform::http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("POST", "/ok", {.status = 399});
  fake.On("POST", "/bad", {.status = 400});
  platform::http::Client client;
  auto ctx = platform::core::Background();
  EXPECT_FALSE(Publish(ctx, client, fake.URL() + "/ok", "m 1\n"));
  EXPECT_EQ(Publish(ctx, client, fake.URL() + "/bad", "m 1\n").Message(), "unexpected status code 400");
  ASSERT_EQ(fake.Requests().size(), 2u);
  EXPECT_EQ(fake.Requests()[0].body, "m 1\n");
  EXPECT_EQ(fake.Requests()[0].header.Get("Content-Type"), "");

  platform::testutil::TempDir dir("metricsexport-test-");
  std::string file = dir.Write("metrics.prom", "old content that is longer\n");
  ASSERT_FALSE(Publish(ctx, client, file, "new 1\n"));
  EXPECT_EQ(*platform::core::ReadFile(file), "new 1\n");
  // A capitalised scheme is a file name.
  ASSERT_FALSE(Publish(ctx, client, dir.path() + "/HTTP:", "x 1\n"));
  EXPECT_EQ(*platform::core::ReadFile(dir.path() + "/HTTP:"), "x 1\n");
  // A write that cannot happen says where it was to go, not where the
  // temporary file would have been.
  EXPECT_EQ(Publish(ctx, client, dir.path() + "/missing/dir/file", "x\n").Message(),
            "create " + dir.path() + "/missing/dir/file: No such file or directory");
  // What is not a regular file is written as it is, never replaced.
  EXPECT_FALSE(Publish(ctx, client, "/dev/null", "x 1\n"));
  EXPECT_EQ(Publish(ctx, client, dir.path(), "x 1\n").Message(),
            "write " + dir.path() + ": not a regular file, left as it is");
}

TEST(PublishTest, AFifoIsWrittenWhenItsReaderComes) {
  platform::testutil::TempDir dir("metricsexport-test-");
  std::string fifo = dir.path() + "/m.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  platform::http::Client client;
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    got = *platform::core::ReadFile(fifo);
  });
  EXPECT_FALSE(Publish(platform::core::Background(), client, fifo, "m 1\n"));
  reader.join();
  EXPECT_EQ(got, "m 1\n");
  // Without a reader the write waits only as long as its context.
  auto [ctx, cancel] = platform::core::WithTimeout(platform::core::Background(), std::chrono::milliseconds(200));
  EXPECT_TRUE(platform::core::Is(Publish(ctx, client, fifo, "m 1\n"), platform::core::kErrDeadlineExceeded));
  cancel();
}

TEST(RedactedTest, UserInformationNeverShows) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://ci:s3cret@gw.example/metrics/job/x", "https://ci:xxxxx@gw.example/metrics/job/x"},
      {"http://token@gw.example:9091", "http://xxxxx@gw.example:9091"},
      {"https://ci:p@ss@gw.example:bad/x?q=a@b", "https://ci:xxxxx@gw.example:bad/x?q=a@b"},
      {"https://gw.example/x@y", "https://gw.example/x@y"},
      {"metrics.prom", "metrics.prom"},
  };
  for (const Case& c : cases) EXPECT_EQ(Redacted(c.in), c.out) << c.in;
  platform::http::Client client;
  std::string err =
      Publish(platform::core::Background(), client, "https://ci:s3cret@gw.example:bad/x", "m 1\n").Message();
  EXPECT_EQ(err, "parse \"https://ci:xxxxx@gw.example:bad/x\": invalid port \":bad\" after host");
}

}  // namespace
}  // namespace veltrane::command::internal::perftestcmd::metricsexport
