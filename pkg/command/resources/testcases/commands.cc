/*
 * Builds the get, create and edit commands for test cases by wiring a shared command
 * implementation to this program's context, a message template and a set of output formats. Get
 * has an empty template and the list formats, while create and edit report one line about the
 * stored case.
 */
#include "pkg/command/resources/testcases/commands.h"

#include "pkg/command/internal/perftestcmd/test_cases.h"
#include "pkg/command/internal/perftestcmd/wiring.h"

namespace veltrane::command::resources::testcases {

namespace perftestcmd = internal::perftestcmd;
using platform::cli::Command;

std::unique_ptr<Command> NewGetCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::GetTestCasesCommand, "", perftestcmd::ListFormats());
}

std::unique_ptr<Command> NewCreateCommand(CLI& cli) {
  // The outcome word is printed as it stands, so "stored" can appear as well as "created" and
  // "updated".
  return perftestcmd::Wire(cli, perftestcmd::CreateTestCasesCommand,
                           "Test Case {{ .Name }} (uid: {{ .ID}}) {{ .CreatedOrUpdated }}.\n",
                           perftestcmd::MessageFormats());
}

std::unique_ptr<Command> NewEditCommand(CLI& cli) {
  // A reference that named no test case makes the service create one: the
  // message then says so, as create's does.
  return perftestcmd::Wire(cli, perftestcmd::EditTestCaseCommand,
                           "Test Case {{ .Name }} (uid: {{ .ID }}) "
                           "{{ if eq .CreatedOrUpdated \"created\" }}created{{ else }}updated{{ end }}.\n",
                           perftestcmd::MessageFormats());
}

}  // namespace veltrane::command::resources::testcases
