/*
 * Adds roles, bindings and service accounts for the experiments found in a list of manifest
 * documents. `Filter` passes other documents through and turns an experiment, by way of
 * `ToExperiment`, into a sample trial whose patches, readiness checks and setup tasks show which
 * objects are touched. `Generator` collects rules from these and from the metrics, and emits them
 * after the experiment or in its place. At the end `MergeSame` folds documents of one identity
 * together, so experiments that lead to the same names can share a document. The first failure
 * ends the run with an error that carries the document's name, unless it comes from the merge.
 */
#include "benchvale-controller/pkg/experiment/rbac.h"

#include <fmt/format.h>

#include <unordered_map>

#include "benchvale-controller/internal/registry/registry.h"
#include "benchvale-controller/pkg/experiment/patch.h"
#include "benchvale-controller/pkg/experiment/trial.h"
#include "benchvale-controller/pkg/internal/trial/status.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "platform/crypto/digest.h"
#include "platform/kube/gvk.h"
#include "platform/kyaml/merge.h"

namespace benchvale_controller::experiment {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace v1beta2 = api::v1beta2;

namespace {

constexpr std::string_view kRBACVersion = "rbac.authorization.k8s.io/v1";
constexpr std::string_view kRBACGroup = "rbac.authorization.k8s.io";

// One group with one resource, narrower than a rule in a manifest, so that `Combine` can use the
// pair as its key.
struct Rule {
  std::vector<std::string> verbs;
  std::string group;
  std::string resource;
};

struct Subject {
  std::string name;
  std::string namespace_;
};

// The generated documents are built as nodes directly, keys in name
// order as the manifest toolkit writes records, so that the formatting
// step orders them as it orders every record.
kyaml::NodePtr Map(std::initializer_list<std::pair<std::string_view, kyaml::NodePtr>> fields) {
  kyaml::NodePtr m = platform::yaml::MakeMapping();
  for (const auto& [key, value] : fields) {
    m->content.push_back(kyaml::String(std::string(key)));
    m->content.push_back(value);
  }
  return m;
}

kyaml::NodePtr Strings(const std::vector<std::string>& texts) {
  kyaml::NodePtr list = platform::yaml::MakeSequence();
  for (const std::string& t : texts) list->content.push_back(kyaml::String(t));
  return list;
}

// The two extra fields are appended after the metadata as given, so a caller must pass them in
// name order, as `Binding` does with roleRef before subjects. A null node drops its field, and an
// empty namespace leaves that key out, as cluster-wide kinds need.
kyaml::NodePtr Object(std::string_view api_version, std::string_view kind, const std::string& name,
                      const std::string& namespace_, kyaml::NodePtr first = nullptr, kyaml::NodePtr second = nullptr,
                      std::string_view first_key = {}, std::string_view second_key = {}) {
  kyaml::NodePtr meta = Map({{"name", kyaml::String(name)}});
  if (!namespace_.empty()) {
    meta->content.push_back(kyaml::String("namespace"));
    meta->content.push_back(kyaml::String(namespace_));
  }
  kyaml::NodePtr obj = Map({{"apiVersion", kyaml::String(std::string(api_version))},
                            {"kind", kyaml::String(std::string(kind))},
                            {"metadata", meta}});
  if (first) {
    obj->content.push_back(kyaml::String(std::string(first_key)));
    obj->content.push_back(first);
  }
  if (second) {
    obj->content.push_back(kyaml::String(std::string(second_key)));
    obj->content.push_back(second);
  }
  return obj;
}

kyaml::NodePtr Sequence(std::initializer_list<kyaml::NodePtr> items) {
  kyaml::NodePtr list = platform::yaml::MakeSequence();
  for (const auto& item : items) list->content.push_back(item);
  return list;
}

kyaml::NodePtr RuleNode(const std::vector<std::string>& verbs, const std::string& group,
                        const std::vector<std::string>& resources) {
  return Map({{"apiGroups", Strings({group})}, {"resources", Strings(resources)}, {"verbs", Strings(verbs)}});
}

kyaml::NodePtr Role(std::string_view kind, const std::string& name, const std::string& namespace_,
                    kyaml::NodePtr rules) {
  return Object(kRBACVersion, kind, name, namespace_, rules, nullptr, "rules");
}

// Writes one entry for each rule, with a single resource in it. The Prometheus cluster role lists
// several resources in one entry and so passes its own sequence to the other overload.
kyaml::NodePtr Role(std::string_view kind, const std::string& name, const std::string& namespace_,
                    const std::vector<Rule>& rules) {
  kyaml::NodePtr list = platform::yaml::MakeSequence();
  for (const Rule& r : rules) list->content.push_back(RuleNode(r.verbs, r.group, {r.resource}));
  return Role(kind, name, namespace_, list);
}

// The kind of the binding and that of the role are separate because a RoleBinding may name a
// ClusterRole; it then grants that role's permissions within the binding's own namespace.
kyaml::NodePtr Binding(std::string_view kind, const std::string& name, const std::string& namespace_,
                       const std::vector<Subject>& subjects, std::string_view role_kind, const std::string& role_name) {
  kyaml::NodePtr list = platform::yaml::MakeSequence();
  for (const Subject& s : subjects) {
    kyaml::NodePtr subject = Map({{"kind", kyaml::String("ServiceAccount")}, {"name", kyaml::String(s.name)}});
    if (!s.namespace_.empty()) {
      subject->content.push_back(kyaml::String("namespace"));
      subject->content.push_back(kyaml::String(s.namespace_));
    }
    list->content.push_back(subject);
  }
  kyaml::NodePtr ref = Map({{"apiGroup", kyaml::String(std::string(kRBACGroup))},
                            {"kind", kyaml::String(std::string(role_kind))},
                            {"name", kyaml::String(role_name)}});
  return Object(kRBACVersion, kind, name, namespace_, ref, list, "roleRef", "subjects");
}

// Rules naming the same group and resource become one, with the verbs of
// all in the order they first appear.
std::vector<Rule> Combine(const std::vector<Rule>& rules) {
  std::vector<Rule> out;
  for (const Rule& r : rules) {
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const Rule& o) { return o.group == r.group && o.resource == r.resource; });
    if (same == out.end()) {
      out.push_back(Rule{{}, r.group, r.resource});
      // The push may have moved the vector's storage, so the iterator is taken afresh. For
      // example, get and patch on deployments followed by get and list on them end as get, patch,
      // list.
      same = out.end() - 1;
    }
    for (const std::string& verb : r.verbs) {
      if (std::find(same->verbs.begin(), same->verbs.end(), verb) == same->verbs.end()) same->verbs.push_back(verb);
    }
  }
  return out;
}

