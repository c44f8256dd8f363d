/*
 * Exercises the template engine through its public handles by rendering short texts and comparing
 * the complete output or error message. The Render helpers fold parsing, execution and failure
 * into one string, so a table of cases can hold successes and errors side by side. Counter and
 * Listing are host structs that DescribeRecord exposes to templates, and value::Ref hands them
 * over as data. Later tests work on whole sets: shared functions, redefinition, cloning and work
 * put off until first use. A Status or error converts to true on failure, which is why success is
 * asserted with ASSERT_FALSE.
 */
#include "platform/template/template.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/template/sprig.h"
#include "platform/value/record.h"

namespace platform::tmpl {
namespace {

using value::Value;

// Parses text into t, replacing its body, then executes it. A parse failure returns early with the
// prefix "PARSE: " and leaves err untouched; an execution failure gives the partial output
// followed by "ERROR: " and the message, so a test sees both what was written and why it stopped.
std::string Render(Template& t, std::string_view text, const Value& data, core::Status* err = nullptr) {
  if (auto perr = t.Parse(text)) return "PARSE: " + perr.Message();
  std::string out;
  core::Status e = t.Execute(out, data);
  if (err) *err = e;
  if (e) return out + "ERROR: " + e.Message();
  return out;
}

// Uses a fresh set for each call, so nothing carries over between cases. The fixed name "t" is
// what appears in the expected messages as "template: t:1:2".
std::string Render(std::string_view text, const Value& data = Value()) {
  Template t("t");
  return Render(t, text, data);
}

// A host record with fields, a method taking arguments, a method that
// fails, and one that changes the record.
struct Counter {
  std::string name;
  int count = 0;
  std::vector<std::string> tags;

  std::string Greet(std::string_view who) const { return name + " greets " + std::string(who); }
  // The failing branch returns an error rather than a value; the engine wraps its text as "error
  // calling Check: ...". With count 2, a limit of 5 yields 2 and a limit of 1 fails.
  core::Result<int> Check(int limit) const {
    if (count > limit) return core::Fail("count " + std::to_string(count) + " over limit");
    return count;
  }
  // Being non-const, this method is reachable only through a reference to a mutable Counter.
  int Bump(int by) {
    count += by;
    return count;
  }
};

// The overload is picked by the pointer's type; the pointer itself is unnamed and never read. The
// strings given here, not the C++ names, are what templates and error messages use.
const value::RecordType& DescribeRecord(const Counter*) {
  // A function-local static, so the description is built once and the returned reference stays
  // valid.
  static const value::RecordType type = value::RecordBuilder<Counter>("main.Counter")
                                            .Field("Name", &Counter::name)
                                            .Field("Count", &Counter::count)
                                            .Field("Tags", &Counter::tags)
                                            .Method("Greet", &Counter::Greet)
                                            .Method("Check", &Counter::Check)
                                            .Method("Bump", &Counter::Bump)
                                            .Build();
  return type;
}

TEST(Template, HostRecordFieldsAndMethods) {
  Counter c{"web", 2, {"a", "b"}};
  Value data = value::Ref(c);
  // Columns in the expected errors count bytes from 0, so an action directly after "{{" is at 1:2.
  // A value piped into a method arrives as its last argument, which is why both Greet forms work.
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"{{.Name}} {{.Count}} {{.Tags}} {{len .Tags}}", "web 2 [a b] 2"},
      {"{{.Greet \"you\"}}|{{\"me\" | .Greet}}", "web greets you|web greets me"},
      {"{{.Check 5}}", "2"},
      {"{{.Check 1}}",
       "ERROR: template: t:1:2: executing \"t\" at <.Check>: error calling Check: count 2 over "
       "limit"},
      {"{{.Greet}}",
       "ERROR: template: t:1:2: executing \"t\" at <.Greet>: wrong number of args for Greet: "
       "want 1 got 0"},
      {"{{.Nope}}",
       "ERROR: template: t:1:2: executing \"t\" at <.Nope>: can't evaluate field Nope in type "
       "*main.Counter"},
      {"{{.Name 1}}",
       "ERROR: template: t:1:2: executing \"t\" at <.Name>: Name has arguments but cannot be "
       "invoked as function"},
  };
  for (const auto& k : cases) EXPECT_EQ(Render(k.text, data), k.want) << k.text;
}

