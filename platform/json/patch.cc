/*
 * Evaluates JSON pointers, applies JSON Patch operations and performs merge patches on Values.
 * ParsePointer splits a pointer into unescaped tokens; Get follows them for reading, while Walk
 * follows them for writing and returns the place inside the document. ApplyPatch runs the
 * operations in order on one working copy through ApplyOne, so later operations see the results of
 * earlier ones, and the first error drops that copy. MergePatch uses no pointers and reports no
 * errors: it goes down the patch and the target together.
 */
#include "platform/json/patch.h"

#include <charconv>
#include <limits>

#include "platform/core/quote.h"

namespace platform::json {

using value::Value;

namespace {

std::string Quoted(std::string_view s) { return core::Quote(s); }

// An array index per RFC 6901: "0" or digits without a leading zero.
core::Result<size_t> ParseIndex(std::string_view token) {
  // "0" and "10" pass, "01" does not. "-" is refused too, so Add has to deal with it before
  // calling this.
  bool ok = !token.empty() && (token == "0" || token[0] != '0');
  for (char c : token) ok = ok && c >= '0' && c <= '9';
  size_t i = 0;
  if (ok) {
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), i);
    // ec also catches a number too large for size_t.
    ok = ec == std::errc() && p == token.data() + token.size();
  }
  if (!ok) return core::Fail("bad array index " + Quoted(token));
  return i;
}

// Follows tokens [0, n) from doc, cloning shared containers on the way.
core::Result<Value*> Walk(Value& doc, const std::vector<std::string>& tokens, size_t n) {
  // With n of 0 the result is doc itself. Otherwise it points into a container's storage, so it
  // must be used before that container changes.
  Value* at = &doc;
  for (size_t i = 0; i < n; ++i) {
    const std::string& t = tokens[i];
    if (at->IsMap()) {
      Value* next = at->MutableMap().Find(t);
      if (!next) return core::Fail("member " + Quoted(t) + " not found");
      at = next;
    } else if (at->IsList()) {
      core::Result<size_t> idx = ParseIndex(t);
      if (!idx) return core::Fail(idx.error());
      value::List& items = at->MutableList();
      if (*idx >= items.size())
        return core::Fail("index " + t + " out of range (length " + std::to_string(items.size()) + ")");
      at = &items[*idx];
    } else {
      return core::Fail("cannot find " + Quoted(t) + " in a " + value::GoTypeName(*at));
    }
  }
  return at;
}

// Uses the const accessors, so unlike Walk it clones no shared container. The result is a Value of
// its own, which lets a move remove the source afterwards.
core::Result<Value> Get(const Value& doc, const std::vector<std::string>& tokens) {
  const Value* at = &doc;
  for (const std::string& t : tokens) {
    if (at->IsMap()) {
      at = at->AsMap().Find(t);
      if (!at) return core::Fail("member " + Quoted(t) + " not found");
    } else if (at->IsList()) {
      core::Result<size_t> idx = ParseIndex(t);
      if (!idx) return core::Fail(idx.error());
      const value::List& items = at->AsList();
      if (*idx >= items.size())
        return core::Fail("index " + t + " out of range (length " + std::to_string(items.size()) + ")");
      at = &items[*idx];
    } else {
      return core::Fail("cannot find " + Quoted(t) + " in a " + value::GoTypeName(*at));
    }
  }
  return *at;
}

core::Status Add(Value& doc, const std::vector<std::string>& tokens, Value v) {
  // Handled first because tokens.size() - 1 below would wrap around for an empty list.
  if (tokens.empty()) {
    doc = std::move(v);
    return {};
  }
  core::Result<Value*> parent = Walk(doc, tokens, tokens.size() - 1);
  if (!parent) return parent.error();
  const std::string& last = tokens.back();
  if ((*parent)->IsMap()) {
    (*parent)->MutableMap().Set(last, std::move(v));
    return {};
  }
  if ((*parent)->IsList()) {
    value::List& items = (*parent)->MutableList();
    // "-" names the place after the last element. In a map it is an ordinary member name, which is
    // why the test is made only here.
    if (last == "-") {
      items.push_back(std::move(v));
      return {};
    }
    core::Result<size_t> idx = ParseIndex(last);
    if (!idx) return idx.error();
    // An index equal to the length is allowed and appends: with [1,2], index 2 adds a third
    // element and index 3 is an error.
    if (*idx > items.size())
      return core::New("index " + last + " out of range (length " + std::to_string(items.size()) + ")");
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(*idx), std::move(v));
    return {};
  }
  return core::New("cannot add " + Quoted(last) + " to a " + value::GoTypeName(**parent));
}