// The rule for one kind of object: its plural resource from the mapper,
// or the guess from the kind.
Rule NewPolicyRule(const vlio::RESTMapper* mapper, std::string_view api_version, std::string_view kind,
                   std::vector<std::string> verbs) {
  platform::kube::GroupVersionKind gvk = platform::kube::FromAPIVersionAndKind(api_version, kind);
  Rule rule{std::move(verbs), gvk.group, {}};
  // Without a mapper, or when it has no answer for the kind, the plural is guessed, so a rule is
  // made in either case.
  std::optional<std::string> resource = mapper ? mapper->ResourceFor(gvk) : std::nullopt;
  rule.resource = resource ? *resource : vlio::GuessPlural(gvk.kind);
  return rule;
}

// A lookup of one named object, or a list of them.
std::vector<std::string> ReadVerbs(std::string_view name) {
  // Kubernetes grants get and list separately, so the one does not cover the other.
  return {name.empty() ? std::string("list") : std::string("get")};
}

// "-" and the first six hexadecimal digits of the name's SHA-256 digest.
core::Result<std::string> NameSuffix(std::string_view name) {
  auto digest = platform::crypto::Sha256(name);
  if (!digest) return core::Fail(digest.error());
  // Three bytes are padded to two digits each, so a byte of 0x0a is written as 0a and the suffix
  // keeps its length. The casts keep a byte of 0x80 or above from counting as negative where the
  // digest holds signed characters. The same name gives the same suffix on every run.
  return fmt::format("-{:02x}{:02x}{:02x}", static_cast<unsigned char>((*digest)[0]),
                     static_cast<unsigned char>((*digest)[1]), static_cast<unsigned char>((*digest)[2]));
}

struct Experiment {
  v1beta2::Experiment experiment;
  v1beta2::Trial trial;
};

