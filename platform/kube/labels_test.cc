/*
 * Tests label selectors from text to match result, along with the name validators they rest on.
 * Two tests replay fixture files with results taken from kubectl and kustomize, so the expected
 * values there come from those tools. The others use literal tables that pin the canonical text,
 * the matching rules, the exact error messages and the reading of label selector documents. The
 * helper S parses text for the tests in which a parse failure is not the point.
 */
#include "platform/kube/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/json/reader.h"
#include "platform/kube/validation.h"
#include "platform/testutil/paths.h"
#include "platform/yaml/convert.h"

namespace platform::kube {
namespace {

// A failed parse is recorded and Nothing is returned, so the calling test runs on without
// dereferencing an empty result.
Selector S(std::string_view text) {
  auto s = ParseSelector(text);
  EXPECT_TRUE(s.has_value()) << text << ": " << s.error().Message();
  return s ? *s : Selector::Nothing();
}

// Each line: "SELECTOR<tab>{labels kubectl set}" or "SELECTOR<tab>error: ...".
TEST(LabelSelectorTest, ParseMatchesKubectl) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/platform/kube/testdata/selectors.txt");
  ASSERT_TRUE(in) << "missing fixture";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    // Splits at the first tab, so a selector in this fixture cannot contain one itself.
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string text = line.substr(0, tab), want = line.substr(tab + 1);
    auto sel = ParseSelector(text);
    ++cases;
    if (want.starts_with("error: ")) {
      ASSERT_FALSE(sel) << text;
      // "error: " is seven characters long, and the rest must equal the parser's message exactly.
      EXPECT_EQ(sel.error().Message(), want.substr(7)) << text;
      continue;
    }
    ASSERT_TRUE(sel) << text << ": " << sel.error().Message();
    auto labels = json::Parse(want);
    ASSERT_TRUE(labels) << want;
    // Equal sizes, together with finding every key below, show that the parser neither dropped nor
    // added a requirement.
    ASSERT_EQ(sel->requirements().size(), labels->AsMap().size()) << text;
    for (const Requirement& r : sel->requirements()) {
      const value::Value* v = labels->AsMap().Find(r.key());
      ASSERT_NE(v, nullptr) << text << " key " << r.key();
      // The successful lines must be selectors that kubectl can turn into labels, so each
      // requirement has exactly one value.
      ASSERT_EQ(r.values().size(), 1u);
      EXPECT_EQ(r.values()[0], v->AsString()) << text;
    }
  }
  // Guards against an empty or cut-off fixture, with which the loop would pass without testing
  // much.
  EXPECT_GT(cases, 30);
}

// The text is not just echoed: spaces go, keys and set values are sorted, and "==" stays distinct
// from "=". Requirements on one key keep their order, as "r>2,r<10" shows, and "x in ()" prints
// unchanged because it holds one empty value.
TEST(LabelSelectorTest, CanonicalText) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"tier in (b,a),app=web", "app=web,tier in (a,b)"},
      {"x notin (c, b ,a)", "x notin (a,b,c)"},
      {"!canary, env != prod", "!canary,env!=prod"},
      {"a==b", "a==b"},
      {"r>2,r<10", "r>2,r<10"},
      {"b,a", "a,b"},
      {"x in ()", "x in ()"},
      {"x in (,a)", "x in (,a)"},
      {"", ""},
      {"  ", ""},
      {"a=,b", "a=,b"},
      {"example.com/name in (in,notin)", "example.com/name in (in,notin)"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(c.in).String(), c.out) << c.in;
}

