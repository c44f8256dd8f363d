/*
 * Builds, edits, parses and prints the product list of a User-Agent or Server header. The list is
 * a flat vector of strings in which a comment belongs to the nearest product before it, so order
 * alone ties the two together. Add checks its tokens before it touches the list, ParseProducts
 * cuts header text at blanks outside parentheses, and since both leave the separator on the
 * element it precedes, printing is plain concatenation. Lookups trim that separator before they
 * compare names. The last two functions carry a finished list through a context.
 */
#include "ambrell/pkg/ht/products.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/defect.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"

namespace ambrell::ht {
namespace {

// White space, '/' and parentheses are not in the set, which is why they can mark the borders
// between names, versions and comments.
constexpr std::string_view kTokenChars =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&'*+-.^_`|~";

using platform::core::IsAsciiSpace;

// An empty view passes, so Add tests for a missing name separately.
bool IsToken(std::string_view s) { return s.find_first_not_of(kTokenChars) == std::string_view::npos; }

// The element may still carry its separator: " (amd64)" counts as a comment. The length is tested
// first because front and back of an empty view are undefined.
bool IsComment(std::string_view element) {
  std::string_view t = platform::core::TrimAsciiSpace(element);
  return t.size() >= 2 && t.front() == '(' && t.back() == ')';
}

// Brings a comment to the stored form, with a separator and parentheses: "windows" becomes "
// (windows)", "(amd64)" becomes " (amd64)", and " (spaced)" is kept as it is.
std::string CommentElement(std::string_view comment) {
  if (IsComment(comment)) {
    if (!comment.empty() && IsAsciiSpace(comment.front())) return std::string(comment);
    return " " + std::string(comment);
  }
  return " (" + std::string(comment) + ")";
}

// Name and version of a product element.
std::pair<std::string, std::string> NameVersion(std::string_view element) {
  std::string_view t = platform::core::TrimAsciiSpace(element);
  // Only the first slash divides, so "a/1/2" has the version "1/2".
  size_t slash = t.find('/');
  if (slash == std::string_view::npos) return {std::string(t), ""};
  return {std::string(t.substr(0, slash)), std::string(t.substr(slash + 1))};
}

// Decodes one UTF-8 code point; invalid bytes read as U+FFFD, one byte long.
char32_t NextRune(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length; 0 marks a byte that cannot start a sequence.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the text is refused here, before the loop could read past it.
  if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The shift leaves the lead byte's payload bits. For C3 A9, len is 2, the mask is 0x1F, r starts
  // as 3, and the loop gives (3 << 6) | 0x29 = 0xE9.
  char32_t r = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    // Only the lead byte is skipped, so a parenthesis or blank right after a broken lead is still
    // seen by the parser.
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    r = (r << 6) | (cc & 0x3F);
  }
  i += static_cast<size_t>(len);
  return r;
}

// The address of a function-local static is unique in the program, so no other context value can
// collide with it.
const void* ProductsKey() {
  static const char key = 0;
  return &key;
}

}  // namespace

std::string Products::String() const {
  std::string out;
  for (const auto& e : elements_) out += e;
  return out;
}

// Both tokens are checked before the first push_back, so a refused call leaves the list as it was.
// The version may be empty, in which case no slash is written.
core::Status Products::Add(std::string_view name, std::string_view version, const std::vector<std::string>& comments) {
  if (name.empty()) return core::New("product token is required");
  if (!IsToken(name)) return core::New(core::Sprintf("invalid product token %q", name));
  if (!version.empty() && !IsToken(version)) return core::New(core::Sprintf("invalid version token %q", version));
  std::string product = elements_.empty() ? "" : " ";
  product += name;
  if (!version.empty()) {
    product += '/';
    product += version;
  }
  elements_.push_back(std::move(product));
  for (const auto& c : comments) elements_.push_back(CommentElement(c));
  return {};
}

void Products::MustAdd(std::string_view name, std::string_view version, const std::vector<std::string>& comments) {
  // A Status tests true when it holds an error.
  if (core::Status st = Add(name, version, comments); st) {
    platform::core::Defect(st.Message());
  }
}

void Products::Append(const Products* other) {
  if (!other || other->elements_.empty()) return;
  size_t first = elements_.size();
  elements_.insert(elements_.end(), other->elements_.begin(), other->elements_.end());
  // If this list was empty, the first appended element keeps its own leading text. Otherwise its
  // white space, whatever its length, is replaced by one space so that the two lists do not run
  // together.
  if (first > 0) {
    std::string_view e = elements_[first];
    while (!e.empty() && IsAsciiSpace(e.front())) e.remove_prefix(1);
    elements_[first] = " " + std::string(e);
  }
}

core::Status Products::AddPrimary(std::string_view name, std::string_view version,
                                  const std::vector<std::string>& comments) {
  // Add does the checking and formatting at the end of the list; the elements from this index on
  // are then the new ones to move.
  size_t before = elements_.size();
  if (core::Status st = Add(name, version, comments); st) return st;
  if (before == 0) return {};
  std::vector<std::string> moved(elements_.begin() + static_cast<std::ptrdiff_t>(before), elements_.end());
  elements_.resize(before);
  std::string_view head = moved[0];
  while (!head.empty() && IsAsciiSpace(head.front())) head.remove_prefix(1);
  // Add saw a non-empty list and put a space in front, which must go now that the product leads
  // the header. The view points into moved[0], so the text is copied before it is assigned.
  moved[0] = std::string(head);
  std::string_view old_first = elements_[0];
  while (!old_first.empty() && IsAsciiSpace(old_first.front())) old_first.remove_prefix(1);
  // The former first element had no need of a separator until now: "a/1" becomes " a/1".
  elements_[0] = " " + std::string(old_first);
  moved.insert(moved.end(), elements_.begin(), elements_.end());
  elements_ = std::move(moved);
  return {};
}

