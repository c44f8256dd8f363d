/*
 * Describes C++ structs by name: parses field tags, resolves names through embedded records, and
 * uses the resulting paths to bind, read, write, get and call. A RecordType builds two lookup
 * views on first use, one by Go name for templates and one by JSON name for data. Bind fills an
 * object from a Value and Read from a DataReader; both keep the current record and key path in a
 * BindState for error texts. Write and NextDataField go the other way over the same data fields.
 */
#include "platform/value/record.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/core/ascii.h"
#include "platform/core/time.h"

namespace platform::value {

// ---- Tags ----

Tags::Tags(std::string_view text) : text_(text) {
  // Go's StructTag syntax: key:"quoted value" pairs separated by spaces. A
  // malformed remainder is ignored, as Lookup does.
  std::string_view t = text_;
  while (!t.empty()) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    t.remove_prefix(i);
    if (t.empty()) break;
    i = 0;
    while (i < t.size() && t[i] > ' ' && t[i] != ':' && t[i] != '"' && t[i] != 0x7f) ++i;
    // A pair needs a non-empty key followed at once by a colon and an opening quote. Anything else
    // ends the parse, and the pairs already stored stay.
    if (i == 0 || i + 1 >= t.size() || t[i] != ':' || t[i + 1] != '"') break;
    std::string key(t.substr(0, i));
    // Drops the key and the colon but keeps the opening quote as t[0], so the scan starts at 1.
    // For json:"id" five characters go, and the closing quote is found at i = 3.
    t.remove_prefix(i + 1);
    // Scan the quoted value, honouring backslash escapes.
    i = 1;
    while (i < t.size() && t[i] != '"') {
      // A backslash as the last character pushes i past the end, which the size check after the
      // loop treats as an unclosed value.
      if (t[i] == '\\') ++i;
      ++i;
    }
    if (i >= t.size()) break;
    std::string_view quoted = t.substr(1, i - 1);
    t.remove_prefix(i + 1);
    std::string unquoted;
    unquoted.reserve(quoted.size());
    for (size_t j = 0; j < quoted.size(); ++j) {
      char c = quoted[j];
      if (c == '\\' && j + 1 < quoted.size()) {
        char n = quoted[++j];
        switch (n) {
          case 'n': unquoted += '\n'; break;
          case 't': unquoted += '\t'; break;
          case 'r': unquoted += '\r'; break;
          // Other escaped characters stand for themselves, so an escaped quote or backslash gives
          // the bare character.
          default: unquoted += n; break;
        }
      } else {
        unquoted += c;
      }
    }
    entries_.emplace_back(std::move(key), std::move(unquoted));
  }
}

// The first entry wins when a key repeats. The view points into entries_, so it is good no longer
// than this Tags object.
std::optional<std::string_view> Tags::Get(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return std::string_view(v);
  }
  return std::nullopt;
}

namespace detail {

// Just the exact tag "-" skips the field; "-," has a comma, so it names the field "-" instead.
// With ",omitempty" the comma is at 0 and the name is empty: json_name stays the Go name,
// json_named is not set, and the loop reads one option. Unknown options are ignored.
void ApplyJsonTag(Field& field) {
  field.json_name = field.name;
  std::optional<std::string_view> tag = field.tags.Get("json");
  if (!tag) return;
  if (*tag == "-") {
    field.skip = true;
    return;
  }
  std::string_view rest = *tag;
  size_t comma = rest.find(',');
  std::string_view name = rest.substr(0, comma);
  if (!name.empty()) {
    field.json_name = std::string(name);
    field.json_named = true;
  }
  while (comma != std::string_view::npos) {
    rest.remove_prefix(comma + 1);
    comma = rest.find(',');
    std::string_view opt = rest.substr(0, comma);
    if (opt == "omitempty") field.omitempty = true;
    if (opt == "inline") field.inline_ = true;
  }
}

namespace {

bool IsNumericGoType(std::string_view t) {
  return t.starts_with("int") || t.starts_with("uint") || t.starts_with("float") || t == "time.Duration";
}

std::string Describe(const Value& v, std::string_view go_type) {
  switch (v.kind()) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat:
    case Kind::kNumber:
      // The number itself is quoted just for a numeric target: 300 bound to int8 gives "number
      // 300", bound to string it gives "number".
      if (!IsNumericGoType(go_type)) return "number";
      if (v.IsNumberText()) return "number " + std::string(v.AsNumberText());
      return "number " + GoText(v);
    case Kind::kString:
    case Kind::kTime:
    case Kind::kDuration: return "string";
    case Kind::kList: return "array";
    case Kind::kMap:
    case Kind::kRecord: return "object";
  }
  return "value";
}

}  // namespace