// The rows with the key "missing" pin the rule for absent labels: the negative operators match,
// while equality, even with an empty value, and the comparisons do not.
TEST(LabelSelectorTest, Matching) {
  LabelSet labels = {{"app", "web"}, {"tier", "front"}, {"replicas", "3"}};
  struct Case {
    std::string_view selector;
    bool match;
  } cases[] = {
      {"", true},
      {"app=web", true},
      {"app==web,tier=front", true},
      {"app=db", false},
      {"app!=db", true},
      {"missing!=x", true},
      {"missing notin (x)", true},
      {"tier in (back,front)", true},
      {"tier notin (front)", false},
      {"app", true},
      {"missing", false},
      {"!missing", true},
      {"!app", false},
      {"replicas>2", true},
      {"replicas<3", false},
      {"app>1", false},  // a value that is not an integer never compares
      {"missing<5", false},
      {"missing=", false},
  };
  for (const Case& c : cases) {
    Selector s = S(c.selector);
    EXPECT_EQ(s.Matches(labels), c.match) << c.selector;
    // Runs each case again through the document overload, so the two Matches functions cannot
    // drift apart.
    value::Map m;
    for (const auto& [k, v] : labels) m.Set(k, v);
    EXPECT_EQ(s.Matches(m), c.match) << c.selector << " over a document map";
  }
  // A label map read from YAML may hold an unquoted number.
  value::Map numeric;
  // The number 3 is turned into the text "3" before matching, so it serves both the integer
  // comparison and the equality.
  numeric.Set("replicas", 3);
  EXPECT_TRUE(S("replicas>2").Matches(numeric));
  EXPECT_TRUE(S("replicas=3").Matches(numeric));
  EXPECT_TRUE(Selector::Everything().Matches(labels));
  EXPECT_FALSE(Selector::Nothing().Matches(labels));
  // Nothing prints the same empty text as Everything, so the text alone cannot tell them apart.
  EXPECT_EQ(Selector::Nothing().String(), "");
}

