/*
 * Renders small records, maps and numbers through Printer and compares the exact text and error
 * messages with what is expected. Most tests start from AllFormats and Sample and go through
 * Print, which runs Fprint into a string stream. The streaming tests take Fprint's text as the
 * expected result and feed the same items to a writer in the order Add, Flush, Close. The
 * alignment test takes its expected text from TabWriter through Aligned. A Status is true when it
 * holds an error, so ASSERT_FALSE around a call demands success.
 */
#include "ambrell/pkg/formatting/printer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ambrell/pkg/formatting/table/table.h"
#include "ambrell/pkg/formatting/yaml_encoder.h"
#include "platform/text/tabwriter.h"
#include "platform/value/record.h"

namespace ambrell::formatting {
namespace {

using platform::value::RecordBuilder;
using platform::value::RecordType;
using platform::value::Value;

// A row whose fields cover the tag options the tests rely on. Reason shows in wide tables and is
// dropped where omitempty applies and no row fills it. Labels needs show_labels, and CSV flattens
// it to one column per key, so keys app and tier give label_app and label_tier. Impact is left out
// of JSON by its "-" tag and has no csv tag; its table name becomes the header IMPACT
// (CPU/MEMORY).
struct Person {
  std::string name;
  int age = 0;
  std::string reason;
  std::map<std::string, std::string> labels;
  std::string impact;
};
// The pointer argument is unnamed and unread: its type alone picks the overload for Person. The
// static description is built on the first call, and the reference to it stays valid for later
// ones.
const RecordType& DescribeRecord(const Person*) {
  static const RecordType type =
      RecordBuilder<Person>("formatting.Person")
          .Field("Name", &Person::name, R"(json:"name" table:"name,name" csv:"name,name")")
          .Field("Age", &Person::age, R"(json:"age" table:"age" csv:"age")")
          .Field("Reason", &Person::reason,
                 R"(json:"reason,omitempty" table:"reason,wide,omitempty" csv:"reason,omitempty")")
          .Field("Labels", &Person::labels,
                 R"(json:"labels,omitempty" table:"labels,labels" csv:"label_,labels,flatten")")
          .Field("Impact", &Person::impact, R"(json:"-" table:"impact_(cpu/memory),wide")")
          .Build();
  return type;
}

// The list record: its Items field supplies the rows of the table-style formats. JSON spells the
// key "items", while the templates here reach the field as .Items.
struct People {
  std::vector<Person> items;
};
const RecordType& DescribeRecord(const People*) {
  static const RecordType type =
      RecordBuilder<People>("formatting.People").Field("Items", &People::items, R"(json:"items")").Build();
  return type;
}

// The rows differ on purpose-relevant points: "bob, jr" holds a comma, so CSV must quote it;
// reason is empty in the first row and impact in the second; and the tier label exists in the
// first row alone, which leaves an empty CSV cell in the second.
People Sample() {
  return People{{
      {"ann", 31, "", {{"tier", "db"}, {"app", "web"}}, "2/1"},
      {"bob, jr", 4, "new", {{"app", "api"}}, ""},
  }};
}

Printer AllFormats() {
  Printer p;
  p.allowed_formats = {"", "json", "yaml", "name", "wide", "csv", "custom-columns", "go-template"};
  return p;
}

struct Printed {
  std::string out;
  std::string error;
};

// Takes the printer by non-const reference because Fprint may rewrite its format, columns and
// template while resolving them. Text written before a failure is returned along with the error,
// and success gives an empty error.
Printed Print(Printer& p, const Value& v) {
  std::ostringstream out;
  platform::core::Status err = p.Fprint(out, v);
  return {out.str(), err.Message()};
}

TEST(PrinterTest, EveryFormat) {
  People people = Sample();
  struct Case {
    std::string format;
    bool no_header = false;
    bool show_labels = false;
    std::string want;
  };
  // A column is as wide as its longest cell plus three spaces: "bob, jr" has 7 characters, so AGE
  // starts at offset 10. The last column is not padded. Without a header the AGE column shrinks
  // from 3 + 3 to 2 + 3 characters, since 31 is then its widest cell. The empty impact of the
  // second wide row still leaves the padding after "new".
  std::vector<Case> cases = {
      {"", false, false,
       "NAME      AGE\n"
       "ann       31\n"
       "bob, jr   4\n"},
      {"wide", false, false,
       "NAME      AGE   REASON   IMPACT (CPU/MEMORY)\n"
       "ann       31             2/1\n"
       "bob, jr   4     new      \n"},
      {"", true, true,
       "ann       31   app=web tier=db\n"
       "bob, jr   4    app=api\n"},
      {"Name", false, true,
       "ann       app=web tier=db\n"
       "bob, jr   app=api\n"},
      {"csv", false, true,
       "name,age,reason,label_app,label_tier\n"
       "ann,31,,web,db\n"
       "\"bob, jr\",4,new,api,\n"},
      {"CSV=name,age", false, false, "name,age\nann,31\n\"bob, jr\",4\n"},
      {"custom-columns= age , name ", false, false, "AGE   NAME\n31    ann\n4     bob, jr\n"},
      {"json", false, false,
       "{\n"
       "  \"items\": [\n"
       "    {\n"
       "      \"name\": \"ann\",\n"
       "      \"age\": 31,\n"
       "      \"labels\": {\n"
       "        \"app\": \"web\",\n"
       "        \"tier\": \"db\"\n"
       "      }\n"
       "    },\n"
       "    {\n"
       "      \"name\": \"bob, jr\",\n"
       "      \"age\": 4,\n"
       "      \"reason\": \"new\",\n"
       "      \"labels\": {\n"
       "        \"app\": \"api\"\n"
       "      }\n"
       "    }\n"
       "  ]\n"
       "}\n"},
      {"go-template={{range .Items}}{{.Name}};{{end}}", false, false, "ann;bob, jr;"},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh printer, since columns or template text taken from one format would
    // otherwise stay set for the next.
    Printer p = AllFormats();
    p.output_format = c.format;
    p.no_header = c.no_header;
    p.show_labels = c.show_labels;
    Printed got = Print(p, platform::value::Ref(people));
    EXPECT_EQ(got.error, "") << c.format;
    EXPECT_EQ(got.out, c.want) << c.format;
  }
}

TEST(PrinterTest, JsonLeavesHtmlCharactersAlone) {
  Printer p = AllFormats();
  p.output_format = "json";
  EXPECT_EQ(Print(p, Value::MakeMap({{"q", "<a&b>"}})).out, "{\n  \"q\": \"<a&b>\"\n}\n");
}

TEST(PrinterTest, YamlGoesThroughTheInstalledEncoder) {
  People people = Sample();
  // One row keeps the expected text short. Its empty reason is omitted and impact is absent, as in
  // the JSON form.
  people.items.resize(1);
  Printer p = AllFormats();
  p.output_format = "yaml";
  // The framework's encoder sorts keys, since it writes the JSON form as
  // generic maps.
  EXPECT_EQ(Print(p, platform::value::Ref(people)).out,
            "items:\n"
            "  - age: 31\n"
            "    labels:\n"
            "      app: web\n"
            "      tier: db\n"
            "    name: ann\n");

  // A stand-alone encoder that shows how the printer drives it. Encode writes the indent it finds,
  // so the text "indent 2" proves that SetIndent(2) came first. Close fails on each call, and its
  // count goes through a pointer to the test's variable because the encoder itself is gone once
  // the print ends.
  struct Recording : YAMLEncoder {
    std::ostream& out;
    int* closed;
    int indent = 0;
    Recording(std::ostream& o, int* c) : out(o), closed(c) {}
    platform::core::Status Close() override {
      ++*closed;
      return platform::core::New("close failed");
    }
    platform::core::Status Encode(const Value& v) override {
      out << "indent " << indent;
      return v.IsNull() ? platform::core::New("cannot encode") : platform::core::Status();
    }
    void SetIndent(int spaces) override { indent = spaces; }
  };
  int closed = 0;
  p.yaml_encoder = [&](std::ostream& out) { return std::make_unique<Recording>(out, &closed); };
  // The encode error is the result, the close error is dropped, and the
  // stream is closed either way.
  EXPECT_EQ(Print(p, Value(1)).out, "indent 2");
  EXPECT_EQ(Print(p, Value(1)).error, "");
  EXPECT_EQ(Print(p, Value()).error, "cannot encode");
  // Three prints, one of them with a failed encode, give three closes.
  EXPECT_EQ(closed, 3);
  // Clearing the factory brings the default encoder back on the same printer, which shows in the
  // sorted keys: b, a goes in and a, b comes out.
  p.yaml_encoder = nullptr;
  EXPECT_EQ(Print(p, Value::MakeMap({{"b", 1}, {"a", 2}})).out, "a: 2\nb: 1\n");
}

TEST(PrinterTest, EmptyResults) {
  People none;
  for (const char* format : {"", "wide", "name", "custom-columns=name"}) {
    Printer p = AllFormats();
    p.output_format = format;
    EXPECT_EQ(Print(p, platform::value::Ref(none)).out, "No results found.\n") << format;
    EXPECT_EQ(Print(p, Value()).out, "No results found.\n") << format;
  }
  // CSV stays empty for no rows, without a message or a header, so that whatever reads it finds no
  // line that is not data. A null value counts as no rows, just like an empty list.
  Printer p = AllFormats();
  p.output_format = "csv";
  EXPECT_EQ(Print(p, platform::value::Ref(none)).out, "");
  EXPECT_EQ(Print(p, Value()).out, "");
}

TEST(PrinterTest, Errors) {
  People people = Sample();
  struct Case {
    std::vector<std::string> allowed;
    std::string format;
    std::string template_text;
    std::string want;
  };
  const std::vector<std::string> all = AllFormats().allowed_formats;
  // An unknown format is reported as written, arguments included. One bad column name rejects the
  // whole list, even beside a good one. An empty format is refused when no empty entry is allowed.
  // The message template does not rescue a format outside the allowed list: json is refused before
  // any of the text is rendered.
  std::vector<Case> cases = {
      {all, "foo=bar", "", "unknown format: foo=bar"},
      {all, "xml", "", "unknown format: xml"},
      {{"json", "yaml"}, "", "", "output format is required"},
      {{}, "json", "", "unknown format: json"},
      {all, "go-template", "", "template format specified but no template given"},
      {all, "custom-columns", "", "custom column specification was not valid"},
      {all, "custom-columns=name,missing", "", "custom column specification was not valid"},
      {{"", "name"}, "json", "Person {{.Name}} created", "unknown format: json"},
      {all, "go-template={{.Nope}}", "",
       "template: out:1:2: executing \"out\" at <.Nope>: can't evaluate field Nope in type *formatting.People"},
  };
  for (const Case& c : cases) {
    Printer p;
    p.allowed_formats = c.allowed;
    p.output_format = c.format;
    p.template_text = c.template_text;
    EXPECT_EQ(Print(p, platform::value::Ref(people)).error, c.want) << c.format;
  }
  // A row type without columns is a fault of the program, not of the input.
  Printer p = AllFormats();
  std::ostringstream out;
  // A plain number offers no columns to print. The error is looked up by its type rather than its
  // text, so callers can tell it from the input errors above.
  platform::core::Status err = p.Fprint(out, Value::MakeList({1}));
  EXPECT_NE(platform::core::As<table::UnexpectedError>(err), nullptr);
}

// With an empty format the message template takes the table's place, and its text is printed as it
// stands, without a line end added. Asking for "name" bypasses the template and prints the rows as
// usual. The template needs at least one row, as it indexes item 0.
TEST(PrinterTest, MessageTemplatePrinter) {
  People people = Sample();
  people.items.resize(1);
  Printer p;
  p.allowed_formats = {"", "name"};
  p.template_text = "person {{(index .Items 0).Name}} created";
  EXPECT_EQ(Print(p, platform::value::Ref(people)).out, "person ann created");
  p.output_format = "name";
  EXPECT_EQ(Print(p, platform::value::Ref(people)).out, "ann\n");
  EXPECT_FALSE(p.AllowsTableFormat());

  // With no allowed formats and no chosen one, the table is still printed, whereas naming a format
  // such as json against an empty list is an error.
  Printer bare;
  EXPECT_EQ(Print(bare, platform::value::Ref(people)).out, "NAME   AGE\nann    31\n");
}

TEST(PrinterTest, ResolutionWritesArgumentsBack) {
  Printer p = AllFormats();
  p.output_format = "Custom-Columns= age ,name";
  auto f = p.Format();
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, "custom-columns");
  // Resolving cuts the arguments off the format but keeps its letter case; just the returned name
  // is lower-cased. The second call below finds no arguments and must rely on the columns stored
  // by the first, which were trimmed of spaces.
  EXPECT_EQ(p.output_format, "Custom-Columns");
  EXPECT_EQ(p.custom_columns, (std::vector<std::string>{"age", "name"}));
  EXPECT_EQ(p.Format().value_or("?"), "custom-columns");

