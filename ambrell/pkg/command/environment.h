// The documented environment variables and the root help's listing.
//
// Variables enter the registry from the "env" tags of configuration
// records or by name; named templates then give them their short texts and
// decide which are hidden, and the run mode unhides some of them again.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"
#include "platform/core/environment.h"
#include "platform/core/result.h"
#include "platform/template/template.h"
#include "platform/value/record.h"

namespace ambrell::command {

namespace core = platform::core;
namespace value = platform::value;

struct EnvironmentVariable {
  std::string Name;
  std::string Short;
  std::string Long;
  std::string DefaultValue;
  bool ShowCurrentValue = false;
  bool Hidden = false;

  // Called from the variable's template; each prints nothing.
  std::string SetShort(std::string text) {
    Short = std::move(text);
    return {};
  }
  std::string SetShowCurrentValue(bool on) {
    ShowCurrentValue = on;
    return {};
  }
  std::string SetHidden(bool on) {
    Hidden = on;
    return {};
  }
};

const value::RecordType& DescribeRecord(const EnvironmentVariable*);

class EnvironmentRegistry {
 public:
  // The variables the listing marks as set, and that expanded defaults and
  // unhiding read; the program's start-up step sets them before anything
  // registers.
  void SetEnvironment(core::Environment env);
  // Registers the variables named by the "env" tags of the record type's
  // fields, descending into untagged record fields with their "envPrefix".
  void Add(const value::RecordType& type);
  // A variable by name, with an empty default and short text.
  void AddName(std::string_view name);
  core::Status Describe(const platform::tmpl::Template& templates);
  // only_set: unhide only the variables present in the environment.
  void Unhide(bool only_set);
  bool HasVisible() const;
  // The aligned listing of the visible variables.
  std::string Usages() const;
  std::vector<EnvironmentVariable> Variables() const;

 private:
  void Register(std::string name, std::string short_text, std::string def);
  void AddType(const value::RecordType& type, const std::string& prefix, std::vector<const value::RecordType*>& seen);

  mutable std::mutex mu_;
  core::Environment env_;
  std::vector<EnvironmentVariable> vars_;
};

// The process-wide registry behind the functions below.
EnvironmentRegistry& Environment();

template <class T>
void AddEnvironmentVariables(const T*) {
  Environment().Add(DescribeRecord(static_cast<const T*>(nullptr)));
}
core::Status DescribeEnvironmentVariables(const platform::tmpl::Template& templates);
void UnhideEnvironmentVariables(bool only_set);
bool HasEnvironmentVariables();
std::string EnvironmentVariableUsages();

// Adds the "Environment Variables:" section to the root command's usage,
// after its global flags and before its additional help topics.
void AddEnvironmentVariablesHelp(platform::cli::Command& root);

}  // namespace ambrell::command