// Calls NewRequirement directly to reach value counts the parser does not produce, such as an
// empty set for in or two values for equality. The last row shows the joined form with four
// errors: one for the count, two for values that are not integers, and one for "-" as a label
// value. "x" is a valid label value, so it has no entry of that last kind.
TEST(LabelSelectorTest, RequirementsBuiltDirectly) {
  struct Case {
    std::string key;
    SelectorOperator op;
    std::vector<std::string> values;
    std::string error;  // empty: valid
  } cases[] = {
      {"a",
       SelectorOperator::kIn,
       {},
       "values: Invalid value: []string{}: for 'in', 'notin' operators, values set can't be empty"},
      {"a",
       SelectorOperator::kEquals,
       {"x", "y"},
       "values: Invalid value: []string{\"x\", \"y\"}: exact-match compatibility requires one single value"},
      {"a",
       SelectorOperator::kExists,
       {"x"},
       "values: Invalid value: []string{\"x\"}: values set must be empty for exists and does not exist"},
      {"a", SelectorOperator::kGreaterThan, {"1"}, ""},
      {"a b",
       SelectorOperator::kExists,
       {},
       "key: Invalid value: \"a b\": name part must consist of alphanumeric characters, '-', '_' or '.', and must "
       "start and end with an alphanumeric character (e.g. 'MyName',  or 'my.name',  or '123-abc', regex used for "
       "validation is '([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]')"},
      {"a",
       SelectorOperator::kLessThan,
       {"x", "-"},
       "[values: Invalid value: []string{\"x\", \"-\"}: for 'Gt', 'Lt' operators, exactly one value is required, "
       "values[0]: Invalid value: \"x\": for 'Gt', 'Lt' operators, the value must be an integer, values[1]: Invalid "
       "value: \"-\": for 'Gt', 'Lt' operators, the value must be an integer, values[1][a]: Invalid value: \"-\": a "
       "valid label must be an empty string or consist of alphanumeric characters, '-', '_' or '.', and must start and "
       "end with an alphanumeric character (e.g. 'MyValue',  or 'my_value',  or '12345', regex used for validation is "
       "'(([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9])?')]"},
  };
  for (const Case& c : cases) {
    auto r = NewRequirement(c.key, c.op, c.values);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.key << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.key;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
}

TEST(LabelSelectorTest, FromSetAndLabelSelectorDocument) {
  auto s = SelectorFromSet({{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->String(), "a=1,b=2");
  // Values are validated too: "-bad" starts with a character that a label value may not start
  // with.
  EXPECT_FALSE(SelectorFromSet({{"a", "-bad"}}));

  auto doc = json::Parse(R"({"matchLabels":{"app":"web"},"matchExpressions":[
      {"key":"tier","operator":"In","values":["b","a"]},
      {"key":"canary","operator":"DoesNotExist"},
      {"key":"zone","operator":"Exists"}]})");
  ASSERT_TRUE(doc);
  auto ls = LabelSelectorAsSelector(*doc);
  ASSERT_TRUE(ls) << ls.error().Message();
  // Both parts of the document end up in one list sorted by key. The '!' is not part of the key,
  // so !canary sorts under "canary", between app and tier.
  EXPECT_EQ(ls->String(), "app=web,!canary,tier in (a,b),zone");
  EXPECT_TRUE(LabelSelectorAsSelector(value::Value())->IsNothing());
  EXPECT_TRUE(LabelSelectorAsSelector(*json::Parse("{}"))->Empty());
  // Gt is refused in a document although the text grammar has '>'.
  auto bad = LabelSelectorAsSelector(*json::Parse(R"({"matchExpressions":[{"key":"a","operator":"Gt"}]})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "\"Gt\" is not a valid label selector operator");
}

// Which resources kubectl kustomize patched for a labelSelector target.
TEST(LabelSelectorTest, MatchingAgreesWithKustomize) {
  std::string dir = std::string(VELTRANE_SOURCE_DIR) + "/platform/kube/testdata/";
  std::ifstream res(dir + "kustomize_resources.yaml");
  std::stringstream ss;
  ss << res.rdbuf();
  auto docs = yaml::DecodeAll(ss.str());
  ASSERT_TRUE(docs) << docs.error().Message();
  std::ifstream in(dir + "selector_matches.txt");
  ASSERT_TRUE(in);
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    std::string text = line.substr(0, tab);
    std::vector<std::string> want, got;
    std::stringstream names(line.substr(tab + 1));
    // Nothing after the tab gives an empty list, which means the selector is expected to match no
    // resource.
    for (std::string n; std::getline(names, n, ',');) want.push_back(n);
    Selector sel = S(text);
    for (const value::Value& doc : *docs) {
      const value::Value* meta = doc.AsMap().Find("metadata");
      const value::Value* labels = meta->AsMap().Find("labels");
      // A resource without labels is matched against an empty map, not skipped, since a selector
      // such as !key does match it.
      if (sel.Matches(labels ? labels->AsMap() : value::Map()))
        got.emplace_back(meta->AsMap().Find("name")->AsString());
    }
    // Both lists are sorted because only the set of matching names matters, not the order of the
    // documents.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << text;
    ++cases;
  }
  EXPECT_GT(cases, 10);
}

// The validators return a list of error texts, so an empty list means the name is valid.
TEST(ValidationTest, NamesAndValues) {
  EXPECT_TRUE(IsQualifiedName("app.kubernetes.io/name").empty());
  EXPECT_TRUE(IsQualifiedName("a").empty());
  EXPECT_FALSE(IsQualifiedName("-a").empty());
  EXPECT_FALSE(IsQualifiedName("a..b/c").empty());
  EXPECT_TRUE(IsValidLabelValue("").empty());
  EXPECT_TRUE(IsValidLabelValue("v1.2_3-x").empty());
  EXPECT_FALSE(IsValidLabelValue("a b").empty());
  EXPECT_TRUE(IsDNS1123Subdomain("a-b.example.com").empty());
  EXPECT_FALSE(IsDNS1123Subdomain("a_b").empty());
  // 254 characters is one over the limit of 253, and as the characters themselves are allowed, the
  // length gives the only error.
  EXPECT_EQ(IsDNS1123Subdomain(std::string(254, 'a')).size(), 1u);
  EXPECT_TRUE(IsDNS1123Label("t1-create-prom").empty());
  // Each of these breaks the pattern in its own way, the empty string included, yet gives exactly
  // one error.
  for (std::string bad : {"a.b", "A", "-a", "a-", ""}) EXPECT_EQ(IsDNS1123Label(bad).size(), 1u) << bad;
  // Pins the limit for a label from both sides: 64 characters fail and 63 pass.
  EXPECT_EQ(IsDNS1123Label(std::string(64, 'a')).size(), 1u);
  EXPECT_TRUE(IsDNS1123Label(std::string(63, 'a')).empty());
}

}  // namespace
}  // namespace platform::kube