  // The split is at the first "=" alone, so the "=" inside the template survives.
  p.output_format = "go-template={{.a}}={{.b}}";
  EXPECT_EQ(p.Format().value_or("?"), "go-template");
  EXPECT_EQ(p.template_text, "{{.a}}={{.b}}");
  EXPECT_EQ(p.output_format, "go-template");
}

TEST(PrinterTest, TemplatesShareTheRootSet) {
  platform::tmpl::Template root("root");
  ASSERT_FALSE(root.Parse(R"({{define "who"}}<{{.}}>{{end}})"));
  Printer p = AllFormats();
  p.root_template = root;
  p.output_format = R"(go-template={{template "who" .name}})";
  EXPECT_EQ(Print(p, Value::MakeMap({{"name", "ann"}})).out, "<ann>");
  // The output template is named "out", and printing must not add it to the caller's set, which
  // other printers may share.
  EXPECT_FALSE(root.Lookup("out"));
}

TEST(PrinterTest, EmitHandsErrorsToTheHook) {
  Printer p = AllFormats();
  p.output_format = "xml";
  std::vector<std::string> seen;
  std::ostringstream out;
  // With no hook set, the error is dropped and the call must still return normally. The hook
  // therefore sees one error from three calls: the second fails, and the third succeeds without
  // calling it.
  p.Emit(out, Value());
  p.emit_error = [&](const platform::core::Error& e) { seen.push_back(e.Message()); };
  p.Emit(out, Value());
  p.output_format = "json";
  p.Emit(out, Value(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"unknown format: xml"}));
  EXPECT_EQ(out.str(), "1\n");
}

