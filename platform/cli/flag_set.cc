/*
 * Keeps a set of command-line flags, parses arguments into them and prints their help text. The
 * typed definers wrap a variable in a Value and pass it to Var, which registers the flag through
 * AddFlag. The list ordered_ shares ownership of the flags, while by_name_ and by_shorthand_ hold
 * raw pointers to the same objects, so the three must change together. Parse sorts arguments into
 * positional ones and flags; ParseLong and ParseShort find the flag and its value text, and both
 * finish in Set, which converts the text and marks the flag as changed. Listing supplies the order
 * for visiting and for the help text.
 */
#include "platform/cli/flag_set.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/core/defect.h"
#include "platform/core/quote.h"
#include "platform/core/strconv.h"

namespace platform::cli {
namespace {

using core::Fail;
using core::Status;

// Callers have no return after this call and rely on control not coming back.
[[noreturn]] void DefinitionDefect(const std::string& message) {
  // Defining a flag twice is a mistake in the program's own construction
  // code; like an assertion it stops the program at start-up.
  core::Defect(message);
}

// Turns the double-quoted form from core::Quote into a single-quoted one by swapping the outer
// quotes. The two quote characters need their own cases, because which of them takes a backslash
// swaps as well.
std::string QuoteChar(char c) {
  std::string s = core::Quote(std::string_view(&c, 1));
  s.front() = '\'';
  s.back() = '\'';
  if (s == "'\\\"'") return "'\"'";
  if (s == "'''") return "'\\''";
  return s;
}

// Makes a variable for a flag that has none from the caller. The shared_ptr<void> hides the type
// but still destroys a T, so a Flag can hold storage of any type in one field.
template <class T>
std::pair<T*, std::shared_ptr<void>> Own() {
  auto p = std::make_shared<T>();
  T* raw = p.get();
  return {raw, std::move(p)};
}

}  // namespace

// One error object, built on the first call. The parsers return it for --help or -h when the set
// defines no such flag itself; a defined one is handled like other flags.
const core::Error& ErrHelp() {
  static const core::Error err = core::New("pflag: help requested");
  return err;
}

// Gives the placeholder for the flag's value and the usage text without its backquotes. With the
// word file in backquotes in "write to file", the result is "file" and the plain sentence. A
// single backquote without a partner is left in place, and the placeholder then comes from the
// type.
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage;
  size_t open = usage.find('`');
  if (open != std::string::npos) {
    size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  std::string name = flag.value->Type();
  // A bool gets no placeholder, as it is normally given without a value. Types not listed here
  // keep their own name.
  if (name == "bool")
    name = "";
  else if (name == "float64")
    name = "float";
  else if (name == "int64")
    name = "int";
  else if (name == "uint64")
    name = "uint";
  else if (name == "stringSlice")
    name = "strings";
  else if (name == "intSlice")
    name = "ints";
  else if (name == "uintSlice")
    name = "uints";
  else if (name == "boolSlice")
    name = "bools";
  return {name, usage};
}

bool DefaultIsZeroValue(const Flag& flag) {
  const std::string type = flag.value->Type();
  const std::string& d = flag.def_value;
  // Asked before the type names, so a Value of another type that acts as a bool is also judged by
  // "false".
  if (flag.value->IsBoolFlag()) return d == "false";
  if (type == "duration") return d == "0" || d == "0s";
  if (type == "int" || type == "int8" || type == "int16" || type == "int32" || type == "int64" || type == "uint" ||
      type == "uint8" || type == "uint16" || type == "uint32" || type == "uint64" || type == "count" ||
      type == "float32" || type == "float64") {
    return d == "0";
  }
  if (type == "string") return d.empty();
  if (type == "stringSlice" || type == "stringArray" || type == "intSlice") return d == "[]";
  // Types not named above are judged by their present text rather than by def_value, so the answer
  // can differ once the flag has been set.
  std::string now = flag.value->String();
  return now == "false" || now == "<nil>" || now.empty() || now == "0";
}

Flag& FlagSet::Var(std::unique_ptr<Value> value, std::string_view name, std::string_view shorthand,
                   std::string_view usage) {
  auto flag = std::make_shared<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->usage = usage;
  // Taken while value is still owned here and before any parsing, so that the help text can show
  // the default later.
  flag->def_value = value->String();
  flag->value = std::move(value);
  // AddFlag skips a known name silently and would drop the new flag, leaving ref below pointing at
  // a destroyed object. The check therefore has to come first.
  if (by_name_.contains(flag->name)) DefinitionDefect(name_ + " flag redefined: " + flag->name);
  Flag& ref = *flag;
  AddFlag(std::move(flag));
  return ref;
}

// A known name is no error here, which lets AddFlagSet merge overlapping sets. A shorthand that is
// too long or already taken by another flag does stop the program.
void FlagSet::AddFlag(std::shared_ptr<Flag> flag) {
  if (by_name_.contains(flag->name)) return;
  if (!flag->shorthand.empty()) {
    if (flag->shorthand.size() > 1) {
      DefinitionDefect(core::Quote(flag->shorthand) + " shorthand is more than one ASCII character");
    }
    auto it = by_shorthand_.find(flag->shorthand);
    if (it != by_shorthand_.end()) {
      DefinitionDefect("unable to redefine " + QuoteChar(flag->shorthand[0]) + " shorthand in " + core::Quote(name_) +
                       " flagset: it's already used for " + core::Quote(it->second->name) + " flag");
    }
    by_shorthand_[flag->shorthand] = flag.get();
  }
  by_name_[flag->name] = flag.get();
  // Moved last, since the maps above still read the pointer. From here on ordered_ keeps the flag
  // alive for them.
  ordered_.push_back(std::move(flag));
}

// Shares the Flag objects instead of copying them: a value, changed mark or hidden mark set
// through one set shows in the other. Where both have a flag of the same name, this set keeps its
// own.
void FlagSet::AddFlagSet(const FlagSet& other) {
  for (const auto& flag : other.ordered_) {
    if (!by_name_.contains(flag->name)) AddFlag(flag);
  }
}

Flag& FlagSet::StringVar(std::string* p, std::string_view name, std::string_view shorthand, std::string def,
                         std::string_view usage) {
  return Var(NewStringValue(p, std::move(def)), name, shorthand, usage);
}
Flag& FlagSet::BoolVar(bool* p, std::string_view name, std::string_view shorthand, bool def, std::string_view usage) {
  Flag& f = Var(NewBoolValue(p, def), name, shorthand, usage);
  // With this text a bare --name means true and the next argument is not consumed. In "--name
  // false" the word false becomes a positional argument; turning the flag off takes
  // "--name=false".
  f.no_opt_def_val = "true";
  return f;
}
Flag& FlagSet::IntVar(int* p, std::string_view name, std::string_view shorthand, int def, std::string_view usage) {
  return Var(NewIntValue(p, def), name, shorthand, usage);
}
Flag& FlagSet::Int32Var(int32_t* p, std::string_view name, std::string_view shorthand, int32_t def,
                        std::string_view usage) {
  return Var(NewInt32Value(p, def), name, shorthand, usage);
}
Flag& FlagSet::Int64Var(int64_t* p, std::string_view name, std::string_view shorthand, int64_t def,
                        std::string_view usage) {
  return Var(NewInt64Value(p, def), name, shorthand, usage);
}
Flag& FlagSet::Uint8Var(uint8_t* p, std::string_view name, std::string_view shorthand, uint8_t def,
                        std::string_view usage) {
  return Var(NewUint8Value(p, def), name, shorthand, usage);
}
Flag& FlagSet::Float64Var(double* p, std::string_view name, std::string_view shorthand, double def,
                          std::string_view usage) {
  return Var(NewFloat64Value(p, def), name, shorthand, usage);
}
Flag& FlagSet::DurationVar(std::chrono::nanoseconds* p, std::string_view name, std::string_view shorthand,
                           std::chrono::nanoseconds def, std::string_view usage) {
  return Var(NewDurationValue(p, def), name, shorthand, usage);
}
Flag& FlagSet::StringSliceVar(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                              std::vector<std::string> def, std::string_view usage) {
  return Var(NewStringSliceValue(p, std::move(def)), name, shorthand, usage);
}
Flag& FlagSet::StringArrayVar(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                              std::vector<std::string> def, std::string_view usage) {
  return Var(NewStringArrayValue(p, std::move(def)), name, shorthand, usage);
}
Flag& FlagSet::StringToStringVar(std::map<std::string, std::string>* p, std::string_view name,
                                 std::string_view shorthand, std::map<std::string, std::string> def,
                                 std::string_view usage) {
  return Var(NewStringToStringValue(p, std::move(def)), name, shorthand, usage);
}
Flag& FlagSet::CountVar(int* p, std::string_view name, std::string_view shorthand, std::string_view usage) {
  Flag& f = Var(NewCountValue(p, 0), name, shorthand, usage);
  // A bare use passes "+1" to the value, so -vvv calls Set three times with "+1".
  f.no_opt_def_val = "+1";
  return f;
}

std::string* FlagSet::String(std::string_view name, std::string_view shorthand, std::string def,
                             std::string_view usage) {
  auto [p, storage] = Own<std::string>();
  // The flag takes over the storage, so the returned pointer is valid as long as the Flag lives,
  // even when other sets share it. Bool, Int and StringSlice do the same.
  StringVar(p, name, shorthand, std::move(def), usage).storage = std::move(storage);
  return p;
}
bool* FlagSet::Bool(std::string_view name, std::string_view shorthand, bool def, std::string_view usage) {
  auto [p, storage] = Own<bool>();
  BoolVar(p, name, shorthand, def, usage).storage = std::move(storage);
  return p;
}
int* FlagSet::Int(std::string_view name, std::string_view shorthand, int def, std::string_view usage) {
  auto [p, storage] = Own<int>();
  IntVar(p, name, shorthand, def, usage).storage = std::move(storage);
  return p;
}
std::vector<std::string>* FlagSet::StringSlice(std::string_view name, std::string_view shorthand,
                                               std::vector<std::string> def, std::string_view usage) {
  auto [p, storage] = Own<std::vector<std::string>>();
  StringSliceVar(p, name, shorthand, std::move(def), usage).storage = std::move(storage);
  return p;
}

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : it->second;
}

