/*
 * Fills a record from environment variables, guided by the tags on its fields. ReadEnvironment
 * starts a Reader, which walks the fields: a field with an env tag gets its text from the variable
 * or its default, converted by FromText to the field's Go type and bound by Set, while an untagged
 * record field is descended into with a longer prefix. Two stacks keep types that contain
 * themselves from recursing without end. The first error stops the walk, and fields set before it
 * keep their new values.
 */
#include "ambrell/pkg/config/env.h"

#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/duration.h"
#include "platform/core/format.h"
#include "platform/core/strconv.h"

namespace ambrell::config {
namespace {

// The bit size Go gives an integer type by name, or 0 for another type.
int IntBits(std::string_view type, std::string_view base) {
  // What follows the base decides: "int" leaves nothing and gives 64, "uint16" with base "uint"
  // gives 16, and a remainder that is no known size gives 0, which callers take as "not this
  // kind".
  if (!type.starts_with(base)) return 0;
  std::string_view rest = type.substr(base.size());
  if (rest.empty()) return 64;
  if (rest == "8") return 8;
  if (rest == "16") return 16;
  if (rest == "32") return 32;
  if (rest == "64") return 64;
  return 0;
}

// The text as a Value of the field's Go type.
core::Result<value::Value> FromText(std::string_view type, std::string_view text) {
  while (type.starts_with("*")) type.remove_prefix(1);
  if (type == "string" || type == "interface {}") return value::Value(text);
  if (type == "bool") {
    auto b = core::ParseBool(text);
    if (!b) return core::Fail(b.error());
    return value::Value(*b);
  }
  // The size only limits what the parse accepts: 300 fails for an int8. The number itself is
  // carried as 64 bits.
  if (int bits = IntBits(type, "int")) {
    auto n = core::ParseInt(text, bits);
    if (!n) return core::Fail(n.error());
    return value::Value::Int(*n, value::NumType::kInt64);
  }
  if (int bits = IntBits(type, "uint")) {
    auto n = core::ParseUint(text, bits);
    if (!n) return core::Fail(n.error());
    return value::Value::Uint(*n, value::NumType::kUint64);
  }
  if (type == "float64" || type == "float32") {
    auto f = core::ParseFloat(text);
    if (!f) return core::Fail(f.error());
    return value::Value(*f);
  }
  if (type == "time.Duration") {
    auto d = core::ParseDuration(text);
    if (!d) return core::Fail(d.error());
    return value::Value(*d);
  }
  // Splits at commas and converts each piece by the element type. For "[]int", "1,2" gives 1 and
  // then 2, the last piece being the one with no comma after it. Spaces are not trimmed, and
  // "a,,b" has an empty middle item.
  if (type.starts_with("[]")) {
    value::List items;
    std::string_view rest = text;
    while (true) {
      size_t comma = rest.find(',');
      auto item = FromText(type.substr(2), rest.substr(0, comma));
      if (!item) return item;
      items.push_back(std::move(*item));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return value::Value(std::move(items));
  }
  // A record with a text form of its own reads it in its unmarshal hook.
  return value::Value(text);
}

// The text that applies to a tagged field: its variable when set and not
// empty, else its default when it has one.
std::optional<std::string> TextFor(const value::Field& f, std::string_view name, const core::Environment& env) {
  if (std::string_view v = env.Get(name); !v.empty()) return std::string(v);
  // A default that is present but empty still counts: the field is then set from empty text
  // instead of being left alone.
  auto def = f.tags.Get("envDefault");
  if (!def) return std::nullopt;
  // Only a default is expanded; a variable's own value is taken literally, dollar signs included.
  if (f.tags.Get("envExpand").value_or("") == "true") return ExpandEnv(*def, env);
  return std::string(*def);
}

// Walks one record tree. path_ holds the records being read at the moment, types_ the types that
// Applies is looking into. The environment is held by reference and must outlive the reader.
class Reader {
 public:
  explicit Reader(const core::Environment& env) : env_(env) {}

  core::Status Read(void* obj, const value::RecordType& type, const std::string& prefix) {
    // A record reached again through its own pointers is not read twice.
    for (const auto& [o, t] : path_) {
      // The type is compared as well because a record can share its address with its own first
      // field.
      if (o == obj && t == &type) return {};
    }
    path_.emplace_back(obj, &type);
    core::Status st = ReadFields(obj, type, prefix);
    // Popped on failure too, so path_ lists only the enclosing records. A record reached from two
    // separate fields is read both times.
    path_.pop_back();
    return st;
  }

 private:
  core::Status ReadFields(void* obj, const value::RecordType& type, const std::string& prefix) {
    for (const value::Field& f : type.fields()) {
      auto env = f.tags.Get("env");
      // A dash leaves out the field and whatever lies beneath it.
      if (env && *env == "-") continue;
      if (env && !env->empty()) {
        std::string name = prefix + std::string(*env);
        std::optional<std::string> text = TextFor(f, name, env_);
        // With neither a variable nor a default, the field keeps the value it had.
        if (!text) continue;
        if (core::Status st = Set(obj, type, f, *text); st) return st;
        continue;
      }
      const value::RecordType* inner = f.record_type();
      if (!inner) continue;
      // Prefixes add up on the way down: "A_" outside and "B_" here make a field tagged "C" read
      // the variable A_B_C.
      std::string inner_prefix = prefix + std::string(f.tags.Get("envPrefix").value_or(""));
      void* addr = f.access->RecordAddress(obj, false);
      if (!addr) {
        // The record is absent and is created only if reading it would set something. A type
        // already on the path is refused first: with a default inside, a type that points to
        // itself would otherwise be created again at each level.
        if (OnPath(*inner) || !Applies(*inner, inner_prefix)) continue;
        addr = f.access->RecordAddress(obj, true);
        if (!addr) continue;
      }
      if (core::Status st = Read(addr, *inner, inner_prefix); st) return st;
    }
    return {};
  }

  static core::Status Set(void* obj, const value::RecordType& type, const value::Field& f, const std::string& text) {
    const std::string go_type = f.access->GoType();
    auto fail = [&](const core::Error& cause) {
      // The new message names the field and its type, and the cause stays attached for callers
      // that search the chain.
      return core::WithCause(
          core::Sprintf("env: parse error on field %q of type %q: %s", f.name, go_type, cause.Message()), cause);
    };
    auto v = FromText(go_type, text);
    if (!v) return fail(v.error());
    value::BindOptions options;
    value::BindState state{options, type.short_name(), {}};
    if (core::Status st = f.Set(obj, *v, state); st) return fail(st);
    return {};
  }

  // Compares types alone, unlike the check in Read, because the record in question does not exist
  // yet.
  bool OnPath(const value::RecordType& type) const {
    for (const auto& entry : path_) {
      if (entry.second == &type) return true;
    }
    return false;
  }

  // Whether reading the type would set anything, so that an absent optional
  // record is made only for a reason.
  bool Applies(const value::RecordType& type, const std::string& prefix) {
    for (const auto* t : types_) {
      // A type met again while it is being examined adds nothing new, so false ends the recursion
      // here.
      if (t == &type) return false;
    }
    types_.push_back(&type);
    bool applies = false;
    for (const value::Field& f : type.fields()) {
      auto env = f.tags.Get("env");
      if (env && *env == "-") continue;
      if (env && !env->empty()) {
        // Asks TextFor, as ReadFields does, so a default alone is reason enough to create the
        // record.
        applies = TextFor(f, prefix + std::string(*env), env_).has_value();
      } else if (const value::RecordType* inner = f.record_type()) {
        applies = Applies(*inner, prefix + std::string(f.tags.Get("envPrefix").value_or("")));
      }
      if (applies) break;
    }
    types_.pop_back();
    return applies;
  }

  const core::Environment& env_;
  std::vector<std::pair<const void*, const value::RecordType*>> path_;
  std::vector<const value::RecordType*> types_;
};

}  // namespace

// Replaces $NAME and ${NAME} by the variable's value. The inserted value is not scanned again.
std::string ExpandEnv(std::string_view s, const core::Environment& env) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A dollar sign at the very end has no name after it and is copied.
    if (s[i] != '$' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    std::string name;
    if (s[i + 1] == '{') {
      size_t end = s.find('}', i + 2);
      if (end == std::string_view::npos) {
        // Without a closing brace the rest is copied unchanged, from the dollar sign on.
        out += s.substr(i);
        break;
      }
      name = std::string(s.substr(i + 2, end - i - 2));
      i = end;
    } else {
      size_t end = i + 1;
      while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_')) ++end;
      if (end == i + 1) {
        // No name follows, so the sign stays and the next character gets its own turn: "$$A" gives
        // a dollar sign and then the value of A.
        out += '$';
        continue;
      }
      name = std::string(s.substr(i + 1, end - i - 1));
      // The loop's increment then lands on the first character after the name: for "$AB/c", end is
      // 3, i becomes 2, and the slash is next.
      i = end - 1;
    }
    out += env.Get(name);
  }
  return out;
}

// The record is untyped here, so type must be the one that describes it.
core::Status ReadEnvironment(void* record, const value::RecordType& type, const core::Environment& env) {
  Reader reader(env);
  return reader.Read(record, type, "");
}

}  // namespace ambrell::config
