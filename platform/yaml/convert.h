// YAML nodes to and from values, the way Go programs see YAML data.
//
// Decoding gives what Go's YAML library gives when decoding into
// interface{}: maps with string keys in document order, int (or uint64 past
// int64), float64, bool, null and strings, timestamps kept as strings,
// aliases expanded (with a guard against exponential expansion) and "<<"
// merge keys applied. Encoding builds nodes that print as Go prints its
// values: keys of maps sorted the way Go's YAML library sorts them (unless
// the caller keeps their order), records in field order, strings quoted
// where they would read back as something else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/record.h"
#include "platform/value/value.h"
#include "platform/yaml/node.h"
#include "platform/yaml/writer.h"

namespace platform::yaml {

// A node (a document or any node in it) into a value.
core::Result<value::Value> Decode(const Node& node);

// The first document of text into a value (null for an empty stream).
core::Result<value::Value> DecodeText(std::string_view text);

// Every document of text.
core::Result<std::vector<value::Value>> DecodeAll(std::string_view text);

struct EncodeOptions {
  // Sort map keys as Go's YAML library sorts Go map keys; false keeps the
  // map's own order (for maps that came from YAML).
  bool sort_keys = true;
};

// A value into a node tree (not a document node).
NodePtr Encode(const value::Value& v, const EncodeOptions& options = {});

// JSON text into a node tree; keys sorted as Go's converters sort them.
core::Result<NodePtr> EncodeJson(std::string_view json, const EncodeOptions& options = {});

// A value as YAML text.
std::string Marshal(const value::Value& v, const EncodeOptions& options = {}, const WriteOptions& write = {});

// Go's YAML library's order of map keys: a natural order where runs of
// digits compare by number and letters sort before other characters.
bool KeyLess(std::string_view a, std::string_view b);

// Binds the first document of text into a host record (or any type with a
// ValueCodec) through its data view, as YAML-to-JSON-to-record converters
// do. Errors start with "yaml: ".
core::Status WrapBindError(core::Status status);

template <class T>
core::Status Unmarshal(std::string_view text, T& out, const value::BindOptions& options = {}) {
  core::Result<value::Value> v = DecodeText(text);
  if (!v) return v.error();
  return WrapBindError(value::FromValue(*v, out, options));
}

}  // namespace platform::yaml