TEST(Template, MethodChangesTheRecord) {
  Counter c{"web", 1, {}};
  // Actions run left to right on the caller's own object: 1 + 2 gives 3, 3 + 3 gives 6, and .Count
  // then reads the updated 6.
  EXPECT_EQ(Render("{{.Bump 2}} {{.Bump 3}} {{.Count}}", value::Ref(c)), "3 6 6");
  EXPECT_EQ(c.count, 6);
  // A read-only record has no changing methods, as a Go value receiver.
  const Counter& ro = c;
  // The type reads main.Counter here, without the star that a mutable reference shows. Lookup of
  // the method fails before any call, so the count checked next is still 6.
  EXPECT_EQ(Render("{{.Bump 1}}", value::Ref(ro)),
            "ERROR: template: t:1:2: executing \"t\" at <.Bump>: can't evaluate field Bump in type "
            "main.Counter");
  EXPECT_EQ(c.count, 6);
}

// A list that may be absent (null in JSON) stands for Go's nil slice: len
// gives 0, range runs no times. Other nulls keep Go's "len of nil pointer".
struct Listing {
  std::optional<std::vector<std::string>> items;
  std::optional<std::string> note;
};

// An empty optional is described through the same Field call as a plain member; its element type
// decides how len treats the absence, as the test below shows.
const value::RecordType& DescribeRecord(const Listing*) {
  static const value::RecordType type = value::RecordBuilder<Listing>("main.Listing")
                                            .Field("Items", &Listing::items)
                                            .Field("Note", &Listing::note)
                                            .Build();
  return type;
}

TEST(Template, LenOfAnAbsentListIsZero) {
  Listing none;
  // The absent list gives "0" from len, nothing from range, and gt 0 1 is false, so no "s"
  // follows.
  EXPECT_EQ(
      Render("{{ len .Items }}{{ range .Items }}x{{ end }}{{ if gt (len .Items) 1 }}s{{ end }}", value::Ref(none)),
      "0");
  Listing two{std::vector<std::string>{"a", "b"}, std::nullopt};
  EXPECT_EQ(Render("{{ len .Items }}{{ range .Items }}{{ . }}{{ end }}", value::Ref(two)), "2ab");
  // An absent string is not a list, so len fails instead of giving 0. The column is 3 because a
  // space follows the braces.
  EXPECT_EQ(Render("{{ len .Note }}", value::Ref(none)),
            "ERROR: template: t:1:3: executing \"t\" at <len .Note>: error calling len: len of nil pointer");
  // The key exists but holds null, and an untyped null gets the same error as the absent string.
  EXPECT_EQ(Render("{{ len .nul }}", Value::MakeMap({{"nul", Value()}})),
            "ERROR: template: t:1:3: executing \"t\" at <len .nul>: error calling len: len of nil pointer");
}

TEST(Template, NewerGoForms) {
  Value data = Value::MakeMap({{"a", Value()}, {"b", "bee"}, {"n", 3}});
  // .a is null and so counts as false, passing control to the chained with, which also rebinds the
  // dot to "bee". In the next case .z is missing altogether and the final else runs.
  EXPECT_EQ(Render("{{with .a}}A{{else with .b}}{{.}}{{else}}none{{end}}", data), "bee");
  EXPECT_EQ(Render("{{with .a}}A{{else with .z}}Z{{else}}none{{end}}", data), "none");
  // Ranging over an integer n yields 0 to n-1, so 3 gives 012 and 2 gives 01; 0 yields nothing and
  // takes the else branch.
  EXPECT_EQ(Render("{{range .n}}{{.}}{{end}}|{{range $i := 2}}{{$i}}{{end}}|{{range 0}}x{{else}}e{{end}}", data),
            "012|01|e");
}

