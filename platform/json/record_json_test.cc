// Host records through JSON: the same text as Go writes for the same
// struct (testdata/gen/main.go), and back.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "platform/json/reader.h"
#include "platform/json/stream.h"
#include "platform/json/writer.h"
#include "platform/testutil/json_checked.h"
#include "platform/testutil/paths.h"

namespace jsonrec {

using namespace platform;
using value::RecordBuilder;
using value::RecordType;
using value::Value;

struct Meta {
  std::string name;
  std::map<std::string, std::string> labels;
};

struct Container {
  std::string image;
  int port = 0;
};

struct Status {
  bool ready = false;
  double ratio = 0;
  float small32 = 0;
};

// An exact decimal written as a JSON number through hooks.
struct Price {
  std::string text;
};

struct Pod {
  Meta meta;
  std::shared_ptr<Status> status;
  std::string phase;
  std::optional<int> replicas;
  std::optional<std::vector<Container>> containers;
  std::optional<std::vector<Container>> empty;
  std::optional<std::map<std::string, Container>> by_name;
  std::string secret;
  std::string note;
  std::chrono::nanoseconds wait{0};
  value::TimeValue created;
  Value extra;
  Price cost;

  int TotalPorts() const {
    int total = 0;
    for (const Container& c : containers.value_or(std::vector<Container>{})) total += c.port;
    return total;
  }
  void Rename(const std::string& name) { meta.name = name; }
};

const RecordType& DescribeRecord(const Meta*) {
  static const RecordType type = RecordBuilder<Meta>("main.Meta")
                                     .Field("Name", &Meta::name, R"(json:"name")")
                                     .Field("Labels", &Meta::labels, R"(json:"labels,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Container*) {
  static const RecordType type = RecordBuilder<Container>("main.Container")
                                     .Field("Image", &Container::image, R"(json:"image")")
                                     .Field("Port", &Container::port, R"(json:"port,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Status*) {
  static const RecordType type = RecordBuilder<Status>("main.Status")
                                     .Field("Ready", &Status::ready, R"(json:"ready")")
                                     .Field("Ratio", &Status::ratio, R"(json:"ratio")")
                                     .Field("Small32", &Status::small32, R"(json:"small32")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Price*) {
  static const RecordType type =
      RecordBuilder<Price>("main.Price")
          .Marshal([](const Price& p) -> core::Result<Value> { return Value::Number(p.text.empty() ? "0" : p.text); })
          .Unmarshal([](Price& p, const Value& v) -> core::Status {
            if (!v.IsNumberText()) return core::New("price must be an exact number");
            p.text = v.AsNumberText();
            return {};
          })
          .Build();
  return type;
}

const RecordType& DescribeRecord(const Pod*) {
  static const RecordType type = RecordBuilder<Pod>("main.Pod")
                                     .Embed(&Pod::meta, R"(json:",inline")")
                                     .Embed(&Pod::status, R"(json:"status,omitempty")")
                                     .Field("Phase", &Pod::phase, R"(json:"phase,omitempty")")
                                     .Field("Replicas", &Pod::replicas, R"(json:"replicas,omitempty")")
                                     .Field("Containers", &Pod::containers, R"(json:"containers")")
                                     .Field("Empty", &Pod::empty, R"(json:"empty")")
                                     .Field("ByName", &Pod::by_name, R"(json:"byName")")
                                     .Field("Secret", &Pod::secret, R"(json:"-")")
                                     .Field("Note", &Pod::note, R"(json:"note,omitempty")")
                                     .Field("Wait", &Pod::wait, R"(json:"wait")")
                                     .Field("Created", &Pod::created, R"(json:"created")")
                                     .Field("Extra", &Pod::extra, R"(json:"extra")")
                                     .Field("Cost", &Pod::cost, R"(json:"cost")")
                                     .Method("TotalPorts", &Pod::TotalPorts)
                                     .Method("Rename", &Pod::Rename)
                                     .Build();
  return type;
}

Pod SamplePod() {
  Pod pod;
  pod.meta = {"web", {{"b", "2"}, {"a", "1"}}};
  pod.status = std::make_shared<Status>(Status{true, 0.25, 0.1f});
  pod.replicas = 3;
  pod.containers = std::vector<Container>{{"nginx:1.25", 80}, {"sidecar", 0}};
  pod.by_name.emplace();
  pod.secret = "hidden";
  pod.wait = std::chrono::milliseconds(1500);
  pod.created = *value::ParseRfc3339("2024-02-29T12:30:00.12Z");
  pod.extra = Value::MakeMap({{"z", Value::MakeList({1, "<x>"})}, {"a", Value()}});
  pod.cost.text = "19.990";
  return pod;
}

// records.txt: the compact text, the indented text (prefix ">", tab), and
// the compact text of a pod with only a name.
struct GoRecords {
  std::string compact, indented, bare;
};

GoRecords ReadGoRecords() {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/platform/json/testdata/records.txt");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  GoRecords out;
  if (lines.size() < 3) return out;
  out.compact = lines.front();
  out.bare = lines.back();
  for (size_t i = 1; i + 1 < lines.size(); ++i) out.indented += (i > 1 ? "\n" : "") + lines[i];
  return out;
}

TEST(RecordJsonTest, WritesWhatGoWrites) {
  GoRecords go = ReadGoRecords();
  ASSERT_FALSE(go.compact.empty());
  Pod pod = SamplePod();
  EXPECT_EQ(*json::Marshal(pod), go.compact);
  json::WriteOptions indented;
  indented.prefix = ">";
  indented.indent = "\t";
  EXPECT_EQ(*json::Marshal(pod, indented), go.indented);
  Pod bare;
  bare.meta.name = "bare";
  EXPECT_EQ(*json::Marshal(bare), go.bare);
}

// ToData is what reading the written text back gives, in every number mode,
// including strings with bytes that are not UTF-8.
TEST(RecordJsonTest, DataIsWhatTheTextReadsBackAs) {
  Pod pod = SamplePod();
  pod.note = "bad \xff byte";
  pod.extra = Value::MakeMap({{"big", Value(uint64_t{18446744073709551615u})},
                              {"f", Value(0.1f)},
                              {"n", Value::Number("1.50")},
                              {"list", Value::MakeList({})}});
  for (json::NumberMode mode : {json::NumberMode::kExact, json::NumberMode::kFloat64, json::NumberMode::kKubernetes}) {
    auto text = json::Marshal(pod);
    ASSERT_TRUE(text);
    auto parsed = json::Parse(*text, {.numbers = mode});
    ASSERT_TRUE(parsed);
    auto data = json::ToData(value::Ref(pod), mode);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, *parsed) << *text;
  }
  EXPECT_EQ(json::ToData(Value(std::nan(""))).error().Message(), "json: unsupported value: NaN");
}

TEST(RecordJsonTest, RoundTripsWithEmbeddedFieldsAndMethods) {
  GoRecords go = ReadGoRecords();
  Pod pod;
  ASSERT_FALSE(json::Unmarshal(go.compact, pod));
  EXPECT_EQ(pod.meta.name, "web");
  ASSERT_TRUE(pod.status);
  EXPECT_EQ(pod.status->small32, 0.1f);
  EXPECT_EQ(pod.cost.text, "19.990");
  EXPECT_EQ(pod.created.nanos, 120000000);
  EXPECT_TRUE(pod.by_name.has_value());
  EXPECT_FALSE(pod.empty.has_value());
  EXPECT_EQ(*json::Marshal(pod), go.compact);

  // Methods see the decoded record, and a changing one is written back.
  Value v = value::Ref(pod);
  EXPECT_EQ(value::CallMethod(v, "TotalPorts", {})->AsInt(), 80);
  EXPECT_EQ(value::GetField(v, "Ready")->AsBool(), true);  // promoted through the pointer
  ASSERT_TRUE(value::CallMethod(v, "Rename", std::vector<Value>{"api"}));
  core::Result<std::string> again = json::Marshal(pod);
  EXPECT_TRUE(again->starts_with(R"({"name":"api",)")) << *again;
}

TEST(RecordJsonTest, BindingErrors) {
  struct Case {
    std::string text;
    bool strict;
    std::string error;
  };
  std::vector<Case> cases = {
      {R"({"replicas":"3"})", false, "json: cannot unmarshal string into Go struct field Pod.replicas of type int32"},
      {R"({"status":{"ratio":true}})", false,
       "json: cannot unmarshal bool into Go struct field Status.status.ratio of type float64"},
      {R"({"name":"x","bogus":1})", true, "json: unknown field \"bogus\""},
      {R"({"cost":"12"})", false, "field cost: price must be an exact number"},
      {R"({"created":"yesterday"})", false, "parsing time \"yesterday\" as RFC 3339 failed"},
      {R"({"name":})", false, "invalid character '}' looking for beginning of value at offset 9"},
  };
  for (const Case& c : cases) {
    Pod pod;
    json::DecodeOptions options;
    options.bind.disallow_unknown_fields = c.strict;
    core::Status s = json::Unmarshal(c.text, pod, options);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s.Message(), c.error) << c.text;
  }
}

// A member that comes twice is decoded again into what the first made, as
// Go decodes a struct field twice: maps and records merge, lists and plain
// values are replaced, and a map's own repeated key takes the last value
// afresh. Names match under Unicode simple folding (the long s folds to s).
TEST(RecordJsonTest, RepeatedMembersDecodeIntoWhatTheFirstMade) {
  using Labels = std::map<std::string, std::string>;
  const struct {
    std::string text;
    std::function<void(const Pod&)> check;
  } cases[] = {
      {R"({"labels":{"a":"1"},"labels":{"b":"2"}})",
       [](const Pod& p) {
         EXPECT_EQ(p.meta.labels, (Labels{{"a", "1"}, {"b", "2"}}));
       }},
      {R"({"labels":{"a":"1"},"labels":{"a":"2","c":"3"}})",
       [](const Pod& p) {
         EXPECT_EQ(p.meta.labels, (Labels{{"a", "2"}, {"c", "3"}}));
       }},
      {R"({"status":{"ready":true},"status":{"ratio":0.5}})",
       [](const Pod& p) {
         ASSERT_TRUE(p.status);
         EXPECT_TRUE(p.status->ready);
         EXPECT_EQ(p.status->ratio, 0.5);
       }},
      {R"({"containers":[{"image":"a"},{"image":"b"}],"containers":[{"port":3}]})",
       [](const Pod& p) {
         ASSERT_TRUE(p.containers);
         ASSERT_EQ(p.containers->size(), 1u);
         EXPECT_EQ((*p.containers)[0].image, "");
         EXPECT_EQ((*p.containers)[0].port, 3);
       }},
      {R"({"byName":{"k":{"image":"a"},"k":{"port":3}}})",
       [](const Pod& p) {
         ASSERT_TRUE(p.by_name);
         EXPECT_EQ(p.by_name->at("k").image, "");
         EXPECT_EQ(p.by_name->at("k").port, 3);
       }},
      {R"({"byName":{"k":{"image":"a"}},"byName":{"k":{"port":3},"j":{"image":"b"}}})",
       [](const Pod& p) {
         ASSERT_TRUE(p.by_name);
         EXPECT_EQ(p.by_name->at("k").image, "");
         EXPECT_EQ(p.by_name->at("k").port, 3);
         EXPECT_EQ(p.by_name->at("j").image, "b");
       }},
      {R"({"name":"a","NAME":"b","phase":"x","phase":"y"})",
       [](const Pod& p) {
         EXPECT_EQ(p.meta.name, "b");
         EXPECT_EQ(p.phase, "y");
       }},
      {"{\"\u017fTATUS\":{\"ready\":true},\"phaſe\":\"p\",\"noṫe\":\"n\"}",
       [](const Pod& p) {
         ASSERT_TRUE(p.status);
         EXPECT_TRUE(p.status->ready);
         EXPECT_EQ(p.phase, "p");
         // Only simple folding: the t with a dot above is no t.
         EXPECT_EQ(p.note, "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Pod pod;
    core::Status s = json::Unmarshal(c.text, pod);
    ASSERT_FALSE(s) << s.Message();
    c.check(pod);
  }
  // A map held before keeps the keys the text lacks; a key it names takes
  // a fresh element (Go gives {"k":{"port":3},"x":{"port":1}}).
  Pod held;
  held.by_name.emplace();
  (*held.by_name)["k"].image = "a";
  (*held.by_name)["x"].port = 1;
  ASSERT_FALSE(json::Unmarshal(R"({"byName":{"k":{"port":3}}})", held));
  EXPECT_EQ(held.by_name->at("k").image, "");
  EXPECT_EQ(held.by_name->at("k").port, 3);
  EXPECT_EQ(held.by_name->at("x").port, 1);
  // So does a list of records.
  std::vector<Pod> pods;
  ASSERT_FALSE(json::Unmarshal(R"([{"labels":{"a":"1"},"labels":{"b":"2"}}])", pods));
  ASSERT_EQ(pods.size(), 1u);
  EXPECT_EQ(pods[0].meta.labels, (Labels{{"a", "1"}, {"b", "2"}}));
}

// Where numbers read as floats, one past the largest float fails, in a
// member that is skipped too; digits alone up to as many as the largest
// float has never do.
TEST(RecordJsonTest, NumbersPastTheLargestFloatFailWhereNumbersAreFloats) {
  struct Case {
    std::string number;
    bool fails;
  };
  const std::vector<Case> cases = {
      {std::string(308, '9'), false},
      {"-" + std::string(307, '9'), false},
      {std::string(200, '9') + "." + std::string(107, '9'), false},
      {"0." + std::string(306, '0') + "1", false},
      {std::string(309, '9'), true},
      {std::string(400, '9'), true},
      {"-" + std::string(309, '9') + ".5", true},
      {"1e309", true},
      {"1e308", false},
  };
  for (json::NumberMode mode : {json::NumberMode::kFloat64, json::NumberMode::kKubernetes}) {
    json::DecodeOptions options;
    options.read.numbers = mode;
    for (const Case& c : cases) {
      for (const std::string& text :
           {R"({"bogus":[)" + c.number + "]}", R"({"replicas":1,"extra":)" + c.number + "}"}) {
        SCOPED_TRACE(text.substr(0, 40) + "... " + std::to_string(text.size()));
        Pod fresh, held;
        held.meta.name = "held before";
        core::Status one_pass = json::Unmarshal(text, fresh, options);
        core::Status checked = json::Unmarshal(text, held, options);
        EXPECT_EQ(static_cast<bool>(one_pass), c.fails);
        EXPECT_EQ(static_cast<bool>(checked), c.fails);
        if (c.fails && one_pass) {
          EXPECT_EQ(one_pass.Message(), "json: cannot unmarshal number " + c.number + " into Go value of type float64");
        }
      }
    }
  }
}

// Records decode straight from the text; what they end up holding, and
// every error, is what binding the parsed tree gives.
TEST(RecordJsonTest, StraightDecodingMatchesBindingTheParsedText) {
  GoRecords go = ReadGoRecords();
  std::vector<std::string> inputs = {
      go.compact,
      go.bare,
      " \n" + go.compact + " \t",
      R"({"name":"a","labels":null,"status":null,"containers":null,"byName":{"x":{"image":"i","port":2}}})",
      R"({"NAME":"folded","Replicas":7,"containers":[{"Image":"a"},{"image":"b","port":-1}],"empty":[]})",
      R"({"extra":{"deep":[1,{"k":[true,null,"s"]}],"n":1.50},"cost":19.990,"wait":1500000000})",
      R"({"created":"2024-02-29T12:30:00.12+02:00","note":"caf\u00e9 \ud83d\ude00 \ud800 bad\xff","phase":"\"q\""})",
      R"({"unknown":{"a":[1,2,{"b":"c"}]},"name":"after"})",
      // Skipped members whose strings hold quotes, escapes, brackets and
      // non-ASCII text, short and longer than a word.
      R"({"unknown":["a\"}]","\\","{[\u0041]}\\\"","café Ã©tÃ© and a longer run",""],"name":"after"})",
      R"({"skip":"ends in a backslash \\","more":{"k\"ey":"v]}"},"phase":"p"})",
      // Repeated and escaped keys: first place, last value.
      R"({"name":"first","replicas":1,"name":"second","labels":{"a":"1","a":"2"}})",
      R"({"n\u0061me":"escaped","containers":[{"image":"x","image":"y"}]})",
      R"({"byName":{"k":{"image":"a"},"k":{"port":3}}})",
      // Kinds that do not fit: the first failing field is reported.
      R"({"replicas":"3","phase":1})",
      R"({"containers":[{"image":"a"},{"port":"80"}]})",
      R"({"containers":{"image":"a"}})",
      R"({"byName":[1]})",
      R"({"status":5})",
      R"({"status":{"ready":"yes"}})",
      R"({"labels":{"a":1}})",
      R"({"replicas":1.5})",
      R"({"replicas":99999999999999999999})",
      R"({"status":{"small32":1e39}})",
      R"({"status":{"ratio":1e400}})",
      R"({"wait":"1s"})",
      R"({"created":"yesterday"})",
      R"({"created":17})",
      R"({"cost":"12"})",
      R"({"name":"x","bogus":1})",
      R"(["not","a","pod"])",
      R"("text")",
      "null",
      // A syntax error wins over a binding error before it.
      R"({"replicas":"3","name":})",
      R"({"replicas":"3"} x)",
      R"({"containers":[{"image":"a"}],)",
      "",
      R"({"name":"x"})" + std::string(3, ' ') + "[",
      std::string(20, '[') + std::string(20, ']'),
  };
  for (json::NumberMode mode : {json::NumberMode::kExact, json::NumberMode::kFloat64, json::NumberMode::kKubernetes}) {
    for (bool strict : {false, true}) {
      json::DecodeOptions options;
      options.read.numbers = mode;
      options.read.max_depth = 16;
      options.bind.disallow_unknown_fields = strict;
      for (const std::string& text : inputs) {
        std::string where = text + " (mode " + std::to_string(static_cast<int>(mode)) + (strict ? ", strict)" : ")");
        Pod direct;
        core::Status direct_status = json::Unmarshal(text, direct, options);
        Pod bound;
        core::Status bound_status;
        core::Result<Value> tree = json::Parse(text, options.read);
        if (!tree) {
          bound_status = tree.error();
        } else {
          bound_status = json::WrapBindError(value::FromValue(*tree, bound, options.bind));
        }
        ASSERT_EQ(static_cast<bool>(direct_status), static_cast<bool>(bound_status)) << where;
        if (direct_status) {
          EXPECT_EQ(direct_status.Message(), bound_status.Message()) << where;
          continue;
        }
        EXPECT_EQ(*json::Marshal(direct), *json::Marshal(bound)) << where;
        EXPECT_EQ(direct.extra, bound.extra) << where;
      }
    }
  }

  // The value at the start of a text, leaving the rest.
  std::string two = go.bare + " , " + go.compact;
  size_t used = 0;
  Pod first;
  ASSERT_FALSE(json::UnmarshalPrefix(two, used, first));
  EXPECT_EQ(used, go.bare.size());
  EXPECT_EQ(first.meta.name, "bare");
}