// Looks at the first byte alone, so "vx" finds the flag with shorthand "v".
Flag* FlagSet::ShorthandLookup(std::string_view shorthand) const {
  if (shorthand.empty()) return nullptr;
  auto it = by_shorthand_.find(std::string(shorthand.substr(0, 1)));
  return it == by_shorthand_.end() ? nullptr : it->second;
}

// Searches ordered_ because the name map holds raw pointers, which cannot hand out a share in the
// ownership.
std::shared_ptr<Flag> FlagSet::Shared(std::string_view name) const {
  for (const auto& f : ordered_) {
    if (f->name == name) return f;
  }
  return nullptr;
}

bool FlagSet::HasAvailableFlags() const {
  return std::any_of(ordered_.begin(), ordered_.end(), [](const auto& f) { return !f->hidden; });
}

// An unknown name gives false, just like a defined flag that was not given.
bool FlagSet::Changed(std::string_view name) const {
  Flag* f = Lookup(name);
  return f != nullptr && f->changed;
}

// The common end of both parsers, also usable directly. The error names the flag as "-n, --num",
// or as "--num" when there is no shorthand or it is deprecated.
Status FlagSet::Set(std::string_view name, std::string_view value) {
  Flag* flag = Lookup(name);
  if (flag == nullptr) return core::New("no such flag -" + std::string(name));
  if (Status err = flag->value->Set(value)) {
    std::string shown = !flag->shorthand.empty() && flag->shorthand_deprecated.empty()
                            ? "-" + flag->shorthand + ", --" + flag->name
                            : "--" + flag->name;
    return core::New("invalid argument " + core::Quote(value) + " for " + core::Quote(shown) +
                     " flag: " + err.Message());
  }
  // Reached only after the value accepted the text, so a rejected argument does not mark the flag
  // as given.
  flag->changed = true;
  if (!flag->deprecated.empty() && out_ != nullptr) {
    *out_ << "Flag --" << flag->name << " has been deprecated, " << flag->deprecated << "\n";
  }
  return {};
}

