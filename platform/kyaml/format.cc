/*
 * Rewrites a node tree in place to block style with mapping keys in a set order. Format ranks keys
 * by their position in a fixed array and puts status last, while FormatOrdered takes its ranks
 * from a FieldPriorities table, which must be filled beforehand. Both walk the tree the same way,
 * share FormatScalar for the leaves, and move whole key and value pairs, so sequences keep their
 * order. The sorts are stable, which keeps repeated keys in the order they came.
 */
#include "platform/kyaml/format.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/yaml/resolve.h"

namespace platform::kyaml {

namespace {

// Block scalars stay blocks; other text is written as plain as it reads.
// Quoted text that a YAML 1.1 reader (kubectl among them) takes for a
// boolean or a number when plain ("yes", "on", "1:20") keeps its quotes:
// written plain, a string label "yes" would reach the cluster as true.
void FormatScalar(Node& node) {
  // An empty tag is resolved while the style still tells quoted text from plain, and the test
  // below needs it to recognise strings.
  if (node.tag.empty()) node.tag = node.ShortTag();
  if (node.style & (yaml::kLiteralStyle | yaml::kFoldedStyle)) return;
  const bool quoted = node.style & (yaml::kDoubleQuotedStyle | yaml::kSingleQuotedStyle);
  if (quoted && node.tag == yaml::kStrTag) {
    std::string_view text = node.value.view();
    if (yaml::IsOldBool(text) || yaml::IsBase60Float(text)) return;
  }
  // Other quoted text, such as "abc", loses its quotes here but keeps its tag.
  node.style = 0;
}

// Fields with a fixed place, in that order; the rest follow by name.
constexpr std::array<std::string_view, 52> kOrder = {
    // type and metadata
    "apiVersion", "kind", "metadata", "name", "generateName", "namespace", "selfLink", "uid", "resourceVersion",
    "generation", "creationTimestamp", "deletionTimestamp", "deletionGracePeriodSeconds", "labels", "annotations",
    "ownerReferences", "finalizers", "managedFields",
    // bodies
    "type", "immutable", "data", "binaryData", "stringData", "spec",
    // containers
    "image", "imagePullPolicy", "command", "args", "workingDir", "ports", "envFrom", "env", "resources", "volumeMounts",
    "volumeDevices", "livenessProbe", "readinessProbe", "startupProbe", "lifecycle", "terminationMessagePath",
    "terminationMessagePolicy", "securityContext", "stdin", "stdinOnce", "tty",
    // workload specs
    "replicas", "selector", "template", "strategy", "rules", "subjects", "status"};

// The position in the array is the rank: apiVersion is 0, kind 1, replicas 45. A key not listed
// gets 52, the array's size, and so sorts after the listed ones. Inserting a name shifts the ranks
// after it, and the declared size must grow with it.
size_t Rank(std::string_view key) {
  auto it = std::find(kOrder.begin(), kOrder.end(), key);
  return it == kOrder.end() ? kOrder.size() : static_cast<size_t>(it - kOrder.begin());
}

}  // namespace

void Format(Node& node) {
  if (node.kind == yaml::Kind::kScalar) {
    FormatScalar(node);
    return;
  }
  // Clears flow style on mappings and sequences alike, so {a: 1} is no longer marked to be written
  // inline.
  node.style = 0;
  // The content alternates keys and values, so fewer than four nodes means at most one pair and
  // nothing to sort.
  if (node.kind == yaml::Kind::kMapping && node.content.size() >= 4) {
    std::vector<std::pair<NodePtr, NodePtr>> pairs;
    for (size_t i = 0; i + 1 < node.content.size(); i += 2) pairs.emplace_back(node.content[i], node.content[i + 1]);
    // The keys zeta, status, kind, alpha come out as kind, alpha, zeta, status: kind has a rank,
    // alpha and zeta share rank 52 and go by name, and status is lifted above them all.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
      size_t ra = Rank(a.first->value), rb = Rank(b.first->value);
      // status always last, after the fields without a place
      if (a.first->value == "status") ra = SIZE_MAX;
      if (b.first->value == "status") rb = SIZE_MAX;
      if (ra != rb) return ra < rb;
      // Names are compared only between unlisted keys. Equal ranks otherwise mean the same key
      // twice, and false leaves the two as they were.
      return ra == kOrder.size() && a.first->value < b.first->value;
    });
    node.content.clear();
    for (auto& [k, v] : pairs) {
      node.content.push_back(std::move(k));
      node.content.push_back(std::move(v));
    }
  }
  // The content of a mapping holds its keys too, so they go through FormatScalar just like values.
  // The recursion goes as deep as the document is nested.
  for (const auto& child : node.content) Format(*child);
}