// Lists and records, decoded into targets fresh or held, give the error
// and leave the target exactly as reading the text into a tree first, and
// only then reading it straight, would.
using testutil::DecodeCheckedFirst;

// Decodes text with one_pass (nullptr for consumed: the whole text) and
// the checked way, each into a copy of start, whole and at the start of a
// longer text, and expects the same outcome, the same length taken and the
// same result.
template <class T, class OnePass>
void ExpectAsCheckedFirst(const std::string& text, const T& start, OnePass one_pass, const json::DecodeOptions& options,
                          const std::string& where) {
  for (bool prefix : {false, true}) {
    const std::string input = prefix ? text + " ,[x" : text;
    T got_out = start, want_out = start;
    size_t got_used = 0, want_used = 0;
    core::Status got = one_pass(input, prefix ? &got_used : nullptr, got_out, options);
    core::Status want = DecodeCheckedFirst(input, prefix ? &want_used : nullptr, want_out, options);
    ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want)) << where << (prefix ? " (prefix)" : "");
    if (got) {
      EXPECT_EQ(got.Message(), want.Message()) << where;
    } else if (prefix) {
      EXPECT_EQ(got_used, want_used) << where;
    }
    EXPECT_EQ(*json::Marshal(got_out), *json::Marshal(want_out)) << where;
    if constexpr (requires { got_out.extra; }) {
      EXPECT_EQ(got_out.extra, want_out.extra) << where;
    }
  }
}