// The document as an experiment with a trial made for it; nothing for any
// other document.
core::Result<std::optional<Experiment>> ToExperiment(const kyaml::Node& node) {
  auto meta = kyaml::GetMeta(node);
  if (!meta) return core::Fail(meta.error());
  // The kind is checked before the conversion, so other documents are not decoded and cannot fail
  // there.
  if (meta->kind != "Experiment") return std::optional<Experiment>();
  auto object = vlio::ConvertYAMLToJSON(node);
  if (!object) return core::Fail(object.error());
  if (object->conversion_error) return core::Fail(object->conversion_error);
  // A document may have the kind Experiment and still not convert to one; it is then passed
  // through like the others.
  if (!object->experiment) return std::optional<Experiment>();

  Experiment out{std::move(*object->experiment), {}};
  v1beta2::Trial& trial = out.trial;
  PopulateTrialFromTemplate(out.experiment, trial);
  // Every other parameter takes a value it allows, so that the patches
  // render as they will for some trial.
  for (const v1beta2::Parameter& p : out.experiment.spec.parameters) {
    auto& assignments = trial.spec.assignments;
    // Values the template has assigned are kept, and a second assignment of the same name is
    // avoided.
    if (std::any_of(assignments.begin(), assignments.end(), [&](const auto& a) { return a.name == p.name; })) {
      continue;
    }
    // A parameter with listed values takes the first, and one without takes its maximum: a maximum
    // of 4000 assigns 4000.
    assignments.push_back({p.name, p.values.empty() ? v1beta2::IntOrString::FromInt(p.max)
                                                    : v1beta2::IntOrString::FromString(p.values.front())});
  }
  internal::trial::InitReadyStatus(trial);
  // This comes after the assignments because the patches are rendered from the trial. A status
  // tests as true when it holds an error.
  if (core::Status err = InitPatchStatus(out.experiment, trial)) return core::Fail(err);
  return std::optional<Experiment>(std::move(out));
}

// The identity a document is merged by; only what names it is read.
kyaml::ResourceId Identity(const kyaml::Node& node) {
  // A document without metadata gets an empty name and namespace, and so still has an identity to
  // compare.
  const kyaml::Node* meta = kyaml::Field(node, "metadata");
  return {std::string(kyaml::FieldString(node, "apiVersion")), std::string(kyaml::FieldString(node, "kind")),
          meta ? std::string(kyaml::FieldString(*meta, "name")) : std::string(),
          meta ? std::string(kyaml::FieldString(*meta, "namespace")) : std::string()};
}

// The subjects of two bindings of one name: the first's, then those only
// the second names. One Prometheus binding serves an experiment name in
// every namespace, so a later namespace's account must not push out an
// earlier one's (a merge alone replaces the list). Null unless both are
// bindings with subjects.
kyaml::NodePtr UnitedSubjects(const kyaml::Node& first, const kyaml::Node& later) {
  // Looking at the kind and version of the first is enough, as `MergeSame` calls this for two
  // documents of one identity.
  std::string_view kind = kyaml::FieldString(first, "kind");
  if (kyaml::FieldString(first, "apiVersion") != kRBACVersion ||
      (kind != "RoleBinding" && kind != "ClusterRoleBinding")) {
    return nullptr;
  }
  const kyaml::Node* a = kyaml::Field(first, "subjects");
  const kyaml::Node* b = kyaml::Field(later, "subjects");
  if (a == nullptr || b == nullptr || a->kind != platform::yaml::Kind::kSequence ||
      b->kind != platform::yaml::Kind::kSequence) {
    return nullptr;
  }
  auto same = [](const kyaml::Node& x, const kyaml::Node& y) {
    for (std::string_view key : {"kind", "name", "namespace", "apiGroup"}) {
      if (kyaml::FieldString(x, key) != kyaml::FieldString(y, key)) return false;
    }
    return true;
  };
  // The list is a deep copy, so it stays as it is while the merge works on the documents it came
  // from.
  kyaml::NodePtr united = platform::yaml::DeepCopy(*a);
  for (const auto& s : b->content) {
    bool known =
        std::any_of(united->content.begin(), united->content.end(), [&](const auto& u) { return same(*u, *s); });
    // The search covers the growing list, so a subject named twice in the later binding is added
    // once.
    if (!known) united->content.push_back(platform::yaml::DeepCopy(*s));
  }
  return united;
}

