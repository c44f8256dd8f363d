// The text fields of a YAML node: eight bytes each, read like a
// std::string_view.
//
// A document holds hundreds of thousands of short texts (keys, values,
// tags), so each field is one word: up to seven bytes sit in the word
// itself, longer texts in a block the field points to. The block is the
// field's own, or, for nodes a reader builds, part of the node's arena,
// which the node keeps alive. Copying or moving a text out of an arena
// always makes a block of its own, so no text outlives what it points into.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::yaml {

class Arena;

// What a text field offers to read, shared by Text and the fields a node
// keeps out of line. D provides view().
template <class D>
class TextReads {
 public:
  using size_type = size_t;
  static constexpr size_t npos = std::string_view::npos;

  std::string_view sv() const { return static_cast<const D&>(*this).view(); }
  operator std::string_view() const { return sv(); }
  operator std::string() const { return std::string(sv()); }

  bool empty() const { return sv().empty(); }
  size_t size() const { return sv().size(); }
  size_t length() const { return sv().size(); }
  const char* data() const { return sv().data(); }
  const char* begin() const { return sv().data(); }
  const char* end() const { return sv().data() + sv().size(); }
  char front() const { return sv().front(); }
  char back() const { return sv().back(); }
  char operator[](size_t i) const { return sv()[i]; }
  std::string_view substr(size_t pos, size_t n = npos) const { return sv().substr(pos, n); }
  bool starts_with(std::string_view s) const { return sv().starts_with(s); }
  bool starts_with(char c) const { return sv().starts_with(c); }
  bool ends_with(std::string_view s) const { return sv().ends_with(s); }
  bool ends_with(char c) const { return sv().ends_with(c); }
  bool contains(std::string_view s) const { return sv().find(s) != npos; }
  bool contains(char c) const { return sv().find(c) != npos; }
  size_t find(std::string_view s, size_t pos = 0) const { return sv().find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return sv().find(c, pos); }
  size_t rfind(std::string_view s, size_t pos = npos) const { return sv().rfind(s, pos); }
  size_t rfind(char c, size_t pos = npos) const { return sv().rfind(c, pos); }
  size_t find_first_of(std::string_view s, size_t pos = 0) const { return sv().find_first_of(s, pos); }
  size_t find_first_not_of(std::string_view s, size_t pos = 0) const { return sv().find_first_not_of(s, pos); }
  size_t find_last_of(std::string_view s, size_t pos = npos) const { return sv().find_last_of(s, pos); }
  size_t find_last_not_of(std::string_view s, size_t pos = npos) const { return sv().find_last_not_of(s, pos); }
  int compare(std::string_view s) const { return sv().compare(s); }

  friend bool operator==(const D& a, std::string_view b) { return a.sv() == b; }
  friend bool operator==(const D& a, const std::string& b) { return a.sv() == std::string_view(b); }
  friend bool operator==(const D& a, const char* b) { return a.sv() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const D& a, std::string_view b) { return a.sv() <=> b; }
  friend std::strong_ordering operator<=>(const D& a, const std::string& b) { return a.sv() <=> std::string_view(b); }
  friend std::strong_ordering operator<=>(const D& a, const char* b) { return a.sv() <=> std::string_view(b); }
  friend std::string operator+(const D& a, std::string_view b) { return Join(a.sv(), b); }
  friend std::string operator+(const D& a, const std::string& b) { return Join(a.sv(), b); }
  friend std::string operator+(const D& a, const char* b) { return Join(a.sv(), b); }
  friend std::string operator+(std::string_view a, const D& b) { return Join(a, b.sv()); }
  friend std::string operator+(const std::string& a, const D& b) { return Join(a, b.sv()); }
  friend std::string operator+(const char* a, const D& b) { return Join(a, b.sv()); }
  friend std::string operator+(const D& a, char b) { return Join(a.sv(), std::string_view(&b, 1)); }
  friend std::string operator+(char a, const D& b) { return Join(std::string_view(&a, 1), b.sv()); }

 private:
  static std::string Join(std::string_view a, std::string_view b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a).append(b);
    return s;
  }
};