TEST(PrinterTest, AllowsTableFormat) {
  struct Case {
    std::vector<std::string> allowed;
    std::string template_text;
    bool want;
  };
  // The first table-style entry decides. With "msg" set, the empty entry stands for the message
  // and gives false, although "name" follows it. An upper-case CSV counts as well.
  std::vector<Case> cases = {
      {{"json", "", "yaml"}, "", true},
      {{"json", "", "name"}, "msg", false},
      {{"json", "CSV"}, "", true},
      {{"json", "yaml", "go-template"}, "", false},
      {{}, "", false},
  };
  for (const Case& c : cases) {
    Printer p;
    p.allowed_formats = c.allowed;
    p.template_text = c.template_text;
    EXPECT_EQ(p.AllowsTableFormat(), c.want) << c.allowed.size();
  }
}

// An allowed format that the printer has no rendering for succeeds with no text, which leaves the
// output to the command. The match ignores case here too.
TEST(PrinterTest, OwnFormatsPrintNothing) {
  Printer p;
  p.allowed_formats = {"", "patch"};
  p.output_format = "PATCH";
  EXPECT_EQ(Print(p, Value(1)).out, "");
  EXPECT_EQ(Print(p, Value(1)).error, "");
}

// Items written one by one read as the whole list record printed at once,
// however many there are and whatever their text holds; a stream cut short
// holds no closing brackets. Formats that need the whole list stream nothing.
TEST(PrinterTest, StreamedItemsAreTheWholeListsJSON) {
  std::vector<People> lists = {People{}, Sample(), People{{{"<&> \"q\" caf\u00e9\n", 7, "r", {}, ""}}}};
  // Makes the last list 3001 items long, behind one whose name holds HTML characters, quotes, a
  // non-ASCII letter and a line end.
  for (int i = 0; i < 3000; ++i) lists.back().items.push_back({"p" + std::to_string(i), i, "", {{"k", "v"}}, ""});
  for (People& people : lists) {
    Printer whole = AllFormats();
    whole.output_format = "JSON";
    Printed want = Print(whole, platform::value::Ref(people));
    ASSERT_EQ(want.error, "");

    Printer p = AllFormats();
    p.output_format = "JSON";
    std::ostringstream out;
    // The writer goes on writing to out in Add, Flush and Close, so the stream must outlive it;
    // declaring it first ensures that.
    std::unique_ptr<ItemWriter> w = p.StreamItems(out, "items");
    ASSERT_NE(w, nullptr);
    for (const Person& person : people.items) ASSERT_FALSE(w->Add(platform::value::Ref(person)));
    ASSERT_FALSE(w->Flush());
    // Taken between Flush and Close, this is what a reader has if the stream stops here: a prefix
    // of the full text, with the closing brackets still to come from Close.
    std::string cut = out.str();
    ASSERT_FALSE(w->Close());
    EXPECT_EQ(out.str(), want.out);
    EXPECT_TRUE(want.out.starts_with(cut));
    EXPECT_EQ(cut.find("]\n}"), std::string::npos);
  }
  for (const char* format : {"", "yaml", "wide", "name", "csv", "go-template={{.}}", "bogus"}) {
    Printer p = AllFormats();
    p.output_format = format;
    std::ostringstream out;
    EXPECT_EQ(p.StreamItems(out, "items"), nullptr) << format;
  }
}