TEST(Template, SetsShareFunctionsAndTemplates) {
  Template root("root");
  FuncMap funcs;
  // The body indexes a[0] without checking, relying on the declared argument list: the engine
  // rejects a wrong number of arguments before the call.
  funcs["twice"] = Function({ArgType::kString}, [](std::span<const Value> a) -> core::Result<Value> {
    return Value(std::string(a[0].AsString()) + std::string(a[0].AsString()));
  });
  root.Funcs(funcs);
  // "item" does not exist yet. Parsing still succeeds because a template name is resolved when the
  // action executes, whereas a function such as twice has to be known when the text is parsed.
  ASSERT_FALSE(root.Parse("[{{template \"item\" .}}]"));
  Template item = root.New("item");
  ASSERT_FALSE(item.Parse("{{twice .}}"));
  std::string out;
  ASSERT_FALSE(root.Execute(out, Value("ab")));
  EXPECT_EQ(out, "[abab]");

  // Redefinition replaces; an empty body does not.
  ASSERT_FALSE(root.Parse("{{define \"item\"}}<{{.}}>{{end}}[{{template \"item\" .}}]"));
  ASSERT_FALSE(root.Parse("{{define \"item\"}}  {{end}}[{{template \"item\" .}}]"));
  // Execution appends to out, so it is emptied before each reuse.
  out.clear();
  ASSERT_FALSE(root.ExecuteTemplate(out, "item", Value("x")));
  EXPECT_EQ(out, "<x>");

  ASSERT_TRUE(root.Lookup("item").has_value());
  EXPECT_FALSE(root.Lookup("nope").has_value());
  EXPECT_EQ(root.DefinedTemplates(), "; defined templates are: \"item\", \"root\"");
  // The added functions of both tables, each once; the built-ins are not added.
  auto shared = std::make_shared<FuncMap>(funcs);
  (*shared)["zzz"] = funcs["twice"];
  // Set through root but read through item: the table belongs to the set, not to one handle.
  // "twice" is in both tables and must be listed once.
  root.SharedFuncs(shared);
  EXPECT_EQ(item.FunctionNames(), (std::vector<std::string>{"twice", "zzz"}));
  out.clear();
  // The message carries no line or column, since the lookup fails before any template starts
  // running; it names the handle the call was made on.
  EXPECT_EQ(root.ExecuteTemplate(out, "nope", Value()).Message(),
            "template: no template \"nope\" associated with template \"root\"");

  // A clone changes on its own.
  Template copy = root.Clone();
  // Redefines "item" and the body in the copy's set. Root must still render its own "<y>"
  // afterwards, although both sets started from the same trees.
  ASSERT_FALSE(copy.Parse("{{define \"item\"}}clone{{end}}{{template \"item\"}}"));
  out.clear();
  ASSERT_FALSE(root.ExecuteTemplate(out, "item", Value("y")));
  EXPECT_EQ(out, "<y>");
  out.clear();
  ASSERT_FALSE(copy.Execute(out, Value()));
  EXPECT_EQ(out, "clone");
}

// A table put off is made once, when the set is first used, before the
// texts put off are parsed, so that they may call its functions.
TEST(Template, SharedFuncsLaterAreMadeAtFirstUse) {
  int made = 0;
  Template t("root");
  t.SharedFuncsLater([&made] {
    ++made;
    FuncMap m;
    m["shout"] = Function({ArgType::kString}, [](std::span<const Value> a) -> core::Result<Value> {
      return Value(std::string(a[0].AsString()) + "!");
    });
    return m;
  });
  // Neither New nor ParseLater counts as a use, so the counter is still 0 on the next line. The
  // handler turns a late parse failure, for instance from an unknown "shout", into a test failure.
  t.New("later").ParseLater("{{ shout . }}", [](const core::Error& err) { ADD_FAILURE() << err.Message(); });
  EXPECT_EQ(made, 0);
  std::string out;
  ASSERT_FALSE(t.ExecuteTemplate(out, "later", Value("hi")));
  EXPECT_EQ(out, "hi!");
  EXPECT_EQ(t.FunctionNames(), std::vector<std::string>{"shout"});
  // Parsing in a clone finds the table already made, without running the factory again; the
  // counter stays at 1.
  ASSERT_FALSE(t.Clone().Parse("{{ shout \"x\" }}"));
  EXPECT_EQ(made, 1);
}

