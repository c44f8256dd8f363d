/*
 * Turns flag text into typed variables and back into text for help. Each Value subclass keeps a
 * raw pointer to a variable it does not own: the constructor writes the default there, Set parses
 * new text into it, and String prints its current content. Set parses before it writes, so text
 * that fails to parse leaves the variable as it was. The list and map kinds share ReadCsvRecord
 * and FormatList, and replace their default on the first successful Set but add to the content on
 * later ones.
 */
#include "platform/cli/flag_value.h"

#include <string>
#include <utility>

#include "platform/core/duration.h"
#include "platform/core/format.h"
#include "platform/core/strconv.h"

namespace platform::cli {
namespace {

using core::Status;

class StringValue final : public Value {
 public:
  StringValue(std::string* t, std::string def) : t_(t) { *t_ = std::move(def); }
  std::string String() const override { return *t_; }
  // Any text is accepted, the empty one included, so "--str=" clears the variable rather than
  // failing.
  Status Set(std::string_view text) override {
    t_->assign(text);
    return {};
  }
  std::string Type() const override { return "string"; }

 private:
  std::string* t_;
};

class BoolValue final : public Value {
 public:
  BoolValue(bool* t, bool def) : t_(t) { *t_ = def; }
  std::string String() const override { return *t_ ? "true" : "false"; }
  Status Set(std::string_view text) override {
    auto v = core::ParseBool(text);
    if (!v) return v.error();
    *t_ = *v;
    return {};
  }
  std::string Type() const override { return "bool"; }
  bool IsBoolFlag() const override { return true; }

 private:
  bool* t_;
};

// Signed integers of every width read with Go's base-0 rules.
template <class T>
class IntValue final : public Value {
 public:
  IntValue(T* t, T def, int bits, const char* type) : t_(t), bits_(bits), type_(type) { *t_ = def; }
  std::string String() const override { return std::to_string(*t_); }
  Status Set(std::string_view text) override {
    // The width is checked by the parser, not by the cast below: with 32 bits, 2147483648 is
    // refused as out of range before anything is written.
    auto v = core::ParseInt(text, bits_);
    if (!v) return v.error();
    *t_ = static_cast<T>(*v);
    return {};
  }
  std::string Type() const override { return type_; }

 private:
  T* t_;
  int bits_;
  // Not owned; the factories below pass string literals, which live as long as the program.
  const char* type_;
};

class Uint8Value final : public Value {
 public:
  Uint8Value(uint8_t* t, uint8_t def) : t_(t) { *t_ = def; }
  std::string String() const override { return std::to_string(static_cast<unsigned>(*t_)); }
  Status Set(std::string_view text) override {
    // Eight bits limit the result to 0..255, so the cast below loses nothing. Parsing as unsigned
    // makes "-1" a syntax error, not a range error.
    auto v = core::ParseUint(text, 8);
    if (!v) return v.error();
    *t_ = static_cast<uint8_t>(*v);
    return {};
  }
  std::string Type() const override { return "uint8"; }

 private:
  uint8_t* t_;
};

class Float64Value final : public Value {
 public:
  Float64Value(double* t, double def) : t_(t) { *t_ = def; }
  // Precision -1 asks for the fewest digits that read back as the same number.
  std::string String() const override { return core::FormatFloat(*t_, 'g', -1, 64); }
  Status Set(std::string_view text) override {
    auto v = core::ParseFloat(text);
    if (!v) return v.error();
    *t_ = *v;
    return {};
  }
  std::string Type() const override { return "float64"; }

 private:
  double* t_;
};

class DurationValue final : public Value {
 public:
  DurationValue(std::chrono::nanoseconds* t, std::chrono::nanoseconds def) : t_(t) { *t_ = def; }
  std::string String() const override { return core::FormatDuration(*t_); }
  Status Set(std::string_view text) override {
    // A number needs a unit: "5" fails, while "1h2m3.5s" is read as the sum of its parts.
    auto v = core::ParseDuration(text);
    if (!v) return v.error();
    *t_ = *v;
    return {};
  }
  std::string Type() const override { return "duration"; }