core::Error MismatchError(const Value& v, std::string_view go_type, BindState& state) {
  // Only the C++ int's codec is named "int", and a C++ int is 32 bits wide:
  // the Go member it stands for is an int32 (Go's own int is 64 bits, which
  // members hold as int64_t).
  if (go_type == "int") go_type = "int32";
  return state.TypeError(v, std::string(go_type));
}

// Reads the offending value whole so that the error can describe it. A Status that tests true
// holds an error, so a failure to read the value is returned in place of the mismatch.
core::Status ReadMismatch(DataReader& r, std::string_view go_type, BindState& state) {
  Value v;
  if (core::Status s = r.ReadValue(v); s) return s;
  return MismatchError(v, go_type, state);
}

core::Status SharedPointee(BindState& state) {
  // The flag is set beside the error, so whoever holds the state can tell this stop from a value
  // of the wrong type.
  state.met_shared = true;
  return core::New("value: a shared pointee is not read into a copy");
}

}  // namespace detail

// The record is the innermost one's short name, while the field is the whole path from the top. A
// string met for an int member port of record C under the key spec gives "cannot unmarshal string
// into Go struct field C.spec.port of type int32".
std::string BindError::Message() const {
  if (!record_.empty() || !field_.empty())
    return "cannot unmarshal " + what_ + " into Go struct field " + record_ + "." + field_ + " of type " + go_type_;
  return "cannot unmarshal " + what_ + " into Go value of type " + go_type_;
}

namespace {
// The keys from the top to where binding is, joined with dots.
std::string FieldPathText(const BindState& state) {
  std::string path;
  for (std::string_view f : state.fields) {
    if (!path.empty()) path += '.';
    path += f;
  }
  return path;
}
}  // namespace

core::Error BindState::TypeError(const Value& v, std::string go_type) const {
  return core::MakeError<BindError>(detail::Describe(v, go_type), std::move(go_type), std::string(record),
                                    FieldPathText(*this));
}

// ---- RecordType ----

struct RecordType::Views {
  std::once_flag once;
  // Template view: a name resolves to a field or a method, or is ambiguous.
  std::unordered_map<std::string, FieldPath> fields;
  std::unordered_map<std::string, MethodPath> methods;
  std::vector<DataField> data;
  // Keys are views of the names held in data, and values point at its elements, so data must not
  // grow or be reordered once this is filled.
  std::unordered_map<std::string_view, const DataField*> data_by_name;

  // The data field of a key: by its exact name, else (case_insensitive)
  // the first whose name folds to it.
  const DataField* Find(std::string_view key, bool case_insensitive) const;
};

RecordType::RecordType(std::string name, std::vector<Field> fields, std::vector<Method> methods, MarshalHook marshal,
                       UnmarshalHook unmarshal)
    : name_(std::move(name)),
      fields_(std::move(fields)),
      methods_(std::move(methods)),
      marshal_(std::move(marshal)),
      unmarshal_(std::move(unmarshal)),
      views_(std::make_unique<Views>()) {
  // For "main.C" the dot is at 4 and the short name starts at 5; a name without a dot is used
  // whole. An offset is kept rather than a view, because moving a short std::string would leave a
  // view pointing into the old object.
  size_t dot = name_.rfind('.');
  short_name_at_ = dot == std::string::npos ? 0 : dot + 1;
}

