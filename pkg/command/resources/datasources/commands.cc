/*
 * Builds the get, create and delete commands for data sources by handing Wire a perftestcmd
 * factory, a message template and the formats that the command accepts.
 */
#include "pkg/command/resources/datasources/commands.h"

#include "pkg/command/internal/perftestcmd/data_sources.h"
#include "pkg/command/internal/perftestcmd/wiring.h"

namespace veltrane::command::resources::datasources {

namespace perftestcmd = internal::perftestcmd;

namespace {

// The plural "s" appears only above one, so 0 and 1 both read "Data source". Row count and field
// names follow only for a structured source that has a current version; a raw one ends after its
// name.
constexpr std::string_view kCreateTemplate =
    "{{ len .Items }} Data source{{ if gt (len .Items) 1}}s{{end}} uploaded.\n{{ range .Items -}}\n  * {{ "
    ".SourceFilename "
    "}} uploaded as '{{ .Name }}'\n\t  {{- if .Structured }}{{ with .Structured.CurrentVersion }} ({{ .ItemCount }} "
    "rows "
    "with fields: {{ join \", \" .FieldNames }}){{ end }}{{ end }}\n{{ end -}}\n";

}  // namespace

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::GetDatasourcesCommand, "", perftestcmd::ListFormats());
}

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::CreateDataSourcesCommand, std::string(kCreateTemplate),
                           perftestcmd::MessageFormats());
}

// The template reads a count instead of a list: 2 gives "2 Data sources deleted."
std::unique_ptr<platform::cli::Command> NewDeleteCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::DeleteDataSourcesCommand,
                           "{{ .Count }} Data source{{ if gt .Count 1}}s{{end}} deleted.\n",
                           perftestcmd::MessageFormats());
}

}  // namespace veltrane::command::resources::datasources