core::Status Remove(Value& doc, const std::vector<std::string>& tokens) {
  if (tokens.empty()) {
    doc = Value();
    return {};
  }
  core::Result<Value*> parent = Walk(doc, tokens, tokens.size() - 1);
  if (!parent) return parent.error();
  const std::string& last = tokens.back();
  if ((*parent)->IsMap()) {
    if (!(*parent)->MutableMap().Erase(last)) return core::New("member " + Quoted(last) + " not found");
    return {};
  }
  if ((*parent)->IsList()) {
    core::Result<size_t> idx = ParseIndex(last);
    if (!idx) return idx.error();
    value::List& items = (*parent)->MutableList();
    // The position after the last element holds nothing to remove, so here, unlike in Add, an
    // index equal to the length fails.
    if (*idx >= items.size())
      return core::New("index " + last + " out of range (length " + std::to_string(items.size()) + ")");
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(*idx));
    return {};
  }
  return core::New("cannot remove " + Quoted(last) + " from a " + value::GoTypeName(**parent));
}

core::Status Replace(Value& doc, const std::vector<std::string>& tokens, Value v) {
  // Walks the whole path, last token included, so the target must already exist; Add would create
  // a missing map member and would insert into a list rather than overwrite.
  core::Result<Value*> target = Walk(doc, tokens, tokens.size());
  if (!target) return target.error();
  **target = std::move(v);
  return {};
}

// True only for a strict prefix: the tokens of "/b" are a prefix of those of "/b/c/d" but not of
// themselves. Whole tokens are compared, so "/a" is no prefix of "/ab".
bool IsPrefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() >= b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// One operation; the error carries no operation context yet.
core::Status ApplyOne(Value& doc, const value::Map& op, std::string_view name) {
  auto member = [&](std::string_view key) -> const Value* { return op.Find(key); };
  auto pointer = [&](std::string_view key) -> core::Result<std::vector<std::string>> {
    const Value* p = member(key);
    if (!p) return core::Fail("missing " + Quoted(key));
    if (!p->IsString()) return core::Fail(Quoted(key) + " must be a string");
    core::Result<std::vector<std::string>> tokens = ParsePointer(p->AsString());
    if (!tokens) return core::Fail(tokens.error());
    return tokens;
  };
  // Puts the member's name and pointer text before an error, as in path "/a/5". Results of Add,
  // Remove and Replace pass through here on success too, so this relies on Wrap keeping an empty
  // error empty.
  auto in_path = [&](std::string_view key, const core::Error& err) {
    const Value* p = member(key);
    return core::Wrap(err, std::string(key) + " " + Quoted(p ? p->AsString() : ""));
  };
  core::Result<std::vector<std::string>> path = pointer("path");
  if (!path) return path.error();
  const Value* v = member("value");
  if (name == "add" || name == "replace" || name == "test") {
    // Only an absent member is an error; a value of JSON null is found like any other.
    if (!v) return core::New("missing \"value\"");
  }
  if (name == "add") return in_path("path", Add(doc, *path, *v));
  if (name == "remove") return in_path("path", Remove(doc, *path));
  if (name == "replace") return in_path("path", Replace(doc, *path, *v));
  if (name == "test") {
    core::Result<Value> got = Get(doc, *path);
    if (!got) return in_path("path", got.error());
    if (!value::Equal(*got, *v)) return in_path("path", core::New("test failed: the value differs"));
    return {};
  }
  if (name == "move" || name == "copy") {
    core::Result<std::vector<std::string>> from = pointer("from");
    if (!from) return from.error();
    // The value is fetched before anything is removed, and the path is followed afterwards. Moving
    // /0 to /1 in [1,2,3] first leaves [2,3], then inserts 1 at index 1, giving [2,1,3].
    core::Result<Value> got = Get(doc, *from);
    if (!got) return in_path("from", got.error());
    if (name == "move") {
      // Comes after Get, so moving a value onto itself still fails when the value does not exist.
      if (*from == *path) return {};
      // Has to be checked before Remove, which would take the destination's parent away along with
      // the source.
      if (IsPrefix(*from, *path)) return in_path("path", core::New("cannot move a value into itself"));
      if (core::Status s = Remove(doc, *from); s) return in_path("from", s);
    }
    return in_path("path", Add(doc, *path, std::move(*got)));
  }
  return core::New("unknown op " + Quoted(name));
}

}  // namespace

