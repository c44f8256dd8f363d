#include "platform/url/path.h"

#include <cstdint>

#include "platform/core/quote.h"
#include "platform/core/strings.h"

namespace platform::url::path {

const core::Error& ErrBadPattern() {
  static const core::Error err = core::New("syntax error in pattern");
  return err;
}

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  const size_t n = p.size();
  // The output is never longer than the input, so one buffer of that size
  // is written in place; w is its length.
  std::string out(n, '\0');
  size_t w = 0;
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out[w++] = '/';
    r = dotdot = 1;
  }
  while (r < n) {
    if (p[r] == '/') {
      ++r;
    } else if (p[r] == '.' && (r + 1 == n || p[r + 1] == '/')) {
      ++r;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || p[r + 2] == '/')) {
      r += 2;
      if (w > dotdot) {
        --w;
        while (w > dotdot && out[w] != '/') --w;
      } else if (!rooted) {
        // A ".." that cannot be cancelled stays, and later ones pile after it.
        if (w > 0) out[w++] = '/';
        out[w++] = '.';
        out[w++] = '.';
        dotdot = w;
      }
    } else {
      if ((rooted && w != 1) || (!rooted && w != 0)) out[w++] = '/';
      for (; r < n && p[r] != '/'; ++r) out[w++] = p[r];
    }
  }
  if (w == 0) return ".";
  out.resize(w);
  return out;
}

std::string Join(std::span<const std::string_view> elems) {
  size_t size = 0;
  for (std::string_view e : elems) size += e.size();
  if (size == 0) return "";
  std::string buf;
  buf.reserve(size + elems.size());
  for (std::string_view e : elems) {
    if (!buf.empty() || !e.empty()) {
      if (!buf.empty()) buf += '/';
      buf += e;
    }
  }
  return Clean(buf);
}

std::string Join(std::initializer_list<std::string_view> elems) {
  return Join(std::span<const std::string_view>(elems.begin(), elems.size()));
}

std::pair<std::string_view, std::string_view> Split(std::string_view p) {
  const size_t i = p.rfind('/');
  if (i == std::string_view::npos) return {std::string_view(), p};
  return {p.substr(0, i + 1), p.substr(i + 1)};
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  p = core::TrimRight(p, "/");
  if (const size_t i = p.rfind('/'); i != std::string_view::npos) p = p.substr(i + 1);
  if (p.empty()) return "/";
  return std::string(p);
}

std::string Dir(std::string_view p) { return Clean(Split(p).first); }

std::string_view Ext(std::string_view p) {
  for (size_t i = p.size(); i-- > 0 && p[i] != '/';) {
    if (p[i] == '.') return p.substr(i);
  }
  return {};
}

namespace {

// Go's utf8.DecodeRuneInString as {rune, bytes}: an invalid sequence gives
// (RuneError, 1), an empty one (RuneError, 0).
std::pair<char32_t, size_t> DecodeRune(std::string_view s) {
  const core::DecodedRune r = core::DecodeRune(s);
  return {r.rune, static_cast<size_t>(r.width)};
}

// The next chunk of pattern: whether stars precede it, and the text up to
// the next star outside a character class.
struct Chunk {
  bool star;
  std::string_view chunk;
  std::string_view rest;
};

Chunk ScanChunk(std::string_view pattern) {
  bool star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool in_range = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) ++i;
    } else if (c == '[') {
      in_range = true;
    } else if (c == ']') {
      in_range = false;
    } else if (c == '*' && !in_range) {
      break;
    }
  }
  return {star, pattern.substr(0, i), pattern.substr(i)};
}

// One character of a class, possibly escaped.
core::Error GetEsc(std::string_view& chunk, char32_t& r) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return ErrBadPattern();
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return ErrBadPattern();
  }
  auto [rune, n] = DecodeRune(chunk);
  r = rune;
  core::Error err;
  if (rune == core::kRuneError && n == 1) err = ErrBadPattern();
  chunk.remove_prefix(n);
  if (chunk.empty()) err = ErrBadPattern();
  return err;
}

// Matches chunk against the start of s; on success s is left with the rest.
// The whole chunk is always scanned so that a malformed class is reported
// even when the text already failed to match.
core::Error MatchChunk(std::string_view chunk, std::string_view& s, bool& ok) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          auto [rune, n] = DecodeRune(s);
          r = rune;
          s.remove_prefix(n);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int nrange = 0;
        for (;;) {
          if (!chunk.empty() && chunk[0] == ']' && nrange > 0) {
            chunk.remove_prefix(1);
            break;
          }
          char32_t lo = 0, hi = 0;
          if (core::Error err = GetEsc(chunk, lo)) {
            ok = false;
            return err;
          }
          hi = lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            if (core::Error err = GetEsc(chunk, hi)) {
              ok = false;
              return err;
            }
          }
          if (lo <= r && r <= hi) match = true;
          ++nrange;
        }
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s[0] == '/') failed = true;
          s.remove_prefix(DecodeRune(s).second);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) {
          ok = false;
          return ErrBadPattern();
        }
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
    }
  }
  ok = !failed;
  return {};
}

}  // namespace

core::Result<bool> Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    Chunk c = ScanChunk(pattern);
    pattern = c.rest;
    if (c.star && c.chunk.empty()) {
      // A trailing star matches the rest of the name unless it has a slash.
      return name.find('/') == std::string_view::npos;
    }
    std::string_view t = name;
    bool ok = false;
    core::Error err = MatchChunk(c.chunk, t, ok);
    if (ok && (t.empty() || !pattern.empty())) {
      name = t;
      continue;
    }
    if (err) return core::Fail(err);
    if (c.star) {
      bool advanced = false;
      for (size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        std::string_view t2 = name.substr(i + 1);
        bool ok2 = false;
        core::Error err2 = MatchChunk(c.chunk, t2, ok2);
        if (ok2) {
          if (pattern.empty() && !t2.empty()) continue;
          name = t2;
          advanced = true;
          break;
        }
        if (err2) return core::Fail(err2);
      }
      if (advanced) continue;
    }
    // No match: still check the rest of the pattern for syntax errors.
    while (!pattern.empty()) {
      Chunk rest = ScanChunk(pattern);
      pattern = rest.rest;
      std::string_view empty;
      bool ignored = false;
      if (core::Error e = MatchChunk(rest.chunk, empty, ignored)) return core::Fail(e);
    }
    return false;
  }
  return name.empty();
}

}  // namespace platform::url::path
