#include "pkg/command/parents.h"

#include <gtest/gtest.h>

namespace veltrane::command {
namespace {

using platform::cli::Command;

std::string last_kind;

std::unique_ptr<Command> MetadataStandIn(CLI&, std::string_view kind) {
  last_kind = kind;
  auto cmd = std::make_unique<Command>("workloads KEY=VALUE...");
  cmd->aliases = {"workload"};
  return cmd;
}

// label and annotate mount the one workloads metadata command, each for its
// own kind and with its own short text.
TEST(ParentsTest, MetadataChildGetsTheParentsKindAndShortText) {
  CLI cli;
  struct Case {
    std::unique_ptr<Command> (*make)(CLI&, MetadataConstructor);
    std::string kind, short_text;
  };
  const Case cases[] = {
      {NewLabelCommand, "Labels", "Label one or more workloads"},
      {NewAnnotateCommand, "Annotations", "Annotate one or more workloads"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Command> parent = c.make(cli, MetadataStandIn);
    ASSERT_EQ(parent->Commands().size(), 1u);
    EXPECT_EQ(last_kind, c.kind);
    EXPECT_EQ(parent->Commands()[0]->short_text, c.short_text);
    EXPECT_TRUE(parent->hidden);
    // Without the metadata command the parent stands alone.
    EXPECT_FALSE(c.make(cli, nullptr)->HasSubCommands());
  }
}

// Suggestion words offer a parent for what users of other tools type; the
// hidden parents are offered only once they are listed.
TEST(ParentsTest, SuggestionWords) {
  CLI cli;
  Command root("veltrane");
  for (auto make : {NewCreateCommand, NewEditCommand, NewGetCommand, NewDeleteCommand}) root.AddCommand(make(cli));
  Command& label = root.AddCommand(NewLabelCommand(cli));
  Command& annotate = root.AddCommand(NewAnnotateCommand(cli));
  // Available commands only are suggested; give every parent a run step.
  for (const auto& c : root.Commands())
    c->run = [](Command&, const std::vector<std::string>&) { return platform::core::Status(); };
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"add", {"create"}}, {"new", {"create", "get"}}, {"list", {"get"}}, {"ls", {"get"}}, {"rm", {"delete"}},
      {"labels", {}},      {"annotation", {}},         {"modify", {}},
  };
  for (const auto& [typed, want] : cases) EXPECT_EQ(root.SuggestionsFor(typed), want) << typed;
  label.hidden = false;
  annotate.hidden = false;
  EXPECT_EQ(root.SuggestionsFor("annotations"), std::vector<std::string>{"annotate"});
  EXPECT_EQ(root.SuggestionsFor("annotation"), std::vector<std::string>{"annotate"});
  for (const auto& c : root.Commands()) EXPECT_EQ(c->group_id, kResourcesGroup) << c->Name();
}

}  // namespace
}  // namespace veltrane::command
