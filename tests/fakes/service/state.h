// The in-memory state of the fake optimisation service: clusters,
// workloads, recommendations, the account configuration, completion
// candidates and the management records, all held as the JSON values the
// service exchanges, so that tests seed and inspect them in the records'
// own shapes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/value/value.h"
#include "tests/fakes/service/perftest.h"

namespace tests::fakes::service {

using platform::value::Value;

// Records in the service's shapes, with the fields lists and filters read.
Value MakeCluster(std::string_view name, const std::map<std::string, std::string>& labels = {},
                  std::string_view phase = "Created");
Value MakeWorkload(std::string_view cluster, std::string_view resource, std::string_view ns, std::string_view name,
                   const std::map<std::string, std::string>& labels = {}, std::string_view phase = "Created");
// name is the recommendation's creation time in Unix seconds, as text.
Value MakeRecommendation(const Value& workload, std::string_view name, std::string_view phase = "Ready",
                         const std::map<std::string, std::string>& labels = {});

// "cluster/namespace-or-dash/resource/name", the path of a workload.
std::string WorkloadKey(std::string_view cluster, std::string_view ns, std::string_view resource,
                        std::string_view name);
std::string WorkloadKeyOf(const Value& workload);  // from a Workload or WorkloadIdentity
// "/v3/workloads/" + key, escaped segment by segment.
std::string WorkloadHref(const Value& workload);

// The list items made from full records.
Value ClusterItem(const Value& cluster);
Value WorkloadItem(const Value& workload);
Value WorkloadOverviewItem(const Value& workload);
Value RecommendationItem(const Value& recommendation);

// How the fake experiments service answers (experiments.cc).
struct ExperimentsOptions {
  int page_size = 500;                     // items a list page holds when the request names no limit
  bool legacy_relations = false;           // the former product's relation identifiers
  std::string link_base;                   // in front of every link target; "" for the request's own origin
  bool accept_trials = false;              // answer a trial creation with 202 and no body, not 201
  std::set<std::string> stopped;           // experiments refusing new trials (409)
  std::chrono::milliseconds slow_body{0};  // an experiment document trickles out over this long
  bool next_is_self = false;               // every list page names itself as its next page
};

struct State {
  std::vector<Value> clusters;                                // in creation order
  std::map<std::string, Value> cluster_api_resources;         // cluster -> ClusterAPIResources
  std::map<std::string, Value> cluster_preferred_resources;   // cluster -> list posted last
  std::vector<Value> workloads;                               // in creation order
  std::map<std::string, std::vector<Value>> recommendations;  // workload key -> in creation order
  std::map<std::string, Value> recommendation_patches;        // workload key + "/" + name -> list
  // The same key -> the patch list's body as text, sent as it is (a Value
  // is written with its map keys sorted); wins over recommendation_patches.
  std::map<std::string, std::string> recommendation_patch_bodies;
  std::map<std::string, std::vector<Value>> recommendation_messages;  // same key -> posted bodies
  std::vector<Value> synchronized;                                    // posted workload forms
  std::map<std::string, Value> experiments;                           // experiments service: name -> experiment
  std::map<std::string, std::vector<Value>> trials;                   // experiment name -> trial list items
  ExperimentsOptions experiments_options;
  Value configuration = Value::MakeMap();
  Value recommendation_overview = Value::MakeMap();
  std::vector<std::string> completions;  // answered to every completion query, by prefix
  // Workload key -> members set over the workload's impact overview item
  // (efficiencyScore, impactCost, impact, ...).
  std::map<std::string, Value> workload_impacts;
  std::map<std::string, Value> cluster_configs;   // ClusterID -> ClusterConfig
  std::map<std::string, Value> workload_configs;  // WorkloadID -> summary and WorkloadConfig
  std::map<std::string, Value> workload_patches;  // WorkloadID -> WorkloadPatches
  std::vector<Value> applied_workload_configs;    // bodies of management applies
  // Machine clients at the registration endpoint, in registration order;
  // each holds its registration_access_token, never sent in listings.
  std::vector<Value> registered_clients;
  int next_client = 1;
  // The redirect URIs of the client document (the browser sign-in's
  // callback); left out of it when empty.
  std::vector<std::string> client_redirect_uris;
  PerftestState perftest;  // the load-testing service
  // The next recommendation name handed out on creation.
  int64_t next_recommendation_time = 1700000000;

  Value* FindCluster(std::string_view name);
  bool RemoveCluster(std::string_view name);
  Value* FindWorkload(std::string_view key);
  bool RemoveWorkload(std::string_view key);
  Value* FindRecommendation(std::string_view workload_key, std::string_view name);

  // Seeding: records replace an earlier one of the same identity.
  void AddCluster(Value cluster);
  void AddWorkload(Value workload);
  void AddRecommendation(Value recommendation);

 private:
  std::unordered_map<std::string, size_t> workload_index_;
};

}  // namespace tests::fakes::service
