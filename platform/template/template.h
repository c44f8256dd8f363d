// Text templates with the syntax and semantics of Go's text/template.
//
// A Template is a handle on one named template inside a set of templates
// that share a function map and options, as in Go:
//
//   Template t("page");
//   t.Funcs(SprigFunctions());
//   if (auto err = t.Parse("{{range .items}}{{.name | upper}}\n{{end}}")) ...
//   std::string out;
//   if (auto err = t.Execute(out, data)) ...   // out holds what was written
//
// Parse may be called again to add or redefine templates; New makes another
// template in the same set; Lookup and ExecuteTemplate reach them by name.
// Errors read exactly like Go's: `template: page:1:17: executing "page" at
// <.name>: map has no entry for key "name"`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/template/function.h"
#include "platform/template/parse.h"
#include "platform/value/value.h"

namespace platform::tmpl {

// What a missing map key gives (Go's Option("missingkey=...")).
enum class MissingKey { kDefault, kZero, kError };

class Template {
 public:
  // A new, empty template set holding one template of this name.
  explicit Template(std::string_view name);

  // The template's name.
  const std::string& Name() const;

  // A new template of this name in the same set, with the same delimiters.
  Template New(std::string_view name) const;

  // Adds functions to the set's map; a name already there is replaced.
  Template& Funcs(const FuncMap& funcs);
  // Uses funcs without copying it: names not added with Funcs are looked
  // up there. Replaces an earlier shared table.
  Template& SharedFuncs(std::shared_ptr<const FuncMap> funcs);
  // The same with the table that make returns, made when the set is first
  // used (before what ParseLater put off is parsed): a set that a run
  // never uses never builds its functions.
  Template& SharedFuncsLater(std::function<FuncMap()> make);

  // Action delimiters for later calls to Parse; empty means the default.
  Template& Delims(std::string_view left, std::string_view right);

  // "missingkey=default|invalid|zero|error". An unknown option is an error.
  core::Status Option(std::string_view option);

  // Parses text as this template's body; {{define}} and {{block}} add
  // templates to the set. A definition that is empty (only space and
  // comments) does not replace an existing one.
  core::Status Parse(std::string_view text);
  // Parse, put off until the set is next used (looked up, executed,
  // listed, cloned or parsed into): a set of many templates of which a run
  // uses few or none costs nothing until then. Texts put off are parsed in
  // the order given; a failure goes to failed, at that later time.
  void ParseLater(std::string text, std::function<void(const core::Error&)> failed);

  // Applies the template to data, appending to out. On failure out keeps
  // what was written before the error.
  core::Status Execute(std::string& out, const Value& data) const;
  // The same for the named template of the set.
  core::Status ExecuteTemplate(std::string& out, std::string_view name, const Value& data) const;

  // The template of that name in the set.
  std::optional<Template> Lookup(std::string_view name) const;
  // Every template of the set that has a tree.
  std::vector<Template> Templates() const;
  // The names of the functions added to the set (Funcs and SharedFuncs),
  // sorted; the built-in functions are not among them.
  std::vector<std::string> FunctionNames() const;
  // "; defined templates are: "a", "b"" or "" (Go's DefinedTemplates); the
  // names come sorted here, where Go's map order varies.
  std::string DefinedTemplates() const;
  // A copy of the set that can be changed without affecting this one; the
  // parse trees themselves are shared (they are never modified).
  Template Clone() const;

  // The parse tree, or nullptr before a successful Parse.
  const Tree* tree() const;

  // The engine's shared state (template_impl.h); not for callers.
  struct Common;
  struct Impl;

 private:
  Template(std::shared_ptr<Common> common, std::shared_ptr<Impl> impl)
      : common_(std::move(common)), impl_(std::move(impl)) {}
  // Parse without settling what ParseLater put off.
  core::Status ParseNow(std::string_view text);

  // The set owns its templates; a handle owns the set, so that there is no
  // cycle of ownership between them.
  std::shared_ptr<Common> common_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::tmpl
