/*
 * Exercises record descriptors from building to use, on a handful of small structs. Each struct
 * has an overload that builds its descriptor once, and the tests reach it by type or through
 * values that refer to, own or share a struct. From there they look up fields and methods by name,
 * list the flattened data fields, bind a generic value into a struct, and print records as Go
 * text. Tests index into the built field list and compare exact error texts, so a changed
 * declaration order, tag or type name shows up here.
 */
#include "platform/value/record.h"

#include <gtest/gtest.h>

namespace rectest {

using platform::core::Result;
using namespace platform::value;

struct Meta {
  std::string name;
  std::map<std::string, std::string> labels;
  std::string Kind() const { return "meta:" + name; }
};

struct Base {
  std::string name;
  int level = 0;
};

struct Container {
  std::string image;
  int port = 0;
};

struct Pod {
  Meta meta;
  std::string phase;
  // An empty optional reads as a null value and the field's Go type is "*int", so absent stays
  // distinct from zero.
  std::optional<int> replicas;
  std::vector<Container> containers;
  std::map<std::string, Container> by_name;
  std::shared_ptr<Container> sidecar;
  // Tagged "-": the descriptor still lists the field, marked as skipped, but the data view leaves
  // it out and binding ignores a "secret" key.
  std::string secret;
  double ratio = 0;
  uint8_t small = 0;

