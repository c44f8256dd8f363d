/*
 * Turns a protobuf body into the JSON-like Value a create in JSON would have carried, without
 * generated protobuf code. Fields walks one message at a time, and each nested message gets a
 * walker of its own over the bytes of the field that holds it. ReadProtobufObject opens the
 * envelope, checks encoding and kind, then hands field 1 of the object to Metadata and the other
 * fields to Contents. Field bytes are views into the body, copied once they go into a Value. A
 * walk ends the same way at the end of the data and at a malformed field, so bad() has to be asked
 * after every loop.
 */
#include "tests/fakes/kube/protobuf.h"

#include <cstdint>
#include <string>

#include "platform/core/base_encoding.h"

namespace tests::fakes::kube {
namespace {

using platform::value::Value;
namespace core = platform::core;

// One field of a message: its number, and its value as a varint or as the
// bytes of a length-delimited field.
struct Field {
  uint32_t number = 0;
  // The low three bits of the key: 0 is a varint, 1 eight bytes, 2 length-delimited, 5 four bytes.
  // Readers check it before they use varint or bytes, since a known number can come with the wrong
  // type.
  int wire = 0;
  uint64_t varint = 0;
  // A view into the message being walked, valid only as long as the body is.
  std::string_view bytes;
};

// Walks the fields of a message; a malformed one ends the walk with bad set.
class Fields {
 public:
  explicit Fields(std::string_view data) : data_(data) {}
  bool bad() const { return bad_; }

  // Gives the next field, or false at the end of the data or at a malformed field; once bad is set
  // it stays so and no further field comes.
  bool Next(Field* f) {
    if (bad_ || at_ >= data_.size()) return false;
    uint64_t key = 0;
    if (!Varint(&key)) return Fail();
    *f = Field{};
    // The key packs both: 0x12 is 18, so the number is 18 >> 3 = 2 and the wire type 18 & 7 = 2, a
    // length-delimited field 2.
    f->number = static_cast<uint32_t>(key >> 3);
    f->wire = static_cast<int>(key & 7);
    switch (f->wire) {
      case 0:
        if (!Varint(&f->varint)) return Fail();
        return true;
      case 1: return Skip(8, f);
      case 5: return Skip(4, f);
      case 2: {
        uint64_t n = 0;
        // The length is compared with what is left rather than added to at_, as a sum with a huge
        // n could wrap around and pass. at_ never exceeds the size, so the subtraction cannot
        // wrap.
        if (!Varint(&n) || n > data_.size() - at_) return Fail();
        f->bytes = data_.substr(at_, n);
        at_ += n;
        return true;
      }
      // Groups (3 and 4) and the unassigned 6 and 7 have no length to skip by, so the walk cannot
      // go on.
      default: return Fail();
    }
  }