// Rows made item by item print what the whole list prints, in every
// table-style format: flattened label keys that later rows add, omitempty
// columns that only a later row fills, names the aligner reads as more
// than text, and no items at all. CSV whose columns wait for no row, and
// names one to a line, are written as the items come.
TEST(PrinterTest, StreamedRowsAreTheWholeListsText) {
  // In the third list, row c is the first with a reason and the first with label a, so plain CSV
  // cannot settle its columns before the last row. The literal after "\xff" is split because a hex
  // escape takes every hex digit that follows, and the e of "esc" would join it.
  std::vector<People> lists = {
      People{},
      Sample(),
      People{{{"a", 1, "", {}, ""}, {"b", 2, "", {{"z", "1"}}, ""}, {"c", 3, "late", {{"a", "2"}, {"z", "3"}}, "x"}}},
      People{{{"plain", 1, "", {}, ""},
              {"tab\tbed", 22, "", {}, ""},
              {"\xff"
               "esc\n\xff",
               3,
               "",
               {},
               ""},
              {"after", 4, "", {}, ""}}},
  };
  for (int i = 0; i < 3000; ++i) lists[1].items.push_back({"p" + std::to_string(i), i, "", {{"k", "v"}}, ""});
  struct Case {
    std::string format;
    bool no_header = false;
    bool show_labels = false;
    bool streams = false;
  };
  // The streams flag marks the cases whose text is complete before Close. Plain csv waits because
  // reason is omitempty, while name and age are not. With labels, "name" has two columns to align
  // and waits for their widths, as custom-columns does.
  const Case cases[] = {
      {"", false, false},
      {"", true, true},
      {"wide", false, true},
      {"name", false, false, true},
      {"name", false, true},
      {"csv", false, false},
      {"csv", true, true},
      {"csv=name,age", false, false, true},
      {"csv=name,age", true, false, true},
      {"custom-columns=age,name", false, false},
  };
  for (size_t l = 0; l < lists.size(); ++l) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "list " << l << " format " << c.format << " no_header " << c.no_header
                                        << " labels " << c.show_labels);
      Printer whole = AllFormats();
      whole.output_format = c.format;
      whole.no_header = c.no_header;
      whole.show_labels = c.show_labels;
      Printed want = Print(whole, platform::value::Ref(lists[l]));
      ASSERT_EQ(want.error, "");

      Printer p = AllFormats();
      p.output_format = c.format;
      p.no_header = c.no_header;
      p.show_labels = c.show_labels;
      std::ostringstream out;
      std::unique_ptr<ItemWriter> w = p.StreamRows(out);
      ASSERT_NE(w, nullptr);
      for (const Person& person : lists[l].items) ASSERT_FALSE(w->Add(platform::value::Ref(person)));
      ASSERT_FALSE(w->Flush());
      const std::string flushed = out.str();
      ASSERT_FALSE(w->Close());
      EXPECT_EQ(out.str(), want.out);
      // Written as they came, or only at the close (as is the text of no
      // items).
      EXPECT_EQ(flushed, c.streams && !lists[l].items.empty() ? want.out : "");
    }
  }
  // The errors of the whole list's columns come with the first item.
  Printer p = AllFormats();
  p.output_format = "custom-columns=nosuch";
  std::ostringstream out;
  std::unique_ptr<ItemWriter> w = p.StreamRows(out);
  ASSERT_NE(w, nullptr);
  // The bad column does not stop StreamRows from returning a writer, so callers must check Add.
  // The temporary list lives until this statement ends, which covers the call.
  EXPECT_EQ(w->Add(platform::value::Ref(Sample().items[0])).Message(), "custom column specification was not valid");
  for (const char* format : {"json", "yaml", "go-template={{.}}", "bogus"}) {
    Printer q = AllFormats();
    q.output_format = format;
    EXPECT_EQ(q.StreamRows(out), nullptr) << format;
  }
}