// The views are not carried over: the new object starts with an empty set and builds its own on
// first use.
RecordType::RecordType(RecordType&& other) noexcept
    : name_(std::move(other.name_)),
      fields_(std::move(other.fields_)),
      methods_(std::move(other.methods_)),
      marshal_(std::move(other.marshal_)),
      unmarshal_(std::move(other.unmarshal_)),
      views_(std::make_unique<Views>()),
      short_name_at_(other.short_name_at_) {}

// Defined here, where Views is a complete type, as unique_ptr needs in order to delete it.
RecordType::~RecordType() = default;

std::string_view RecordType::short_name() const { return std::string_view(name_).substr(short_name_at_); }

namespace {

// Depth limit for walking embedded records; only a cycle through embedded
// pointers could reach it.
constexpr size_t kMaxEmbedDepth = 32;

// One record to scan at the current depth, with the embedded fields that lead to it from the root.
struct Level {
  std::vector<const Field*> prefix;
  const RecordType* type;
};

void BuildTemplateView(const RecordType& root, std::unordered_map<std::string, RecordType::FieldPath>& fields,
                       std::unordered_map<std::string, RecordType::MethodPath>& methods) {
  // Go's FieldByName and method promotion: the shallowest depth wins; two
  // candidates at that depth hide each other.
  std::unordered_map<std::string, bool> resolved;  // name -> settled at a shallower depth
  std::vector<Level> current{{{}, &root}};
  for (size_t depth = 0; !current.empty() && depth < kMaxEmbedDepth; ++depth) {
    struct Candidate {
      int count = 0;
      std::optional<RecordType::FieldPath> field;
      std::optional<RecordType::MethodPath> method;
    };
    // Names are gathered over the whole depth before one is settled, so that two records at the
    // same depth both get counted.
    std::unordered_map<std::string, Candidate> found;
    std::vector<Level> next;
    for (const Level& level : current) {
      for (const Field& f : level.type->fields()) {
        if (resolved.count(f.name)) continue;
        Candidate& c = found[f.name];
        ++c.count;
        RecordType::FieldPath p{level.prefix};
        p.path.push_back(&f);
        c.field = std::move(p);
        c.method.reset();
        // The embedded field is a candidate under its own name, and its record is queued for the
        // next depth. The prefix grows by this field, so paths run from the root.
        if (f.embedded && f.record_type()) {
          Level n{level.prefix, f.record_type()};
          n.prefix.push_back(&f);
          next.push_back(std::move(n));
        }
      }
      for (const Method& m : level.type->methods()) {
        if (resolved.count(m.name)) continue;
        Candidate& c = found[m.name];
        ++c.count;
        c.method = RecordType::MethodPath{level.prefix, &m};
        c.field.reset();
      }
    }
    for (auto& [name, c] : found) {
      // Settled even when the name is ambiguous. If two embedded records at depth 1 both have ID,
      // the count is 2: neither is stored, and an ID at depth 2 stays hidden as well.
      resolved[name] = true;
      if (c.count != 1) continue;
      if (c.field) fields.emplace(name, std::move(*c.field));
      if (c.method) methods.emplace(name, std::move(*c.method));
    }
    current = std::move(next);
  }
}

struct DataCandidate {
  RecordType::DataField field;
  bool tagged = false;
  std::vector<size_t> order;  // declaration indices along the path
};

void BuildDataView(const RecordType& root, std::vector<RecordType::DataField>& out) {
  // Go's encoding/json typeFields: breadth first over embedded records;
  // among fields of one name the shallowest wins, a tagged one beats an
  // untagged one at the same depth, and a remaining tie drops them all.
  struct Walk {
    std::vector<const Field*> prefix;
    std::vector<size_t> order;
    const RecordType* type;
  };
  std::vector<DataCandidate> candidates;
  std::vector<Walk> current{{{}, {}, &root}};
  std::vector<const RecordType*> visited;
  for (size_t depth = 0; !current.empty() && depth < kMaxEmbedDepth; ++depth) {
    std::vector<Walk> next;
    std::unordered_map<const RecordType*, int> next_count;
    std::unordered_map<const RecordType*, int> count;
    for (const Walk& w : current) ++count[w.type];
    for (const Walk& w : current) {
      if (std::find(visited.begin(), visited.end(), w.type) != visited.end()) continue;
      visited.push_back(w.type);
      std::span<const Field> fs = w.type->fields();
      for (size_t i = 0; i < fs.size(); ++i) {
        const Field& f = fs[i];
        // For an embedded record this leaves out its inner fields too, since it is never queued.
        if (f.skip) continue;
        std::vector<const Field*> path = w.prefix;
        path.push_back(&f);
        std::vector<size_t> order = w.order;
        order.push_back(i);
        const RecordType* inner = f.record_type();
        // A promoted record gives its fields to the parent instead of appearing under a key of its
        // own. A name in the tag keeps it as one field, and so does a marshal hook, whose output
        // need not be made of the record's fields.
        bool promote = (f.embedded || f.inline_) && !f.json_named && inner && !inner->marshal();
        if (!promote) {
          DataCandidate c;
          c.field.name = f.json_name;
          c.field.path.path = std::move(path);
          c.field.omitempty = f.omitempty;
          c.tagged = f.json_named;
          c.order = std::move(order);
          candidates.push_back(c);
          // Several instances of one embedded type at a depth conflict.
          if (count[w.type] > 1) candidates.push_back(std::move(c));
          continue;
        }
        if (++next_count[inner] == 1) next.push_back(Walk{std::move(path), std::move(order), inner});
      }
    }
    current = std::move(next);
  }
  // Puts the strongest candidate of each name first: fewer steps in order means shallower, then
  // tagged before untagged, then declaration order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const DataCandidate& a, const DataCandidate& b) {
    if (a.field.name != b.field.name) return a.field.name < b.field.name;
    if (a.order.size() != b.order.size()) return a.order.size() < b.order.size();
    if (a.tagged != b.tagged) return a.tagged;
    return a.order < b.order;
  });
  std::vector<DataCandidate> kept;
  for (size_t i = 0; i < candidates.size();) {
    size_t j = i + 1;
    while (j < candidates.size() && candidates[j].field.name == candidates[i].field.name) ++j;
    // Comparing the first two is enough, as the sort put the strongest first. Untagged id fields
    // in two different embedded records, with orders {0,1} and {1,0}, tie and both go; were one of
    // them tagged, it would be kept.
    bool tie = j - i > 1 && candidates[i].order.size() == candidates[i + 1].order.size() &&
               candidates[i].tagged == candidates[i + 1].tagged;
    if (!tie) kept.push_back(std::move(candidates[i]));
    i = j;
  }
  // Goes back from name order to declaration order. Orders compare element by element, so {0},
  // {1,0}, {1,1}, {2} places promoted fields where their embedded record was declared.
  std::sort(kept.begin(), kept.end(), [](const DataCandidate& a, const DataCandidate& b) { return a.order < b.order; });
  out.reserve(kept.size());
  for (DataCandidate& c : kept) out.push_back(std::move(c.field));
}

}  // namespace

