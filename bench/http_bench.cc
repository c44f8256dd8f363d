// Throughput of the libcurl transport against a loopback server: many small
// sequential GETs (connection reuse, per-request overhead) and one large
// download (streaming with bounded memory). The same exchanges made by the
// curl program give the reference times.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/http/curl_transport.h"
#include "platform/http/server.h"

extern char** environ;

namespace {

using platform::http::CurlOptions;
using platform::http::CurlTransport;
using platform::http::LoopbackServer;
using platform::http::NewRequest;
using platform::http::ServerRequest;
using platform::http::ServerResponse;

constexpr int kRequests = 10000;
// 100 MiB, or 104857600 bytes. It is the announced length of the body, the end of the sending loop
// and the total BM_Download checks against.
constexpr size_t kDownload = 100u << 20;

// The first call starts the server and later calls return the same one. It is never deleted, so no
// destructor runs for it at exit.
LoopbackServer& Server() {
  static LoopbackServer* server = [] {
    auto* s = new LoopbackServer();
    s->Handle("/kb", [](const ServerRequest&, ServerResponse& out) { out.body.assign(1024, 'k'); });
    s->Handle("/big", [](const ServerRequest&, ServerResponse& out) {
      out.stream_length = kDownload;
      out.stream = [](const std::function<bool(std::string_view)>& write) {
        static const std::string block(256 << 10, 'b');
        // Whole blocks are sent, so kDownload must stay a multiple of the block size or the body
        // would run past stream_length. Here 100 MiB over 256 KiB gives exactly 400 writes.
        for (size_t sent = 0; sent < kDownload; sent += block.size()) {
          if (!write(block)) return false;
        }
        return true;
      };
    });
    if (s->Start()) std::abort();
    return s;
  }();
  return *server;
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark: it never falls when memory is
// freed.
long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Runs a program by argument list and waits for it; false when it fails.
bool Run(const std::vector<std::string>& args) {
  // posix_spawnp takes a null-terminated array of mutable pointers. These borrow the strings in
  // args, which must outlive the call.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal counts as failed too, as WIFEXITED is false for it.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CurlOptions Direct() {
  CurlOptions o;
  o.proxy = nullptr;
  return o;
}

void BM_SequentialGets(benchmark::State& state) {
  std::string url = Server().BaseURL() + "/kb";
  CurlTransport t(Direct());
  char buf[16 << 10];
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      auto req = NewRequest({}, "GET", url);
      auto resp = t.RoundTrip(*req);
      if (!resp) {
        state.SkipWithError(resp.error().Message().c_str());
        return;
      }
      // Drains the body before the next request. A failed read counts as 0 and ends the loop just
      // as the end of the body does.
      while (resp->body->Read(buf).value_or(0) > 0) {}
    }
  }
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(kRequests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequentialGets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlProgramSequentialGets(benchmark::State& state) {
  std::string url = Server().BaseURL() + "/kb";
  std::string config = "/tmp/http_bench_curl_" + std::to_string(getpid()) + ".cfg";
  {
    // The inner scope closes the stream, which flushes the config to disk before curl opens it.
    std::ofstream out(config);
    // One url and output pair per request, so a single curl process makes all 10,000 transfers and
    // its start-up is paid once per iteration.
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  for (auto _ : state) {
    if (!Run({"curl", "-s", "--http1.1", "-K", config})) {
      state.SkipWithError("the curl program is missing or failed");
      // Leaves only the loop, so that the config file is still removed below.
      break;
    }
  }
  std::remove(config.c_str());
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(kRequests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurlProgramSequentialGets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Download(benchmark::State& state) {
  std::string url = Server().BaseURL() + "/big";
  CurlTransport t(Direct());
  std::vector<char> buf(64 << 10);
  // Read after the buffer is allocated, so the growth leaves it out. Only growth beyond the
  // highest point the process had already reached shows up, and the loopback server's memory
  // counts as well, since it runs in this process.
  long rss_before = MaxRssKb();
  for (auto _ : state) {
    auto req = NewRequest({}, "GET", url);
    auto resp = t.RoundTrip(*req);
    if (!resp) {
      state.SkipWithError(resp.error().Message().c_str());
      return;
    }
    size_t total = 0;
    for (;;) {
      auto n = resp->body->Read(buf);
      // An error and the end of the body both stop the loop; the total tells them apart when the
      // error cut the download short.
      if (!n || *n == 0) break;
      total += *n;
    }
    if (total != kDownload) state.SkipWithError("short download");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownload));
  state.counters["peak_rss_growth_MB"] = static_cast<double>(MaxRssKb() - rss_before) / 1024.0;
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CurlProgramDownload(benchmark::State& state) {
  std::string url = Server().BaseURL() + "/big";
  for (auto _ : state) {
    if (!Run({"curl", "-s", "--http1.1", "-o", "/dev/null", url})) {
      state.SkipWithError("the curl program is missing or failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDownload));
}
BENCHMARK(BM_CurlProgramDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