namespace {

// The ranks of common Kubernetes field names; gaps are names of the same
// group that do not occur in manifests this program writes.
constexpr std::pair<std::string_view, int> kToolkitRanks[] = {
    {"name", 1},
    {"generateName", 2},
    {"namespace", 3},
    {"selfLink", 4},
    {"apiVersion", 5},
    {"kind", 6},
    {"metadata", 7},
    {"type", 8},
    {"mode", 9},
    {"data", 10},
    {"spec", 11},
    {"status", 12},
    {"uid", 13},
    {"resourceVersion", 14},
    {"generation", 15},
    {"creationTimestamp", 16},
    {"deletionTimestamp", 17},
    {"labels", 18},
    {"annotations", 19},
    {"replicas", 20},
    {"selector", 21},
    {"template", 22},
    {"strategy", 23},
    {"ttlSecondsAfterFinished", 24},
    {"ownerReferences", 25},
    {"finalizers", 26},
    {"binaryData", 27},
    {"stringData", 28},
    {"immutable", 29},
    {"image", 30},
    {"imagePullPolicy", 31},
    {"command", 32},
    {"args", 33},
    {"workingDir", 34},
    {"ports", 35},
    {"envFrom", 36},
    {"env", 37},
    {"volumeMounts", 38},
    {"volumeDevices", 39},
    {"livenessProbe", 40},
    {"readinessProbe", 41},
    {"startupProbe", 42},
    {"lifecycle", 43},
    {"terminationMessagePath", 44},
    {"terminationMessagePolicy", 45},
    {"securityContext", 46},
    {"stdin", 47},
    {"stdinOnce", 48},
    {"tty", 49},
    {"containerPort", 50},
    {"hostPort", 51},
    {"protocol", 52},
    {"serviceAccountName", 53},
    {"restartPolicy", 54},
    {"initContainers", 55},
    {"containers", 56},
    {"volumes", 57},
    {"nodeSelector", 58},
    {"affinity", 59},
    {"tolerations", 60},
    {"hostNetwork", 61},
    {"dnsPolicy", 62},
    {"priorityClassName", 63},
    {"schedulerName", 64},
    {"readinessGates", 65},
    {"backoffLimit", 66},
    {"activeDeadlineSeconds", 67},
    {"completions", 68},
    {"parallelism", 69},
    {"minReadySeconds", 70},
    {"revisionHistoryLimit", 71},
    {"progressDeadlineSeconds", 72},
    {"resources", 73},
    {"requests", 74},
    {"limits", 75},
    {"rules", 76},
    {"subjects", 77},
    {"roleRef", 78},
    {"apiGroups", 79},
    {"verbs", 80},
    {"resourceNames", 81},
    {"nonResourceURLs", 82},
    {"serviceName", 83},
    {"volumeClaimTemplates", 84},
    {"podManagementPolicy", 85},
    {"updateStrategy", 86},
    {"clusterIP", 87},
    {"externalName", 88},
    {"sessionAffinity", 89},
    {"loadBalancerIP", 90},
    {"targetPort", 91},
    {"nodePort", 92},
    {"port", 93},
    {"key", 94},
    {"operator", 95},
    {"effect", 96},
    {"configMap", 97},
    {"secret", 98},
    {"emptyDir", 99},
    {"hostPath", 100},
    {"persistentVolumeClaim", 101},
    {"mountPath", 102},
    {"subPath", 103},
    {"readOnly", 104},
    {"valueFrom", 105},
    {"fieldRef", 106},
    {"secretKeyRef", 107},
    {"configMapKeyRef", 108},
    {"matchLabels", 109},
    {"matchExpressions", 110},
    {"suspend", 111},
    {"schedule", 112},
};

// The same walk as Format, but status has no special place: under the toolkit's table its 12 puts
// it before image (30) and before every key without a priority.
void FormatWith(Node& node, const FieldPriorities& p) {
  if (node.kind == yaml::Kind::kScalar) {
    FormatScalar(node);
    return;
  }
  node.style = 0;
  if (node.kind == yaml::Kind::kMapping && node.content.size() >= 4) {
    struct Entry {
      NodePtr key, value;
      int priority;
    };
    std::vector<Entry> pairs;
    for (size_t i = 0; i + 1 < node.content.size(); i += 2) {
      // Looked up once for each pair, so the sort does not search the table at each comparison.
      pairs.push_back({node.content[i], node.content[i + 1], p.Priority(node.content[i]->value.view())});
    }
    // With the toolkit's table, the keys foo, containerPort, bar, name become name (1),
    // containerPort (50), bar, foo.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Entry& a, const Entry& b) {
      if (a.priority && b.priority) return a.priority < b.priority;
      // Zero means no priority and must not be compared as a number, or unknown keys would come
      // first. When just one key has a priority, that key wins.
      if (a.priority || b.priority) return a.priority != 0;
      return a.key->value.view() < b.key->value.view();
    });
    node.content.clear();
    for (auto& e : pairs) {
      node.content.push_back(std::move(e.key));
      node.content.push_back(std::move(e.value));
    }
  }
  for (const auto& child : node.content) FormatWith(*child, p);
}

}  // namespace

// Each call builds a separate table, so entries added to one result do not show up in another.
FieldPriorities FieldPriorities::Toolkit() {
  FieldPriorities p;
  for (const auto& [k, v] : kToolkitRanks) p.table_.emplace(std::string(k), v);
  return p;
}

// The map's transparent comparison lets find take the string_view directly, without building a
// string for each lookup.
int FieldPriorities::Priority(std::string_view key) const {
  auto it = table_.find(key);
  return it == table_.end() ? 0 : it->second;
}

// Emplace leaves an existing entry alone: after Toolkit, adding name with 200 still leaves it at
// 1. A priority of 0 would sort as none, yet its entry would block a later call for the same key.
void FieldPriorities::AddIfAbsent(std::string_view key, int priority) { table_.emplace(std::string(key), priority); }

void FormatOrdered(Node& node, const FieldPriorities& priorities) { FormatWith(node, priorities); }

// Formats the nodes themselves and passes the same pointers on, so other holders of a node see the
// new order. Each pointer must be non-null, and the filter itself returns no error.
std::shared_ptr<ResourceFilter> FormatFilter() {
  return std::make_shared<FilterFunc>([](Nodes nodes) -> core::Result<Nodes> {
    for (const NodePtr& n : nodes) Format(*n);
    return nodes;
  });
}

}  // namespace platform::kyaml
