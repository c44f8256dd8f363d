#include "platform/yaml/text.h"

#include <new>
#include <ostream>

namespace platform::yaml {
namespace {

// A block of a text's own is made with room to grow to the next power of
// two, which its size alone tells, so appending needs no extra field.
size_t OwnCapacity(size_t n) { return std::bit_ceil(Text::BlockSize(n)); }

}  // namespace

void Text::WriteBlock(char* to, std::string_view s) {
  if (s.size() < kLongSize) {
    uint32_t n = uint32_t(s.size());
    std::memcpy(to, &n, 4);
    if (!s.empty()) std::memcpy(to + 4, s.data(), s.size());
    return;
  }
  uint32_t mark = kLongSize;
  uint64_t n = s.size();
  std::memcpy(to, &mark, 4);
  std::memcpy(to + 4, &n, 8);
  std::memcpy(to + 12, s.data(), s.size());
}

void Text::Set(std::string_view s) {
  if (s.empty()) {
    bits_ = 0;
    return;
  }
  if (s.size() <= kInlineMax) {
    uint64_t bits = (uint64_t(s.size()) << 1) | kInline;
    std::memcpy(reinterpret_cast<char*>(&bits) + 1, s.data(), s.size());
    bits_ = bits;
    return;
  }
  char* block = static_cast<char*>(::operator new(OwnCapacity(s.size())));
  WriteBlock(block, s);
  bits_ = uint64_t(reinterpret_cast<uintptr_t>(block));
}

void Text::Assign(std::string_view s) {
  // s may lie in this text's own storage: the new one is made first.
  Text fresh(s);
  Release();
  bits_ = fresh.bits_;
  fresh.bits_ = 0;
}

void Text::Append(std::string_view s) {
  if (s.empty()) return;
  std::string_view have = view();
  size_t n = have.size() + s.size();
  if (bits_ && !(bits_ & (kInline | kBorrowed)) && n < kLongSize && BlockSize(n) <= OwnCapacity(have.size())) {
    char* block = const_cast<char*>(Block());
    std::memmove(block + 4 + have.size(), s.data(), s.size());
    uint32_t size = uint32_t(n);
    std::memcpy(block, &size, 4);
    return;
  }
  std::string joined;
  joined.reserve(n);
  joined.append(have).append(s);
  Assign(joined);
}

StaticText::StaticText(std::string_view s) {
  // Never freed: fields anywhere may point to it.
  char* block = static_cast<char*>(::operator new(Text::BlockSize(s.size())));
  Text::WriteBlock(block, s);
  block_ = block;
}

std::string_view StaticText::view() const {
  uint32_t n;
  std::memcpy(&n, block_, 4);
  if (n != Text::kLongSize) return {block_ + 4, n};
  uint64_t big;
  std::memcpy(&big, block_ + 4, 8);
  return {block_ + 12, size_t(big)};
}

void Text::Share(const StaticText& s) {
  std::string_view v = s.view();
  if (v.size() <= kInlineMax) {
    Set(v);
  } else {
    Borrow(s.block_);
  }
}

void Text::FreeBlock() { ::operator delete(const_cast<char*>(Block())); }

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

}  // namespace platform::yaml