// Texts put off are parsed, in order, when the set is next used in any
// way, so that a later definition still replaces an earlier one.
TEST(Template, ParseLaterParsesAtFirstUse) {
  std::vector<std::string> failures;
  auto record = [&failures](const core::Error& err) { failures.push_back(err.Message()); };
  struct Case {
    std::string label;
    std::function<std::string(Template&)> use;
    std::string want;
  };
  // Each case is a different first use of a set with two pending definitions of "item". Seeing
  // "second" proves that both were parsed in order. "first" and "second" are listed as defined
  // although their texts hold nothing but a define, because an empty body is still stored where no
  // earlier one exists.
  const Case cases[] = {
      {"lookup", [](Template& t) { return t.Lookup("item") ? "found" : "missing"; }, "found"},
      {"execute",
       [](Template& t) {
         std::string out;
         (void)t.Execute(out, Value("x"));
         return out;
       },
       "[second x]"},
      {"defined", [](Template& t) { return t.DefinedTemplates(); },
       "; defined templates are: \"first\", \"item\", \"root\", \"second\""},
      {"parse into",
       [](Template& t) {
         // The pending texts must be settled before this new text is parsed; otherwise "second"
         // would be parsed last and replace "third".
         std::string out;
         (void)t.New("other").Parse("{{define \"item\"}}third{{end}}");
         (void)t.ExecuteTemplate(out, "item", Value());
         return out;
       },
       "third"},
      {"clone",
       [](Template& t) {
         std::string out;
         (void)t.Clone().ExecuteTemplate(out, "item", Value("y"));
         return out;
       },
       "second y"},
  };
  for (const Case& c : cases) {
    // A new set for each case, since the first use empties the queue and a shared one would leave
    // later cases nothing to trigger.
    Template root("root");
    ASSERT_FALSE(root.Parse("[{{template \"item\" .}}]"));
    // The handle is a temporary; the pending entry keeps its template alive until the text is
    // parsed.
    root.New("first").ParseLater("{{define \"item\"}}first {{.}}{{end}}", record);
    root.New("second").ParseLater("{{define \"item\"}}second {{.}}{{end}}", record);
    EXPECT_EQ(c.use(root), c.want) << c.label;
  }
  EXPECT_TRUE(failures.empty());

  // A text that does not parse reaches its handler at first use, once;
  // the texts after it are parsed all the same.
  Template root("root");
  root.New("broken").ParseLater("{{ end }}", record);
  root.New("fine").ParseLater("ok", record);
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(root.Lookup("fine").has_value());
  (void)root.Lookup("fine");
  // Two lookups but one failure: the queue is gone after the first, so the handler is not called
  // again.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "template: broken:1: unexpected {{end}}");
}

TEST(Template, EmptyAndIncompleteTemplates) {
  Template t("t");
  std::string out;
  // No Parse has run, so there is no tree to execute. Below, u was parsed with nothing outside its
  // define; it has an empty tree and executes without error.
  EXPECT_EQ(t.Execute(out, Value()).Message(), "template: t: \"t\" is an incomplete or empty template");
  Template u("u");
  ASSERT_FALSE(u.Parse("{{define \"x\"}}x{{end}}"));
  out.clear();
  EXPECT_FALSE(u.Execute(out, Value()));  // the body is empty, not missing
  EXPECT_EQ(out, "");
}

TEST(Template, OptionsAndDelimiters) {
  Template t("t");
  EXPECT_EQ(t.Option("missingkey=bogus").Message(), "unrecognized option: missingkey=bogus");
  EXPECT_EQ(t.Option("other").Message(), "unrecognized option: other");
  ASSERT_FALSE(t.Option("missingkey=error"));
  // Has to come before Parse, which Render calls. With the new delimiters "{{.a}}" is plain text
  // and is copied through, and .b starts at byte 16.
  t.Delims("[[", "]]");
  EXPECT_EQ(Render(t, "{{.a}} [[.a]] [[.b]]", Value::MakeMap({{"a", 1}})),
            "{{.a}} 1 ERROR: template: t:1:16: executing \"t\" at <.b>: map has no entry for key "
            "\"b\"");
}