  std::string Describe(std::string_view prefix, int n) const { return std::string(prefix) + phase + std::to_string(n); }
  // Absent replicas count as 0. The range check comes before the assignment, so a refused call
  // leaves the record as it was: from 2, scaling by -5 gives -3, which fails, and replicas stays
  // 2.
  Result<int> Scale(int by) {
    int next = replicas.value_or(0) + by;
    if (next < 0) return platform::core::Fail("cannot scale below zero");
    replicas = next;
    return next;
  }
};

// Two embedded records with a field of the same name at the same depth.
struct Both {
  Meta meta;
  Base base;
};

// An outer field shadows the promoted one.
struct Shadow {
  Meta meta;
  std::string name;
};

// The unnamed pointer parameter serves to pick the overload; its value is not used. The static
// local is built on the first call and lives until program exit, so the returned reference can be
// kept.
const RecordType& DescribeRecord(const Meta*) {
  static const RecordType type = RecordBuilder<Meta>("v1.Meta")
                                     .Field("Name", &Meta::name, R"(json:"name")")
                                     .Field("Labels", &Meta::labels, R"(json:"labels,omitempty")")
                                     .Method("Kind", &Meta::Kind)
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Base*) {
  static const RecordType type = RecordBuilder<Base>("v1.Base")
                                     .Field("Name", &Base::name, R"(json:"name")")
                                     .Field("Level", &Base::level, R"(json:"level")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Container*) {
  static const RecordType type = RecordBuilder<Container>("v1.Container")
                                     .Field("Image", &Container::image, R"(json:"image" table:"IMAGE,wide")")
                                     .Field("Port", &Container::port, R"(json:"port,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Pod*) {
  // The order of these calls is the order of fields(), which the descriptor test reads by
  // position: Meta is 0, Phase 1, Containers 3, Secret 6. A field inserted in the middle shifts
  // those indexes.
  static const RecordType type = RecordBuilder<Pod>("v1.Pod")
                                     .Embed(&Pod::meta, R"(json:",inline")")
                                     .Field("Phase", &Pod::phase, R"(json:"phase,omitempty" table:"PHASE" csv:"phase")")
                                     .Field("Replicas", &Pod::replicas, R"(json:"replicas,omitempty")")
                                     .Field("Containers", &Pod::containers, R"(json:"containers")")
                                     .Field("ByName", &Pod::by_name, R"(json:"byName,omitempty")")
                                     .Field("Sidecar", &Pod::sidecar, R"(json:"sidecar,omitempty")")
                                     .Field("Secret", &Pod::secret, R"(json:"-")")
                                     .Field("Ratio", &Pod::ratio, R"(json:"ratio")")
                                     .Field("Small", &Pod::small, R"(json:"small")")
                                     .Method("Describe", &Pod::Describe)
                                     .Method("Scale", &Pod::Scale)
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Both*) {
  static const RecordType type = RecordBuilder<Both>("v1.Both").Embed(&Both::meta).Embed(&Both::base).Build();
  return type;
}

const RecordType& DescribeRecord(const Shadow*) {
  static const RecordType type =
      RecordBuilder<Shadow>("v1.Shadow").Embed(&Shadow::meta).Field("Name", &Shadow::name, R"(json:"name")").Build();
  return type;
}

// Replicas and sidecar stay unset, so tests can read a null field and scale up from nothing.
Pod SamplePod() {
  Pod p;
  p.meta.name = "web";
  p.meta.labels = {{"app", "web"}};
  p.phase = "Running";
  p.containers = {{"nginx", 80}, {"sidecar", 0}};
  return p;
}

TEST(TagsTest, ParsesGoStructTags) {
  // Covers a comma inside a value, two spaces between pairs, escaped quotes that must come back
  // unescaped, and a trailing word with no value, which must not spoil the pairs before it.
  Tags t(R"(json:"name,omitempty" table:"NAME,wide"  csv:"a \"q\"" bad)");
  EXPECT_EQ(t.Get("json"), "name,omitempty");
  EXPECT_EQ(t.Get("table"), "NAME,wide");
  EXPECT_EQ(t.Get("csv"), "a \"q\"");
  EXPECT_EQ(t.Get("yaml"), std::nullopt);
  EXPECT_EQ(Tags("").Get("json"), std::nullopt);
  EXPECT_EQ(Tags(R"(json:"unterminated)").Get("json"), std::nullopt);
}

TEST(RecordTest, DescriptorKeepsDeclarationOrderAndTags) {
  const RecordType& t = Describe<Pod>();
  EXPECT_EQ(t.name(), "v1.Pod");
  EXPECT_EQ(t.short_name(), "Pod");
  // The embedded Meta counts as one entry and the skipped Secret is still counted. The data view
  // also has nine names, but differently made up: Meta gives way to its two fields and Secret
  // drops out.
  ASSERT_EQ(t.fields().size(), 9u);
  EXPECT_EQ(t.fields()[0].name, "Meta");
  EXPECT_TRUE(t.fields()[0].embedded);
  EXPECT_EQ(t.fields()[1].tags.Get("table"), "PHASE");
  EXPECT_EQ(t.fields()[1].tags.Get("csv"), "phase");
  EXPECT_TRUE(t.fields()[1].omitempty);
  EXPECT_TRUE(t.fields()[6].skip);
  EXPECT_EQ(t.fields()[3].access->GoType(), "[]v1.Container");
  EXPECT_EQ(t.fields()[2].access->GoType(), "*int");
  EXPECT_EQ(t.fields()[4].access->GoType(), "map[string]v1.Container");
}

TEST(RecordTest, TemplateViewPromotesShadowsAndHidesAmbiguousNames) {
  Pod pod = SamplePod();
  Value v = Ref(pod);
  EXPECT_EQ(GoTypeName(v), "*v1.Pod");
  // Constness decides the kind of reference: a mutable object is seen as a pointer type, a const
  // one as the plain type.
  EXPECT_EQ(GoTypeName(Ref(static_cast<const Pod&>(pod))), "v1.Pod");
  EXPECT_EQ(GetField(v, "Name")->AsString(), "web");  // promoted from Meta
  EXPECT_EQ(GetField(v, "Phase")->AsString(), "Running");
  EXPECT_TRUE(GetField(v, "Replicas")->IsNull());  // nil pointer
  EXPECT_EQ(GetField(v, "Nope").error().Message(), "can't evaluate field Nope in type *v1.Pod");

  Shadow s{{"inner", {}}, "outer"};
  EXPECT_EQ(GetField(Ref(s), "Name")->AsString(), "outer");
  // The promoted method runs on the embedded Meta, so it sees "inner" even though the outer field
  // hides that name from lookup.
  EXPECT_EQ(CallMethod(Ref(s), "Kind", {})->AsString(), "meta:inner");  // promoted method

  Both b{{"m", {}}, {"b", 7}};
  EXPECT_FALSE(GetField(Ref(b), "Name"));  // Meta.Name and Base.Name collide
  EXPECT_EQ(GetField(Ref(b), "Level")->AsInt(), 7);
}

TEST(RecordTest, MethodsConvertArgumentsAndMayChangeTheRecord) {
  Pod pod = SamplePod();
  Value v = Ref(pod);
  EXPECT_EQ(CallMethod(v, "Describe", std::vector<Value>{"p:", 3})->AsString(), "p:Running3");
  EXPECT_EQ(CallMethod(v, "Scale", std::vector<Value>{2})->AsInt(), 2);
  // Ref does not copy: the call through the value changed the local pod, from absent to 2.
  EXPECT_EQ(pod.replicas, 2);

  struct Case {
    Value record;
    std::string method;
    std::vector<Value> args;
    std::string error;
  };
  // In order: the method's own failure, too few arguments, an argument of the wrong kind, a
  // mutating method on an owned read-only record, and an unknown name, which is reported as a
  // missing field.
  std::vector<Case> cases = {
      {v, "Scale", {-5}, "cannot scale below zero"},
      {v, "Scale", {}, "wrong number of args for Scale: want 1 got 0"},
      {v, "Scale", {"x"}, "argument 1 of Scale: cannot unmarshal string into Go value of type int32"},
      {Own(pod), "Scale", {1}, "method Scale of type v1.Pod changes its record, which is held read-only"},
      {v, "Missing", {}, "can't evaluate field Missing in type *v1.Pod"},
  };
  for (const Case& c : cases) {
    Result<Value> r = CallMethod(c.record, c.method, c.args);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().Message(), c.error);
  }
  // None of the failed calls may leave a partial change, so the 2 set before the table must
  // survive.
  EXPECT_EQ(pod.replicas, 2);
  const Method* scale = Describe<Pod>().FindMethod("Scale")->method;
  EXPECT_TRUE(scale->returns_error);
  EXPECT_TRUE(scale->mutates);
  // The descriptor calls this parameter "int", while conversion errors for the same C++ type say
  // "int32".
  EXPECT_EQ(scale->param_types, std::vector<std::string>{"int"});
}

TEST(RecordTest, NestedRecordsAliasTheLiveObjectAndKeepItsOwnerAlive) {
  auto shared = std::make_shared<Pod>(SamplePod());
  Value containers;
  {
    Value v = Shared(shared);
    // Copied to the outer scope so that the record value itself is gone before the list is used.
    containers = *GetField(v, "Containers");
  }
  // Taken before the reset, for comparing addresses later. It stays valid only while the container
  // values keep the pod alive.
  Pod* raw = shared.get();
  shared.reset();  // the list of aliases is all that holds the pod now
  ASSERT_EQ(containers.AsList().size(), 2u);
  EXPECT_EQ(GetField(containers.AsList()[0], "Image")->AsString(), "nginx");
  // Equal addresses show that the list items point into the pod's own vector and are not copies.
  EXPECT_EQ(RecordAs<Container>(containers.AsList()[1]), &raw->containers[1]);
  EXPECT_NE(MutableRecordAs<Container>(containers.AsList()[1]), nullptr);

  // A copy made by ToValue is independent of the original.
  Pod pod = SamplePod();
  Value copy = ToValue(pod);
  pod.phase = "Changed";
  EXPECT_EQ(GetField(copy, "Phase")->AsString(), "Running");
  // The copy is held read-only, so asking for a mutable pointer yields null.
  EXPECT_EQ(MutableRecordAs<Pod>(copy), nullptr);
}

TEST(RecordTest, DataViewFollowsJsonRules) {
  std::vector<std::string> names;
  for (const auto& f : Describe<Pod>().DataFields()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"name", "labels", "phase", "replicas", "containers", "byName", "sidecar",
                                             "ratio", "small"}));
  // Tied tagged names at one depth drop out; an outer field wins.
  names.clear();
  for (const auto& f : Describe<Both>().DataFields()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"labels", "level"}));
  // The second argument permits a match that ignores case. A path of one step means Shadow's own
  // field was found, not the one inside meta.
  const auto* shadow = Describe<Shadow>().FindDataField("name", false);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->path.path.size(), 1u);
  EXPECT_NE(Describe<Pod>().FindDataField("PHASE", true), nullptr);
  EXPECT_EQ(Describe<Pod>().FindDataField("PHASE", false), nullptr);
}

