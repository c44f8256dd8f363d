// The protobuf bodies of kubectl's typed creates read into JSON objects:
// bodies as kubectl 1.32 sends them, metadata maps, kinds that are not read,
// and malformed bodies, which are refused rather than misread.
#include "tests/fakes/kube/protobuf.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/writer.h"

namespace tests::fakes::kube {
namespace {

// Folds success and failure into one string, so that a test compares the whole object or the whole
// message in one go.
std::string Json(std::string_view body) {
  auto obj = ReadProtobufObject(body);
  if (!obj) return "error: " + obj.error().Message();
  auto text = platform::json::Write(*obj);
  return text ? *text : "unwritable";
}

// A length-delimited field (lengths under 128).
std::string Len(int field, std::string_view bytes) {
  std::string out;
  // The key fits one byte up to field 15, where 15 << 3 | 2 is 122; field 11, the labels, gives
  // 0x5A.
  out += static_cast<char>(field << 3 | 2);
  out += static_cast<char>(bytes.size());
  out += bytes;
  return out;
}

// Builds the envelope in the shape of the captured bodies: type, raw object, then an empty
// encoding and an empty content type, both of which the reader accepts.
std::string Envelope(std::string_view api_version, std::string_view kind, std::string_view raw) {
  return std::string("k8s\0", 4) + Len(1, Len(1, api_version) + Len(2, kind)) + Len(2, raw) + Len(3, "") + Len(4, "");
}

// The bodies hold NULs, so each string is given its length. The first is 4 bytes of magic, 17 of
// type, 30 of raw object and 4 for the two empty fields: 55, or 0x37.
TEST(ProtobufObjectTest, ReadsWhatKubectlSends) {
  // `kubectl create namespace shop`, `create configmap cfg --from-literal=a=b`,
  // `create secret generic s --from-literal=k=v`, `create serviceaccount sa`.
  const std::string ns(
      "k8s\0\x0a\x0f\x0a\x02v1\x12\x09Namespace\x12\x1c\x0a\x14\x0a\x04shop\x12\x00\x1a\x00\x22\x00\x2a\x00\x32"
      "\x00\x38\x00\x42\x00\x12\x00\x1a\x02\x0a\x00\x1a\x00\x22\x00",
      0x37);
  // The body also carries an empty generateName, namespace, spec and status; none of them may show
  // up as a key.
  EXPECT_EQ(Json(ns), R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"shop"}})");
  // The literal is split before ConfigMap, cfg, a and b because a hex escape takes in every hex
  // digit that follows: \x09 and a C would run together into one escape.
  const std::string cm(
      "k8s\0\x0a\x0f\x0a\x02v1\x12\x09"
      "ConfigMap\x12\x1d\x0a\x13\x0a\x03"
      "cfg\x12\x00\x1a\x00\x22\x00\x2a\x00\x32\x00\x38\x00\x42\x00\x12\x06\x0a\x01"
      "a\x12\x01"
      "b\x1a\x00\x22\x00",
      0x38);
  EXPECT_EQ(Json(cm), R"({"apiVersion":"v1","data":{"a":"b"},"kind":"ConfigMap","metadata":{"name":"cfg"}})");
  const std::string secret(
      "k8s\0\x0a\x0c\x0a\x02v1\x12\x06Secret\x12\x1d\x0a\x11\x0a\x01s\x12\x00\x1a\x00\x22\x00\x2a\x00\x32\x00"
      "\x38\x00\x42\x00\x12\x06\x0a\x01k\x12\x01v\x1a\x00\x1a\x00\x22\x00",
      0x35);
  // Secret data is bytes, so v (0x76) comes out as dg==, while the config map's b above stays
  // text.
  EXPECT_EQ(Json(secret), R"({"apiVersion":"v1","data":{"k":"dg=="},"kind":"Secret","metadata":{"name":"s"}})");
  const std::string sa(
      "k8s\0\x0a\x14\x0a\x02v1\x12\x0eServiceAccount\x12\x14\x0a\x12\x0a\x02sa\x12\x00\x1a\x00\x22\x00\x2a\x00"
      "\x32\x00\x38\x00\x42\x00\x1a\x00\x22\x00",
      0x34);
  EXPECT_EQ(Json(sa), R"({"apiVersion":"v1","kind":"ServiceAccount","metadata":{"name":"sa"}})");
}

