// Helpers of this folder's tests: a scratch directory and patch lists made
// from JSON texts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane::command::internal::patch::testing {

// Owns a directory under the system's temporary folder for the length of one test: made on
// construction, removed with all its contents on destruction. Paths given to its methods are
// relative to it.
class ScratchDir {
 public:
  ScratchDir() {
    static int n = 0;
    // The process id keeps test programs running side by side apart, and the counter separates
    // several directories within one process.
    path_ = std::filesystem::temp_directory_path() /
            ("veltrane-patch-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string Path(const std::string& rel = "") const { return rel.empty() ? path_.string() : (path_ / rel).string(); }
  std::string Write(const std::string& rel, const std::string& text) const {
    // Parents are made first, since opening an output stream does not create folders.
    std::filesystem::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << text;
    return Path(rel);
  }
  std::string Read(const std::string& rel) const {
    // A file that can't be opened reads as an empty string, so a missing file and an empty one
    // look the same to the caller.
    std::ifstream in(path_ / rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path path_;
};

// {kind, name, type, JSON text}; the API version is apps/v1 unless the kind
// is a ConfigMap or Service (v1).
struct P {
  std::string kind, name, type, json;
};

// Builds the list a handler receives. The workload is a Deployment in apps/v1 whatever the patches
// target; namespace, workload name and cluster come from the arguments.
inline veltrane_sdk::model::RecommendationPatchList List(const std::string& ns, const std::string& workload,
                                                         const std::vector<P>& patches,
                                                         const std::string& cluster = "c1") {
  veltrane_sdk::model::RecommendationPatchList list;
  list.workload = {.cluster_name = cluster,
                   .resource = "deployments",
                   .namespace_ = ns,
                   .name = workload,
                   .api_version = "apps/v1",
                   .kind = "Deployment"};
  // The optional list is engaged even with no patches, so callers get an empty list rather than an
  // absent one.
  list.patches.emplace();
  for (const P& p : patches) {
    veltrane_sdk::model::RecommendationPatchData d;
    d.patch_target = {
        .api_version = p.kind == "ConfigMap" || p.kind == "Service" ? "v1" : "apps/v1", .kind = p.kind, .name = p.name};
    d.patch_type = p.type;
    auto v = platform::json::Parse(p.json);
    // Bad JSON fails the test without stopping it; the entry is still added, with its patch left
    // unset.
    EXPECT_TRUE(v) << p.json;
    if (v) d.patch = *v;
    list.patches->push_back(std::move(d));
  }
  return list;
}

// Full media types for the type field of P, which is copied unchanged into patch_type.
inline constexpr const char* kStrategic = "application/strategic-merge-patch+json";
inline constexpr const char* kMerge = "application/merge-patch+json";
inline constexpr const char* kJSONPatch = "application/json-patch+json";

}  // namespace veltrane::command::internal::patch::testing
