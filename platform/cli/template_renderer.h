// Help, usage and version templates rendered by the text-template engine,
// with the command as data: `{{.CommandPath}}`, `{{range .Commands}}`,
// `{{.LocalFlags.FlagUsages}}` and the other names the built-in templates
// use, plus the functions they call (rpad, trim, trimTrailingWhitespaces,
// trimRightSpace, appendIfNotPresent). A program adds functions of its own
// for its own template texts.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/cli/command.h"
#include "platform/template/function.h"
#include "platform/template/template.h"
#include "platform/value/record.h"

namespace platform::cli {

// How commands, flag sets, flags and groups look to templates.
const value::RecordType& DescribeRecord(const Command*);
const value::RecordType& DescribeRecord(const FlagSet*);
const value::RecordType& DescribeRecord(const Flag*);
const value::RecordType& DescribeRecord(const Group*);

// Adds a function to every help template, replacing one of the same name.
void AddTemplateFunc(std::string name, tmpl::Function fn);
void AddTemplateFuncs(const tmpl::FuncMap& funcs);
// The functions help templates see.
tmpl::FuncMap TemplateFuncs();

// The renderer commands use by default. Parsed templates are kept by text,
// so a help text renders without parsing its template again.
class EngineRenderer final : public TemplateRenderer {
 public:
  core::Status Render(std::string_view text, Command& cmd, std::string& out) const override;

 private:
  mutable std::mutex mu_;
  mutable std::unordered_map<std::string, std::shared_ptr<const tmpl::Template>> cache_;
  mutable uint64_t generation_ = 0;
};

}  // namespace platform::cli