Status FlagSet::MarkHidden(std::string_view name) {
  Flag* f = Lookup(name);
  if (f == nullptr) return core::New("flag " + core::Quote(name) + " does not exist");
  f->hidden = true;
  return {};
}

Status FlagSet::MarkDeprecated(std::string_view name, std::string_view message) {
  Flag* f = Lookup(name);
  if (f == nullptr) return core::New("flag " + core::Quote(name) + " does not exist");
  // An empty message has to be refused, because an empty deprecated field is what marks a flag as
  // not deprecated.
  if (message.empty()) return core::New("deprecated message for flag " + core::Quote(name) + " must be set");
  f->deprecated = message;
  // Hiding takes the flag out of FlagUsages; it still parses, and Set prints the message on use.
  f->hidden = true;
  return {};
}

// The flag itself stays visible. FlagUsages and the errors from Set stop showing the shorthand,
// while ParseShort still accepts it and prints the message.
Status FlagSet::MarkShorthandDeprecated(std::string_view name, std::string_view message) {
  Flag* f = Lookup(name);
  if (f == nullptr) return core::New("flag " + core::Quote(name) + " does not exist");
  if (message.empty()) return core::New("deprecated message for flag " + core::Quote(name) + " must be set");
  f->shorthand_deprecated = message;
  return {};
}