TEST(RecordJsonTest, ListsAndFreshRecordsReadInOnePassAsWhenCheckedFirst) {
  GoRecords go = ReadGoRecords();
  std::vector<std::string> items = {
      go.bare,
      go.compact,
      R"({"replicas":"3","phase":1})",
      R"({"containers":[{"image":"a"},{"port":"80"}]})",
      R"({"status":{"ready":"yes"}})",
      R"({"name":"x","bogus":{"a":[1,{"b":2}]}})",
      R"({"name":"first","name":"second"})",
      // Read twice, a record would keep what the first gave.
      R"({"status":{"ready":true},"status":{"ratio":0.5}})",
      R"({"status":{"ready":true,"ready":false}})",
      R"({"labels":{"a":"1","a":"2"}})",
      R"({"byName":{"k":{"image":"a"},"k":{"port":3}}})",
      R"({"extra":{"a":1,"a":2},"bogus":{"b":1,"b":2}})",
      // Keys repeated or escaped inside a member that is skipped bind
      // nothing, and a syntax error there still counts.
      R"({"bogus":[{"k\u0065y":1,"key":2},{"b":{"c":1,"c":2}}],"name":"after"})",
      R"({"bogus":{"a":1,"a":2},"bogus":{"b":[1,}]},"name":"after"})",
      // What a skipped member holds is checked as any text is.
      R"({"bogus":"tab\tquote\"slash\/\u00e9\ud83d\ude00\uD800","name":"after"})",
      R"({"bogus":"bad \x escape"})",
      R"({"bogus":"bad \u12G4 escape"})",
      R"({"bogus":"bad \u123G escape"})",
      R"({"bogus":"cut \u12"})",
      R"({"bogus":"cut \)",
      "{\"bogus\":\"control \x1f\"}",
      "{\"bogus\":\"invalid \xff\xfe bytes\"}",
      R"({"bogus":[-0.5e+3,0,1E9,true,false,null,{},[],""],"name":"after"})",
      R"({"bogus":[01]})",
      R"({"bogus":[-]})",
      R"({"bogus":[1.]})",
      R"({"bogus":[1e+]})",
      R"({"bogus":[nul]})",
      R"({"bogus":[1e999,-1e999,1e-999]})",
      // Digits alone, about as many as the largest float has.
      R"({"bogus":[)" + std::string(308, '9') + "," + std::string(309, '9') + "]}",
      R"({"bogus":[-)" + std::string(400, '9') + "." + std::string(10, '5') + "]}",
      R"({"bogus":[0.)" + std::string(400, '0') + "1]}",
      R"({"bogus":[falsy]})",
      R"({"bogus":{"a" 1}})",
      R"({"bogus":{"a":1,}})",
      R"({"bogus":{"a":1]})",
      R"({"bogus":[1}})",
      R"({"bogus":[1 2]})",
      R"({"bogus":{1:2}})",
      R"({"bogus":{"a":)",
      R"({"bogus":[)",
      R"({"bogus": { "a" : [ 1 , { } ] , "b" : "c" } ,"name":"after"})",
      R"({"n\u0061me":"escaped"})",
      R"({"name":"caf\u00e9 \ud83d\ude00"})",
      R"({"name":"bad \x escape"})",
      "{\"name\":\"control \x01\"}",
      R"({"replicas":01})",
      R"({"replicas":-})",
      R"({"replicas":1.})",
      R"({"replicas":1e})",
      R"({"status":{"ready":tru}})",
      R"({"name":"a",})",
      R"({"name" "a"})",
      R"({"name":"a" "phase":"b"})",
      R"({,"name":"a"})",
      R"({"name":"a"]})",
      R"({"cost":"12"})",
      R"({"created":"yesterday"})",
      "null",
      "nul",
      "7",
      R"("text")",
      "[]",
  };
  // Nesting just under, at and past the limit of 16.
  for (int depth = 11; depth <= 15; ++depth) {
    items.push_back(R"({"extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
    items.push_back(R"({"bogus":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
    items.push_back(R"({"bogus":)" + std::string(depth, '[') + "{}" + std::string(depth, ']') + "}");
  }
  std::vector<std::string> inputs = {"[]", " [ ] ", "null", "[,]", "[1,]", "[", "]", "", "  ", "{}", R"({"name":"a"})"};
  for (const std::string& item : items) {
    inputs.push_back("[" + item + "]");
    inputs.push_back(" [ " + go.bare + " ,\n" + item + " , " + go.bare + " ] ");
  }
  inputs.push_back("[" + go.bare + "," + go.bare + ",]");
  inputs.push_back("[" + go.bare + " " + go.bare + "]");
  inputs.push_back("[" + go.bare + "]]");
  inputs.push_back("[" + go.bare + "] x");
  inputs.push_back("[" + go.bare + "," + R"({"replicas":"3"})" + "," + R"({"name":})" + "]");
  for (bool strict : {false, true}) {
    json::DecodeOptions options;
    options.read.max_depth = 16;
    options.bind.disallow_unknown_fields = strict;
    for (const std::string& text : inputs) {
      std::string where = text + (strict ? " (strict)" : "");
      Pod old;
      old.meta.name = "held before";
      ExpectAsCheckedFirst(
          text, std::vector<Pod>{old},
          [](std::string_view t, size_t* used, std::vector<Pod>& out, const json::DecodeOptions& o) {
            return used ? json::UnmarshalPrefix(t, *used, out, o) : json::Unmarshal(t, out, o);
          },
          options, where);
    }

    // A map of records is copied and read in one pass too; its values are
    // what says whether it can be copied.
    static_assert(json::detail::Copyable<std::map<std::string, Pod>>());
    static_assert(!json::detail::Copyable<std::map<std::string, std::unique_ptr<Pod>>>());
    Pod old;
    old.meta.name = "held before";
    for (const std::string& item : items) {
      const std::map<std::string, Pod> start = {{"k", old}, {"z", old}};
      for (const std::string& text : {R"({"k":)" + item + "}", R"({"a":)" + item + R"(,"k":)" + item + ",}"}) {
        ExpectAsCheckedFirst(
            text, start,
            [](std::string_view t, size_t* used, std::map<std::string, Pod>& out, const json::DecodeOptions& o) {
              return used ? json::UnmarshalPrefix(t, *used, out, o) : json::Unmarshal(t, out, o);
            },
            options, text + (strict ? " (strict, map)" : " (map)"));
      }
    }

    // Each item alone as the whole text, into a fresh record, and followed
    // by what may or may not end a document.
    std::vector<std::string> records = items;
    for (const std::string& tail : {std::string(" "), std::string(" x"), std::string("}"), std::string(" ,")})
      records.push_back(go.compact + tail);
    records.insert(records.end(), {"", " ", "{", "{}", " { } ", "{\"name\":\"a\"", R"({"name":"a"}})"});
    // And into a record that holds members already, which the text's
    // members are read into or over, as Go reads into a struct.
    Pod held;
    held.meta = {"held before", {{"old", "1"}}};
    held.replicas = 3;
    held.containers = std::vector<Container>{{"kept", 8}};
    held.by_name = std::map<std::string, Container>{{"k", {"old", 1}}, {"z", {"other", 2}}};
    held.extra = Value::MakeMap({{"a", Value(1)}});
    held.cost.text = "1.5";
    for (const std::string& text : records) {
      for (const Pod& start : {Pod{}, held}) {
        std::string where = text + (strict ? " (strict" : " (") + (start.replicas ? ", held)" : ", fresh)");
        ExpectAsCheckedFirst(
            text, start,
            [](std::string_view t, size_t* used, Pod& out, const json::DecodeOptions& o) {
              return used ? json::UnmarshalPrefix(t, *used, out, o) : json::Unmarshal(t, out, o);
            },
            options, where);
      }
    }
  }
}

// A member that points at a record another holder shares is read into in
// place, as Go reads through a pointer, and a malformed text leaves it as
// it was: the copy a decoding reads into would share it.
TEST(RecordJsonTest, SharedPointeesAreReadIntoOnlyFromWellFormedText) {
  struct Case {
    std::string text;
    bool fails;
    bool ready;  // what the shared status then holds
    std::string name;
  };
  const std::vector<Case> cases = {
      {R"({"status":{"ready":false},"name":"new"})", false, false, "new"},
      {R"({"name":"new","status":{"ratio":2}})", false, true, "new"},
      {R"({"status":{"ready":false},"name":})", true, true, "web"},
      {R"({"status":{"ready":false}} x)", true, true, "web"},
      {R"({"status":{"ready":"no"},"name":"new"})", true, true, "web"},
      {R"({"status":null})", false, true, "web"},
  };
  for (const Case& c : cases) {
    for (bool prefix : {false, true}) {
      // What follows the value is not read then.
      if (prefix && c.text.ends_with(" x")) continue;
      Pod pod = SamplePod();
      std::shared_ptr<Status> other = pod.status;
      size_t used = 0;
      core::Status err = prefix ? json::UnmarshalPrefix(c.text, used, pod) : json::Unmarshal(c.text, pod);
      std::string where = c.text + (prefix ? " (prefix)" : "");
      EXPECT_EQ(static_cast<bool>(err), c.fails) << where;
      EXPECT_EQ(other->ready, c.ready) << where;
      if (c.text == R"({"status":null})") {
        EXPECT_EQ(pod.status, nullptr) << where;
      } else if (!err) {
        EXPECT_EQ(pod.status, other) << where;
        EXPECT_EQ(pod.meta.name, c.name) << where;
      } else {
        EXPECT_EQ(pod.meta.name, "web") << where;
      }
    }
    // A list of such records reads its items afresh: the holder's record
    // is not reached.
    std::vector<Pod> pods{SamplePod()};
    std::shared_ptr<Status> other = pods[0].status;
    (void)json::Unmarshal("[" + c.text + "]", pods);
    EXPECT_TRUE(other->ready) << c.text;
  }
}

// A stream's elements decode one by one; a binding error leaves the stream
// usable, a syntax error ends it at its offset in the stream.
TEST(RecordJsonTest, StreamElementsDecodeStraightIntoRecords) {
  std::istringstream in(R"([{"name":"a","replicas":1}, {"replicas":"two"}, {"name":"c"}, {"name":}])");
  json::Decoder dec(in);
  ASSERT_TRUE(*dec.BeginArray());
  std::vector<std::string> got;
  while (*dec.More()) {
    Pod pod;
    core::Result<bool> next = dec.NextInto(pod);
    if (!next) {
      got.push_back("error: " + next.error().Message());
      if (core::As<json::SyntaxError>(next.error())) break;
      continue;
    }
    ASSERT_TRUE(*next);
    got.push_back(pod.meta.name);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "a", "error: json: cannot unmarshal string into Go struct field Pod.replicas of type int32", "c",
                     "error: invalid character '}' looking for beginning of value at offset 71"}));
  Pod pod;
  EXPECT_FALSE(dec.NextInto(pod));  // the syntax error is final
}

