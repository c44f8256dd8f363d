/*
 * Checks the template parser from the outside: template text goes through Parse, and the resulting
 * trees are compared by printing them back, so a wrong tree shows up as a wrong string. Printed
 * folds success, a parse error and a name with no tree into one string, which lets plain tables of
 * input and expected text cover both good and bad templates. Tests that need comments, other
 * delimiters or node positions call Parse themselves and read the returned set.
 */
#include "platform/template/parse.h"

#include <gtest/gtest.h>

namespace platform::tmpl {
namespace {

// Any other function name makes Parse fail, which the "nope" error case relies on. A new table
// entry that calls another function needs its name here first.
bool KnownFunction(std::string_view name) {
  return name == "printf" || name == "len" || name == "and" || name == "index" || name == "not";
}

// The text is parsed as "t" whatever name says; name only picks the tree to print, so a test can
// look at a template that the text defines.
std::string Printed(std::string_view text, std::string_view name = "t") {
  ParseOptions o;
  o.has_function = KnownFunction;
  auto set = Parse("t", text, o);
  if (!set) return "ERROR: " + set.error().Message();
  auto it = set->find(name);
  if (it == set->end()) return "MISSING";
  return it->second->root->String();
}

// Trees print back as Go's Node.String() prints them: the same template
// in a canonical spelling.
TEST(Parse, TreesPrintBackAsTemplateText) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"{{.A.B}} {{$}} {{$x := .A}}{{$x.C}}", "{{.A.B}} {{$}} {{$x := .A}}{{$x.C}}"},
      {"{{ .A  |  printf  \"%d\"  1 }}", "{{.A | printf \"%d\" 1}}"},
      {"{{(index .M \"k\").Field}}", "{{(index .M \"k\").Field}}"},
      {"{{printf \"%s\" (len .L)}}", "{{printf \"%s\" (len .L)}}"},
      {"{{if .A}}a{{else if .B}}b{{else}}c{{end}}", "{{if .A}}a{{else}}{{if .B}}b{{else}}c{{end}}{{end}}"},
      {"{{with $v := .A}}{{$v}}{{else with .B}}b{{end}}", "{{with $v := .A}}{{$v}}{{else}}{{with .B}}b{{end}}{{end}}"},
      {"{{range $i, $e := .L}}{{if $i}}{{break}}{{end}}{{continue}}{{else}}none{{end}}",
       "{{range $i, $e := .L}}{{if $i}}{{break}}{{end}}{{continue}}{{else}}none{{end}}"},
      {"{{$x := 1}}{{$x = 2}}", "{{$x := 1}}{{$x = 2}}"},
      {"{{template \"a\"}}{{template `b` .X}}", "{{template \"a\"}}{{template \"b\" .X}}"},
      {"{{1}} {{-2}} {{0x1F}} {{1e3}} {{'a'}} {{true}} {{nil | not}}",
       "{{1}} {{-2}} {{0x1F}} {{1e3}} {{'a'}} {{true}} {{nil | not}}"},
      {"{{`raw`}} {{\"q\\n\"}}", "{{`raw`}} {{\"q\\n\"}}"},
      {"a  {{- .X -}}  b", "a{{.X}}b"},
      {"{{/* gone */}}x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printed(c.in), c.out) << c.in;
}

TEST(Parse, DefineAndBlockMakeTheirOwnTrees) {
  std::string_view text = "{{define \"a\"}}A{{.}}{{end}}{{block \"b\" .}}B{{end}}top";
  // A block leaves a template call where it stood and a define leaves nothing, so only "b" shows
  // up in the outer tree.
  EXPECT_EQ(Printed(text), "{{template \"b\" .}}top");
  EXPECT_EQ(Printed(text, "a"), "A{{.}}");
  EXPECT_EQ(Printed(text, "b"), "B");
}

TEST(Parse, CommentsKeptOnRequest) {
  ParseOptions o;
  o.parse_comments = true;
  auto set = Parse("t", "a{{/* c */}}b", o);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ((*set)["t"]->root->String(), "a{{/* c */}}b");
}

TEST(Parse, CustomDelimiters) {
  ParseOptions o;
  o.left_delim = "<<";
  o.right_delim = ">>";
  auto set = Parse("t", "{{x}} <<.A>> <<- .B ->> !", o);
  ASSERT_TRUE(set.has_value()) << set.error().Message();
  // Printing uses the standard braces whatever delimiters were parsed, and the leading {{x}}
  // survives because it is plain text here.
  EXPECT_EQ((*set)["t"]->root->String(), "{{x}} {{.A}}{{.B}}!");
}

TEST(Parse, NodesKeepPositionsForErrors) {
  ParseOptions o;
  auto set = Parse("page", "line one\n  {{.Name}}", o);
  ASSERT_TRUE(set.has_value());
  const auto& tree = *(*set)["page"];
  const Node& action = *tree.root->nodes[1];
  auto [where, context] = tree.ErrorContext(action);
  // Counted from zero, column 4 is the dot, after two spaces and two braces.
  EXPECT_EQ(where, "page:2:4");
  EXPECT_EQ(context, "{{.Name}}");
}

TEST(Parse, ErrorsNameTheLine) {
  struct Case {
    std::string_view in, err;
  } cases[] = {
      {"a\n{{.X", "template: t:2: unclosed action"},
      {"{{else with .X}}", "template: t:1: unexpected {{else}}"},
      {"{{nope}}", "template: t:1: function \"nope\" not defined"},
      {"a\nb\n{{.X}}}}{{end}}", "template: t:3: unexpected {{end}}"},
      {"{{range 1}}{{end}}{{break}}", "template: t:1: {{break}} outside {{range}}"},
      {"{{0x_}}", "template: t:1: illegal number syntax: \"0x_\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Printed(c.in), std::string("ERROR: ") + std::string(c.err)) << c.in;
}

// Nests 20000 levels by two routes, parentheses and if blocks; both must hit the same depth limit.
TEST(Parse, DeepNestingIsAnErrorNotACrash) {
  std::string deep(20000, '(');
  std::string text = "{{" + deep + "1" + std::string(20000, ')') + "}}";
  EXPECT_EQ(Printed(text), "ERROR: template: t:1: max expression depth exceeded");
  std::string ifs;
  for (int i = 0; i < 20000; ++i) ifs += "{{if 1}}";
  for (int i = 0; i < 20000; ++i) ifs += "{{end}}";
  EXPECT_EQ(Printed(ifs), "ERROR: template: t:1: max expression depth exceeded");
}

}  // namespace
}  // namespace platform::tmpl