// Documents of one identity merged into the first, in first-seen order.
// Every document was read as a resource before, so each has its identity.
core::Result<kyaml::Nodes> MergeSame(kyaml::Nodes nodes) {
  // Maps an identity to an index in `out` and not to a node, because a merge puts a new node in
  // that place.
  std::unordered_map<kyaml::ResourceId, size_t, kyaml::ResourceIdHash> first;
  kyaml::Nodes out;
  out.reserve(nodes.size());
  for (kyaml::NodePtr& node : nodes) {
    // The size before the push is the index the new document will have. If the identity is known,
    // the entry keeps its old index.
    auto [at, added] = first.try_emplace(Identity(*node), out.size());
    if (added) {
      out.push_back(std::move(node));
      continue;
    }
    // The subjects must be united before the merge, which would otherwise leave just the later
    // list. With account A first and B later, the merge alone gives B, and the field set
    // afterwards gives A and B.
    kyaml::NodePtr subjects = UnitedSubjects(*out[at->second], *node);
    auto merged = kyaml::Merge(out[at->second], *node, {.prepend = true});
    if (!merged) return core::Fail(merged.error());
    if (subjects) {
      if (core::Status err = kyaml::SetField(**merged, "subjects", subjects)) return core::Fail(err);
    }
    out[at->second] = std::move(*merged);
  }
  return out;
}

// Holds references to the filter and the experiment and must not outlive either; `Filter` makes
// one for a single call of `Generate`.
class Generator {
 public:
  Generator(const RBACFilter& settings, const Experiment& e) : settings_(settings), e_(e) {}

  core::Status Generate(kyaml::Nodes& out) const {
    // The controller's account is the subject of the first two steps, while the setup step binds
    // the account named in the trial.
    std::vector<Subject> subjects = {{settings_.ControllerServiceAccountName(), settings_.ControllerNamespace()}};
    ForController(subjects, out);
    ForExperiment(subjects, out);
    return ForTrialSetup(out);
  }

 private:
  const std::string& Name() const { return e_.experiment.metadata.name; }
  // The trial's namespace is used and not the experiment's own. It may be empty, and the documents
  // are then written without one.
  const std::string& Namespace() const { return e_.trial.metadata.namespace_; }

  void ForController(const std::vector<Subject>& subjects, kyaml::Nodes& out) const {
    // The cluster role is named by the settings and is not generated here; without a name there is
    // nothing to bind.
    if (settings_.controller_cluster_role.empty()) return;
    out.push_back(Binding("RoleBinding", Name() + "-controller", Namespace(), subjects, "ClusterRole",
                          settings_.controller_cluster_role));
  }

  void ForExperiment(const std::vector<Subject>& subjects, kyaml::Nodes& out) const {
    const vlio::RESTMapper* mapper = settings_.rest_mapper;
    std::vector<Rule> rules;
    for (const v1beta2::PatchOperation& op : e_.trial.status.patch_operations) {
      rules.push_back(NewPolicyRule(mapper, op.target_ref.api_version, op.target_ref.kind, {"get", "patch"}));
    }
    for (const v1beta2::ReadinessCheck& check : e_.trial.status.readiness_checks) {
      const v1beta2::ObjectReference& ref = check.target_ref;
      rules.push_back(NewPolicyRule(mapper, ref.api_version, ref.kind, ReadVerbs(ref.name)));
      // A check on one of these workloads also needs its pods, and a Deployment its replica sets.
      // A check on a named Deployment thus yields get on deployments, list on pods and get on
      // replicasets.
      if (ref.api_version == "apps/v1" &&
          (ref.kind == "DaemonSet" || ref.kind == "Deployment" || ref.kind == "StatefulSet")) {
        rules.push_back(NewPolicyRule(mapper, "v1", "Pod", {"list"}));
        if (ref.kind == "Deployment") rules.push_back(NewPolicyRule(mapper, "apps/v1", "ReplicaSet", {"get"}));
      }
    }
    for (const v1beta2::Metric& metric : e_.experiment.spec.metrics) {
      // Type and target are read from the copy with defaults, so a default counts like a value
      // written in the manifest.
      v1beta2::Metric m = CopyWithDefaults(e_.trial, metric);
      if (m.type != "kubernetes" || !m.target) continue;
      rules.push_back(NewPolicyRule(mapper, m.target->api_version, m.target->kind, ReadVerbs(m.target->name)));
    }
    rules = Combine(rules);
    // An experiment that touches nothing gets neither a role nor a binding that would point to a
    // missing one.
    if (rules.empty()) return;
    out.push_back(Role("Role", Name(), Namespace(), rules));
    out.push_back(Binding("RoleBinding", Name(), Namespace(), subjects, "Role", Name()));
  }