// A list whose codec derives from the list codec to write an empty list as
// null and read null as a placeholder: its own Get and Set must be used,
// not the list codec's Write and Read.
struct Rows : std::vector<Container> {};

}  // namespace jsonrec

namespace platform::value {
template <>
struct ValueCodec<jsonrec::Rows> : ValueCodec<std::vector<jsonrec::Container>> {
  using Base = ValueCodec<std::vector<jsonrec::Container>>;
  static Value Get(const jsonrec::Rows& x, const Holder& holder) { return x.empty() ? Value() : Base::Get(x, holder); }
  static core::Status Set(jsonrec::Rows& x, const Value& v, BindState& state) {
    if (!v.IsNull()) return Base::Set(x, v, state);
    x.assign(1, jsonrec::Container{"placeholder", 0});
    return {};
  }
};
}  // namespace platform::value

namespace jsonrec {

// A chain of records through shared pointers, which may loop back on
// itself, and a record whose hook fails.
struct Link {
  std::string name;
  std::shared_ptr<Link> next;
  std::vector<Link> forks;
};

struct Broken {
  int code = 0;
};

struct Holder {
  Pod pod;
  std::vector<Pod> pods;
  std::map<std::string, Pod> by_key;
  std::optional<Pod> maybe;
  std::unique_ptr<Broken> broken;
  Broken inline_broken;
  value::Map generic;
  std::map<std::string, Value> values;
  std::vector<std::optional<std::string>> texts;
  int8_t i8 = 0;
  uint64_t big = 0;
  float f32 = 0;
  std::chrono::nanoseconds span{0};
  std::shared_ptr<Link> chain;
  Rows rows;
};

const RecordType& DescribeRecord(const Link*) {
  static const RecordType type = RecordBuilder<Link>("main.Link")
                                     .Field("Name", &Link::name, R"(json:"name")")
                                     .Field("Next", &Link::next, R"(json:"next,omitempty")")
                                     .Field("Forks", &Link::forks, R"(json:"forks,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Broken*) {
  static const RecordType type =
      RecordBuilder<Broken>("main.Broken")
          .Marshal([](const Broken& b) -> core::Result<Value> {
            if (b.code < 0) return core::Fail("code " + std::to_string(b.code));
            // A record without a hook, written as records are.
            if (b.code > 0)
              return Value::MakeList({b.code, value::Own(Link{"<" + std::to_string(b.code) + ">", nullptr, {}})});
            return Value("fine");
          })
          .Build();
  return type;
}

const RecordType& DescribeRecord(const Holder*) {
  static const RecordType type = RecordBuilder<Holder>("main.Holder")
                                     .Field("Pod", &Holder::pod, R"(json:"pod")")
                                     .Field("Pods", &Holder::pods, R"(json:"pods")")
                                     .Field("ByKey", &Holder::by_key, R"(json:"byKey,omitempty")")
                                     .Field("Maybe", &Holder::maybe, R"(json:"maybe")")
                                     .Field("Broken", &Holder::broken, R"(json:"broken,omitempty")")
                                     .Field("InlineBroken", &Holder::inline_broken, R"(json:"inlineBroken")")
                                     .Field("Generic", &Holder::generic, R"(json:"generic,omitempty")")
                                     .Field("Values", &Holder::values, R"(json:"values")")
                                     .Field("Texts", &Holder::texts, R"(json:"texts,omitempty")")
                                     .Field("I8", &Holder::i8, R"(json:"i8,omitempty")")
                                     .Field("Big", &Holder::big, R"(json:"big")")
                                     .Field("F32", &Holder::f32, R"(json:"f32")")
                                     .Field("Span", &Holder::span, R"(json:"span,omitempty")")
                                     .Field("Chain", &Holder::chain, R"(json:"chain,omitempty")")
                                     .Field("Rows", &Holder::rows, R"(json:"rows")")
                                     .Build();
  return type;
}

// Records are written straight from their members; the text, and every
// error, is what walking their Values field by field gives, in every mode.
TEST(RecordJsonTest, StraightEncodingMatchesTheValueWalk) {
  // A string escaped in pieces, with a multi-byte character across the
  // pieces' border and every kind of escape.
  std::string long_text =
      std::string(4095, 'x') + "\xc3\xa9" + std::string(3000, 'y') + "<&>\"\\\n\x01\xff\xe2\x80\xa8";
  std::vector<std::pair<std::string, std::function<void(Holder&)>>> cases = {
      {"empty", [](Holder&) {}},
      {"sample", [](Holder& h) { h.pod = SamplePod(); }},
      {"pods",
       [](Holder& h) {
         h.pods = {SamplePod(), Pod{}, SamplePod()};
         h.pods[1].status = std::make_shared<Status>();
         h.pods[2].status.reset();  // the promoted fields hide
         h.pods[2].containers.emplace();
         h.by_key = {{"b", SamplePod()}, {"a", Pod{}}, {"<&>", Pod{}}};
         h.maybe = SamplePod();
       }},
      {"strings",
       [&](Holder& h) {
         h.pod.meta.name = "<b>&amp;</b> \u2028\u2029 caf\xc3\xa9 \xf0\x9f\x98\x80";
         h.pod.note = "\t\r\n\x1f\x7f \"q\" back\\slash bad\xff\xfe \xed\xa0\x80 end";
         h.pod.phase = long_text;
         h.pod.meta.labels = {{"k<1>", "v&"}, {"", ""}, {"\xff", "x"}, {long_text, long_text}};
         h.texts = {std::nullopt, "", "exactly8", "seven77", "0123456789abcdef", "é"};
       }},
      {"numbers",
       [](Holder& h) {
         h.i8 = -128;
         h.big = 18446744073709551615u;
         h.f32 = 3.4e38f;
         h.span = std::chrono::nanoseconds(-1);
         h.pod = SamplePod();
         h.pod.status->ratio = 1e21;
         h.pod.status->small32 = 1e-7f;
         h.pod.replicas = 0;  // set, so kept
         h.values = {{"n", Value::Number("-0.0e+5")}, {"empty", Value::Number("")}, {"f", Value(-0.0)}};
       }},
      {"values",
       [](Holder& h) {
         static const Pod inner = SamplePod();
         static Pod changeable = SamplePod();
         h.values = {{"record", value::Ref(inner)},
                     {"mutable", value::Ref(changeable)},
                     {"list", Value::MakeList(
                                  {value::Ref(inner), Value(), Value::MakeMap({{"z", 1}, {"a", value::Ref(inner)}})})},
                     {"time", Value(*value::ParseRfc3339("2024-02-29T12:30:00.000000001+05:30"))},
                     {"span", Value(std::chrono::nanoseconds(1500))}};
         h.generic = value::Map();
         h.generic.Set("z", Value::MakeList({}));
         h.generic.Set("a", Value::MakeMap());
       }},
      {"rows",
       [](Holder& h) {
         h.rows.push_back(Container{"a", 1});
       }},
      {"hooks",
       [](Holder& h) {
         h.broken = std::make_unique<Broken>(Broken{7});
         h.inline_broken.code = 0;
         h.pod.cost.text = "1e3";
       }},
      {"chain",
       [](Holder& h) {
         // Deeper than records are written straight.
         h.chain = std::make_shared<Link>(Link{"0", nullptr, {}});
         Link* at = h.chain.get();
         for (int i = 1; i < 150; ++i) {
           at->next = std::make_shared<Link>(Link{std::to_string(i), nullptr, {Link{"fork", nullptr, {}}}});
           at = at->next.get();
         }
       }},
      // Failures: each path stops at the same field with the same error.
      {"nan",
       [](Holder& h) {
         h.pod = SamplePod();
         h.pod.status->ratio = std::nan("");
       }},
      {"inf32", [](Holder& h) { h.f32 = -std::numeric_limits<float>::infinity(); }},
      {"hook fails", [](Holder& h) { h.broken = std::make_unique<Broken>(Broken{-2}); }},
      {"hook fails inline", [](Holder& h) { h.inline_broken.code = -3; }},
      {"bad number",
       [](Holder& h) {
         h.pods.resize(2);
         h.pods[1].cost.text = "1.2.3";
       }},
      {"bad year", [](Holder& h) { h.maybe.emplace().created.unix_seconds = -70000000000; }},
      {"cycle",
       [](Holder& h) {
         h.chain = std::make_shared<Link>(Link{"loop", nullptr, {}});
         h.chain->next = h.chain;
       }},
  };
  std::vector<json::WriteOptions> modes(4);
  modes[1].escape_html = false;
  modes[2].prefix = ">";
  modes[2].indent = "\t";
  modes[2].trailing_newline = true;
  modes[3].indent = "  ";
  modes[3].escape_html = false;
  for (const auto& [name, fill] : cases) {
    Holder h;
    fill(h);
    for (size_t m = 0; m < modes.size(); ++m) {
      const json::WriteOptions& options = modes[m];
      // Indenting ten thousand levels only takes long.
      if (name == "cycle" && !options.indent.empty()) continue;
      std::string where = name + " (mode " + std::to_string(m) + ")";
      // Held read-only (as Marshal holds it) and changeable (as a template
      // or a client request may hold it): hook errors name *main.X then.
      for (Value v : {value::Ref(std::as_const(h)), value::Ref(h)}) {
        std::string by_values;
        core::Status want = json::detail::AppendByValues(by_values, v, options);
        core::Result<std::string> got = json::Write(v, options);
        ASSERT_EQ(static_cast<bool>(got), !want) << where;
        if (want) {
          EXPECT_EQ(got.error().Message(), want.Message()) << where;
        } else {
          EXPECT_EQ(*got, by_values) << where;
        }
        if (!v.AsRecord().is_mutable) {
          core::Result<std::string> marshalled = json::Marshal(h, options);
          ASSERT_EQ(static_cast<bool>(marshalled), !want) << where;
          if (want)
            EXPECT_EQ(marshalled.error().Message(), want.Message()) << where;
          else
            EXPECT_EQ(*marshalled, by_values) << where;
        }
        // Inside other Values, as printers and request bodies hold records.
        Value wrapped = Value::MakeList({Value::MakeMap({{"r", v}}), v});
        std::string wrapped_by_values;
        want = json::detail::AppendByValues(wrapped_by_values, wrapped, options);
        got = json::Write(wrapped, options);
        ASSERT_EQ(static_cast<bool>(got), !want) << where;
        if (!want) {
          EXPECT_EQ(*got, wrapped_by_values) << where;
        }
      }
    }
    if (h.chain) h.chain->next.reset();  // ends the cycle
  }
  // The failures say what Go would.
  auto message = [&](const std::function<void(Holder&)>& fill) {
    Holder h;
    fill(h);
    core::Result<std::string> text = json::Marshal(h);
    if (h.chain) h.chain->next.reset();
    return text ? *text : text.error().Message();
  };
  std::map<std::string, std::string> failures;
  for (const auto& [name, fill] : cases) failures[name] = message(fill);
  EXPECT_EQ(failures["nan"], "json: unsupported value: NaN");
  EXPECT_EQ(failures["inf32"], "json: unsupported value: -Inf");
  EXPECT_EQ(failures["hook fails"], "json: error calling MarshalJSON for type main.Broken: code -2");
  EXPECT_EQ(failures["bad number"], "json: invalid number literal \"1.2.3\"");
  EXPECT_EQ(failures["cycle"], "json: unsupported value: nested too deeply");
  EXPECT_NE(failures["empty"].find(R"("rows":null)"), std::string::npos) << failures["empty"];
  Holder read;
  ASSERT_FALSE(json::Unmarshal(R"({"rows":null})", read));
  EXPECT_EQ(read.rows.size(), 1u);
  Holder changeable;
  changeable.inline_broken.code = -3;
  EXPECT_EQ(json::Write(value::Ref(changeable)).error().Message(),
            "json: error calling MarshalJSON for type *main.Broken: code -3");
}

// A list of more than sixteen items makes room for the rest once its
// first item is written, guessing from that item's size: items far larger
// or smaller than the first still come out whole, as each alone writes.
TEST(RecordJsonTest, LongListsAreWrittenAsTheirItemsAlone) {
  for (size_t n : {17, 40, 300}) {
    for (bool big_first : {false, true}) {
      std::string where = std::to_string(n) + (big_first ? " big first" : " small first");
      std::vector<Pod> pods(n);
      std::string want = "[";
      value::List strings;
      std::string want_strings = "[";
      for (size_t i = 0; i < n; ++i) {
        if ((i == 0) == big_first) pods[i] = SamplePod();
        want += (i ? "," : "") + *json::Marshal(pods[i]);
        // Past 1,024 bytes strings are escaped a piece at a time.
        std::string s(big_first ? (i == 0 ? 5000 : 1) : i * 40, 'x');
        want_strings += (i ? ",\"" : "\"") + s + "\"";
        strings.push_back(Value(std::move(s)));
      }
      EXPECT_EQ(*json::Marshal(pods), want + "]") << where;
      EXPECT_EQ(*json::Write(Value(std::move(strings))), want_strings + "]") << where;
    }
  }
}

TEST(RecordJsonTest, MarshalHookResultsAreChecked) {
  Pod pod;
  pod.cost.text = "12,5";
  core::Result<std::string> text = json::Marshal(pod);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(), "json: invalid number literal \"12,5\"");
}

// A member kept as its JSON text where the writer can take that text as
// it is (the service model keeps objects it only carries so), and as a
// Value otherwise; Plain holds the same member as a Value always.
struct Kept {
  std::string text;
  Value value;
};
struct Carrier {
  std::string name;
  Kept kept;
};
struct Plain {
  std::string name;
  Value kept;
};

}  // namespace jsonrec

