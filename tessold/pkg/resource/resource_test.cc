/*
 * Checks how a resource source reads from JSON, writes back and turns into nodes. The table test
 * sends each input through UnmarshalJSON, MarshalJSON and Read on the same object, so it also
 * shows that writing does not use up a stream. The remaining tests cover empty and null values,
 * lists, copies, and the version and kind checks behind decoding.
 */
#include "tessold/pkg/resource/resource.h"

#include <gtest/gtest.h>

#include "platform/yaml/writer.h"

namespace tessold::resource {
namespace {

TEST(ResourceTest, JSONFormsRoundTrip) {
  // Input and output differ where a shorter form exists: a file object becomes its path. With
  // kustomize and git both set, kustomize comes first in kind order and has a one-string form, so
  // "k" is the output. Helm has none, so both members are written, with the empty repo included.
  struct Case {
    std::string in;
    std::string out;    // MarshalJSON after UnmarshalJSON
    std::string first;  // kind of the node Read yields ("" for a stream)
  } cases[] = {
      {R"("overlays/prod")", R"("overlays/prod")", "File"},
      {R"("git@example.com:org/repo.git")", R"("git@example.com:org/repo.git")", "Git"},
      {R"({"file": {"path": "a.yaml"}})", R"("a.yaml")", "File"},
      {R"({"git": {"repo": "file:///r", "refspec": "main"}})", R"({"git":{"repo":"file:///r","refspec":"main"}})",
       "Git"},
      {R"({"kustomize": {"root": "k"}, "git": {"repo": "r"}})", R"("k")", "Kustomize"},
      {R"({"helm": {"chart": "c"}, "git": {"repo": "r"}})", R"({"helm":{"chart":"c","repo":""},"git":{"repo":"r"}})",
       "Helm"},
      {R"({"resource": {"resources": ["a", "b"]}})", R"({"resource":{"resources":["a","b"]}})", "Resource"},
      {R"({"resource": {"resources": ["a"]}})", R"("a")", "Resource"},
      {R"({"kubernetes": {"allNamespaces": true, "types": ["pods"]}})",
       R"({"kubernetes":{"allNamespaces":true,"types":["pods"]}})", "Kubernetes"},
      {R"("kind: ConfigMap\nmetadata: {name: x}\n")", R"("kind: ConfigMap\nmetadata: {name: x}\n")", ""},
  };
  for (const Case& c : cases) {
    Resource r;
    ASSERT_FALSE(r.UnmarshalJSON(c.in)) << c.in;
    auto out = r.MarshalJSON();
    ASSERT_TRUE(out.has_value()) << c.in;
    EXPECT_EQ(*out, c.out) << c.in;
    auto nodes = r.Read();
    ASSERT_TRUE(nodes.has_value()) << c.in << ": " << nodes.error().Message();
    ASSERT_EQ(nodes->size(), 1u) << c.in;
    // The inline manifest is read as a stream and yields the ConfigMap itself, so there is no
    // source kind to compare.
    if (!c.first.empty()) {
      EXPECT_EQ(kyaml::FieldString(*nodes->at(0), "apiVersion"), api::APIVersion());
      EXPECT_EQ(kyaml::FieldString(*nodes->at(0), "kind"), c.first) << c.in;
    }
  }
}

TEST(ResourceTest, EmptyNullAndBadValues) {
  Resource empty;
  EXPECT_EQ(*empty.MarshalJSON(), "{}");
  auto read = empty.Read();
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "resource is missing definition");

  // A null must never turn into an empty path, which reads the working directory.
  Resources list;
  core::Status err = list.UnmarshalJSON(R"(["a.yaml", null])");
  ASSERT_TRUE(err);
  // The index counts from zero, so the null in second place is reported as 1.
  EXPECT_EQ(err.Message(), "resource 1 is null");
  Resource one;
  EXPECT_TRUE(one.UnmarshalJSON("null"));

  Resource bad;
  core::Status shape = bad.UnmarshalJSON(R"({"git": {"repo": ["x"]}})");
  ASSERT_TRUE(shape);
  // The field decoder's own message comes through and names the YAML tag of the value it found.
  EXPECT_NE(shape.Message().find("cannot unmarshal !!seq into string"), std::string::npos);
  EXPECT_EQ(bad.UnmarshalJSON(R"("oci::x")").Message(), "unknown scheme override: oci::");
}

TEST(ResourceTest, NewResourceAndLists) {
  EXPECT_EQ(*NewResource({"one"}).MarshalJSON(), R"("one")");
  EXPECT_EQ(*NewResource({"a", "b"}).MarshalJSON(), R"({"resource":{"resources":["a","b"]}})");
  Resources list;
  ASSERT_FALSE(list.UnmarshalJSON(R"(["a.yaml", {"http": {"url": "https://x/y"}}])"));
  // The first element returns as the argument it came from; the second had no argument, and its
  // URL is the one-string form of an http source.
  EXPECT_EQ(*list.MarshalJSON(), R"(["a.yaml","https://x/y"])");
  auto nodes = list.Read();
  ASSERT_TRUE(nodes.has_value());
  ASSERT_EQ(nodes->size(), 2u);
  EXPECT_EQ(platform::yaml::Write(*nodes->at(1)),
            "apiVersion: " + std::string(api::APIVersion()) + "\nkind: HTTP\nurl: https://x/y\n");

  Resource copy;
  // The source is a temporary that is gone after this line, so the copy must hold its own
  // argument.
  NewResource({"a"}).DeepCopyInto(copy);
  EXPECT_EQ(*copy.MarshalJSON(), R"("a")");
}

TEST(KindsTest, NewForTypeChecksVersionAndKind) {
  EXPECT_TRUE(api::NewForType(api::APIVersion(), "Helm").has_value());
  EXPECT_EQ(api::NewForType(std::string(api::Group()) + "/v1beta1", "Helm").error().Message(),
            "unknown API version: " + std::string(api::Group()) + "/v1beta1");
  // Kind names are case-sensitive: "Helm" is known and "helm" is not, although the JSON key is
  // written in lower case.
  EXPECT_EQ(api::NewForType(api::APIVersion(), "helm").error().Message(), "unknown kind: helm");
  EXPECT_EQ(platform::yaml::Write(*api::GetRNode(api::Kustomize{.root = "k"})),
            "apiVersion: " + std::string(api::APIVersion()) + "\nkind: Kustomize\nroot: k\n");
}

}  // namespace
}  // namespace tessold::resource
