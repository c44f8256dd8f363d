/*
 * Implements Template as a light handle on two shared objects: a Common holding the functions,
 * options and named templates of a whole set, and an Impl holding one template's name, delimiters
 * and tree. Parsing may be immediate or queued; queued work is done by Settle, which the lookup,
 * listing, cloning and execution methods go through before they read the set. Parsed trees are
 * entered in the set by name, and execution hands an Impl to Executor::Run.
 */
#include "platform/template/template.h"

#include <fmt/format.h>

#include <set>

#include "platform/template/strconv.h"
#include "platform/template/template_impl.h"

namespace platform::tmpl {

std::string_view ArgTypeName(ArgType t) {
  switch (t) {
    case ArgType::kAny: return "interface {}";
    case ArgType::kString: return "string";
    case ArgType::kInt: return "int";
    case ArgType::kInt64: return "int64";
    case ArgType::kInt32: return "int32";
    case ArgType::kFloat64: return "float64";
    case ArgType::kBool: return "bool";
    case ArgType::kList: return "[]interface {}";
    case ArgType::kMap: return "map[string]interface {}";
  }
  return "interface {}";
}

Template::Template(std::string_view name) {
  common_ = std::make_shared<Common>();
  impl_ = std::make_shared<Impl>();
  impl_->name = std::string(name);
  // A plain back pointer: Common owns Impls through its templates map, so an owning pointer here
  // would form a cycle. The handle's common_ keeps the set alive.
  impl_->common = common_.get();
}

const std::string& Template::Name() const { return impl_->name; }

// The new template shares the set and copies the current delimiters, but Lookup can't find it
// until a parse enters it in the map.
Template Template::New(std::string_view name) const {
  auto nt = std::make_shared<Impl>();
  nt->name = std::string(name);
  nt->left_delim = impl_->left_delim;
  nt->right_delim = impl_->right_delim;
  nt->common = common_.get();
  return Template(common_, std::move(nt));
}

Template& Template::Funcs(const FuncMap& funcs) {
  // A name given again replaces the earlier function; other names stay.
  for (const auto& [name, fn] : funcs) common_->funcs[name] = fn;
  return *this;
}

Template& Template::SharedFuncsLater(std::function<FuncMap()> make) {
  std::lock_guard lock(common_->pending_mu);
  common_->shared_funcs = nullptr;
  common_->make_shared_funcs = std::move(make);
  // Set even when no text is queued, so that the next Settle runs the maker.
  common_->has_pending.store(true, std::memory_order_release);
  return *this;
}

Template& Template::SharedFuncs(std::shared_ptr<const FuncMap> funcs) {
  {
    std::lock_guard lock(common_->pending_mu);
    // Drops a maker not yet run, which would otherwise overwrite these functions at the next
    // Settle.
    common_->make_shared_funcs = nullptr;
  }
  common_->shared_funcs = std::move(funcs);
  return *this;
}

Template& Template::Delims(std::string_view left, std::string_view right) {
  impl_->left_delim = std::string(left);
  impl_->right_delim = std::string(right);
  return *this;
}

// Splits at the first '=': "missingkey=zero" gives the key "missingkey" and the value "zero". The
// setting lives in Common, so it applies to every template of the set.
core::Status Template::Option(std::string_view option) {
  size_t eq = option.find('=');
  if (eq == std::string_view::npos) {
    return core::New(fmt::format("unrecognized option: {}", option));
  }
  std::string_view key = option.substr(0, eq), val = option.substr(eq + 1);
  if (key != "missingkey") return core::New(fmt::format("unrecognized option: {}", option));
  if (val == "invalid" || val == "default") {
    common_->missing_key = MissingKey::kDefault;
  } else if (val == "zero") {
    common_->missing_key = MissingKey::kZero;
  } else if (val == "error") {
    common_->missing_key = MissingKey::kError;
  } else {
    return core::New(fmt::format("unrecognized option: {}", option));
  }
  return {};
}

void Template::ParseLater(std::string text, std::function<void(const core::Error&)> failed) {
  std::lock_guard lock(common_->pending_mu);
  // The queue shares ownership of the Impl, so the target outlives this handle. Its delimiters are
  // read when the text is parsed, not now.
  common_->pending.push_back({impl_, std::move(text), std::move(failed)});
  common_->has_pending.store(true, std::memory_order_release);
}

void Template::Common::Settle() {
  // The acquire load pairs with the release store at the end, so a thread that sees the flag
  // cleared there also sees the parsed trees without taking the lock.
  if (!has_pending.load(std::memory_order_acquire)) return;
  // A second user waits until the first has parsed everything.
  std::lock_guard lock(pending_mu);
  if (!has_pending.load(std::memory_order_relaxed)) return;
  // Functions come before the texts, because parsing checks each function name against them.
  if (make_shared_funcs) {
    shared_funcs = std::make_shared<const FuncMap>(make_shared_funcs());
    make_shared_funcs = nullptr;
  }
  for (Pending& p : pending) {
    // A handle that does not own the set: the set outlives this call.
    Template t(std::shared_ptr<Common>(std::shared_ptr<Common>(), this), p.target);
    // ParseNow, not Parse: Parse would re-enter Settle with the flag still set and pending_mu
    // held. The failed callback also runs under that lock, so it must not call methods that settle
    // or queue. An error without a callback is dropped.
    if (core::Status err = t.ParseNow(p.text); err && p.failed) p.failed(err);
  }
  pending.clear();
  has_pending.store(false, std::memory_order_release);
}

core::Status Template::Parse(std::string_view text) {
  common_->Settle();
  return ParseNow(text);
}

core::Status Template::ParseNow(std::string_view text) {
  ParseOptions o;
  o.left_delim = impl_->left_delim;
  o.right_delim = impl_->right_delim;
  const Common* common = common_.get();
  // Function names are resolved while parsing, so they must be registered before the text that
  // uses them is parsed.
  o.has_function = [common](std::string_view name) {
    return common->FindFunction(name) != nullptr || Executor::IsBuiltin(name);
  };
  auto trees = tmpl::Parse(impl_->name, text, o);
  // A syntax error returns before the set is touched, leaving earlier definitions as they were.
  if (!trees) return trees.error();
  for (auto& [name, tree] : *trees) {
    // Go's AddParseTree and associate: an empty definition never replaces
    // a template that already has a tree.
    std::shared_ptr<Impl> nt = impl_;
    // A definition under another name gets a fresh Impl, so handles obtained earlier for that name
    // keep their old tree. The template's own name reuses impl_, and its handles see the new tree.
    if (name != impl_->name) nt = New(name).impl_;
    auto& slot = common_->templates[name];
    bool keep_old = slot && IsEmptyTree(tree->root.get()) && slot->tree;
    if (!keep_old) slot = nt;
    // With "a" already defined, New("a") parsed from an empty text leaves the set's "a" alone, yet
    // this handle still receives the empty tree because it had none.
    if (!keep_old || !nt->tree) nt->tree = tree;
  }
  return {};
}

core::Status Template::Execute(std::string& out, const Value& data) const {
  common_->Settle();
  return Executor::Run(*impl_, out, data);
}

core::Status Template::ExecuteTemplate(std::string& out, std::string_view name, const Value& data) const {
  auto t = Lookup(name);
  if (!t) {
    return core::New(
        fmt::format("template: no template {} associated with template {}", Quote(name), Quote(impl_->name)));
  }
  return t->Execute(out, data);
}

std::optional<Template> Template::Lookup(std::string_view name) const {
  common_->Settle();
  const auto& m = common_->templates;
  auto it = m.find(name);
  if (it == m.end()) return std::nullopt;
  return Template(common_, it->second);
}

std::vector<Template> Template::Templates() const {
  common_->Settle();
  std::vector<Template> out;
  for (const auto& [name, t] : common_->templates) out.push_back(Template(common_, t));
  return out;
}

std::vector<std::string> Template::FunctionNames() const {
  common_->Settle();
  // The set merges names present in both maps and sorts them. Builtins are not listed.
  std::set<std::string> names;
  for (const auto& [name, fn] : common_->funcs) names.insert(name);
  if (common_->shared_funcs) {
    for (const auto& [name, fn] : *common_->shared_funcs) names.insert(name);
  }
  return {names.begin(), names.end()};
}

std::string Template::DefinedTemplates() const {
  common_->Settle();
  std::string b;
  for (const auto& [name, t] : common_->templates) {
    if (!t->tree || !t->tree->root) continue;
    // An empty b means no name has been written yet, so two templates give `; defined templates
    // are: "a", "b"` and none gives an empty text.
    b += b.empty() ? "; defined templates are: " : ", ";
    b += Quote(name);
  }
  return b;
}

Template Template::Clone() const {
  // Settling first means the copy needs no queue of its own.
  common_->Settle();
  auto common = std::make_shared<Common>();
  common->funcs = common_->funcs;
  common->shared_funcs = common_->shared_funcs;
  common->missing_key = common_->missing_key;
  std::shared_ptr<Impl> self;
  for (const auto& [name, t] : common_->templates) {
    // Each Impl is copied so that parsing in the clone replaces only the clone's tree pointers;
    // its back pointer must then be moved to the new set.
    auto copy = std::make_shared<Impl>(*t);
    copy->common = common.get();
    common->templates[name] = copy;
    if (t == impl_) self = copy;
  }
  // This template is not in the map if it was never parsed or another Impl took its name. It is
  // copied separately and stays out of the clone's map too.
  if (!self) {
    self = std::make_shared<Impl>(*impl_);
    self->common = common.get();
  }
  return Template(std::move(common), std::move(self));
}

// The result is not owned by the caller: null before a successful parse, and a later parse may
// replace the tree.
const Tree* Template::tree() const {
  common_->Settle();
  return impl_->tree.get();
}

}  // namespace platform::tmpl