TEST(BindTest, FillsEveryKindOfField) {
  Value in = Value::MakeMap({
      {"name", "api"},
      {"labels", Value::MakeMap({{"tier", "back"}})},
      {"Phase", "Pending"},  // case-insensitive match
      {"replicas", Value::Number("3")},
      {"containers", Value::MakeList({Value::MakeMap({{"image", "a"}, {"port", 8080}})})},
      {"byName", Value::MakeMap({{"x", Value::MakeMap({{"image", "b"}})}})},
      {"sidecar", Value::MakeMap({{"image", "c"}})},
      {"ratio", Value::Number("0.25")},
      {"small", 255},
      {"unknown", 1},
      {"secret", "ignored: the field is skipped"},
  });
  Pod pod;
  // A Status is true when it holds an error, so ASSERT_FALSE here means that binding succeeded.
  // Result works the other way round: false is failure.
  ASSERT_FALSE(FromValue(in, pod));
  EXPECT_EQ(pod.meta.name, "api");
  EXPECT_EQ(pod.meta.labels.at("tier"), "back");
  EXPECT_EQ(pod.phase, "Pending");
  EXPECT_EQ(pod.replicas, 3);
  ASSERT_EQ(pod.containers.size(), 1u);
  EXPECT_EQ(pod.containers[0].port, 8080);
  EXPECT_EQ(pod.by_name.at("x").image, "b");
  ASSERT_TRUE(pod.sidecar);
  EXPECT_EQ(pod.sidecar->image, "c");
  EXPECT_EQ(pod.ratio, 0.25);
  // 255 is the largest uint8_t; the mismatch test shows 256 being refused.
  EXPECT_EQ(pod.small, 255);
  EXPECT_EQ(pod.secret, "");

  // null clears pointers and lists.
  ASSERT_FALSE(FromValue(Value::MakeMap({{"sidecar", Value()}, {"containers", Value()}}), pod));
  // The same pod is bound a second time, so both members were filled before the nulls arrived.
  EXPECT_FALSE(pod.sidecar);
  EXPECT_TRUE(pod.containers.empty());
}

