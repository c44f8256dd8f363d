// The veltrane entry point.
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kVersion = "5.1.13";
}

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "version") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::printf("veltrane version %s\n", kVersion);
    return 0;
  }
  std::printf(
      "veltrane is the command-line client of the hosted Kubernetes optimisation service.\n\n"
      "Usage:\n  veltrane [command]\n\nAvailable Commands:\n  version     Print the version\n");
  return 0;
}
