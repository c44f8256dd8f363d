// Flags and flag sets with the command-line conventions of the Kubernetes
// tools: "--name=value", "--name value", "-n value", "-nvalue", "-n=value",
// combined short switches ("-abc"), "--" ending the flags, optional values
// (NoOptDefVal), hidden and deprecated flags, and the aligned usage listing
// that help prints.
//
// A Flag is shared: a command's persistent flags appear in the flag sets of
// its descendants as the same object, so a value given to a child marks the
// parent's flag as changed too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cli/flag_value.h"
#include "platform/core/result.h"

namespace platform::cli {

struct Flag : std::enable_shared_from_this<Flag> {
  std::string name;       // "namespace"
  std::string shorthand;  // "n", or empty
  std::string usage;      // may hold a back-quoted value name: "the `name` to use"
  std::unique_ptr<Value> value;
  // The default as help shows it; starts as the value's text and may be
  // changed on its own (to show a resolved path, say).
  std::string def_value;
  bool changed = false;        // given on the command line (or by Set)
  std::string no_opt_def_val;  // the value used when the flag has no argument
  std::string deprecated;      // non-empty: deprecated with this message, hidden
  std::string shorthand_deprecated;
  bool hidden = false;
  std::map<std::string, std::vector<std::string>> annotations;
  // Storage for values that the flag set owns (the String(...) forms).
  std::shared_ptr<void> storage;
};

// pflag's UnquoteUsage: the value name for help and the usage with the back
// quotes removed. Without a back-quoted word the name comes from the type
// ("string", "strings", "duration", "int"; none for a boolean).
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag);

// Whether the flag's shown default is its type's zero value, which help
// leaves out.
bool DefaultIsZeroValue(const Flag& flag);

// The error that a request for help ("--help", "-h" when no such flag is
// defined) produces, so callers can tell it from real failures.
const core::Error& ErrHelp();

class FlagSet {
 public:
  explicit FlagSet(std::string name = "") : name_(std::move(name)) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  const std::string& name() const { return name_; }

  // Listing order in help and in VisitAll: by name (the default) or in the
  // order the flags were defined.
  bool sort_flags = true;
  // Whether flags may follow positional arguments ("cmd a --x b").
  bool interspersed = true;

  // Defines a flag over a value. A name or shorthand defined twice is a
  // defect of the program, not of its input, and stops it.
  Flag& Var(std::unique_ptr<Value> value, std::string_view name, std::string_view shorthand, std::string_view usage);

  Flag& StringVar(std::string* p, std::string_view name, std::string_view shorthand, std::string def,
                  std::string_view usage);
  Flag& BoolVar(bool* p, std::string_view name, std::string_view shorthand, bool def, std::string_view usage);
  Flag& IntVar(int* p, std::string_view name, std::string_view shorthand, int def, std::string_view usage);
  Flag& Int32Var(int32_t* p, std::string_view name, std::string_view shorthand, int32_t def, std::string_view usage);
  Flag& Int64Var(int64_t* p, std::string_view name, std::string_view shorthand, int64_t def, std::string_view usage);
  Flag& Uint8Var(uint8_t* p, std::string_view name, std::string_view shorthand, uint8_t def, std::string_view usage);
  Flag& Float64Var(double* p, std::string_view name, std::string_view shorthand, double def, std::string_view usage);
  Flag& DurationVar(std::chrono::nanoseconds* p, std::string_view name, std::string_view shorthand,
                    std::chrono::nanoseconds def, std::string_view usage);
  Flag& StringSliceVar(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                       std::vector<std::string> def, std::string_view usage);
  Flag& StringArrayVar(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                       std::vector<std::string> def, std::string_view usage);
  Flag& StringToStringVar(std::map<std::string, std::string>* p, std::string_view name, std::string_view shorthand,
                          std::map<std::string, std::string> def, std::string_view usage);
  Flag& CountVar(int* p, std::string_view name, std::string_view shorthand, std::string_view usage);

  // The same, with the variable owned by the flag; the pointer lives as long
  // as the flag does.
  std::string* String(std::string_view name, std::string_view shorthand, std::string def, std::string_view usage);
  bool* Bool(std::string_view name, std::string_view shorthand, bool def, std::string_view usage);
  int* Int(std::string_view name, std::string_view shorthand, int def, std::string_view usage);
  std::vector<std::string>* StringSlice(std::string_view name, std::string_view shorthand, std::vector<std::string> def,
                                        std::string_view usage);

  // Adds a flag defined elsewhere (shared, not copied). Adding a flag whose
  // name is present already does nothing.
  void AddFlag(std::shared_ptr<Flag> flag);
  // Adds every flag of other that this set does not have yet.
  void AddFlagSet(const FlagSet& other);

  Flag* Lookup(std::string_view name) const;
  Flag* ShorthandLookup(std::string_view shorthand) const;
  std::shared_ptr<Flag> Shared(std::string_view name) const;
  bool HasFlags() const { return !ordered_.empty(); }
  // Whether some flag is not hidden.
  bool HasAvailableFlags() const;
  bool Changed(std::string_view name) const;

  // Sets a flag as if given on the command line; errors read
  // `invalid argument "x" for "-n, --num" flag: <why>`.
  core::Status Set(std::string_view name, std::string_view value);
  core::Status MarkHidden(std::string_view name);
  core::Status MarkDeprecated(std::string_view name, std::string_view message);
  core::Status MarkShorthandDeprecated(std::string_view name, std::string_view message);
  core::Status SetAnnotation(std::string_view name, std::string_view key, std::vector<std::string> values);

  core::Result<bool> GetBool(std::string_view name) const;
  core::Result<std::string> GetString(std::string_view name) const;

  // Parses the arguments; the positional ones are kept in Args(). Errors
  // read as users know them: "unknown flag: --x", "unknown shorthand flag:
  // 'x' in -x", "flag needs an argument: --x".
  core::Status Parse(const std::vector<std::string>& args);
  bool Parsed() const { return parsed_; }
  const std::vector<std::string>& Args() const { return args_; }
  // How many positional arguments came before "--"; -1 without one.
  int ArgsLenAtDash() const { return args_len_at_dash_; }

  // Visits every flag in listing order, hidden ones included.
  void VisitAll(const std::function<void(Flag&)>& visit) const;
  // Visits the flags that were changed, in listing order.
  void Visit(const std::function<void(Flag&)>& visit) const;

  // The aligned listing of the visible flags, one per line:
  // "  -n, --num int      usage (default 3)".
  std::string FlagUsages() const;

  // Where deprecation notices go while parsing; nullptr drops them.
  void SetOutput(std::ostream* out) { out_ = out; }

 private:
  core::Status ParseLong(std::string_view arg, std::vector<std::string>::const_iterator& it,
                         std::vector<std::string>::const_iterator end);
  core::Status ParseShort(std::string_view arg, std::vector<std::string>::const_iterator& it,
                          std::vector<std::string>::const_iterator end);
  std::vector<Flag*> Listing() const;

  std::string name_;
  std::vector<std::shared_ptr<Flag>> ordered_;
  std::unordered_map<std::string, Flag*> by_name_;
  std::unordered_map<std::string, Flag*> by_shorthand_;
  std::vector<std::string> args_;
  int args_len_at_dash_ = -1;
  bool parsed_ = false;
  std::ostream* out_ = nullptr;
};

}  // namespace platform::cli