TEST(BindTest, ReportsMismatchesLikeGo) {
  struct Case {
    Value in;
    std::string error;
  };
  // A quoted "3" is refused where the number 3 is accepted, and 1.5 and 256 fail because the
  // target cannot hold them. A nested error names the innermost struct and then the whole key
  // path, as in Container.containers.port; a mismatch at the root has no field to name.
  std::vector<Case> cases = {
      {Value::MakeMap({{"replicas", "3"}}), "cannot unmarshal string into Go struct field Pod.replicas of type int32"},
      {Value::MakeMap({{"replicas", Value::Number("1.5")}}),
       "cannot unmarshal number 1.5 into Go struct field Pod.replicas of type int32"},
      {Value::MakeMap({{"small", 256}}), "cannot unmarshal number 256 into Go struct field Pod.small of type uint8"},
      {Value::MakeMap({{"containers", Value::MakeList({Value::MakeMap({{"port", true}})})}}),
       "cannot unmarshal bool into Go struct field Container.containers.port of type int32"},
      {Value::MakeMap({{"phase", 5}}), "cannot unmarshal number into Go struct field Pod.phase of type string"},
      {Value::MakeMap({{"containers", Value::MakeMap()}}),
       "cannot unmarshal object into Go struct field Pod.containers of type []v1.Container"},
      {Value::MakeList(), "cannot unmarshal array into Go value of type v1.Pod"},
  };
  for (const Case& c : cases) {
    Pod pod;
    platform::core::Status s = FromValue(c.in, pod);
    ASSERT_TRUE(s) << c.error;
    EXPECT_EQ(s.Message(), c.error);
    // The typed error must be recoverable from the Status, so callers need not parse the message.
    EXPECT_NE(platform::core::As<BindError>(s), nullptr);
  }
  Pod pod;
  BindOptions strict;
  // Without this option an unmatched key is ignored, as "unknown" is in the test above.
  strict.disallow_unknown_fields = true;
  platform::core::Status s = FromValue(Value::MakeMap({{"phase", "x"}, {"extra", 1}}), pod, strict);
  EXPECT_EQ(s.Message(), "unknown field \"extra\"");
}

TEST(GoTextTest, RecordsPrintTheirFields) {
  Container c{"nginx", 80};
  // The const cast matters: a mutable record at the top level prints with a leading "&", a
  // read-only one without.
  EXPECT_EQ(GoText(Ref(static_cast<const Container&>(c))), "{nginx 80}");
  EXPECT_EQ(GoText(Ref(c)), "&{nginx 80}");
  Shadow s{{"in", {{"a", "b"}}}, "out"};
  // The embedded Meta prints as a nested record in its own braces, its map in Go's map[key:value]
  // form. Own gives a read-only record, hence no "&".
  EXPECT_EQ(GoText(Own(s)), "{{in map[a:b]} out}");
}

}  // namespace rectest
