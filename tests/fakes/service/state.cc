/*
 * Builds the fake service's JSON records, derives list items and links from them, and keeps the
 * stored collections consistent. A workload's identity is its cluster, namespace, resource and
 * name, joined into one key that indexes workloads and groups recommendations. The Add methods
 * find a record of the same identity first and overwrite it in place, so creation order survives a
 * replacement. Find methods return pointers into vectors, which adding or removing records can
 * invalidate. Nothing here takes a lock; the route handlers hold the service's mutex around their
 * calls.
 */
#include "tests/fakes/service/state.h"

#include <charconv>

#include "platform/core/time.h"
#include "platform/url/escape.h"
#include "tests/fakes/service/router.h"

namespace tests::fakes::service {

namespace url = platform::url;

namespace {

Value Labels(const std::map<std::string, std::string>& labels) {
  Value out = Value::MakeMap();
  for (const auto& [k, v] : labels) out.MutableMap().Set(k, Value::String(v));
  return out;
}

// The conditions list is present but empty, so a fresh record already has the shape readers of
// status expect.
Value Status(std::string_view phase) {
  return Value::MakeMap({{"phase", Value::String(phase)}, {"conditions", Value::MakeList()}});
}

std::string Phase(const Value& record) { return Text(Member(record, "status"), "phase"); }

}  // namespace

Value MakeCluster(std::string_view name, const std::map<std::string, std::string>& labels, std::string_view phase) {
  return Value::MakeMap({{"name", Value::String(name)},
                         {"labels", Labels(labels)},
                         {"kubernetes", Value::MakeMap({{"version", Value::String("v1.29.0")}})},
                         {"status", Status(phase)}});
}

Value MakeWorkload(std::string_view cluster, std::string_view resource, std::string_view ns, std::string_view name,
                   const std::map<std::string, std::string>& labels, std::string_view phase) {
  Value w = Value::MakeMap({{"cluster", Value::String(cluster)}, {"resource", Value::String(resource)}});
  // A workload without a namespace gets no such member at all, rather than an empty string;
  // WorkloadItem and MakeRecommendation keep to the same rule.
  if (!ns.empty()) w.MutableMap().Set("namespace", Value::String(ns));
  w.MutableMap().Set("name", Value::String(name));
  w.MutableMap().Set("labels", Labels(labels));
  w.MutableMap().Set("annotations", Value::MakeMap());
  w.MutableMap().Set("schedule", Value::String("@daily"));
  w.MutableMap().Set("status", Status(phase));
  return w;
}

Value MakeRecommendation(const Value& workload, std::string_view name, std::string_view phase,
                         const std::map<std::string, std::string>& labels) {
  // The identity copies the four fields under the same names the workload uses, so WorkloadKeyOf
  // gives the same key for both. AddRecommendation relies on this to file the record under its
  // workload.
  Value identity =
      Value::MakeMap({{"cluster", Member(workload, "cluster")}, {"resource", Member(workload, "resource")}});
  if (!Text(workload, "namespace").empty()) identity.MutableMap().Set("namespace", Member(workload, "namespace"));
  identity.MutableMap().Set("name", Member(workload, "name"));
  // Names are creation times in Unix seconds; any other name dates from the epoch.
  int64_t seconds = 0;
  // Without leading digits from_chars leaves seconds at 0. The name "1700000000" gives
  // 2023-11-14T22:13:20Z, while "latest" gives 1970-01-01T00:00:00Z.
  std::from_chars(name.data(), name.data() + name.size(), seconds);
  std::string timestamp = platform::core::Time::Unix(seconds).UTC().Format(platform::core::kRFC3339);
  return Value::MakeMap({{"name", Value::String(name)},
                         {"workload", identity},
                         {"labels", Labels(labels)},
                         {"timestamp", Value::String(timestamp)},
                         {"status", Status(phase)}});
}

// The dash keeps the key at four segments when there is no namespace: cluster "prod", resource
// "nodes" and name "n1" give "prod/-/nodes/n1". Segments are joined unescaped, so a key is for
// lookups and WorkloadHref is for links.
std::string WorkloadKey(std::string_view cluster, std::string_view ns, std::string_view resource,
                        std::string_view name) {
  std::string key(cluster);
  key += '/';
  key += ns.empty() ? "-" : ns;
  key += '/';
  key += resource;
  key += '/';
  key += name;
  return key;
}

std::string WorkloadKeyOf(const Value& w) {
  return WorkloadKey(Text(w, "cluster"), Text(w, "namespace"), Text(w, "resource"), Text(w, "name"));
}

std::string WorkloadHref(const Value& w) {
  std::string ns = Text(w, "namespace");
  // Each segment is escaped before joining, so the slashes between segments stay separators. The
  // dash stands in for an empty namespace just as in WorkloadKey, which lets a link lead back to
  // the same record.
  return "/v3/workloads/" + url::PathEscape(Text(w, "cluster")) + "/" + (ns.empty() ? "-" : url::PathEscape(ns)) + "/" +
         url::PathEscape(Text(w, "resource")) + "/" + url::PathEscape(Text(w, "name"));
}

// The phase nested under status in the full record becomes the flat state member of the item, as
// in the other list items.
Value ClusterItem(const Value& c) {
  return Value::MakeMap({{"href", Value::String("/v3/clusters/" + url::PathEscape(Text(c, "name")))},
                         {"name", Member(c, "name")},
                         {"state", Value::String(Phase(c))},
                         {"labels", Member(c, "labels")}});
}

Value WorkloadItem(const Value& w) {
  Value item = Value::MakeMap({{"href", Value::String(WorkloadHref(w))},
                               {"cluster", Member(w, "cluster")},
                               {"resource", Member(w, "resource")}});
  if (!Text(w, "namespace").empty()) item.MutableMap().Set("namespace", Member(w, "namespace"));
  item.MutableMap().Set("name", Member(w, "name"));
  item.MutableMap().Set("state", Value::String(Phase(w)));
  item.MutableMap().Set("labels", Member(w, "labels"));
  return item;
}

// Unlike WorkloadItem, this sets namespace without checking it and leaves labels out. The replicas
// and impactCost values are defaults that the impact route may overwrite with seeded figures.
Value WorkloadOverviewItem(const Value& w) {
  Value item = Value::MakeMap({{"href", Value::String(WorkloadHref(w))},
                               {"cluster", Member(w, "cluster")},
                               {"resource", Member(w, "resource")},
                               {"namespace", Member(w, "namespace")},
                               {"name", Member(w, "name")},
                               {"state", Value::String(Phase(w))},
                               {"replicas", Value::Int(1)},
                               {"impactCost", Value::Float(0)}});
  return item;
}

Value RecommendationItem(const Value& r) {
  std::string href = WorkloadHref(Member(r, "workload")) + "/recommendations/" + url::PathEscape(Text(r, "name"));
  return Value::MakeMap({{"href", Value::String(href)},
                         {"name", Member(r, "name")},
                         {"state", Value::String(Phase(r))},
                         {"labels", Member(r, "labels")}});
}

// Clusters are searched linearly by name. The pointer allows editing in place but holds only until
// the vector grows or loses an element.
Value* State::FindCluster(std::string_view name) {
  for (Value& c : clusters) {
    if (Text(c, "name") == name) return &c;
  }
  return nullptr;
}

bool State::RemoveCluster(std::string_view name) {
  return std::erase_if(clusters, [&](const Value& c) { return Text(c, "name") == name; }) > 0;
}

// The index maps a key to a position in workloads, so it is right only while both change together.
// Records have to enter through AddWorkload; one pushed straight onto the vector would not be
// found here.
Value* State::FindWorkload(std::string_view key) {
  auto it = workload_index_.find(std::string(key));
  return it == workload_index_.end() ? nullptr : &workloads[it->second];
}

bool State::RemoveWorkload(std::string_view key) {
  auto it = workload_index_.find(std::string(key));
  if (it == workload_index_.end()) return false;
  workloads.erase(workloads.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing shifts every later workload down by one, so the index is rebuilt from the records.
  // With a, b and c at 0, 1 and 2, removing b moves c to 1, and its old entry would point past the
  // end.
  workload_index_.clear();
  for (size_t i = 0; i < workloads.size(); ++i) workload_index_[WorkloadKeyOf(workloads[i])] = i;
  // The workload's recommendations go with it, so a workload added later under the same key starts
  // with none.
  recommendations.erase(std::string(key));
  return true;
}

// Names are unique only within one workload, so the lookup needs both the key and the name.
Value* State::FindRecommendation(std::string_view workload_key, std::string_view name) {
  auto it = recommendations.find(std::string(workload_key));
  if (it == recommendations.end()) return nullptr;
  for (Value& r : it->second) {
    if (Text(r, "name") == name) return &r;
  }
  return nullptr;
}

void State::AddCluster(Value cluster) {
  if (Value* existing = FindCluster(Text(cluster, "name"))) {
    *existing = std::move(cluster);
  } else {
    clusters.push_back(std::move(cluster));
  }
}

void State::AddWorkload(Value workload) {
  // The key is taken before the record is moved from, and it is needed again below for the index.
  std::string key = WorkloadKeyOf(workload);
  if (Value* existing = FindWorkload(key)) {
    *existing = std::move(workload);
    return;
  }
  // The size before the push is the position the new record will take, so this line must stay
  // ahead of push_back.
  workload_index_[key] = workloads.size();
  workloads.push_back(std::move(workload));
}

// The workload itself need not exist: the key comes from the identity inside the recommendation,
// and the first one for a key creates its list.
void State::AddRecommendation(Value recommendation) {
  std::string key = WorkloadKeyOf(Member(recommendation, "workload"));
  if (Value* existing = FindRecommendation(key, Text(recommendation, "name"))) {
    *existing = std::move(recommendation);
    return;
  }
  recommendations[key].push_back(std::move(recommendation));
}

}  // namespace tests::fakes::service