 private:
  // Seven bits to a byte, lowest first, the top bit telling that more follow: 0xAC 0x02 is 44 + (2
  // << 7) = 300. Fails when the data ends inside the number or the tenth byte still asks for more.
  bool Varint(uint64_t* out) {
    *out = 0;
    for (int shift = 0; shift < 64 && at_ < data_.size(); shift += 7) {
      auto b = static_cast<unsigned char>(data_[at_++]);
      *out |= uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // Steps over a fixed-width field; its bytes are kept as they stand, not read as a number.
  bool Skip(size_t n, Field* f) {
    if (n > data_.size() - at_) return Fail();
    f->bytes = data_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool Fail() {
    bad_ = true;
    return false;
  }

  std::string_view data_;
  size_t at_ = 0;
  bool bad_ = false;
};

core::Error Malformed(std::string_view what) {
  return core::New("the protobuf body is malformed: " + std::string(what));
}

// A map<string, string> entry (key 1, value 2); bytes values go out in
// base64, as JSON holds them.
core::Status MapEntry(std::string_view entry, bool bytes, Value& map, std::string_view what) {
  // A key or value missing from the entry stays the empty string, as protobuf leaves out defaults.
  Fields fields(entry);
  std::string key, value;
  for (Field f; fields.Next(&f);) {
    if (f.wire != 2) continue;
    if (f.number == 1) key = f.bytes;
    if (f.number == 2) value = f.bytes;
  }
  if (fields.bad()) return Malformed(what);
  // The map is made with its first entry, so one without entries stays a non-map, which Metadata
  // takes as absent.
  if (!map.IsMap()) map = Value::MakeMap();
  map.MutableMap().Set(key, bytes ? core::Base64Encoding::Std().Encode(value) : value);
  return {};
}

// ObjectMeta: what a create carries; the fields the server sets are left.
core::Result<Value> Metadata(std::string_view data) {
  Value meta = Value::MakeMap();
  // Collected apart from meta, because each entry arrives as a field of its own; they join it
  // after the walk, and only if at least one entry came.
  Value labels, annotations, finalizers;
  Fields fields(data);
  for (Field f; fields.Next(&f);) {
    if (f.wire != 2) continue;
    switch (f.number) {
      case 1:
        // kubectl sends unset strings as empty fields; they are dropped so that the object has no
        // empty name.
        if (!f.bytes.empty()) meta.MutableMap().Set("name", std::string(f.bytes));
        break;
      case 2:
        if (!f.bytes.empty()) meta.MutableMap().Set("generateName", std::string(f.bytes));
        break;
      case 3:
        if (!f.bytes.empty()) meta.MutableMap().Set("namespace", std::string(f.bytes));
        break;
      case 11:
        if (auto err = MapEntry(f.bytes, false, labels, "metadata.labels")) return core::Fail(err);
        break;
      case 12:
        if (auto err = MapEntry(f.bytes, false, annotations, "metadata.annotations")) return core::Fail(err);
        break;
      case 14:
        if (!finalizers.IsList()) finalizers = Value::MakeList();
        finalizers.MutableList().push_back(std::string(f.bytes));
        break;
      default: break;
    }
  }
  if (fields.bad()) return core::Fail(Malformed("metadata"));
  if (labels.IsMap()) meta.MutableMap().Set("labels", std::move(labels));
  if (annotations.IsMap()) meta.MutableMap().Set("annotations", std::move(annotations));
  if (finalizers.IsList()) meta.MutableMap().Set("finalizers", std::move(finalizers));
  return meta;
}

// The fields of an object after its metadata (field 1), by kind.
core::Status Contents(std::string_view kind, const Field& f, Value& obj) {
  auto map = [&](std::string_view key, bool bytes) {
    // The index creates the key on the first entry, and MapEntry turns its value into a map; later
    // entries find that map and add to it.
    Value& m = obj.MutableMap()[key];
    return MapEntry(f.bytes, bytes, m, key);
  };
  // The spec appears in the object only once a finalizer is found, so the empty spec kubectl sends
  // leaves no key.
  if (kind == "Namespace" && f.number == 2 && f.wire == 2) {  // spec
    Fields spec(f.bytes);
    for (Field s; spec.Next(&s);) {
      if (s.number != 1 || s.wire != 2) continue;  // finalizers
      Value& spec_value = obj.MutableMap()["spec"];
      if (!spec_value.IsMap()) spec_value = Value::MakeMap();
      Value& list = spec_value.MutableMap()["finalizers"];
      if (!list.IsList()) list = Value::MakeList();
      list.MutableList().push_back(std::string(s.bytes));
    }
    if (spec.bad()) return Malformed("spec");
  } else if (kind == "ConfigMap") {
    if (f.number == 2 && f.wire == 2) return map("data", false);
    if (f.number == 3 && f.wire == 2) return map("binaryData", true);
    // The presence of the field decides whether the key appears, so an explicit false is kept as
    // false.
    if (f.number == 4 && f.wire == 0) obj.MutableMap().Set("immutable", f.varint != 0);
  } else if (kind == "Secret") {
    if (f.number == 2 && f.wire == 2) return map("data", true);
    if (f.number == 4 && f.wire == 2) return map("stringData", false);
    if (f.number == 3 && f.wire == 2 && !f.bytes.empty()) obj.MutableMap().Set("type", std::string(f.bytes));
    if (f.number == 5 && f.wire == 0) obj.MutableMap().Set("immutable", f.varint != 0);
  } else if (kind == "ServiceAccount") {
    if (f.number == 4 && f.wire == 0) obj.MutableMap().Set("automountServiceAccountToken", f.varint != 0);
  }
  return {};
}

}  // namespace

core::Result<Value> ReadProtobufObject(std::string_view body) {
  // The length is given because the literal holds a NUL, at which a view made from the bare
  // pointer would stop.
  constexpr std::string_view kMagic("k8s\0", 4);
  if (!body.starts_with(kMagic)) return core::Fail(Malformed("it does not start with \"k8s\\x00\""));
  // runtime.Unknown: typeMeta 1 (apiVersion 1, kind 2), raw 2,
  // contentEncoding 3, contentType 4.
  std::string api_version, kind, encoding, content_type;
  // Kept aside and read only after the whole envelope, since how to read it depends on the kind
  // and the encoding, wherever those fields stand.
  std::string_view raw;
  Fields unknown(body.substr(kMagic.size()));
  for (Field f; unknown.Next(&f);) {
    if (f.wire != 2) continue;
    if (f.number == 1) {
      Fields type(f.bytes);
      for (Field t; type.Next(&t);) {
        if (t.wire != 2) continue;
        if (t.number == 1) api_version = t.bytes;
        if (t.number == 2) kind = t.bytes;
      }
      if (type.bad()) return core::Fail(Malformed("typeMeta"));
    } else if (f.number == 2) {
      raw = f.bytes;
    } else if (f.number == 3) {
      encoding = f.bytes;
    } else if (f.number == 4) {
      content_type = f.bytes;
    }
  }
  if (unknown.bad()) return core::Fail(Malformed("the envelope"));
  // A missing content type counts as protobuf; the message names the encoding if there is one,
  // else the content type.
  if (!encoding.empty() || (!content_type.empty() && content_type != "application/vnd.kubernetes.protobuf"))
    return core::Fail("the protobuf body holds its object in another encoding (" +
                      (encoding.empty() ? content_type : encoding) + ")");
  if (api_version != "v1" ||
      (kind != "Namespace" && kind != "ConfigMap" && kind != "Secret" && kind != "ServiceAccount")) {
    return core::Fail(
        "the fake API server reads protobuf bodies of v1 namespaces, config maps, secrets and service "
        "accounts only, not " +
        api_version + " " + kind + "; create it from a manifest (kubectl create -f)");
  }
  Value obj = Value::MakeMap({{"apiVersion", api_version}, {"kind", kind}});
  Fields fields(raw);
  for (Field f; fields.Next(&f);) {
    if (f.number == 1 && f.wire == 2) {
      auto meta = Metadata(f.bytes);
      if (!meta) return core::Fail(meta.error());
      obj.MutableMap().Set("metadata", std::move(*meta));
    } else if (auto err = Contents(kind, f, obj)) {
      return core::Fail(err);
    }
  }
  if (fields.bad()) return core::Fail(Malformed("the object"));
  // An object sent without metadata still gets an empty map, so metadata is there in every result.
  if (!obj.AsMap().Contains("metadata")) obj.MutableMap().Set("metadata", Value::MakeMap());
  return obj;
}

}  // namespace tests::fakes::kube