const RecordType::Views& RecordType::views() const {
  // Built on first use, once.
  std::call_once(views_->once, [this] {
    BuildTemplateView(*this, views_->fields, views_->methods);
    BuildDataView(*this, views_->data);
    // Runs after data is complete, because the map keeps pointers to its elements. direct marks a
    // field held by the record itself, which needs no walk through embedded ones.
    for (DataField& f : views_->data) {
      f.access = f.path.field().access.get();
      f.direct = f.path.path.size() == 1;
      views_->data_by_name.emplace(f.name, &f);
    }
  });
  return *views_;
}

const RecordType::FieldPath* RecordType::FindField(std::string_view go_name) const {
  const Views& v = views();
  auto it = v.fields.find(std::string(go_name));
  return it == v.fields.end() ? nullptr : &it->second;
}

const RecordType::MethodPath* RecordType::FindMethod(std::string_view name) const {
  const Views& v = views();
  auto it = v.methods.find(std::string(name));
  return it == v.methods.end() ? nullptr : &it->second;
}

std::span<const RecordType::DataField> RecordType::DataFields() const { return views().data; }

namespace {

// Whether a member name matches a field's name under Unicode simple case
// folding, as Go matches them. Beyond ASCII only the Kelvin sign (folds to
// k) and the long s (folds to s) fold into ASCII letters; any other
// character must be the same on both sides.
bool EqualFoldName(std::string_view name, std::string_view key) {
  // The indices move separately because a folded character is longer in the key. For the name Kind
  // and a key spelled with the Kelvin sign, the first step moves i by 1 and j by 3, and both reach
  // their ends at 4 and 6.
  size_t i = 0, j = 0;
  while (i < name.size() && j < key.size()) {
    const unsigned char k = static_cast<unsigned char>(key[j]);
    if (k < 0x80) {
      if (core::ToLowerAscii(name[i]) != core::ToLowerAscii(key[j])) return false;
      i++, j++;
      continue;
    }
    char ascii = 0;
    if (key.substr(j, 3) == "\xE2\x84\xAA")
      ascii = 'k';
    else if (key.substr(j, 2) == "\xC5\xBF")
      ascii = 's';
    if (ascii) {
      if (core::ToLowerAscii(name[i]) != ascii) return false;
      i++;
      j += ascii == 'k' ? 3 : 2;
      continue;
    }
    if (name[i] != key[j]) return false;
    i++, j++;
  }
  return i == name.size() && j == key.size();
}

}  // namespace