  core::Status ForTrialSetup(kyaml::Nodes& out) const {
    const v1beta2::TrialSpec& spec = e_.trial.spec;
    if (spec.setup_tasks.empty()) return {};
    const std::string n = Name() + "-setup";
    std::vector<Rule> rules;
    bool helm = false, prometheus = false;
    const std::string prometheus_chart = internal::registry::DefaultPrometheusChart();
    for (const v1beta2::SetupTask& task : spec.setup_tasks) {
      // Tasks lacking a name or a chart add no rules. If no other task is left, the function
      // returns further down without output.
      if (task.name.empty() || task.helm_chart.empty()) continue;
      // The rules are the same for any chart, so the first such task adds them for all.
      if (!helm) {
        rules.push_back(Rule{{"create"}, "", "secrets"});
        rules.push_back(Rule{{"delete", "list", "get", "update"}, "", "secrets"});
        rules.push_back(NewPolicyRule(settings_.rest_mapper, "apps/v1", "ReplicaSet", {"list"}));
        helm = true;
      }
      prometheus = prometheus || task.helm_chart == prometheus_chart;
    }
    // The two rules on secrets become one, with the verbs create, delete, list, get and update.
    rules = Combine(rules);
    if (rules.empty()) return {};
    Subject setup{spec.setup_service_account_name, Namespace()};
    // The account is generated only when the trial uses the name made here; another name is just
    // referred to in the bindings.
    if (setup.name == n) out.push_back(Object("v1", "ServiceAccount", n, Namespace()));
    out.push_back(Role("Role", n, Namespace(), rules));
    out.push_back(Binding("RoleBinding", n, Namespace(), {setup}, "Role", n));
    if (!prometheus) return {};

    // Cluster roles have no namespace to keep them apart, so the experiment's name goes into
    // theirs through the suffix. Experiments of one name in two namespaces still meet on the same
    // role and binding, which `MergeSame` then unites.
    auto suffix = NameSuffix(Name());
    if (!suffix) return suffix.error();
    const std::string role = "tunora-prometheus" + *suffix;
    // What the chart installs: its own cluster role and binding, its
    // account, service and configuration, its server, and what it scrapes.
    out.push_back(Role(
        "ClusterRole", role, "",
        Sequence({
            RuleNode({"get", "create", "delete"}, std::string(kRBACGroup), {"clusterroles", "clusterrolebindings"}),
            RuleNode({"get", "create", "delete"}, "", {"serviceaccounts", "services", "configmaps"}),
            RuleNode({"get", "create", "delete", "list", "watch"}, "apps", {"deployments"}),
            RuleNode({"list", "watch", "get"}, "", {"nodes", "nodes/metrics", "nodes/proxy", "services"}),
            RuleNode({"list", "watch", "get"}, "", {"pods"}),
        })));
    // A cluster binding has no namespace of its own, so its subject must state one. The fallback
    // is applied after the RoleBinding above took its copy of the subject, which therefore keeps
    // the trial's namespace even if that is empty.
    if (setup.namespace_.empty()) setup.namespace_ = settings_.default_namespace;
    if (setup.namespace_.empty()) setup.namespace_ = "default";
    out.push_back(Binding("ClusterRoleBinding", "tunora-setup-prometheus" + *suffix, "", {setup}, "ClusterRole", role));
    return {};
  }

  const RBACFilter& settings_;
  const Experiment& e_;
};

}  // namespace

// Both controller settings have a default, so the subject in the bindings has a name and a
// namespace even with empty settings.
std::string RBACFilter::ControllerServiceAccountName() const {
  return controller_service_account_name.empty() ? "benchvale-controller" : controller_service_account_name;
}

std::string RBACFilter::ControllerNamespace() const {
  return controller_namespace.empty() ? "veltrane-system" : controller_namespace;
}

core::Result<kyaml::Nodes> RBACFilter::Filter(kyaml::Nodes nodes) const {
  kyaml::Nodes out;
  out.reserve(nodes.size());
  for (kyaml::NodePtr& node : nodes) {
    auto experiment = ToExperiment(*node);
    if (!experiment) return core::Fail(core::Wrap(experiment.error(), vlio::DocumentName(*node)));
    // The outer value is the result and the inner one the optional, which is empty for documents
    // that are not experiments.
    if (!*experiment) {
      out.push_back(std::move(node));
      continue;
    }
    kyaml::Nodes generated;
    if (core::Status err = Generator(*this, **experiment).Generate(generated)) {
      return core::Fail(core::Wrap(err, vlio::DocumentName(*node)));
    }
    // The node is moved only now because the error above still reads its name.
    if (include_experiment) out.push_back(std::move(node));
    for (kyaml::NodePtr& d : generated) out.push_back(std::move(d));
  }
  // The merge covers the input as well, so a role that came in under a generated name is merged
  // with the generated one and not repeated.
  return MergeSame(std::move(out));
}

}  // namespace benchvale_controller::experiment