// What the column aligner makes of the cells as tab-separated lines: the
// table format's text, which writing from the widths must give.
std::string Aligned(const std::vector<std::vector<std::string>>& lines) {
  std::string out;
  platform::text::TabWriter w(platform::text::ToString(&out), 0, 8, 3, ' ', 0);
  for (const auto& cells : lines) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "\t" : "") + cells[i];
    EXPECT_FALSE(w.Write(line + "\n"));
  }
  EXPECT_FALSE(w.Flush());
  return out;
}

// Tables printed from held cells and from records alike are aligned as the
// column aligner aligns them: widths in runes, the last column unpadded,
// and cells the aligner reads as more than text (tabs, line ends, its
// escape character) laid out as it lays them out.
TEST(PrinterTest, HeldCellsAlignAsTheAlignerDoes) {
  // Widths count characters, not bytes: five "é" take 10 bytes but 5 places, so the next column
  // starts at 8. The last table holds bytes that are not valid UTF-8.
  const std::vector<std::vector<std::string>> tables[] = {
      {{"a", "bb", "c"}, {"dddd", "", "e"}},
      {{"élan", "x"}, {"e", "yy"}, {"\u00e9\u00e9\u00e9\u00e9\u00e9", ""}},
      {{"only"}, {"one column"}},
      {{"a\tb", "c"}, {"d", "e"}},
      {{"a\nb", "c"}, {"dd", "e"}},
      {{"a", "b\vc"}, {"d", "e\ff"}},
      {{"\xff"
        "a\tb\xff",
        "c"},
       {"d", "e"}},
      {{"\xfe\xfd", "c"}, {"d", "e"}},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(::testing::PrintToString(table));
    const std::vector<std::string> columns(table.front().size(), "col_x");
    // The cell callback returns views into these strings, so rows must stay alive and unchanged
    // through each FprintTable call.
    const std::vector<std::vector<std::string>> rows(table.begin(), table.end());
    Printer p;
    std::ostringstream out;
    ASSERT_FALSE(
        p.FprintTable(out, columns, rows.size(), [&](size_t r, size_t c) { return std::string_view(rows[r][c]); }));
    std::vector<std::vector<std::string>> lines = {std::vector<std::string>(columns.size(), "COL X")};
    lines.insert(lines.end(), rows.begin(), rows.end());
    EXPECT_EQ(out.str(), Aligned(lines));

    p.no_header = true;
    // Empties the stream so that the second print, without a header, is compared alone.
    out.str("");
    ASSERT_FALSE(
        p.FprintTable(out, columns, rows.size(), [&](size_t r, size_t c) { return std::string_view(rows[r][c]); }));
    EXPECT_EQ(out.str(), Aligned(rows));
  }
  Printer p;
  std::ostringstream out;
  ASSERT_FALSE(p.FprintTable(out, {"name"}, 0, [](size_t, size_t) { return std::string_view(); }));
  EXPECT_EQ(out.str(), "No results found.\n");

  // Records with such cells print as the aligner lays them out too.
  People people{{{"a\tb", 1, "", {}, ""}, {"c", 22, "", {}, ""}}};
  // The tab inside the name ends a cell, so that row has three: a under NAME, b under AGE, and 1
  // beyond them.
  Printed printed = Print(p, platform::value::Ref(people));
  EXPECT_EQ(printed.out, Aligned({{"NAME", "AGE"}, {"a\tb", "1"}, {"c", "22"}}));
}

}  // namespace
}  // namespace ambrell::formatting