Status FlagSet::SetAnnotation(std::string_view name, std::string_view key, std::vector<std::string> values) {
  Flag* f = Lookup(name);
  if (f == nullptr) return core::New("no such flag -" + std::string(name));
  // Replaces the values already under this key, so using a flag group's key here would drop the
  // groups that MarkGroup appended.
  f->annotations[std::string(key)] = std::move(values);
  return {};
}

core::Result<bool> FlagSet::GetBool(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f == nullptr) return Fail("flag accessed but not defined: " + std::string(name));
  // The type name must match exactly, since the value is read back through its text and parsed
  // again.
  if (f->value->Type() != "bool") {
    return Fail("trying to get bool value of flag of type " + f->value->Type());
  }
  return core::ParseBool(f->value->String());
}

core::Result<std::string> FlagSet::GetString(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f == nullptr) return Fail("flag accessed but not defined: " + std::string(name));
  if (f->value->Type() != "string") {
    return Fail("trying to get string value of flag of type " + f->value->Type());
  }
  return f->value->String();
}

// Clears the positional arguments of an earlier call but not the flags' values or changed marks.
// It stops at the first error, and flags set before that keep their new values.
Status FlagSet::Parse(const std::vector<std::string>& args) {
  parsed_ = true;
  args_.clear();
  // Stays -1 when no "--" is met.
  args_len_at_dash_ = -1;
  auto it = args.begin();
  while (it != args.end()) {
    // The iterator already points at the next argument when a parser is called. The parsers take
    // it by reference and move it on when they use that argument as a value.
    const std::string& s = *it++;
    // A lone "-" and an empty string count as positional arguments.
    if (s.size() < 2 || s[0] != '-') {
      // Without interspersed, the first positional argument ends flag parsing, and the rest is
      // copied as it is, even a "--".
      if (!interspersed) {
        args_.push_back(s);
        args_.insert(args_.end(), it, args.end());
        return {};
      }
      args_.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {
        // Records how many positional arguments came before the "--", which itself is dropped: "a
        // -- b" gives 1 and the arguments a and b.
        args_len_at_dash_ = static_cast<int>(args_.size());
        args_.insert(args_.end(), it, args.end());
        break;
      }
      if (Status err = ParseLong(s, it, args.end())) return err;
    } else {
      if (Status err = ParseShort(s, it, args.end())) return err;
    }
  }
  return {};
}

Status FlagSet::ParseLong(std::string_view arg, std::vector<std::string>::const_iterator& it,
                          std::vector<std::string>::const_iterator end) {
  std::string_view name = arg.substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return core::New("bad flag syntax: " + std::string(arg));
  }
  // Splits at the first equals sign, so "--label=a=b" sets label to "a=b". Without one, substr
  // takes the whole name.
  size_t eq = name.find('=');
  std::string_view flag_name = name.substr(0, eq);
  Flag* flag = Lookup(flag_name);
  if (flag == nullptr) {
    if (flag_name == "help") return ErrHelp();
    return core::New("unknown flag: --" + std::string(flag_name));
  }
  std::string value;
  // The order decides what a flag consumes: text after "=" wins, even when empty, then the
  // no-value default, and last the next argument, which is taken even if it starts with a dash.
  if (eq != std::string_view::npos) {
    value = name.substr(eq + 1);
  } else if (!flag->no_opt_def_val.empty()) {
    value = flag->no_opt_def_val;
  } else if (it != end) {
    value = *it++;
  } else {
    return core::New("flag needs an argument: " + std::string(arg));
  }
  return Set(flag->name, value);
}

