/*
 * Applies a patch to a Kubernetes record by walking both maps together, with a schema deciding
 * which fields are merged and which replaced. MergeMap and MergeList reach each other down the
 * tree. At each map level a $patch directive is settled first, then $retainKeys, then
 * $setElementOrder, and the remaining keys are merged one by one. The earlier steps remove what
 * they handled from the level's own copy of the patch, so the later ones do not see it.
 * NormalizeOrder decides how the patch's elements and the original's are interleaved.
 */
#include "platform/kube/strategic_merge.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::kube {
namespace {

using value::List;
using value::Map;
using value::Value;

constexpr std::string_view kDirective = "$patch";
constexpr std::string_view kRetainKeys = "$retainKeys";
// The rest of the key names the list it governs: "$setElementOrder/containers" orders the field
// "containers" of the same map.
constexpr std::string_view kSetOrderPrefix = "$setElementOrder/";
constexpr std::string_view kDeletePrefix = "$deleteFromPrimitiveList/";

core::Error BadPatchType(const Value& type, const Value& map) {
  return core::New("unknown patch type: " + value::GoText(type) + " in map: " + value::GoText(map));
}

core::Error NoMergeKey(const Value& map, std::string_view key) {
  return core::New("map: " + value::GoText(map) + " does not contain declared merge key: " + std::string(key));
}

// True for any $patch value, where IsDeleteElement accepts only "delete".
bool HasDirective(const Value& v) { return v.IsMap() && v.AsMap().Contains(kDirective); }

bool IsDeleteElement(const Value& v) {
  if (!v.IsMap()) return false;
  const Value* d = v.AsMap().Find(kDirective);
  return d && d->IsString() && d->AsString() == "delete";
}

// A value for a key the original lacks: nulls are dropped (there is
// nothing to delete) and so are maps that are a $patch directive. The
// $retainKeys, $setElementOrder and $deleteFromPrimitiveList keys stay, as
// kubectl keeps them in a value it adds. Returns false when the whole
// value is a directive map and must go.
bool Clean(Value& v) {
  if (v.IsMap()) {
    if (v.AsMap().Contains(kDirective)) return false;
    Map& m = v.MutableMap();
    // Keys are collected first so that the map is not changed while it is being walked.
    std::vector<std::string> drop;
    for (auto& [k, child] : m) {
      if (child.IsNull() || !Clean(child)) {
        drop.push_back(k);
      }
    }
    for (const std::string& k : drop) m.Erase(k);
  } else if (v.IsList()) {
    // A directive map is dropped from the list, but a null item stays: Clean returns true for it,
    // and the null test above covers map entries only.
    List& l = v.MutableList();
    List kept;
    kept.reserve(l.size());
    for (Value& item : l) {
      if (Clean(item)) kept.push_back(std::move(item));
    }
    l = std::move(kept);
  }
  return true;
}

// Used when the patch changes a field's kind. Unlike Clean it keeps maps that hold a $patch key,
// and it removes only null map entries; a null list item stays.
void DiscardNulls(Value& v) {
  if (v.IsMap()) {
    Map& m = v.MutableMap();
    std::vector<std::string> drop;
    for (auto& [k, child] : m) {
      if (child.IsNull())
        drop.push_back(k);
      else
        DiscardNulls(child);
    }
    for (const std::string& k : drop) m.Erase(k);
  } else if (v.IsList()) {
    for (Value& item : v.MutableList()) DiscardNulls(item);
  }
}

// The value that identifies an element: its merge key for maps, itself for scalars.
const Value* KeyOf(const Value& item, std::string_view merge_key, bool maps) {
  if (!maps) return &item;
  if (!item.IsMap()) return nullptr;
  return item.AsMap().Find(merge_key);
}

// Two missing keys count as the same, so an element without the merge key matches the first other
// element that lacks it too. Callers that need a key check for it themselves.
bool SameKey(const Value* a, const Value* b) {
  if (!a || !b) return a == b;
  return value::Equal(*a, *b);
}

// Position of the first element with the same key, or -1. With maps false, whole values are
// compared and merge_key is ignored.
int IndexIn(const List& list, const Value& item, std::string_view merge_key, bool maps) {
  const Value* want = KeyOf(item, merge_key, maps);
  for (size_t i = 0; i < list.size(); ++i) {
    if (SameKey(want, KeyOf(list[i], merge_key, maps))) return static_cast<int>(i);
  }
  return -1;
}

// Orders items by their place in order, as the reference implementation's
// insertion sort does (an item missing from order is "less" than any).
void SortByOrder(List& items, const List& order, std::string_view merge_key, bool maps) {
  List to_delete;
  // Delete elements take no part in the ordering and go back on at the end.
  if (maps) {
    List kept;
    for (Value& v : items) (IsDeleteElement(v) ? to_delete : kept).push_back(std::move(v));
    items = std::move(kept);
  }
  // This is no strict ordering: if either item is unknown, both less(a, b) and less(b, a) hold,
  // which std::sort does not allow. The result therefore depends on the exact swaps below. With
  // order [a, b], items [b, x, a] become [x, b, a], then [x, a, b], then [a, x, b].
  auto less = [&](const Value& a, const Value& b) {
    int ia = IndexIn(order, a, merge_key, maps);
    int ib = IndexIn(order, b, merge_key, maps);
    if (ia >= 0 && ib >= 0) return ia < ib;
    return true;
  };
  for (size_t i = 1; i < items.size(); ++i) {
    for (size_t j = i; j > 0 && less(items[j], items[j - 1]); --j) items[j].swap(items[j - 1]);
  }
  for (Value& v : to_delete) items.push_back(std::move(v));
}

// Interleaves the items only the server has (left) with the patch's
// (right), keeping each side's order and the server's order where both
// sides are known to it.
List MergeSorted(List left, List right, const List& server_order, std::string_view merge_key, bool maps) {
  List out;
  out.reserve(left.size() + right.size());
  size_t i = 0, j = 0;
  while (i < left.size() || j < right.size()) {
    if (i >= left.size()) {
      out.push_back(std::move(right[j++]));
    } else if (j >= right.size()) {
      out.push_back(std::move(left[i++]));
    } else {
      int li = IndexIn(server_order, left[i], merge_key, maps);
      int ri = IndexIn(server_order, right[j], merge_key, maps);
      // The server's item goes first only when both are known and it comes earlier; otherwise the
      // patch's does. With server order [a, b, c], left [b] and right [a, x], the result is [a, x,
      // b], since x is unknown.
      if (li >= 0 && ri >= 0 && li < ri)
        out.push_back(std::move(left[i++]));
      else
        out.push_back(std::move(right[j++]));
    }
  }
  return out;
}

// Splits the merged list into items named by patch_order and the rest, sorts each part by its own
// order, then interleaves them. With merged [a, b, c, d], patch order [d, b] and server order [a,
// b, c], the parts are [d, b] and [a, c], and the result is [d, a, b, c].
List NormalizeOrder(const List& merged, const List& patch_order, const List& server_order, std::string_view merge_key,
                    bool maps) {
  List patch_items, server_only;
  for (const Value& v : merged) {
    (IndexIn(patch_order, v, merge_key, maps) >= 0 ? patch_items : server_only).push_back(v);
  }
  SortByOrder(patch_items, patch_order, merge_key, maps);
  SortByOrder(server_only, server_order, merge_key, maps);
  return MergeSorted(std::move(server_only), std::move(patch_items), server_order, merge_key, maps);
}

// Whether the lists hold maps; an error when they mix kinds or hold lists.
core::Result<bool> ElementsAreMaps(const List& a, const List& b) {
  // Shared across both lists, so one of maps and one of scalars also fail. Two empty lists give
  // false.
  std::optional<bool> maps;
  for (const List* l : {&a, &b}) {
    for (const Value& v : *l) {
      if (v.IsList()) return core::Fail("strategic merge patch: lists of lists cannot be merged");
      bool m = v.IsMap();
      if (maps && *maps != m) return core::Fail("strategic merge patch: list elements must all be of one kind");
      maps = m;
    }
  }
  return maps.value_or(false);
}

// Deeper documents are refused rather than risking the stack.
constexpr int kMaxDepth = 1000;

// Carries the nesting depth through one merge. MergeMap is the way in at every level, as it alone
// counts the depth around MergeMapLevel.
class Merger {
 public:
  core::Result<Value> MergeMap(Value original, Map patch, const PatchSchema& schema);