 private:
  std::chrono::nanoseconds* t_;
};

// A list flag whose text is split as one CSV record, so a single argument can bring several items.
class StringSliceValue final : public Value {
 public:
  StringSliceValue(std::vector<std::string>* t, std::vector<std::string> def) : t_(t) { *t_ = std::move(def); }
  std::string String() const override { return FormatList(*t_); }
  Status Set(std::string_view text) override {
    auto v = ReadCsvRecord(text);
    if (!v) return v.error();
    // With default [x,y], Set("a,b") gives [a,b] and a following Set("c") gives [a,b,c]. An empty
    // first text yields no fields and so empties the list.
    if (!changed_) {
      *t_ = std::move(*v);
    } else {
      t_->insert(t_->end(), std::make_move_iterator(v->begin()), std::make_move_iterator(v->end()));
    }
    // Set only after a successful parse, so a rejected text does not use up the one replacement of
    // the default.
    changed_ = true;
    return {};
  }
  std::string Type() const override { return "stringSlice"; }

 private:
  std::vector<std::string>* t_;
  bool changed_ = false;
};

// A list flag that takes each text whole: commas and quotes have no meaning here, and an empty
// text adds an empty item.
class StringArrayValue final : public Value {
 public:
  StringArrayValue(std::vector<std::string>* t, std::vector<std::string> def) : t_(t) { *t_ = std::move(def); }
  std::string String() const override { return FormatList(*t_); }
  Status Set(std::string_view text) override {
    if (!changed_) t_->clear();
    t_->emplace_back(text);
    changed_ = true;
    return {};
  }
  std::string Type() const override { return "stringArray"; }