// Traced for -vn5 with a bool v and an int n: v takes its "true" and leaves "n5", then n takes "5"
// and nothing is left.
Status FlagSet::ParseShort(std::string_view arg, std::vector<std::string>::const_iterator& it,
                           std::vector<std::string>::const_iterator end) {
  std::string_view shorthands = arg.substr(1);
  // Each round takes one letter; a letter that takes a value ends the group.
  while (!shorthands.empty()) {
    char c = shorthands[0];
    Flag* flag = ShorthandLookup(shorthands.substr(0, 1));
    if (flag == nullptr) {
      if (c == 'h') return ErrHelp();
      return core::New("unknown shorthand flag: " + QuoteChar(c) + " in -" + std::string(shorthands));
    }
    std::string value;
    std::string_view rest = shorthands.substr(1);
    // Needs at least one character after the equals sign. For a flag that requires a value, "-n=5"
    // gives "5", but "-n=" falls through and gives "=".
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      rest = {};
    } else if (!flag->no_opt_def_val.empty()) {
      value = flag->no_opt_def_val;
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      rest = {};
    } else if (it != end) {
      value = *it++;
    } else {
      return core::New("flag needs an argument: " + QuoteChar(c) + " in -" + std::string(shorthands));
    }
    if (!flag->shorthand_deprecated.empty() && out_ != nullptr) {
      *out_ << "Flag shorthand -" << flag->shorthand << " has been deprecated, " << flag->shorthand_deprecated << "\n";
    }
    if (Status err = Set(flag->name, value)) return err;
    shorthands = rest;
  }
  return {};
}

// Returns a separate list of pointers, sorted by name or in the order of definition, and leaves
// ordered_ as it is.
std::vector<Flag*> FlagSet::Listing() const {
  std::vector<Flag*> out;
  out.reserve(ordered_.size());
  for (const auto& f : ordered_) out.push_back(f.get());
  if (sort_flags) {
    std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  }
  return out;
}

void FlagSet::VisitAll(const std::function<void(Flag&)>& visit) const {
  // Walks a copy of the list, so a callback that adds flags does not disturb the loop; the new
  // ones are not visited.
  for (Flag* f : Listing()) visit(*f);
}

void FlagSet::Visit(const std::function<void(Flag&)>& visit) const {
  for (Flag* f : Listing()) {
    if (f->changed) visit(*f);
  }
}

// Works in two passes, because the usage column depends on the widest head: the first builds the
// lines and finds max_len, the second pads and joins them.
std::string FlagSet::FlagUsages() const {
  struct Line {
    std::string head;
    std::string usage;
  };
  std::vector<Line> lines;
  size_t max_len = 0;
  for (const Flag* flag : Listing()) {
    if (flag->hidden) continue;
    Line line;
    if (!flag->shorthand.empty() && flag->shorthand_deprecated.empty()) {
      line.head = "  -" + flag->shorthand + ", --" + flag->name;
    } else {
      // Six spaces match the width of "  -x, ", so the long names line up.
      line.head = "      --" + flag->name;
    }
    auto [var_name, usage] = UnquoteUsage(*flag);
    if (!var_name.empty()) line.head += " " + var_name;
    if (!flag->no_opt_def_val.empty()) {
      std::string type = flag->value->Type();
      if (type == "string") {
        line.head += "[=\"" + flag->no_opt_def_val + "\"]";
      } else if (type == "bool") {
        // The usual no-value texts, "true" for bool and "+1" for count, go unmentioned; others are
        // shown in brackets.
        if (flag->no_opt_def_val != "true") line.head += "[=" + flag->no_opt_def_val + "]";
      } else if (type == "count") {
        if (flag->no_opt_def_val != "+1") line.head += "[=" + flag->no_opt_def_val + "]";
      } else {
        line.head += "[=" + flag->no_opt_def_val + "]";
      }
    }
    // The separator counts as one character when aligning.
    max_len = std::max(max_len, line.head.size() + 1);
    line.usage = std::move(usage);
    if (!DefaultIsZeroValue(*flag)) {
      if (flag->value->Type() == "string") {
        line.usage += " (default " + core::Quote(flag->def_value) + ")";
      } else {
        line.usage += " (default " + flag->def_value + ")";
      }
    }
    if (!flag->deprecated.empty()) line.usage += " (DEPRECATED: " + flag->deprecated + ")";
    lines.push_back(std::move(line));
  }
  std::string out;
  // Equals the column where a usage starts. With heads of 10 and 14 characters max_len is 15, and
  // both usages start after 17: 10+1+5+1 and 14+1+1+1.
  const std::string indent(max_len + 2, ' ');
  for (const Line& line : lines) {
    out += line.head;
    out += ' ';
    out.append(max_len - line.head.size(), ' ');
    out += ' ';
    // A usage of several lines keeps its later lines under the first.
    size_t start = 0;
    while (true) {
      size_t nl = line.usage.find('\n', start);
      if (nl == std::string::npos) {
        out.append(line.usage, start);
        break;
      }
      out.append(line.usage, start, nl - start + 1);
      out += indent;
      start = nl + 1;
    }
    out += '\n';
  }
  return out;
}

}  // namespace platform::cli