// Any two text fields compare by their text.
template <class T>
concept TextField = std::is_base_of_v<TextReads<T>, T>;
template <TextField A, TextField B>
bool operator==(const A& a, const B& b) {
  return a.sv() == b.sv();
}
template <TextField A, TextField B>
std::strong_ordering operator<=>(const A& a, const B& b) {
  return a.sv() <=> b.sv();
}

class Text;

// A text kept for the rest of the program, that fields point to instead of
// holding a copy: for the few keys a program sets on thousands of nodes
// (the reader's annotations). Make one per key, once (a static).
class StaticText {
 public:
  explicit StaticText(std::string_view s);
  StaticText(const StaticText&) = delete;
  StaticText& operator=(const StaticText&) = delete;
  std::string_view view() const;

 private:
  friend class Text;
  const char* block_;
};

class Text : public TextReads<Text> {
 public:
  constexpr Text() noexcept = default;
  Text(std::string_view s) { Set(s); }
  Text(const std::string& s) { Set(s); }
  Text(const char* s) { Set(s); }
  // Points to s (short texts are held in the field as any are).
  Text(const StaticText& s) { Share(s); }
  Text(const Text& o) { Set(o.view()); }
  Text(Text&& o) noexcept { Take(o); }
  ~Text() { Release(); }

  Text& operator=(const Text& o) {
    if (this != &o) Assign(o.view());
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    if (this != &o) {
      Release();
      Take(o);
    }
    return *this;
  }
  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  Text& operator=(const std::string& s) { return *this = std::string_view(s); }
  Text& operator=(const char* s) { return *this = std::string_view(s); }
  Text& operator=(const StaticText& s) {
    Release();
    Share(s);
    return *this;
  }

  void clear() {
    Release();
    bits_ = 0;
  }
  // Appends in place where the block has room, so that a run of appends
  // (comment lines gathered one at a time) stays linear.
  Text& operator+=(std::string_view s) {
    Append(s);
    return *this;
  }
  void Append(std::string_view s);

  std::string_view view() const {
    if (bits_ & kInline) return {reinterpret_cast<const char*>(&bits_) + 1, size_t((bits_ & 0xFF) >> 1)};
    const char* block = Block();
    if (!block) return {};
    uint32_t n;
    std::memcpy(&n, block, 4);
    if (n != kLongSize) return {block + 4, n};
    uint64_t big;
    std::memcpy(&big, block + 4, 8);
    return {block + 12, size_t(big)};
  }

  // Whether the text lies in an arena (or a StaticText) rather than in the
  // field.
  bool InArena() const { return (bits_ & kInline) == 0 && (bits_ & kBorrowed) != 0; }

  // The bytes a block for a text of n bytes takes.
  static size_t BlockSize(size_t n) { return n < kLongSize ? 4 + n : 12 + n; }
  // Writes the block for s at to (BlockSize(s.size()) bytes, 4-aligned).
  static void WriteBlock(char* to, std::string_view s);

 private:
  friend class Arena;
  friend class StaticText;
  static_assert(std::endian::native == std::endian::little, "texts keep short values in the field's low bytes");
  static constexpr uint64_t kInline = 1;    // the text is in the word itself
  static constexpr uint64_t kBorrowed = 2;  // the block belongs to an arena or a StaticText
  static constexpr uint32_t kLongSize = 0xFFFFFFFF;
  static constexpr size_t kInlineMax = 7;

  const char* Block() const { return reinterpret_cast<const char*>(uintptr_t(bits_ & ~uint64_t(3))); }
  void Set(std::string_view s);
  void Assign(std::string_view s);
  void Release() {
    if (bits_ && !(bits_ & (kInline | kBorrowed))) FreeBlock();
  }
  void FreeBlock();
  void Take(Text& o) {
    if (o.InArena()) {
      Set(o.view());
    } else {
      bits_ = o.bits_;
      o.bits_ = 0;
    }
  }
  void Share(const StaticText& s);
  // Points the field at a block of an arena.
  void Borrow(const char* block) { bits_ = uint64_t(reinterpret_cast<uintptr_t>(block)) | kBorrowed; }

  uint64_t bits_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace platform::yaml

template <>
struct std::hash<platform::yaml::Text> {
  size_t operator()(const platform::yaml::Text& t) const noexcept { return std::hash<std::string_view>()(t.view()); }
};
