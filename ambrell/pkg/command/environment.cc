/*
 * Keeps an ordered list of environment variables and turns it into the text shown in the root
 * command's help. Entries come from record field tags or plain names, and are then completed by
 * templates that edit them in place. The steps build on each other: set the environment, register,
 * describe, unhide, then list, because describing hides entries that unhiding may show again. The
 * list and the environment share one mutex, and the free functions at the end forward to a single
 * process-wide registry.
 */
#include "ambrell/pkg/command/environment.h"

#include "ambrell/pkg/config/env.h"
#include "platform/cli/template_renderer.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/text/tabwriter.h"

namespace ambrell::command {
// The pointer only selects the overload and is not read. The fields and methods named here are
// what a variable's template can reach, as in {{.SetHidden true}}.
const value::RecordType& DescribeRecord(const EnvironmentVariable*) {
  static const value::RecordType type = value::RecordBuilder<EnvironmentVariable>("command.environmentVariable")
                                            .Field("Name", &EnvironmentVariable::Name)
                                            .Field("Short", &EnvironmentVariable::Short)
                                            .Field("Long", &EnvironmentVariable::Long)
                                            .Field("DefaultValue", &EnvironmentVariable::DefaultValue)
                                            .Field("ShowCurrentValue", &EnvironmentVariable::ShowCurrentValue)
                                            .Field("Hidden", &EnvironmentVariable::Hidden)
                                            .Method("SetShort", &EnvironmentVariable::SetShort)
                                            .Method("SetShowCurrentValue", &EnvironmentVariable::SetShowCurrentValue)
                                            .Method("SetHidden", &EnvironmentVariable::SetHidden)
                                            .Build();
  return type;
}

// Takes the lock itself, and the mutex is not recursive, so callers must not hold it. Entries keep
// the order of first registration, which is also the order of the listing.
void EnvironmentRegistry::Register(std::string name, std::string short_text, std::string def) {
  std::lock_guard lock(mu_);
  for (auto& v : vars_) {
    if (v.Name != name) continue;
    // Default and short text are filled separately, and only while empty. With "config" registered
    // first and "other" second under one name, the default stays "config", while a short text
    // given only the second time is taken.
    if (v.DefaultValue.empty()) v.DefaultValue = std::move(def);
    if (v.Short.empty()) v.Short = std::move(short_text);
    return;
  }
  vars_.push_back(EnvironmentVariable{std::move(name), std::move(short_text), "", std::move(def), false, false});
}

// Compares types by address and never removes one from seen. This ends the recursion for types
// that contain themselves, and means a type is walked once per Add, under the prefix of the first
// path that reaches it.
void EnvironmentRegistry::AddType(const value::RecordType& type, const std::string& prefix,
                                  std::vector<const value::RecordType*>& seen) {
  for (const auto* t : seen) {
    if (t == &type) return;
  }
  seen.push_back(&type);
  for (const value::Field& f : type.fields()) {
    auto env = f.tags.Get("env");
    if (env && *env == "-") continue;
    // A tagged field is registered as one variable and not descended into, even if it is a record.
    // An empty tag counts as no tag.
    if (env && !env->empty()) {
      std::string def(f.tags.Get("envDefault").value_or(""));
      // Expansion happens now, against the current environment, so a later SetEnvironment does not
      // change the stored default.
      if (f.tags.Get("envExpand").value_or("") == "true") def = ambrell::config::ExpandEnv(def, env_);
      Register(prefix + std::string(*env), std::string(f.tags.Get("envUsage").value_or("")), std::move(def));
      continue;
    }
    if (const value::RecordType* inner = f.record_type()) {
      // Prefixes add up along the path: under "VELTRANE_", the tag "CLIENT_ID" registers
      // "VELTRANE_CLIENT_ID".
      AddType(*inner, prefix + std::string(f.tags.Get("envPrefix").value_or("")), seen);
    }
  }
}

void EnvironmentRegistry::Add(const value::RecordType& type) {
  std::vector<const value::RecordType*> seen;
  AddType(type, "", seen);
}

void EnvironmentRegistry::AddName(std::string_view name) { Register(std::string(name), "", ""); }

// Stops at the first template that fails; variables before it keep their changes and those after
// it are untouched. Templates run with the lock held, so they must not call back into this
// registry.
core::Status EnvironmentRegistry::Describe(const platform::tmpl::Template& templates) {
  std::lock_guard lock(mu_);
  for (auto& v : vars_) {
    if (auto t = templates.Lookup(v.Name)) {
      std::string out;
      // Passes the stored entry by reference, so the template's setter calls change the registry
      // itself. What the template prints becomes the long text.
      if (core::Status st = t->Execute(out, value::Ref(v)); st) return st;
      out.resize(core::TrimRightAsciiSpace(out).size());
      v.Long = std::move(out);
    }
    // Checked after the template has run, so a short text set there counts. Without one the
    // variable is hidden, even if the template called SetHidden false.
    if (v.Short.empty()) v.Hidden = true;
  }
  return {};
}

void EnvironmentRegistry::Unhide(bool only_set) {
  std::lock_guard lock(mu_);
  for (auto& v : vars_) {
    if (!v.Hidden) continue;
    if (!only_set || env_.Has(v.Name)) v.Hidden = false;
  }
}

bool EnvironmentRegistry::HasVisible() const {
  std::lock_guard lock(mu_);
  for (const auto& v : vars_) {
    if (!v.Hidden) return true;
  }
  return false;
}

// The tab ends the name column, and the writer pads it to the longest visible name, so hidden
// names do not widen it. A star marks a variable that is present in the environment.
std::string EnvironmentRegistry::Usages() const {
  std::lock_guard lock(mu_);
  std::string out;
  platform::text::TabWriter w(
      [&out](std::string_view s) -> core::Status {
        out += s;
        return {};
      },
      3, 4, 3, ' ', 0);
  for (const auto& v : vars_) {
    if (v.Hidden) continue;
    std::optional<std::string_view> current = env_.Lookup(v.Name);
    std::string line = "  " + v.Name + (current ? "*\t" : "\t") + v.Short;
    if (!v.DefaultValue.empty()) line += core::Sprintf(" (default %q)", v.DefaultValue);
    // The value is printed only if the template asked for it; other set variables show just the
    // star.
    if (v.ShowCurrentValue && current) line += core::Sprintf(" (current %q)", std::string(*current));
    line += '\n';
    (void)w.Write(line);
  }
  (void)w.Flush();
  return out;
}

void EnvironmentRegistry::SetEnvironment(core::Environment env) {
  std::lock_guard lock(mu_);
  env_ = std::move(env);
}

std::vector<EnvironmentVariable> EnvironmentRegistry::Variables() const {
  std::lock_guard lock(mu_);
  return vars_;
}

// Built on first use, so code that registers during start-up does not depend on initialization
// order.
EnvironmentRegistry& Environment() {
  static EnvironmentRegistry registry;
  return registry;
}

core::Status DescribeEnvironmentVariables(const platform::tmpl::Template& templates) {
  return Environment().Describe(templates);
}
void UnhideEnvironmentVariables(bool only_set) { Environment().Unhide(only_set); }
bool HasEnvironmentVariables() { return Environment().HasVisible(); }
std::string EnvironmentVariableUsages() { return Environment().Usages(); }

// Call once for each root: a second call would find the marker again and insert the section twice.
// The functions are evaluated when usage is rendered, so later changes to the registry still show.
void AddEnvironmentVariablesHelp(platform::cli::Command& root) {
  platform::cli::AddTemplateFunc("HasEnvironmentVariables",
                                 platform::tmpl::Function({}, [](std::span<const value::Value>) {
                                   return core::Result<value::Value>(value::Value(HasEnvironmentVariables()));
                                 }));
  platform::cli::AddTemplateFunc("EnvironmentVariableUsages",
                                 platform::tmpl::Function({}, [](std::span<const value::Value>) {
                                   return core::Result<value::Value>(value::Value(EnvironmentVariableUsages()));
                                 }));
  constexpr std::string_view kSection =
      "{{if and HasEnvironmentVariables (not .Parent) }}\n\nEnvironment Variables:\n"
      "{{EnvironmentVariableUsages | trimTrailingWhitespaces}}{{end}}";
  std::string usage = root.UsageTemplate();
  size_t at = usage.find("{{if .HasHelpSubCommands}}");
  // A usage template without this marker is left as it is, and the help then has no such section.
  if (at == std::string::npos) return;
  usage.insert(at, kSection);
  root.SetUsageTemplate(std::move(usage));
}

}  // namespace ambrell::command