// Labels come as two separate fields 11 and must end up in one map; the empty value of tier is
// kept, unlike an empty name. In the ConfigMap case the single byte 0xFF becomes /w==.
TEST(ProtobufObjectTest, ReadsMetadataMapsAndFinalizers) {
  std::string meta = Len(1, "shop") + Len(3, "ignored") + Len(11, Len(1, "team") + Len(2, "web")) +
                     Len(11, Len(1, "tier") + Len(2, "")) + Len(12, Len(1, "note") + Len(2, "a b")) +
                     Len(14, "example.com/keep");
  std::string spec = Len(1, "kubernetes");
  EXPECT_EQ(Json(Envelope("v1", "Namespace", Len(1, meta) + Len(2, spec))),
            R"({"apiVersion":"v1","kind":"Namespace","metadata":{"annotations":{"note":"a b"},)"
            R"("finalizers":["example.com/keep"],"labels":{"team":"web","tier":""},"name":"shop",)"
            R"("namespace":"ignored"},"spec":{"finalizers":["kubernetes"]}})");
  // Binary data goes out in base64, as JSON holds it.
  EXPECT_EQ(Json(Envelope("v1", "ConfigMap", Len(1, Len(2, "cfg-")) + Len(3, Len(1, "b") + Len(2, "\xff")))),
            R"({"apiVersion":"v1","binaryData":{"b":"/w=="},"kind":"ConfigMap","metadata":{"generateName":"cfg-"}})");
  // The entry for k has no value field, which reads as an empty string; stringData stays text
  // where data would be base64.
  EXPECT_EQ(Json(Envelope("v1", "Secret", Len(1, Len(1, "s")) + Len(3, "kubernetes.io/tls") + Len(4, Len(1, "k")))),
            R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"s"},"stringData":{"k":""},)"
            R"("type":"kubernetes.io/tls"})");
}

// Each cut body must name the level at which it breaks. The envelope cut to 20 bytes has 16 after
// the magic: the type claims 15 but 14 are left after its key and length. In the typeMeta case the
// inner string claims 9 bytes and has 2. The byte 0x0F has wire type 7, and the run of 0xFF ends
// with its last byte still asking for more.
TEST(ProtobufObjectTest, RefusesWhatItDoesNotRead) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {Envelope("apps/v1", "Deployment", Len(1, Len(1, "web"))),
       "error: the fake API server reads protobuf bodies of v1 namespaces, config maps, secrets and service "
       "accounts only, not apps/v1 Deployment; create it from a manifest (kubectl create -f)"},
      {"{\"kind\":\"Namespace\"}", "error: the protobuf body is malformed: it does not start with \"k8s\\x00\""},
      // Cut short inside the envelope, the type, the object and a label.
      {Envelope("v1", "Namespace", Len(1, Len(1, "shop"))).substr(0, 20),
       "error: the protobuf body is malformed: the envelope"},
      {std::string("k8s\0", 4) + Len(1, std::string("\x0a\x09v1", 4)),
       "error: the protobuf body is malformed: typeMeta"},
      {Envelope("v1", "Namespace", std::string("\x0a\x05\x0a\x04sh", 5)),
       "error: the protobuf body is malformed: the object"},
      {Envelope("v1", "Namespace", Len(1, Len(11, std::string("\x0a\x09te", 4)))),
       "error: the protobuf body is malformed: metadata.labels"},
      // A varint that never ends, a wire type protobuf does not have.
      {std::string("k8s\0\x08\xff\xff\xff", 8), "error: the protobuf body is malformed: the envelope"},
      {std::string("k8s\0\x0f", 5), "error: the protobuf body is malformed: the envelope"},
      {std::string("k8s\0", 4) + Len(1, Len(1, "v1") + Len(2, "Namespace")) + Len(2, "") + Len(3, "gzip"),
       "error: the protobuf body holds its object in another encoding (gzip)"},
  };
  // Whole messages are compared, so a change of wording in the reader has to be made here too.
  for (const Case& c : cases) EXPECT_EQ(Json(c.body), c.want);
}

}  // namespace
}  // namespace tests::fakes::kube