const RecordType::DataField* RecordType::Views::Find(std::string_view key, bool case_insensitive) const {
  if (auto it = data_by_name.find(key); it != data_by_name.end()) return it->second;
  if (!case_insensitive) return nullptr;
  for (const DataField& f : data) {
    if (EqualFoldName(f.name, key)) return &f;
  }
  return nullptr;
}

const RecordType::DataField* RecordType::FindDataField(std::string_view key, bool case_insensitive) const {
  return views().Find(key, case_insensitive);
}

namespace {

// Whether the way to a field held in embedded records passes a shared
// pointee (see BindState::copy_only).
bool SharesOnPath(void* obj, const RecordType::FieldPath& path) {
  // Checks the embedded steps but not the last entry, which is the field itself. Nothing is
  // created on the way, and a nil pointer ends the walk with false, as there is no pointee yet to
  // share.
  for (size_t i = 0; i + 1 < path.path.size() && obj; ++i) {
    if (path.path[i]->access->SharesPointee(obj)) return true;
    obj = path.path[i]->access->RecordAddress(obj, false);
  }
  return false;
}

}  // namespace

core::Status RecordType::Bind(void* obj, const Value& v, BindState& state) const {
  if (unmarshal_) {
    core::Status s = unmarshal_(obj, v);
    // A BindError from the hook passes through unchanged, since its message already names a type.
    // Other errors are wrapped with the key path, except at the top, where the path is empty.
    if (s && !core::As<BindError>(s)) {
      if (std::string path = FieldPathText(state); !path.empty()) return core::Wrap(s, "field " + path);
    }
    return s;
  }
  // Null leaves the object as it was and is not an error.
  if (v.IsNull()) return {};
  if (!v.IsMap()) return state.TypeError(v, name_);
  std::string_view saved_record = state.record;
  for (const auto& [key, item] : v.AsMap()) {
    const DataField* f = FindDataField(key, state.options.case_insensitive);
    if (!f) {
      if (state.options.disallow_unknown_fields) return core::MakeError<UnknownFieldError>(key);
      continue;
    }
    if (state.copy_only && SharesOnPath(obj, f->path)) return detail::SharedPointee(state);
    // Creates missing embedded records on the way, so it runs just for a key that is present and
    // known. The shared-pointee check comes first, before anything on the path is changed.
    void* target = WalkEmbedded(obj, f->path, true);
    if (!target) continue;
    state.record = short_name();
    state.fields.push_back(f->name);
    core::Status s = f->path.field().Set(target, item, state);
    // Both parts of the state are put back before the error is looked at, so the caller finds its
    // own record and path again. Members set by earlier keys keep their new values when a later
    // one fails.
    state.fields.pop_back();
    state.record = saved_record;
    if (s) return s;
  }
  return {};
}

