/*
 * Exposes commands, flags, flag sets and groups to the template engine and renders templates over
 * them. The DescribeRecord overloads map the names a template may use to fields and methods of the
 * C++ types, while a process-wide registry holds functions that a program adds to the built-in
 * ones. EngineRenderer::Render parses a text with the merged functions, keeps the result in its
 * cache and executes it on the command. The registry's generation number ties the two together:
 * adding functions raises it, and the next render that sees a new number drops the cached
 * templates.
 */
#include "platform/cli/template_renderer.h"

#include <cctype>
#include <vector>

#include "platform/cli/help.h"

namespace platform::cli {

// The template engine's values (not flag values).
using TV = value::Value;

namespace {

using tmpl::ArgType;

// Template methods receive read-only views; the tree behind them is the
// program's own mutable tree, and the flag views need to merge the
// inherited flags before they can answer.
Command& Mut(const Command& c) { return const_cast<Command&>(c); }

// Adapts a callable on Command& to the method signature that the record builder takes. It ignores
// the arguments and always wraps a plain value, so it suits methods without parameters that cannot
// fail; UsageString, which can, is written out by hand.
template <class F>
std::function<core::Result<TV>(const Command&, std::span<const TV>)> Of(F f) {
  return [f](const Command& c, std::span<const TV>) -> core::Result<TV> { return TV(f(Mut(c))); };
}

TV FlagSetValue(FlagSet& fs) { return value::Ref(fs); }

// The mutex guards both other fields. Whoever changes extra must raise generation under the same
// lock, or renderers go on using templates parsed with the old functions.
struct FuncRegistry {
  std::mutex mu;
  tmpl::FuncMap extra;
  uint64_t generation = 1;
};

FuncRegistry& Funcs() {
  // A function-local static is built on first use, and thread-safely, so functions can be
  // registered from other static initializers in whatever order those run.
  static FuncRegistry registry;
  return registry;
}

tmpl::FuncMap BuiltinFuncs() {
  tmpl::FuncMap funcs;
  // Takes a plain function pointer, to which the lambdas below convert because they capture
  // nothing. Reading a[0] without a size check relies on calls matching the declared single string
  // argument.
  auto str = [](std::string (*fn)(std::string_view)) {
    return tmpl::Function({ArgType::kString},
                          [fn](std::span<const TV> a) -> core::Result<TV> { return TV(fn(a[0].AsString())); });
  };
  funcs["trim"] = str([](std::string_view s) {
    // Works byte by byte from both ends; text of nothing but white space ends with b equal to e
    // and gives an empty string. The casts matter because isspace is undefined for negative char
    // values.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
  });
  // Two names for the same function, so templates may use either one.
  funcs["trimRightSpace"] = str([](std::string_view s) { return TrimTrailingWhitespaces(s); });
  funcs["trimTrailingWhitespaces"] = str([](std::string_view s) { return TrimTrailingWhitespaces(s); });
  funcs["appendIfNotPresent"] =
      tmpl::Function({ArgType::kString, ArgType::kString}, [](std::span<const TV> a) -> core::Result<TV> {
        std::string s(a[0].AsString());
        std::string_view add = a[1].AsString();
        // This is a substring search, not a word search: adding "foo" to "foobar" changes nothing,
        // while adding "c" to "a b" gives "a b c". An empty addition counts as present.
        if (s.find(add) != std::string::npos) return TV(s);
        return TV(s + " " + std::string(add));
      });
  funcs["rpad"] = tmpl::Function({ArgType::kString, ArgType::kInt}, [](std::span<const TV> a) -> core::Result<TV> {
    // A width that cannot be read as an integer becomes 0, which leaves the text unpadded.
    return TV(Rpad(a[0].AsString(), static_cast<int>(a[1].ToInt64().value_or(0))));
  });
  return funcs;
}

}  // namespace

// The unnamed pointer is never read; its type alone selects the overload. The description is built
// on the first call and shared by later ones.
const value::RecordType& DescribeRecord(const Group*) {
  static const value::RecordType type =
      value::RecordBuilder<Group>("cobra.Group").Field("ID", &Group::id).Field("Title", &Group::title).Build();
  return type;
}

const value::RecordType& DescribeRecord(const Flag*) {
  // The quoted names are what templates write, so renaming a C++ member is harmless but changing a
  // string here breaks templates that use it.
  static const value::RecordType type = value::RecordBuilder<Flag>("pflag.Flag")
                                            .Field("Name", &Flag::name)
                                            .Field("Shorthand", &Flag::shorthand)
                                            .Field("Usage", &Flag::usage)
                                            .Field("DefValue", &Flag::def_value)
                                            .Field("Changed", &Flag::changed)
                                            .Field("NoOptDefVal", &Flag::no_opt_def_val)
                                            .Field("Deprecated", &Flag::deprecated)
                                            .Field("ShorthandDeprecated", &Flag::shorthand_deprecated)
                                            .Field("Hidden", &Flag::hidden)
                                            .Field("Annotations", &Flag::annotations)
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const FlagSet*) {
  using FS = FlagSet;
  static const value::RecordType type =
      value::RecordBuilder<FS>("pflag.FlagSet")
          .Method("FlagUsages", 0,
                  [](const FS& f, std::span<const TV>) -> core::Result<TV> { return TV(f.FlagUsages()); })
          .Method("HasFlags", 0, [](const FS& f, std::span<const TV>) -> core::Result<TV> { return TV(f.HasFlags()); })
          .Method("HasAvailableFlags", 0,
                  [](const FS& f, std::span<const TV>) -> core::Result<TV> { return TV(f.HasAvailableFlags()); })
          .Method("Lookup", 1,
                  [](const FS& f, std::span<const TV> a) -> core::Result<TV> {
                    Flag* flag = f.Lookup(a[0].AsString());
                    // An unknown flag name yields an empty value instead of an error, so a
                    // template can test the result before using it.
                    return flag ? value::Ref(*flag) : TV();
                  })
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Command*) {
  using C = Command;
  // Turns a getter of Command into a template method that returns the flag set itself, which lets
  // a template continue with a call such as .LocalFlags.FlagUsages. The getters are not const,
  // hence Mut. NonInheritedFlags and LocalFlags below share one getter.
  auto flags = [](FlagSet& (Command::*get)()) {
    return [get](const C& c, std::span<const TV>) -> core::Result<TV> { return FlagSetValue((Mut(c).*get)()); };
  };
  static const value::RecordType type =
      value::RecordBuilder<C>("cobra.Command")
          .Field("Use", &C::use)
          .Field("Aliases", &C::aliases)
          .Field("SuggestFor", &C::suggest_for)
          .Field("Short", &C::short_text)
          .Field("GroupID", &C::group_id)
          .Field("Long", &C::long_text)
          .Field("Example", &C::example)
          .Field("ValidArgs", &C::valid_args)
          .Field("Deprecated", &C::deprecated)
          .Field("Hidden", &C::hidden)
          .Field("Annotations", &C::annotations)
          .Field("Version", &C::version)
          .Field("SilenceErrors", &C::silence_errors)
          .Field("SilenceUsage", &C::silence_usage)
          .Field("DisableFlagParsing", &C::disable_flag_parsing)
          .Field("DisableAutoGenTag", &C::disable_auto_gen_tag)
          .Field("DisableFlagsInUseLine", &C::disable_flags_in_use_line)
          .Field("DisableSuggestions", &C::disable_suggestions)
          .Field("SuggestionsMinimumDistance", &C::suggestions_minimum_distance)
          .Field("TraverseChildren", &C::traverse_children)
          .Method("Name", 0, Of([](C& c) { return c.Name(); }))
          .Method("DisplayName", 0, Of([](C& c) { return c.DisplayName(); }))
          .Method("NameAndAliases", 0, Of([](C& c) { return c.NameAndAliases(); }))
          .Method("CommandPath", 0, Of([](C& c) { return c.CommandPath(); }))
          .Method("UseLine", 0, Of([](C& c) { return c.UseLine(); }))
          .Method("CalledAs", 0, Of([](C& c) { return c.CalledAs(); }))
          .Method("Runnable", 0, Of([](C& c) { return c.Runnable(); }))
          .Method("HasSubCommands", 0, Of([](C& c) { return c.HasSubCommands(); }))
          .Method("HasAvailableSubCommands", 0, Of([](C& c) { return c.HasAvailableSubCommands(); }))
          .Method("IsAvailableCommand", 0, Of([](C& c) { return c.IsAvailableCommand(); }))
          .Method("IsAdditionalHelpTopicCommand", 0, Of([](C& c) { return c.IsAdditionalHelpTopicCommand(); }))
          .Method("HasHelpSubCommands", 0, Of([](C& c) { return c.HasHelpSubCommands(); }))
          .Method("HasExample", 0, Of([](C& c) { return c.HasExample(); }))
          .Method("NamePadding", 0, Of([](C& c) { return c.NamePadding(); }))
          .Method("CommandPathPadding", 0, Of([](C& c) { return c.CommandPathPadding(); }))
          .Method("UsagePadding", 0, Of([](C& c) { return c.UsagePadding(); }))
          .Method("AllChildCommandsHaveGroup", 0, Of([](C& c) { return c.AllChildCommandsHaveGroup(); }))
          .Method("HasParent", 0, Of([](C& c) { return c.HasParent(); }))
          .Method("HasAvailableFlags", 0, Of([](C& c) { return c.HasAvailableFlags(); }))
          .Method("HasAvailableLocalFlags", 0, Of([](C& c) { return c.HasAvailableLocalFlags(); }))
          .Method("HasAvailableInheritedFlags", 0, Of([](C& c) { return c.HasAvailableInheritedFlags(); }))
          .Method("HasAvailablePersistentFlags", 0, Of([](C& c) { return c.HasAvailablePersistentFlags(); }))
          .Method("HasFlags", 0, Of([](C& c) { return c.Flags().HasFlags(); }))
          .Method("HasPersistentFlags", 0, Of([](C& c) { return c.PersistentFlags().HasFlags(); }))
          .Method("HasLocalFlags", 0, Of([](C& c) { return c.LocalFlags().HasFlags(); }))
          .Method("HasInheritedFlags", 0, Of([](C& c) { return c.InheritedFlags().HasFlags(); }))
          .Method("UsageTemplate", 0, Of([](C& c) { return c.UsageTemplate(); }))
          .Method("HelpTemplate", 0, Of([](C& c) { return c.HelpTemplate(); }))
          .Method("VersionTemplate", 0, Of([](C& c) { return c.VersionTemplate(); }))
          .Method("Flags", 0, flags(&C::Flags))
          .Method("PersistentFlags", 0, flags(&C::PersistentFlags))
          .Method("LocalFlags", 0, flags(&C::LocalFlags))
          .Method("NonInheritedFlags", 0, flags(&C::LocalFlags))
          .Method("InheritedFlags", 0, flags(&C::InheritedFlags))
          .Method("ContainsGroup", 1,
                  [](const C& c, std::span<const TV> a) -> core::Result<TV> {
                    return TV(c.ContainsGroup(a[0].AsString()));
                  })
          .Method("Groups", 0,
                  [](const C& c, std::span<const TV>) -> core::Result<TV> {
                    value::List list;
                    // Elements are wrapped one by one as records, so that a range over the list
                    // can read .ID and .Title of each.
                    for (const Group& g : c.Groups()) list.push_back(value::Ref(g));
                    return TV(std::move(list));
                  })
          .Method("Commands", 0,
                  [](const C& c, std::span<const TV>) -> core::Result<TV> {
                    value::List list;
                    // Dereferences the child pointer so that the element is a Command record, on
                    // which the same methods work again.
                    for (const auto& child : c.Commands()) list.push_back(value::Ref(*child));
                    return TV(std::move(list));
                  })
          .Method("Parent", 0,
                  [](const C& c, std::span<const TV>) -> core::Result<TV> {
                    // A command without a parent gives an empty value, since the null pointer must
                    // not be dereferenced.
                    return c.Parent() ? value::Ref(*c.Parent()) : TV();
                  })
          .Method("Root", 0,
                  [](const C& c, std::span<const TV>) -> core::Result<TV> { return value::Ref(Mut(c).Root()); })
          .Method(
              "UsageString", 0,
              [](const C& c, std::span<const TV>) -> core::
                                                      Result<TV> {
                                                        auto text = Mut(c).UsageString();
                                                        // Building the usage text may fail, as it can itself
                                                        // run a template; the error is passed on as the
                                                        // result of the method call.
                                                        if (!text) return core::Fail(text.error());
                                                        return TV(std::move(*text));
                                                      },
              true)
          .Build();
  return type;
}

// Adds one function or replaces the added one of the same name. Raising the generation under the
// same lock makes renderers parse their templates again.
void AddTemplateFunc(std::string name, tmpl::Function fn) {
  FuncRegistry& r = Funcs();
  std::lock_guard lock(r.mu);
  r.extra[std::move(name)] = std::move(fn);
  ++r.generation;
}

// Takes the lock once for the whole batch, so TemplateFuncs sees all of these functions or none of
// them, and raises the generation once.
void AddTemplateFuncs(const tmpl::FuncMap& funcs) {
  FuncRegistry& r = Funcs();
  std::lock_guard lock(r.mu);
  for (const auto& [name, fn] : funcs) r.extra[name] = fn;
  ++r.generation;
}

// Starts from the built-in functions and then lays the added ones over them, so a program's
// function wins over a built-in of the same name. The caller gets its own map and needs no lock to
// use it.
tmpl::FuncMap TemplateFuncs() {
  tmpl::FuncMap funcs = BuiltinFuncs();
  FuncRegistry& r = Funcs();
  std::lock_guard lock(r.mu);
  for (const auto& [name, fn] : r.extra) funcs[name] = fn;
  return funcs;
}

core::Status EngineRenderer::Render(std::string_view text, Command& cmd, std::string& out) const {
  if (text == kDefaultVersionTemplate) {
    // The built-in version text calls only printf: unless a program put a
    // printf of its own in its place, laying it out directly writes the
    // same text, and a run of `version` parses no template.
    std::lock_guard lock(Funcs().mu);
    // The registry lock stays held through this check, because another thread may be adding
    // functions.
    if (!Funcs().extra.contains("printf")) {
      out = DefaultVersionText(cmd);
      return {};
    }
  }
  // Shared ownership keeps the template alive while it executes without a lock, even if another
  // thread clears the cache meanwhile.
  std::shared_ptr<const tmpl::Template> parsed;
  {
    uint64_t generation;
    {
      // The registry lock is released before mu_ is taken, so this path never holds both and sets
      // no lock order that other code would have to follow.
      std::lock_guard lock(Funcs().mu);
      generation = Funcs().generation;
    }
    std::lock_guard lock(mu_);
    if (generation != generation_) {
      // Functions changed: templates must be parsed against the new set.
      cache_.clear();
      generation_ = generation;
    }
    // The full template text is the key, so changed text is simply a new entry.
    auto it = cache_.find(std::string(text));
    if (it != cache_.end()) parsed = it->second;
  }
  // Parsing happens outside mu_, so a slow parse does not hold up other renders. Two threads may
  // then parse the same text; each executes its own copy, and emplace keeps the entry that came
  // first.
  if (!parsed) {
    auto t = std::make_shared<tmpl::Template>("top");
    // The functions have to be in place before Parse, which works against this set.
    t->Funcs(TemplateFuncs());
    // A Status that tests true carries an error. The failed template is not cached and out keeps
    // its old content.
    if (core::Status err = t->Parse(text)) return err;
    parsed = t;
    std::lock_guard lock(mu_);
    cache_.emplace(std::string(text), parsed);
  }
  // Rendering replaces the caller's text rather than adding to it, as the direct version path
  // above does by assignment.
  out.clear();
  return parsed->Execute(out, value::Ref(cmd));
}

}  // namespace platform::cli