// The comment goes directly after the first product of that name, ahead of the comments it already
// has. If no product matches, it goes to the end of the list and so falls to the last product.
void Products::AddComment(std::string_view name, std::string_view comment) {
  std::string element = CommentElement(comment);
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (!IsComment(elements_[i]) && NameVersion(elements_[i]).first == name) {
      elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(element));
      return;
    }
  }
  elements_.push_back(std::move(element));
}

void Products::AddPrimaryComment(std::string_view comment) {
  if (elements_.empty()) return;
  // The name is a copy that lives until the call returns, so the insertion cannot invalidate it.
  AddComment(NameVersion(elements_[0]).first, comment);
}

void Products::StripVersions() {
  for (auto& e : elements_) {
    if (IsComment(e)) continue;
    size_t slash = e.find('/');
    if (slash == std::string::npos) continue;
    std::string_view rest = std::string_view(e).substr(slash + 1);
    // The version runs to the trailing white space, which belongs to no token.
    size_t end = rest.find_first_of(" \t\n\r\v\f");
    // end counts from behind the slash, so end + 1 takes the slash too: in "a/12 " the slash is at
    // 1 and end is 2, three characters go and "a " remains.
    e.erase(slash, end == std::string_view::npos ? std::string::npos : end + 1);
  }
}

void Products::StripComments() {
  std::erase_if(elements_, [](const std::string& e) { return IsComment(e); });
}

// The first product of that name decides. An empty result means either no such product or one
// without a version.
std::string Products::Version(std::string_view name) const {
  for (const auto& e : elements_) {
    if (IsComment(e)) continue;
    auto [n, v] = NameVersion(e);
    if (n == name) return v;
  }
  return {};
}

// An empty name collects the comments of the whole list; otherwise only the run behind the first
// matching product is returned. The elements come back as stored, with separator and parentheses.
std::vector<std::string> Products::Comments(std::string_view name) const {
  std::vector<std::string> out;
  if (name.empty()) {
    for (const auto& e : elements_) {
      if (IsComment(e)) out.push_back(e);
    }
    return out;
  }
  bool in = false;
  for (const auto& e : elements_) {
    if (IsComment(e)) {
      if (in) out.push_back(e);
      continue;
    }
    // The next product ends the run, even if it has the same name.
    if (in) break;
    in = NameVersion(e).first == name;
  }
  return out;
}

Products::Parts Products::Split(size_t index) const {
  // at() throws std::out_of_range for an index beyond the list.
  auto [name, version] = NameVersion(elements_.at(index));
  Parts parts{name, version, {}};
  for (size_t i = index + 1; i < elements_.size() && IsComment(elements_[i]); ++i) {
    parts.comments.push_back(elements_[i]);
  }
  return parts;
}

core::Result<Products> ParseProducts(const std::vector<std::string>& values) {
  Products p;
  for (const std::string& raw : values) {
    std::string value = raw;
    // Several header values join into one list, so a later value needs a separator: "a/1" and
    // "b/2" print as "a/1 b/2".
    if (!p.elements_.empty() && (value.empty() || !IsAsciiSpace(value.front()))) value.insert(0, " ");
    // The depth counts nested parentheses, so "(a (b) c)" stays one element despite its blanks.
    int depth = 0;
    size_t start = 0;
    size_t i = 0;
    while (i < value.size()) {
      // NextRune moves i on, so the start of the character is kept for cutting.
      size_t at = i;
      char32_t r = NextRune(value, i);
      if (r == '(') {
        ++depth;
      } else if (r == ')') {
        --depth;
      } else if ((r == ' ' || r == '\t') && depth <= 0) {
        // A cut is made only when there is text to cut. In "a  b" the first blank ends "a", the
        // second finds nothing but a blank, and the next element becomes "  b" with both.
        if (!platform::core::TrimAsciiSpace(std::string_view(value).substr(start, at - start)).empty()) {
          p.elements_.push_back(value.substr(start, at - start));
          start = at;
        }
      } else if (depth == 0 && r != '/' &&
                 !(r < 0x80 && kTokenChars.find(static_cast<char>(r)) != std::string_view::npos)) {
        // The message quotes all the values, not just the one that failed, and gives the character
        // as a decimal code point.
        std::string quoted = "[";
        for (size_t k = 0; k < values.size(); ++k) {
          if (k) quoted += ' ';
          quoted += core::Sprintf("%q", values[k]);
        }
        quoted += ']';
        return core::Fail(
            core::Sprintf("product contains illegal token character (%v): %s", static_cast<int>(r), quoted));
      }
    }
    // The rest is stored even when it is empty or blank, so the text prints back in full.
    p.elements_.push_back(value.substr(start));
  }
  return p;
}

core::Context WithUserAgent(const core::Context& ctx, std::string_view name, std::string_view version,
                            const std::vector<std::string>& comments) {
  Products p;
  p.MustAdd(name, version, comments);
  return core::WithValue(ctx, ProductsKey(), std::move(p));
}

// The text is put together anew at each call from the list held in the context.
std::string UserAgent(const core::Context& ctx) {
  if (const Products* p = ctx.ValueAs<Products>(ProductsKey())) return p->String();
  return {};
}

}  // namespace ambrell::ht