TEST(Template, ErrorsKeepPartialOutputAndPositions) {
  Template t("page");
  core::Status err;
  std::string out =
      Render(t, "ok\n{{define \"row\"}}\n  {{.x.y}}{{end}}{{template \"row\" .}}", Value::MakeMap({{"x", "s"}}), &err);
  EXPECT_EQ(out,
            "ok\n\n  ERROR: template: page:3:6: executing \"row\" at <.x.y>: can't evaluate field "
            "y in type interface {}");
}

TEST(Template, RunawayRecursionIsAnError) {
  // "r" calls itself without end and writes nothing, so the output is just the error. Column 25
  // points at the quoted name inside the inner template action.
  EXPECT_EQ(Render("{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}"),
            "ERROR: template: t:1:25: executing \"r\" at <{{template \"r\" .}}>: exceeded maximum "
            "template depth (1000)");
}

TEST(Template, BadFunctionCalls) {
  Template t("t");
  FuncMap f;
  f["one"] = Function({ArgType::kInt},
                      [](std::span<const Value> a) -> core::Result<Value> { return Value(a[0].AsInt() + 1); });
  t.Funcs(f);
  // A literal of the wrong kind is reported at its own position, column 6, while a piped value is
  // reported at the function receiving it, column 8, and with different wording.
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"{{one 1}}", "2"},
      {"{{one}}", "ERROR: template: t:1:2: executing \"t\" at <one>: wrong number of args for one: want 1 got 0"},
      {"{{one \"a\"}}", "ERROR: template: t:1:6: executing \"t\" at <\"a\">: expected integer; found \"a\""},
      {"{{one nil}}", "ERROR: template: t:1:6: executing \"t\" at <nil>: cannot assign nil to int"},
      {"{{\"a\" | one}}",
       "ERROR: template: t:1:8: executing \"t\" at <one>: wrong type for value; expected int; got string"},
  };
  for (const auto& k : cases) {
    // Takes its functions from t's set, and reusing the name keeps "template: t:" in the messages.
    Template u = t.New("t");
    EXPECT_EQ(Render(u, k.text, Value()), k.want) << k.text;
  }
}

TEST(Sprig, InjectedRandomClockAndEnvironment) {
  SprigOptions o;
  uint64_t n = 0;
  // A counter in place of randomness makes results predictable but dependent on the order of
  // calls: randAlpha turns 0 to 2 into abc, randNumeric turns 3 to 6 into 3456, and the UUID
  // starts with 0c, which is 12, after randAscii has used five more. Adding or moving a random
  // call in the text shifts the results after it.
  o.random = [&n] { return n++; };
  // A clock that stands still makes "ago now" exactly 0s; this instant falls in 2020 in UTC.
  o.now = [] { return core::Time::Unix(1600000000, 0).UTC(); };
  o.getenv = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return std::string("/home/me");
    // An unset variable renders as empty text, hence the two adjacent bars after /home/me in the
    // expected output.
    return std::nullopt;
  };
  Template t("t");
  t.Funcs(SprigFunctions(o));
  std::string out = Render(t,
                           "{{randAlpha 3}}|{{randNumeric 4}}|{{len (randAscii 5)}}|{{uuidv4}}|"
                           "{{now | unixEpoch}}|{{dateInZone \"2006\" now \"UTC\"}}|{{ago now}}|"
                           "{{env \"HOME\"}}|{{env \"NONE\"}}|{{expandenv \"$HOME/x ${HOME}\"}}|"
                           "{{shuffle \"abc\"}}|{{randInt 5 10}}",
                           Value());
  EXPECT_EQ(out,
            "abc|3456|5|0c000000-0000-4000-8d00-000000000000|1600000000|2020|0s|/home/me||"
            "/home/me/x /home/me|abc|6");
}

TEST(Sprig, OmittedFunctionsAreListedAndAbsent) {
  FuncMap m = SprigFunctions();
  // Keeps the omission list and the real table from contradicting each other: a function that gets
  // implemented must be taken off the list.
  for (const auto& f : OmittedSprigFunctions()) {
    EXPECT_EQ(m.count(std::string(f.name)), 0u) << f.name;
    EXPECT_FALSE(f.reason.empty());
  }
  // A loose lower bound, so that adding functions does not break the test but losing a large group
  // of them does.
  EXPECT_GT(m.size(), 150u);
}

}  // namespace
}  // namespace platform::tmpl