core::Result<std::vector<std::string>> ParsePointer(std::string_view pointer) {
  std::vector<std::string> tokens;
  // "" gives no tokens and so means the whole document, while "/" gives one empty token and names
  // the member with the empty key.
  if (pointer.empty()) return tokens;
  if (pointer[0] != '/') return core::Fail("invalid JSON pointer " + Quoted(pointer) + ": it must start with \"/\"");
  size_t i = 1;
  while (true) {
    std::string token;
    while (i < pointer.size() && pointer[i] != '/') {
      char c = pointer[i++];
      if (c == '~') {
        // A '~' at the very end becomes '\0' here and ends in the error branch. Unescaping is a
        // single pass, so "~01" yields "~1" and not "/".
        char e = i < pointer.size() ? pointer[i++] : '\0';
        if (e == '0') {
          token += '~';
        } else if (e == '1') {
          token += '/';
        } else {
          return core::Fail("invalid JSON pointer " + Quoted(pointer) + ": '~' must be followed by 0 or 1");
        }
      } else {
        token += c;
      }
    }
    tokens.push_back(std::move(token));
    // Tested after the push, so a trailing slash counts: for "/a/" the loop runs once more at the
    // end of the text and adds an empty token.
    if (i >= pointer.size()) break;
    ++i;  // the '/'
  }
  return tokens;
}

core::Result<Value> Lookup(const Value& doc, std::string_view pointer) {
  core::Result<std::vector<std::string>> tokens = ParsePointer(pointer);
  if (!tokens) return core::Fail(tokens.error());
  core::Result<Value> v = Get(doc, *tokens);
  // Syntax errors from ParsePointer already quote the pointer, so only errors from following it
  // are wrapped.
  if (!v) return core::Fail(core::Wrap(v.error(), "pointer " + Quoted(pointer)));
  return v;
}

core::Result<Value> ApplyPatch(const Value& doc, const Value& patch) {
  if (!patch.IsList()) return core::Fail("json patch: the patch must be an array of operations");
  Value out = doc;
  const value::List& ops = patch.AsList();
  for (size_t i = 0; i < ops.size(); ++i) {
    std::string where = "json patch: operation " + std::to_string(i);
    if (!ops[i].IsMap()) return core::Fail(where + " is not an object");
    const value::Map& op = ops[i].AsMap();
    const Value* name = op.Find("op");
    if (!name) return core::Fail(where + ": missing \"op\"");
    if (!name->IsString()) return core::Fail(where + ": \"op\" must be a string");
    core::Status s;
    try {
      s = ApplyOne(out, op, name->AsString());
    } catch (const std::bad_alloc&) {
      // Running out of memory becomes an ordinary error that names the operation, instead of an
      // exception reaching the caller.
      s = core::New("out of memory");
    }
    if (s) return core::Fail(core::Wrap(s, where + " (" + std::string(name->AsString()) + ")"));
  }
  return out;
}

Value MergePatch(const Value& doc, const Value& patch) {
  if (!patch.IsMap()) return patch;
  // A target that is not an object counts as an empty one: [1,2] merged with {"a":"b"} gives
  // {"a":"b"}.
  Value out = doc.IsMap() ? doc : Value::MakeMap();
  // Level by level with an explicit list, so deep patches need no deep
  // recursion. A level's members are all set before pointers into it are
  // taken, and deeper levels never touch it again.
  std::vector<std::pair<Value*, const Value*>> todo{{&out, &patch}};
  std::vector<std::pair<Value*, const Value*>> next;
  while (!todo.empty()) {
    next.clear();
    for (auto [target, p] : todo) {
      value::Map& m = target->MutableMap();
      for (const auto& [k, v] : p->AsMap()) {
        if (v.IsNull()) {
          m.Erase(k);
        } else if (v.IsMap()) {
          Value* slot = m.Find(k);
          if (!slot) {
            // An empty map is set and merged into later, instead of copying v, because nulls
            // inside v must not reach the result: {"a":{"bb":{"ccc":null}}} on {} gives
            // {"a":{"bb":{}}}.
            m.Set(k, Value::MakeMap());
          } else if (!slot->IsMap()) {
            *slot = Value::MakeMap();
          }
        } else {
          // Lists replace the old value whole, so nulls inside them are kept.
          m.Set(k, v);
        }
      }
      for (const auto& [k, v] : p->AsMap()) {
        // The loop above has put a map under each of these keys, so Find cannot return null here.
        if (v.IsMap()) next.emplace_back(m.Find(k), &v);
      }
    }
    todo.swap(next);
  }
  return out;
}

}  // namespace platform::json
