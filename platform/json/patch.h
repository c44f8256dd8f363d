// JSON Pointer (RFC 6901), JSON Patch (RFC 6902) and JSON merge patch
// (RFC 7386) over Values.
//
// Patching works on a copy: lists and maps are copy-on-write, so only the
// containers along the changed paths are copied, and the input document is
// never changed. A patch applies whole or not at all.
//
//   auto doc = json::Parse(R"({"a":[1,2]})");
//   auto patch = json::Parse(R"([{"op":"add","path":"/a/-","value":3}])");
//   auto out = json::ApplyPatch(*doc, *patch);   // {"a":[1,2,3]}
//
// Errors name the operation by its index in the patch (from 0):
// `json patch: operation 1 (remove): path "/a/5": index 5 out of range`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace platform::json {

// The reference tokens of a pointer, unescaped (~1 is '/', ~0 is '~');
// "" is the whole document.
core::Result<std::vector<std::string>> ParsePointer(std::string_view pointer);

// The value a pointer names.
core::Result<value::Value> Lookup(const value::Value& doc, std::string_view pointer);

core::Result<value::Value> ApplyPatch(const value::Value& doc, const value::Value& patch);

// RFC 7386: members of an object patch replace, remove (null) or merge
// into the target's; any other patch replaces the target.
value::Value MergePatch(const value::Value& doc, const value::Value& patch);

}  // namespace platform::json