 private:
  std::vector<std::string>* t_;
  bool changed_ = false;
};

class StringToStringValue final : public Value {
 public:
  StringToStringValue(std::map<std::string, std::string>* t, std::map<std::string, std::string> def) : t_(t) {
    *t_ = std::move(def);
  }
  std::string String() const override {
    std::vector<std::string> records;
    records.reserve(t_->size());
    // Keys come out in sorted order because the target is a std::map. A pair with a comma in its
    // value is quoted by FormatList, so a => 1,2 prints as ["a=1,2"].
    for (const auto& [k, v] : *t_) records.push_back(k + "=" + v);
    return FormatList(records);
  }
  Status Set(std::string_view text) override {
    auto pairs = ReadCsvRecord(text);
    if (!pairs) return pairs.error();
    // Pairs are gathered apart from the target, so that "a=1,b" fails on "b" without having stored
    // a.
    std::map<std::string, std::string> read;
    for (const std::string& pair : *pairs) {
      // Only the first "=" separates: "a=b=c" gives key "a" and value "b=c". A key repeated within
      // one text keeps its last value.
      size_t eq = pair.find('=');
      if (eq == std::string::npos) return core::New(pair + " must be formatted as key=value");
      read[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    if (!changed_) {
      *t_ = std::move(read);
    } else {
      // Keys given again are overwritten and the others stay: after a=1,b=2 a later a=3 leaves
      // a=3,b=2.
      for (auto& [k, v] : read) (*t_)[k] = std::move(v);
    }
    changed_ = true;
    return {};
  }
  std::string Type() const override { return "stringToString"; }

 private:
  std::map<std::string, std::string>* t_;
  bool changed_ = false;
};

class CountValue final : public Value {
 public:
  CountValue(int* t, int def) : t_(t) { *t_ = def; }
  std::string String() const override { return std::to_string(*t_); }
  Status Set(std::string_view text) override {
    // "+1" is a command to add one, not the number one: at count 3, "+1" gives 4 but "1" gives 1.
    // This lets a repeated switch count up while --verbose=7 sets the total.
    if (text == "+1") {
      ++*t_;
      return {};
    }
    auto v = core::ParseInt(text, 64);
    if (!v) return v.error();
    *t_ = static_cast<int>(*v);
    return {};
  }
  std::string Type() const override { return "count"; }

 private:
  int* t_;
};

// Decides quoting for FormatList. Separators, quotes and line breaks would be misread without it;
// a leading blank is quoted too, but inner blanks are not, so "b c" prints bare.
bool FieldNeedsQuotes(const std::string& field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string::npos) return true;
  unsigned char c = static_cast<unsigned char>(field[0]);
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// For this and the factories below, the target must outlive the returned value, and its former
// content is overwritten with the default right away.
std::unique_ptr<Value> NewStringValue(std::string* target, std::string def) {
  return std::make_unique<StringValue>(target, std::move(def));
}
std::unique_ptr<Value> NewBoolValue(bool* target, bool def) { return std::make_unique<BoolValue>(target, def); }
std::unique_ptr<Value> NewIntValue(int* target, int def) {
  return std::make_unique<IntValue<int>>(target, def, 64, "int");
}
std::unique_ptr<Value> NewInt32Value(int32_t* target, int32_t def) {
  return std::make_unique<IntValue<int32_t>>(target, def, 32, "int32");
}
std::unique_ptr<Value> NewInt64Value(int64_t* target, int64_t def) {
  return std::make_unique<IntValue<int64_t>>(target, def, 64, "int64");
}
std::unique_ptr<Value> NewUint8Value(uint8_t* target, uint8_t def) { return std::make_unique<Uint8Value>(target, def); }
std::unique_ptr<Value> NewFloat64Value(double* target, double def) {
  return std::make_unique<Float64Value>(target, def);
}
std::unique_ptr<Value> NewDurationValue(std::chrono::nanoseconds* target, std::chrono::nanoseconds def) {
  return std::make_unique<DurationValue>(target, def);
}
std::unique_ptr<Value> NewStringSliceValue(std::vector<std::string>* target, std::vector<std::string> def) {
  return std::make_unique<StringSliceValue>(target, std::move(def));
}
std::unique_ptr<Value> NewStringArrayValue(std::vector<std::string>* target, std::vector<std::string> def) {
  return std::make_unique<StringArrayValue>(target, std::move(def));
}
std::unique_ptr<Value> NewStringToStringValue(std::map<std::string, std::string>* target,
                                              std::map<std::string, std::string> def) {
  return std::make_unique<StringToStringValue>(target, std::move(def));
}
std::unique_ptr<Value> NewCountValue(int* target, int def) { return std::make_unique<CountValue>(target, def); }

// Joins the items as one CSV record in brackets, so {"a,b", "c"} becomes ["a,b",c]. An empty list
// gives [].
std::string FormatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& f = items[i];
    if (!FieldNeedsQuotes(f)) {
      out += f;
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      // A quote inside a quoted item is doubled, the form that ReadCsvRecord turns back into one.
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

// Walks the text once with index i, one field per turn of the outer loop. A field is quoted only
// if its very first character is a quote.
core::Result<std::vector<std::string>> ReadCsvRecord(std::string_view text) {
  std::vector<std::string> fields;
  // Without this, the loop would return one empty field for empty text instead of none.
  if (text.empty()) return fields;
  // Only the first line is a record; the reader ignores what follows.
  size_t i = 0;
  auto fail = [](size_t col, const char* what) {
    return core::Fail("parse error on line 1, column " + std::to_string(col) + ": " + what);
  };
  while (true) {
    std::string field;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (true) {
        // The closing quote is missing, so the column is one past the last character.
        if (i >= text.size()) return fail(text.size() + 1, "extraneous or missing \" in quoted-field");
        char c = text[i];
        if (c == '"') {
          // Two quotes in a row stand for one; this has to be tested before a quote is taken as
          // the end of the field.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          if (i >= text.size() || text[i] == ',' || text[i] == '\n' || text[i] == '\r') break;
          // i has already moved past the quote, so as a count from 1 it is the quote's own column:
          // for "a"b that is 3.
          return fail(i, "extraneous or missing \" in quoted-field");
        }
        // Commas and line breaks between quotes are ordinary characters and stay in the field.
        field.push_back(c);
        ++i;
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\n') {
        if (text[i] == '"') return fail(i + 1, "bare \" in non-quoted-field");
        field.push_back(text[i]);
        ++i;
      }
      // Drops the carriage return of a CRLF ending or at the end of the text; one before a comma
      // is kept as data.
      if (!field.empty() && field.back() == '\r' && (i >= text.size() || text[i] == '\n')) field.pop_back();
    }
    fields.push_back(std::move(field));
    // A comma always opens another field, so "a," gives "a" and an empty one. Otherwise the record
    // ends here.
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  return fields;
}

}  // namespace platform::cli