namespace platform::value {
template <>
struct ValueCodec<jsonrec::Kept> : detail::ScalarCodec {
  static Value Get(const jsonrec::Kept& k, const Holder&) { return k.text.empty() ? k.value : *json::Parse(k.text); }
  static core::Status Set(jsonrec::Kept& k, const Value& v, BindState&) {
    k = {"", v};
    return {};
  }
  static core::Status Read(jsonrec::Kept& k, DataReader& r, BindState& state) {
    std::string_view text;
    if (!r.ReadRaw(text)) {
      Value v;
      if (core::Status s = r.ReadValue(v); s) return s;
      return Set(k, v, state);
    }
    if (json::CanWriteRaw(text))
      k = {std::string(text), Value()};
    else
      k = {"", *json::Parse(text)};
    return {};
  }
  static core::Status Write(const jsonrec::Kept& k, DataWriter& w) {
    if (!k.text.empty() && w.Raw(k.text)) return {};
    return w.WriteValue(Get(k, Holder{}));
  }
  static bool IsZero(const jsonrec::Kept& k) { return k.text.empty() && k.value.IsNull(); }
  static std::string GoType() { return "json.RawMessage"; }
};
}  // namespace platform::value

namespace jsonrec {

const RecordType& DescribeRecord(const Carrier*) {
  static const RecordType type = RecordBuilder<Carrier>("main.Carrier")
                                     .Field("Name", &Carrier::name, R"(json:"name")")
                                     .Field("Kept", &Carrier::kept, R"(json:"kept,omitempty")")
                                     .Build();
  return type;
}
const RecordType& DescribeRecord(const Plain*) {
  static const RecordType type = RecordBuilder<Plain>("main.Plain")
                                     .Field("Name", &Plain::name, R"(json:"name")")
                                     .Field("Kept", &Plain::kept, R"(json:"kept,omitempty")")
                                     .Build();
  return type;
}

// A member kept as its text is written, in every mode, with the bytes its
// Value gives: keys sorted, space dropped, strings escaped as the mode
// says; texts the writer could not reproduce are held as Values.
TEST(RecordJsonTest, KeptTextIsWrittenAsItsValue) {
  std::string deep_ok = std::string(64, '[') + std::string(64, ']');
  std::string too_deep = std::string(65, '[') + std::string(65, ']');
  struct Case {
    std::string text;
    bool kept;
  } cases[] = {
      {R"({"weight":70,"preference":{"matchExpressions":[{"key":"k","operator":"In","values":["c","m"]}]}})", true},
      {R"( { "z" : { "y" : {} , "x" : [ ] } ,  "a" : "<b>&amp;</b>" , "m" : [ true , false , null , -1.50e+3 , 0 ] } )",
       true},
      {"{\n\t\"b\":\"x:y,z}\",\r\n\"a\":[\"]\",{\"d\":1,\"c\":[{}]}]\n}", true},
      // A key out of order after members written with nested containers.
      {R"({"a":{"q":[1,{"s":2,"r":[3]}]},"c":[{},{"y":0,"x":0}],"b":{"e":[],"d":{}}})", true},
      {"[]", true},
      {"{}", true},
      {deep_ok, true},
      {too_deep, false},
      {R"({"a":1,"b":2,"a":3})", false},
      {R"({"a":"\u00e9"})", false},
      {R"({"a":"x\"y"})", false},
      {"{\"a\":\"caf\xc3\xa9\"}", false},
      {"{\"a\":\"\x7f\"}", false},
      {R"("text")", false},
      {"12.50", false},
      {"true", false},
  };
  std::vector<json::WriteOptions> modes(4);
  modes[1].escape_html = false;
  modes[2].prefix = ">";
  modes[2].indent = "\t";
  modes[3].indent = "  ";
  modes[3].escape_html = false;
  for (const Case& c : cases) {
    std::string doc = R"({"name":"n","kept":)" + c.text + "}";
    Carrier carrier;
    ASSERT_FALSE(json::Unmarshal(doc, carrier)) << c.text;
    EXPECT_EQ(!carrier.kept.text.empty(), c.kept) << c.text;
    Plain plain;
    ASSERT_FALSE(json::Unmarshal(doc, plain)) << c.text;
    for (size_t m = 0; m < modes.size(); ++m) {
      core::Result<std::string> want = json::Marshal(plain, modes[m]);
      ASSERT_TRUE(want) << c.text;
      core::Result<std::string> got = json::Marshal(carrier, modes[m]);
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *want) << c.text << " (mode " << m << ")";
      // Inside a Value, as printers hold records, and by the Value walk.
      std::string by_values;
      ASSERT_FALSE(json::detail::AppendByValues(by_values, value::Ref(carrier), modes[m]));
      EXPECT_EQ(by_values, *want) << c.text << " (mode " << m << ")";
      EXPECT_EQ(*json::Write(Value::MakeList({value::Ref(carrier)}), modes[m]),
                *json::Write(Value::MakeList({value::Ref(plain)}), modes[m]))
          << c.text << " (mode " << m << ")";
    }
  }
  // Kept text goes only where numbers are read exactly: other number modes
  // would read it back otherwise.
  Carrier floats;
  json::DecodeOptions as_floats;
  as_floats.read.numbers = json::NumberMode::kFloat64;
  ASSERT_FALSE(json::Unmarshal(R"({"kept":{"n":1.50}})", floats, as_floats));
  EXPECT_TRUE(floats.kept.text.empty());
  EXPECT_EQ(*json::Marshal(floats), R"({"name":"","kept":{"n":1.5}})");
}

}  // namespace jsonrec
