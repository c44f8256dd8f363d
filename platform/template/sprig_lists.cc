// List and dictionary functions of the library.
#include <fmt/format.h>

#include <cmath>

#include "platform/template/sprig_internal.h"

namespace platform::tmpl::sprig {

namespace {

using Args = std::span<const Value>;

// reflect.DeepEqual over values: the Go types must match too.
bool DeepEqual(const Value& a, const Value& b) {
  // Values of different kinds are unequal even when they look alike, so int 1 does not match float
  // 1. The functions has, uniq, without and deepEqual all follow this rule.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNull: return true;
    case Kind::kBool: return a.AsBool() == b.AsBool();
    // The width counts too: int 1 and int64 1 are unequal.
    case Kind::kInt: return a.num_type() == b.num_type() && a.AsInt() == b.AsInt();
    case Kind::kUint: return a.num_type() == b.num_type() && a.AsUint() == b.AsUint();
    // Not-a-number is unequal to itself, so uniq keeps every one it meets.
    case Kind::kFloat: return a.num_type() == b.num_type() && a.AsFloat() == b.AsFloat();
    // Both kinds compare by text. The kinds are already known to match, so a number never equals a
    // string here, and the numbers 1.0 and 1 differ.
    case Kind::kNumber:
    case Kind::kString: return a.AsString() == b.AsString();
    case Kind::kDuration: return a.AsDuration() == b.AsDuration();
    case Kind::kTime: return a.AsTime() == b.AsTime();
    case Kind::kList: {
      const List& x = a.AsList();
      const List& y = b.AsList();
      // The element type is part of the Go type: a list typed as strings differs from an untyped
      // list holding the same strings.
      if (a.elem_type() != b.elem_type() || x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!DeepEqual(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::kMap: {
      const value::Map& x = a.AsMap();
      const value::Map& y = b.AsMap();
      // With equal sizes, finding every key of x in y is enough to prove that the key sets are the
      // same.
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x) {
        const Value* w = y.Find(k);
        if (w == nullptr || !DeepEqual(v, *w)) return false;
      }
      return true;
    }
    case Kind::kRecord: return value::Equal(a, b);
  }
  return false;
}

// A linear search, so uniq and without take time proportional to the product of the two list
// lengths.
bool InList(const List& haystack, const Value& needle) {
  for (const Value& h : haystack) {
    if (DeepEqual(needle, h)) return true;
  }
  return false;
}

// The Go kind check every list function starts with; a nil list makes Go
// dereference nil.
core::Status RequireList(const Value& v, std::string_view what) {
  // An empty status means success, and callers treat a status that tests true as the error. Null
  // is tested first because it has an error of its own, not the kind message.
  if (v.IsNull()) return NilDereference();
  if (v.IsList()) return {};
  return core::New(fmt::format("{} {}", what, KindName(v)));
}

using ListFn = std::function<core::Result<Value>(const List&, Args)>;

// Registers NAME and mustNAME; both report errors (Go's plain forms panic,
// which the engine turns into the same error).
void AddList(FuncMap& m, std::string_view name, std::string_view must, std::vector<ArgType> params, std::string what,
             size_t list_index, ListFn fn, bool variadic = false) {
  // The closure holds its own copies of what, list_index and fn, since it is called long after
  // AddList has returned. The index says which argument is the list: 0 for most functions, 1 for
  // chunk.
  Function::Call call = [what, list_index, fn](Args a) -> core::Result<Value> {
    // This check runs before AsList, so each fn can rely on getting a real list and needs no kind
    // test. The message ends with the kind, as in "Cannot push on type map".
    if (auto err = RequireList(a[list_index], what)) return core::Fail(err);
    return fn(a[list_index].AsList(), a);
  };
  Add(m, {name}, params, call, variadic);
  if (!must.empty()) Add(m, {must}, params, call, variadic);
}

// mergo's Merge of src into dst (maps of interface values), key by key:
// - a null in src is skipped, or with overwrite stored as null;
// - a map in src merges deeply into a map in dst, and never replaces a
//   non-empty dst value (not even with overwrite);
// - a list in src replaces a non-empty dst value only with overwrite;
// - any other src value, empty ones included, fills a key missing or
//   empty in dst, and with overwrite replaces whatever is there.
void MergeInto(value::Map& dst, const value::Map& src, bool overwrite) {
  // Example: with dst {a: 1, b: ""} and src {a: 2, b: 3}, the plain form gives {a: 1, b: 3} and
  // overwrite gives {a: 2, b: 3}.
  for (const auto& [k, sv] : src) {
    if (sv.IsNull()) {
      if (overwrite) dst.Set(k, sv);
      continue;
    }
    Value* dv = dst.Find(k);
    // Nested maps follow the same rules: {x: {p: 1}} merged with {x: {p: 2, q: 3}} gives {x: {p:
    // 1, q: 3}} without overwrite.
    if (sv.IsMap() && dv != nullptr && dv->IsMap()) {
      MergeInto(dv->MutableMap(), sv.AsMap(), overwrite);
    }
    // Tested after the recursion on purpose: a nested dst map that was empty and has just been
    // filled now counts as non-empty, so the next line keeps it instead of replacing it with the
    // src map.
    bool dst_empty = dv == nullptr || Empty(*dv);
    if (!dst_empty && (sv.IsMap() || (sv.IsList() && !overwrite))) continue;
    // Empty covers false and 0, so a dst value of false is replaced by a src value of true even
    // without overwrite.
    if (overwrite || dst_empty) dst.Set(k, sv);
  }
}

// Maps are references in Go: set and unset change the caller's map, which
// templates rely on ({{$_ := set $d "k" 1}}). The payload is shared by
// every Value that holds this map, so it is changed in place.
value::Map& SharedMap(const Value& v) { return const_cast<value::Map&>(v.AsMap()); }

// Builds new lists and maps at every level, so a later set or unset on the copy does not reach the
// original's maps. Values that are neither lists nor maps are returned as they are.
Value DeepCopy(const Value& v) {
  if (v.IsList()) {
    List out;
    out.reserve(v.AsList().size());
    for (const Value& e : v.AsList()) out.push_back(DeepCopy(e));
    return Value(std::move(out));
  }
  if (v.IsMap()) {
    value::Map out;
    for (const auto& [k, e] : v.AsMap()) out.Set(k, DeepCopy(e));
    return Value(std::move(out));
  }
  return v;
}

}  // namespace

void AddListFunctions(FuncMap& m, const SprigOptions&) {
  Add(
      m, {"list", "tuple"}, {kAny}, [](Args a) -> core::Result<Value> { return Value(List(a.begin(), a.end())); },
      true);
  // Works on a copy, so the caller's list stays as it was, unlike set, which changes the caller's
  // map. The push functions below do the same; they are registered separately because AddList
  // takes a single plain name.
  AddList(m, "append", "mustAppend", {kAny, kAny}, "Cannot push on type", 0,
          [](const List& l, Args a) -> core::Result<Value> {
            List out = l;
            out.push_back(a[1]);
            return Value(std::move(out));
          });
  AddList(m, "push", "mustPush", {kAny, kAny}, "Cannot push on type", 0,
          [](const List& l, Args a) -> core::Result<Value> {
            List out = l;
            out.push_back(a[1]);
            return Value(std::move(out));
          });
  AddList(m, "prepend", "mustPrepend", {kAny, kAny}, "Cannot prepend on type", 0,
          [](const List& l, Args a) -> core::Result<Value> {
            List out;
            // Reserves room for the new front element and the old ones, so the list is allocated
            // once.
            out.reserve(l.size() + 1);
            out.push_back(a[1]);
            out.insert(out.end(), l.begin(), l.end());
            return Value(std::move(out));
          });
  // The size comes first and the list second, hence list_index 1. Five elements with size 2 give
  // chunks of 2, 2 and 1.
  AddList(m, "chunk", "mustChunk", {kInt, kAny}, "Cannot chunk type", 1,
          [](const List& l, Args a) -> core::Result<Value> {
            int64_t size = a[0].AsInt();
            // The loop below advances by size, so zero would never end and a negative value would
            // turn into a huge unsigned one.
            if (size <= 0) return core::Fail("runtime error: integer divide by zero");
            List out;
            for (size_t i = 0; i < l.size(); i += static_cast<size_t>(size)) {
              size_t end = std::min(l.size(), i + static_cast<size_t>(size));
              out.emplace_back(List(l.begin() + static_cast<ptrdiff_t>(i), l.begin() + static_cast<ptrdiff_t>(end)));
            }
            // An empty list gives one empty chunk, not an empty list of chunks.
            if (l.empty()) out.emplace_back(List{});
            return Value(std::move(out));
          });
  // An empty list gives null rather than an error, and so does first.
  AddList(m, "last", "mustLast", {kAny}, "Cannot find last on type", 0,
          [](const List& l, Args) -> core::Result<Value> { return l.empty() ? Value() : l.back(); });
  AddList(m, "first", "mustFirst", {kAny}, "Cannot find first on type", 0,
          [](const List& l, Args) -> core::Result<Value> { return l.empty() ? Value() : l.front(); });
  AddList(m, "rest", "mustRest", {kAny}, "Cannot find rest on type", 0, [](const List& l, Args) -> core::Result<Value> {
    // Go returns a nil []interface{} here, which prints as [].
    if (l.empty()) return Value(List{});
    return Value(List(l.begin() + 1, l.end()));
  });
  AddList(m, "initial", "mustInitial", {kAny}, "Cannot find initial on type", 0,
          [](const List& l, Args) -> core::Result<Value> {
            // The guard is needed because stepping back from the end of an empty list is
            // undefined.
            if (l.empty()) return Value(List{});
            return Value(List(l.begin(), l.end() - 1));
          });
  AddList(m, "reverse", "mustReverse", {kAny}, "Cannot find reverse on type", 0,
          [](const List& l, Args) -> core::Result<Value> { return Value(List(l.rbegin(), l.rend())); });
  AddList(m, "compact", "mustCompact", {kAny}, "Cannot compact on type", 0,
          [](const List& l, Args) -> core::Result<Value> {
            List out;
            for (const Value& v : l) {
              // Uses the same idea of emptiness as merge, so false and 0 are dropped along with
              // null, "" and empty lists and maps.
              if (!Empty(v)) out.push_back(v);
            }
            return Value(std::move(out));
          });
  // Keeps the first of equal elements and their order: 1, 2, 1 gives 1, 2.
  AddList(m, "uniq", "mustUniq", {kAny}, "Cannot find uniq on type", 0, [](const List& l, Args) -> core::Result<Value> {
    List out;
    for (const Value& v : l) {
      if (!InList(out, v)) out.push_back(v);
    }
    return Value(std::move(out));
  });
  AddList(
      m, "without", "mustWithout", {kAny, kAny}, "Cannot find without on type", 0,
      [](const List& l, Args a) -> core::Result<Value> {
        // Everything after the list is a value to leave out; with no such values the result is a
        // plain copy.
        List omit(a.begin() + 1, a.end());
        List out;
        for (const Value& v : l) {
          if (!InList(omit, v)) out.push_back(v);
        }
        return Value(std::move(out));
      },
      true);
  // Registered without AddList because a null list means "not found" here, where AddList would
  // report an error. The value sought comes first, so that a list can be piped in as the last
  // argument.
  Function::Call has = [](Args a) -> core::Result<Value> {
    if (a[1].IsNull()) return Value(false);
    if (!a[1].IsList()) {
      return core::Fail(fmt::format("Cannot find has on type {}", KindName(a[1])));
    }
    return Value(InList(a[1].AsList(), a[0]));
  };
  Add(m, {"has", "mustHas"}, {kAny, kAny}, has);
  AddList(
      m, "slice", "mustSlice", {kAny, kAny}, "list should be type of slice or array but", 0,
      [](const List& l, Args a) -> core::Result<Value> {
        // Returns null before the indices are read, so no index is out of bounds for an empty
        // list.
        if (l.empty()) return Value();
        // The start is inclusive and the end exclusive, defaulting to the whole list: a, b, c, d
        // sliced by 1 and 3 gives b, c. Arguments after the third are ignored.
        int64_t start = a.size() > 1 ? ToInt64(a[1]) : 0;
        int64_t end = a.size() > 2 ? ToInt64(a[2]) : static_cast<int64_t>(l.size());
        int64_t len = static_cast<int64_t>(l.size());
        // Must come before the iterator arithmetic below. Equal start and end are allowed and give
        // an empty list, as is an end equal to the length.
        if (start < 0 || end < start || end > len) {
          return core::Fail("reflect.Value.Slice: slice index out of bounds");
        }
        // reflect's Slice keeps the element type: a []string stays one.
        return Value::TypedList(List(l.begin() + start, l.begin() + end), a[0].elem_type());
      },
      true);
  Add(
      m, {"concat"}, {kAny},
      [](Args a) -> core::Result<Value> {
        List out;
        for (const Value& v : a) {
          // Each argument needs its own check, which AddList, looking at a single index, does not
          // do. One null or non-list argument fails the whole call.
          if (v.IsNull()) return core::Fail(NilDereference());
          if (!v.IsList()) return core::Fail(fmt::format("Cannot concat type {} as list", KindName(v)));
          out.insert(out.end(), v.AsList().begin(), v.AsList().end());
        }
        return Value(std::move(out));
      },
      true);
  Add(m, {"until"}, {kInt}, [](Args a) -> core::Result<Value> {
    int64_t count = a[0].AsInt();
    // The step follows the sign of count: 3 gives 0, 1, 2 and -3 gives 0, -1, -2. Zero gives an
    // empty list.
    return UntilStep(0, count, count < 0 ? -1 : 1);
  });
  Add(m, {"untilStep"}, {kInt, kInt, kInt},
      [](Args a) -> core::Result<Value> { return UntilStep(a[0].AsInt(), a[1].AsInt(), a[2].AsInt()); });
}

// The stop value is left out: 3, 9, 2 gives 3, 5, 7. Callers that want it included, such as seq,
// pass a stop one further on.
core::Result<Value> UntilStep(int64_t start, int64_t stop, int64_t step) {
  List v;
  // A bound keeps a template from filling the memory.
  constexpr size_t kMax = 10'000'000;
  if (stop < start) {
    // A step that leads away from stop, or a zero step, would never reach it, so the result is an
    // empty list rather than an error. The rising case below does likewise.
    if (step >= 0) return Value::TypedList(std::move(v), value::ElemType::kInt);
    for (int64_t i = start; i > stop; i += step) {
      // Checked before the push, so a sequence of exactly kMax values still succeeds and a longer
      // one fails instead of being cut short.
      if (v.size() >= kMax) return core::Fail("sequence too long");
      v.push_back(Int(i));
    }
    return Value::TypedList(std::move(v), value::ElemType::kInt);
  }
  // Equal start and stop also come this way and give an empty list whatever the step.
  if (step <= 0) return Value::TypedList(std::move(v), value::ElemType::kInt);
  for (int64_t i = start; i < stop; i += step) {
    if (v.size() >= kMax) return core::Fail("sequence too long");
    v.push_back(Int(i));
  }
  return Value::TypedList(std::move(v), value::ElemType::kInt);
}

void AddDictFunctions(FuncMap& m, const SprigOptions&) {
  Add(
      m, {"dict"}, {kAny},
      [](Args a) -> core::Result<Value> {
        Value out = Value::MakeMap();
        value::Map& d = out.MutableMap();
        for (size_t i = 0; i < a.size(); i += 2) {
          // Keys become text through StrVal, so the key 1 is stored as "1". With an odd number of
          // arguments the last key gets "".
          d.Set(StrVal(a[i]), i + 1 < a.size() ? a[i + 1] : Value(""));
        }
        return out;
      },
      true);
  Add(m, {"get"}, {kMap, kStr}, [](Args a) -> core::Result<Value> {
    const Value* v = a[0].AsMap().Find(a[1].AsString());
    // A missing key gives "" rather than null; hasKey tells a missing key from one that holds "".
    return v ? *v : Value("");
  });
  Add(m, {"set"}, {kMap, kStr, kAny}, [](Args a) -> core::Result<Value> {
    // A null argument has no map to change, so this test must come before SharedMap. unset instead
    // lets null through unchanged.
    if (a[0].IsNull()) return core::Fail("assignment to entry in nil map");
    SharedMap(a[0]).Set(std::string(a[1].AsString()), a[2]);
    // Returns the same map, not a copy, so calls can be nested or chained.
    return a[0];
  });
  Add(m, {"unset"}, {kMap, kStr}, [](Args a) -> core::Result<Value> {
    if (a[0].IsMap()) SharedMap(a[0]).Erase(a[1].AsString());
    return a[0];
  });
  Add(m, {"hasKey"}, {kMap, kStr},
      [](Args a) -> core::Result<Value> { return Value(a[0].AsMap().Contains(a[1].AsString())); });
  Add(
      m, {"pluck"}, {kStr, kMap},
      [](Args a) -> core::Result<Value> {
        List out;
        for (size_t i = 1; i < a.size(); ++i) {
          // Maps without the key add nothing, so the result can be shorter than the number of maps
          // and positions need not correspond.
          if (const Value* v = a[i].AsMap().Find(a[0].AsString())) out.push_back(*v);
        }
        return Value(std::move(out));
      },
      true);
  Add(
      m, {"keys"}, {kMap},
      [](Args a) -> core::Result<Value> {
        List out;
        for (const Value& d : a) {
          // Sorted within each map but not across them, and repeats stay: maps with keys {b, a}
          // and {a} give a, b, a.
          for (const auto* e : d.AsMap().Sorted()) out.emplace_back(e->first);
        }
        return Value::TypedList(std::move(out), value::ElemType::kString);
      },
      true);
  Add(
      m, {"pick"}, {kMap, kStr},
      [](Args a) -> core::Result<Value> {
        Value out = Value::MakeMap();
        for (size_t i = 1; i < a.size(); ++i) {
          // Names not found in the map are skipped, so the result holds just the keys that exist.
          if (const Value* v = a[0].AsMap().Find(a[i].AsString())) {
            out.MutableMap().Set(std::string(a[i].AsString()), *v);
          }
        }
        return out;
      },
      true);
  Add(
      m, {"omit"}, {kMap, kStr},
      [](Args a) -> core::Result<Value> {
        // The kept entries go into a new map; unlike unset, this leaves the argument's own entries
        // in place.
        Value out = Value::MakeMap();
        for (const auto& [k, v] : a[0].AsMap()) {
          bool drop = false;
          for (size_t i = 1; i < a.size(); ++i) drop = drop || a[i].AsString() == k;
          if (!drop) out.MutableMap().Set(k, v);
        }
        return out;
      },
      true);
  // Makes the body for both families. Sources are merged left to right into the first argument,
  // which is changed in place and returned. So without overwrite the earliest non-empty value
  // tends to win, and with it the latest.
  auto merge = [](bool overwrite) {
    return [overwrite](Args a) -> core::Result<Value> {
      // A nil destination gets a new map, as mergo makes one for it.
      Value out = a[0].IsNull() ? Value::MakeMap() : a[0];
      value::Map& dst = SharedMap(out);
      for (size_t i = 1; i < a.size(); ++i) {
        // A null source is skipped rather than reported.
        if (a[i].IsMap()) MergeInto(dst, a[i].AsMap(), overwrite);
      }
      return out;
    };
  };
  Add(m, {"merge", "mustMerge"}, {kMap, kMap}, merge(false), true);
  Add(m, {"mergeOverwrite", "mustMergeOverwrite"}, {kMap, kMap}, merge(true), true);
  Add(m, {"values"}, {kMap}, [](Args a) -> core::Result<Value> {
    // Go's map order is random; sorted keys make the result repeatable.
    List out;
    // Uses the same sorted order as keys, so for a single map the two results line up by position.
    for (const auto* e : a[0].AsMap().Sorted()) out.push_back(e->second);
    return Value(std::move(out));
  });
  Add(m, {"deepCopy", "mustDeepCopy"}, {kAny}, [](Args a) -> core::Result<Value> { return DeepCopy(a[0]); });
  Add(
      m, {"dig"}, {kAny},
      [](Args a) -> core::Result<Value> {
        // The arguments are one or more path keys, then the default, then the map: dig "a" "b"
        // "none" $d looks up b inside $d's a.
        if (a.size() < 3) return core::Fail("dig needs at least three arguments");
        const Value& dict = a.back();
        const Value& def = a[a.size() - 2];
        if (!dict.IsMap()) {
          return core::Fail(fmt::format("interface conversion: interface {{}} is {}, not map[string]interface {{}}",
                                        dict.IsNull() ? "nil" : value::GoTypeName(dict)));
        }
        const Value* cur = &dict;
        // The bound i + 2 leaves out the last two arguments, the default and the map, so just path
        // keys are walked.
        for (size_t i = 0; i + 2 < a.size(); ++i) {
          if (!a[i].IsString()) {
            return core::Fail(fmt::format("interface conversion: interface {{}} is {}, not string",
                                          a[i].IsNull() ? "nil" : value::GoTypeName(a[i])));
          }
          // A value on the path that is not a map is an error, whereas a missing key further down
          // gives the default.
          if (!cur->IsMap()) {
            return core::Fail(fmt::format("interface conversion: interface {{}} is {}, not map[string]interface {{}}",
                                          cur->IsNull() ? "nil" : value::GoTypeName(*cur)));
          }
          const Value* next = cur->AsMap().Find(a[i].AsString());
          if (next == nullptr) return def;
          cur = next;
        }
        // Reached when the whole path exists. A null or empty value found there is returned as it
        // is, not replaced by the default.
        return *cur;
      },
      true);
  Add(m, {"deepEqual"}, {kAny, kAny}, [](Args a) -> core::Result<Value> { return Value(DeepEqual(a[0], a[1])); });
}

}  // namespace platform::tmpl::sprig