core::Status RecordType::Read(void* obj, DataReader& r, BindState& state) const {
  // A hook takes the value whole, as binding gives it.
  if (unmarshal_) {
    Value v;
    if (core::Status s = r.ReadValue(v); s) return s;
    return Bind(obj, v, state);
  }
  DataReader::Next next = r.Peek();
  if (next == DataReader::Next::kNull) {
    r.Skip();
    return {};
  }
  if (next != DataReader::Next::kMap) return detail::ReadMismatch(r, name_, state);
  // Fetched once so that each key costs a lookup and not another pass through call_once.
  const Views& views = this->views();
  // Where an error is made, this record and the field being read name it;
  // inner records put back what they change before they return, so both
  // are set once here and the field's name in its slot as each is read.
  struct Restore {
    BindState& state;
    std::string_view record;
    ~Restore() {
      state.record = record;
      state.fields.pop_back();
    }
  } restore{state, state.record};
  state.record = short_name();
  state.fields.emplace_back();
  // An index rather than a reference, because inner records push and pop on the same container
  // while this one is being read.
  size_t slot = state.fields.size() - 1;
  r.BeginMap();
  std::string_view key;
  while (r.NextKey(key)) {
    const DataField* f = views.Find(key, state.options.case_insensitive);
    if (!f) {
      if (state.options.disallow_unknown_fields) return core::MakeError<UnknownFieldError>(std::string(key));
      r.Skip();
      continue;
    }
    // A direct field has a path of one entry, so there is no embedded step to check or walk.
    if (!f->direct && state.copy_only && SharesOnPath(obj, f->path)) return detail::SharedPointee(state);
    void* target = f->direct ? obj : WalkEmbedded(obj, f->path, true);
    if (!target) {
      // The value still has to be consumed, or the next NextKey would start in the middle of it.
      r.Skip();
      continue;
    }
    state.fields[slot] = f->name;
    if (core::Status s = f->access->Read(target, r, state); s) return s;
  }
  return {};
}

// With a hook, or when the writer is deep, the object goes out as a record Value. That Value has a
// null owner and just borrows obj, which must stay alive through the call.
core::Status RecordType::Write(const void* obj, DataWriter& w) const {
  // A hook's value is written as the Value walk writes it, errors included;
  // so are records nested so deep that only a cycle could reach them.
  if (marshal_ || w.Deep())
    return w.WriteValue(Value::Record(RecordRef{const_cast<void*>(obj), this, w.MutableRecords(), nullptr}));
  w.BeginMap();
  for (const DataField& df : DataFields()) {
    // As NextDataField: fields behind a nil embedded pointer are hidden,
    // omitempty is judged on the member.
    const void* target = df.direct ? obj : WalkEmbedded(const_cast<void*>(obj), df.path, false);
    if (!target) continue;
    if (df.omitempty && df.access->IsZero(target)) continue;
    w.Key(df.name);
    // An error returns before EndMap, so the output written so far ends inside an open map.
    if (core::Status s = df.access->Write(target, w); s) return s;
  }
  w.EndMap();
  return {};
}

// ---- Access ----

Value Field::Get(const RecordRef& record) const {
  Holder holder{record.owner, record.is_mutable, true};
  return access->Get(record.object, holder);
}

// Follows the embedded entries of the path and returns the object that directly holds the last
// one. A path of one entry returns obj itself; with create false, a nil embedded pointer gives
// null.
void* WalkEmbedded(void* obj, const RecordType::FieldPath& path, bool create) {
  for (size_t i = 0; i + 1 < path.path.size() && obj; ++i) {
    obj = path.path[i]->access->RecordAddress(obj, create);
  }
  return obj;
}

Value GetPath(const RecordRef& record, const RecordType::FieldPath& path) {
  void* obj = WalkEmbedded(record.object, path, false);
  if (!obj) return Value();
  // The type can be null because Field::Get uses just the object, its mutability and its owner. A
  // field behind a nil embedded pointer has already come back as a null Value, not as an error.
  RecordRef inner{obj, nullptr, record.is_mutable, record.owner};
  return path.field().Get(inner);
}