 private:
  core::Result<Value> MergeMapLevel(Value original, Map patch, const PatchSchema& schema);
  int depth_ = 0;
  core::Result<Value> MergeList(const List& original, const List& patch, const PatchSchema& schema, bool delete_list);
  core::Result<Value> MergeListField(const Value& original, const Value& patch, const PatchSchema& schema,
                                     bool delete_list) {
    // A list the schema does not merge is replaced whole by the patch's. Callers have already
    // checked that both values are lists.
    if (!schema.MergesList()) return patch;
    return MergeList(original.AsList(), patch.AsList(), schema, delete_list);
  }
  core::Status ApplyRetainKeys(Map& original, Map& patch);
  core::Status ApplyElementOrder(Map& original, Map& patch, const PatchSchema& schema);
};

core::Status Merger::ApplyRetainKeys(Map& original, Map& patch) {
  const Value* retain = patch.Find(kRetainKeys);
  if (!retain) return {};
  // Copied because the erase below removes the entry that retain points to.
  Value keys = *retain;
  patch.Erase(kRetainKeys);
  if (!keys.IsList()) return core::New("invalid patch format of retainKeys");
  auto listed = [&](std::string_view k) {
    for (const Value& v : keys.AsList()) {
      if (v.IsString() && v.AsString() == k) return true;
    }
    return false;
  };
  // Each field the patch sets must itself be listed. Nulls are exempt because they only delete,
  // and so are the list directives, which are not fields.
  for (const auto& [k, v] : patch) {
    if (v.IsNull() || k.starts_with(kDeletePrefix) || k.starts_with(kSetOrderPrefix)) continue;
    if (!listed(k)) return core::New("invalid patch format of retainKeys");
  }
  // With original {type, rollingUpdate} and a patch that retains and sets only type, rollingUpdate
  // is dropped here and type is merged later by MergeMapLevel.
  std::vector<std::string> drop;
  for (const auto& [k, v] : original) {
    if (!listed(k)) drop.push_back(k);
  }
  for (const std::string& k : drop) original.Erase(k);
  return {};
}

// Fully merges and orders each list that has a $setElementOrder directive, then erases the field
// from the patch so that MergeMapLevel does not merge it a second time.
core::Status Merger::ApplyElementOrder(Map& original, Map& patch, const PatchSchema& schema) {
  std::vector<std::string> directives;
  for (const auto& [k, v] : patch) {
    if (k.starts_with(kSetOrderPrefix)) directives.push_back(k);
  }
  for (const std::string& directive : directives) {
    Value order = *patch.Find(directive);
    patch.Erase(directive);
    std::string key = directive.substr(kSetOrderPrefix.size());
    if (!order.IsList()) return core::New("invalid type for " + directive + ": expected a list");
    const PatchSchema& field = schema.Field(key);
    std::string_view merge_key = field.merge_key();
    const Value* orig = original.Find(key);
    const Value* pat = patch.Find(key);
    if ((orig && !orig->IsList()) || (pat && !pat->IsList())) {
      return core::New("invalid type for " + key + ": expected a list");
    }
    const List empty;
    const List& orig_list = orig ? orig->AsList() : empty;
    const List& patch_list = pat ? pat->AsList() : empty;

    // The patch's elements must come in the order the directive gives.
    if (!order.AsList().empty() && !patch_list.empty()) {
      // Elements marked for deletion are left out of the check, so the order list need not name
      // them.
      List non_delete;
      for (const Value& v : patch_list) {
        if (merge_key.empty() || !IsDeleteElement(v)) non_delete.push_back(v);
      }
      // Walks both lists once, checking that the patch's elements appear in the order list in the
      // same sequence; the order list may hold others between them. Against order [a, b, c], patch
      // [a, c] passes, while [c, a] uses up the order list finding c and fails with a left over.
      size_t pi = 0, oi = 0;
      const List& ol = order.AsList();
      while (pi < non_delete.size() && oi < ol.size()) {
        if (HasDirective(non_delete[pi])) {
          ++pi;
          continue;
        }
        const Value* a = KeyOf(non_delete[pi], merge_key, !merge_key.empty());
        const Value* b = KeyOf(ol[oi], merge_key, !merge_key.empty());
        if (!merge_key.empty() && !a) return NoMergeKey(non_delete[pi], merge_key);
        if (!merge_key.empty() && !b) return NoMergeKey(ol[oi], merge_key);
        if (SameKey(a, b)) ++pi;
        ++oi;
      }
      if (pi < non_delete.size() && oi >= ol.size()) {
        return core::New("The order in patch list:\n" + value::GoText(Value(patch_list)) +
                         "\n doesn't match $setElementOrder list:\n" + value::GoText(order));
      }
    }

    // An order directive alone creates no list.
    if (!orig && !pat) continue;
    Value merged;
    if (orig && pat) {
      auto m = MergeListField(*orig, *pat, field, false);
      if (!m) return m.error();
      merged = std::move(*m);
    } else if (orig) {
      // A list can be reordered without changing its elements: original [a, b, c] with order [c,
      // a] gives [b, c, a], because b comes before c in the original.
      merged = *orig;
    } else {
      merged = *pat;
    }
    auto maps = ElementsAreMaps(orig_list, patch_list);
    if (!maps) return maps.error();
    // Without a merge key, elements are matched by their whole value, even when they are maps.
    bool as_maps = !merge_key.empty() && *maps;
    List both = NormalizeOrder(merged.AsList(), order.AsList(), orig_list, merge_key, as_maps);
    // The new list is complete before this point because orig and pat point into the maps that Set
    // and Erase now change. An empty result is stored as a default Value, not as an empty list.
    original.Set(key, both.empty() ? Value() : Value(std::move(both)));
    patch.Erase(key);
  }
  return {};
}

core::Result<Value> Merger::MergeList(const List& original, const List& patch, const PatchSchema& schema,
                                      bool delete_list) {
  if (original.empty() && patch.empty()) return Value(original);
  auto maps = ElementsAreMaps(original, patch);
  if (!maps) return core::Fail(maps.error());
  std::string_view merge_key = schema.merge_key();
  if (!*maps) {
    List merged;
    // Removes every occurrence: original [a, b, a] with patch [a] leaves [b].
    if (delete_list) {
      for (const Value& v : original) {
        if (IndexIn(patch, v, "", false) < 0) merged.push_back(v);
      }
      return Value(std::move(merged));
    }
    // A union that keeps the first of equal values, so duplicates already in the original go too.
    for (const List* l : {&original, &patch}) {
      for (const Value& v : *l) {
        if (IndexIn(merged, v, "", false) < 0) merged.push_back(v);
      }
    }
    return Value(NormalizeOrder(merged, patch, original, "", false));
  }
  if (merge_key.empty()) return core::Fail("cannot merge lists without merge key");

  // Elements carrying a directive first: deletions and whole replacement.
  List server = original;
  List items;
  bool replace = false;
  for (const Value& v : patch) {
    const Value* directive = v.AsMap().Find(kDirective);
    if (!directive) {
      items.push_back(v);
      continue;
    }
    std::string_view d = directive->IsString() ? directive->AsString() : std::string_view();
    if (directive->IsString() && d == "delete") {
      const Value* key = v.AsMap().Find(merge_key);
      if (!key) return core::Fail(NoMergeKey(v, merge_key));
      List kept;
      // Every element with this key goes; elements without the merge key stay. A key that matches
      // nothing is no error.
      for (Value& e : server) {
        const Value* k = e.IsMap() ? e.AsMap().Find(merge_key) : nullptr;
        if (!(k && value::Equal(*k, *key))) kept.push_back(std::move(e));
      }
      server = std::move(kept);
    } else if (directive->IsString() && d == "replace") {
      replace = true;
    } else if (directive->IsString() && d == "merge") {
      return core::Fail("merging lists cannot yet be specified in the patch");
    } else {
      return core::Fail(BadPatchType(*directive, v));
    }
  }
  // The patch's elements without a directive become the whole list. Clearing items leaves the
  // merge loop below nothing to do.
  if (replace) {
    server = std::move(items);
    items.clear();
  }
  // Taken after deletions but before additions, so new elements are unknown to it and go ahead of
  // the server's remaining ones: [a, b] patched with a new c gives [c, a, b].
  const List server_order = server;

  for (const Value& v : items) {
    const Value* key = v.AsMap().Find(merge_key);
    if (!key) return core::Fail(NoMergeKey(v, merge_key));
    bool found = false;
    for (Value& e : server) {
      const Value* k = e.IsMap() ? e.AsMap().Find(merge_key) : nullptr;
      if (k && value::Equal(*k, *key)) {
        // The element is merged under the list's own schema, and only the first element with this
        // key is merged.
        auto m = MergeMap(e, v.AsMap(), schema);
        if (!m) return m;
        e = std::move(*m);
        found = true;
        break;
      }
    }
    // A new element goes in as the patch wrote it.
    if (!found) server.push_back(v);
  }
  return Value(NormalizeOrder(server, items, server_order, merge_key, true));
}

core::Result<Value> Merger::MergeMap(Value original_value, Map patch, const PatchSchema& schema) {
  if (depth_ >= kMaxDepth) return core::Fail("strategic merge patch: document nested too deeply");
  ++depth_;
  // The result is held so that depth_ is restored on failure as well as on success.
  auto result = MergeMapLevel(std::move(original_value), std::move(patch), schema);
  --depth_;
  return result;
}

core::Result<Value> Merger::MergeMapLevel(Value original_value, Map patch, const PatchSchema& schema) {
  // A directive settles the whole level: "replace" returns the rest of the patch as written, nulls
  // included, "delete" returns an empty map, and anything else is an error.
  if (const Value* d = patch.Find(kDirective)) {
    if (d->IsString() && d->AsString() == "replace") {
      patch.Erase(kDirective);
      return Value(std::move(patch));
    }
    if (d->IsString() && d->AsString() == "delete") return Value::MakeMap();
    return core::Fail(BadPatchType(*d, Value(patch)));
  }
  Map original = original_value.IsMap() ? original_value.AsMap() : Map();
  // Unlisted fields go first, so a list dropped here is no longer there for ApplyElementOrder to
  // reorder.
  if (auto err = ApplyRetainKeys(original, patch)) return core::Fail(err);
  if (auto err = ApplyElementOrder(original, patch, schema)) return core::Fail(err);

  for (const auto& [raw_key, patch_v] : patch) {
    std::string_view key = raw_key;
    bool delete_list = false;
    if (key.starts_with(kDeletePrefix)) {
      key.remove_prefix(kDeletePrefix.size());
      delete_list = true;
    }
    if (patch_v.IsNull()) {
      original.Erase(key);
      continue;
    }
    Value* orig = original.Find(key);
    // Deleting items from a list that does not exist does nothing. Otherwise the value is added
    // once cleaned, and not at all when it is a directive map.
    if (!orig) {
      if (!delete_list) {
        Value v = patch_v;
        if (Clean(v)) original.Set(std::string(key), std::move(v));
      }
      continue;
    }
    // Only map, list and neither are told apart, so a string and a number count as the same kind
    // and the patch's scalar simply replaces the old one.
    bool same_kind = orig->IsMap() == patch_v.IsMap() && orig->IsList() == patch_v.IsList();
    if (!same_kind) {
      if (!delete_list) {
        Value v = patch_v;
        DiscardNulls(v);
        *orig = std::move(v);
      }
      continue;
    }
    const PatchSchema& field = schema.Field(key);
    if (orig->IsMap()) {
      if (field.strategy() == "replace") {
        *orig = patch_v;
        continue;
      }
      auto m = MergeMap(*orig, patch_v.AsMap(), field);
      if (!m) return m;
      *original.Find(key) = std::move(*m);
    } else if (orig->IsList()) {
      auto m = MergeListField(*orig, patch_v, field, delete_list);
      if (!m) return m;
      *original.Find(key) = std::move(*m);
    } else {
      *orig = patch_v;
    }
  }
  return Value(std::move(original));
}

}  // namespace

// A null original is merged as an empty map. Each call has its own Merger, so the depth count
// starts at zero.
core::Result<Value> StrategicMergePatch(const Value& original, const Value& patch, const PatchSchema& schema) {
  if (!patch.IsMap()) return core::Fail("strategic merge patch must be an object");
  if (!original.IsMap() && !original.IsNull()) return core::Fail("strategic merge patch applies to an object");
  Merger merger;
  return merger.MergeMap(original, patch.AsMap(), schema);
}

// The schema is chosen from the original's apiVersion and kind; those in the patch are not
// consulted.
core::Result<Value> StrategicMergePatch(const Value& original, const Value& patch) {
  std::string_view api_version, kind;
  if (original.IsMap()) {
    if (const Value* v = original.AsMap().Find("apiVersion")) api_version = v->AsString();
    if (const Value* v = original.AsMap().Find("kind")) kind = v->AsString();
  }
  return StrategicMergePatch(original, patch, PatchSchema::ForKind(FromAPIVersionAndKind(api_version, kind)));
}

}  // namespace platform::kube
