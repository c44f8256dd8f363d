#include "tessold/pkg/readers/kustomization_check.h"

#include <gtest/gtest.h>

namespace tessold::readers {
namespace {

// Remote content may have kustomize fetch from other hosts, never from a
// service on this machine, however the host is spelt or written.
TEST(LocalKustomizeURLTest, EverySpellingOfThisMachine) {
  for (const char* ref :
       {"file:///srv/repo", "git::file:///srv/repo", "https://127.0.0.1/org/repo", "http://localhost:8080/org/repo",
        "http://0.0.0.0:9000/org/repo", "https://[::1]/org/repo", "https://[::ffff:127.0.0.1]:8443/org/repo",
        "https://127.1/org/repo", "https://0x7f000001/org/repo", "git::https://127.0.0.2/org/repo//dir",
        "ssh://git@127.0.0.1/org/repo", "git@127.0.0.1:org/repo", "git@localhost:org/repo", "git@[::1]:org/repo",
        "git::git@0.0.0.0:org/repo", "127.0.0.1/org/repo", "app.localhost/org/repo", "http:///no-host"}) {
    EXPECT_TRUE(LocalKustomizeURL(ref)) << ref;
  }
  for (const char* ref : {"https://192.0.2.10/org/repo", "git@192.0.2.10:org/repo", "git::https://example.invalid/x",
                          "example.invalid/org/repo", "base", "../base", "127.0.0.1"}) {
    EXPECT_FALSE(LocalKustomizeURL(ref)) << ref;
  }
}

}  // namespace
}  // namespace tessold::readers