// A cursor over the data fields: the caller starts index at 0 and passes it back unchanged. It
// moves past hidden and omitted fields too, so it counts fields looked at, not fields returned. At
// the end the result is null and out is left alone.
const RecordType::DataField* NextDataField(const RecordRef& record, size_t& index, Value& out) {
  std::span<const RecordType::DataField> fields = record.type->DataFields();
  while (index < fields.size()) {
    const RecordType::DataField& df = fields[index++];
    void* obj = WalkEmbedded(record.object, df.path, false);
    if (!obj) continue;
    const Field& field = df.path.field();
    if (df.omitempty && field.IsZero(obj)) continue;
    out = field.Get(RecordRef{obj, nullptr, record.is_mutable, record.owner});
    return &df;
  }
  return nullptr;
}

core::Result<Value> GetField(const Value& record, std::string_view go_name) {
  if (!record.IsRecord())
    return core::Fail("can't evaluate field " + std::string(go_name) + " in type " + GoTypeName(record));
  const RecordRef& r = record.AsRecord();
  const RecordType::FieldPath* p = r.type->FindField(go_name);
  if (!p) return core::Fail("can't evaluate field " + std::string(go_name) + " in type " + GoTypeName(record));
  return GetPath(r, *p);
}

core::Result<Value> CallMethod(const Value& record, std::string_view name, std::span<const Value> args) {
  const RecordRef& r = record.AsRecord();
  const RecordType::MethodPath* mp = record.IsRecord() ? r.type->FindMethod(name) : nullptr;
  if (!mp) return core::Fail("can't evaluate field " + std::string(name) + " in type " + GoTypeName(record));
  const Method& m = *mp->method;
  // Checked before the arguments and before the walk, so a read-only record is refused whatever is
  // passed.
  if (m.mutates && !r.is_mutable)
    return core::Fail("method " + m.name + " of type " + GoTypeName(record) +
                      " changes its record, which is held read-only");
  // arity counts the fixed arguments: a variadic method with arity 1 takes one or more, a plain
  // one exactly one.
  if (m.variadic ? args.size() < static_cast<size_t>(m.arity) : args.size() != static_cast<size_t>(m.arity))
    return core::Fail("wrong number of args for " + m.name + ": want " + (m.variadic ? "at least " : "") +
                      std::to_string(m.arity) + " got " + std::to_string(args.size()));
  void* self = r.object;
  // Unlike a FieldPath, this list ends at the record that has the method, so each entry is walked.
  // A nil pointer is an error here, where GetPath gives a null Value, because the method needs an
  // object to run on.
  for (const Field* f : mp->embedded) {
    self = f->access->RecordAddress(self, false);
    if (!self) return core::Fail("nil pointer evaluating " + GoTypeName(record) + "." + m.name);
  }
  return m.call(self, args);
}

namespace {
// x is assigned just after a successful parse, so bad text leaves the old time in place.
core::Status SetTimeText(TimeValue& x, std::string_view text) {
  std::optional<TimeValue> t = ParseRfc3339(text);
  if (!t) {
    // Typed, so that servers can answer a bad time with what it was.
    return core::MakeError<core::TimeParseError>(std::string(core::kRFC3339), std::string(text), "", "",
                                                 " as RFC 3339 failed");
  }
  x = std::move(*t);
  return {};
}
}  // namespace

// Null keeps the current time; a time is taken as it is and a string must be RFC 3339. Other
// kinds, numbers included, are a mismatch.
core::Status ValueCodec<TimeValue>::Set(TimeValue& x, const Value& v, BindState& state) {
  if (v.IsNull()) return {};
  if (v.IsTime()) {
    x = v.AsTime();
    return {};
  }
  if (v.IsString()) return SetTimeText(x, v.AsString());
  return detail::MismatchError(v, GoType(), state);
}

core::Status ValueCodec<TimeValue>::Read(TimeValue& x, DataReader& r, BindState& state) {
  // Strings are parsed straight from the reader without building a Value; other input is read
  // whole and goes through Set, so both ways follow the same rules.
  if (r.Peek() == DataReader::Next::kString) return SetTimeText(x, r.ReadString());
  Value v;
  if (core::Status s = r.ReadValue(v); s) return s;
  return Set(x, v, state);
}

}  // namespace platform::value
