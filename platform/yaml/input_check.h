// What the reader checks before libfyaml sees a text. Internal to this
// library.
//
// libfyaml loops for ever on some bytes that are not UTF-8 (inside its
// directive scanner), frees one of its own records twice on some errors
// about tabs after an explicit key ("? a:\t: b"), and crashes while it
// words some other errors (its error reports read past their records,
// whatever form they are configured to take). The text is therefore checked
// first: its encoding here, then the whole text by libyaml, which has to
// accept it before libfyaml may read it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace platform::yaml::internal {

// None when libfyaml may read text; else the reason it may not, worded as
// libyaml words the same fault ("yaml: invalid leading UTF-8 octet").
//
// When tabs is given, it receives the offsets of the tabs that separate a
// ":" from a block scalar's "|" or ">" ("? key:\t|"): inside an explicit key
// libfyaml refuses them and frees one of its records twice doing so, so it
// has to read a copy with spaces there, which means the same. It also
// receives the tabs among the blanks that end a line of a double-quoted
// scalar right after an escaped backslash ("a\\", a tab, a line break),
// which libfyaml misreads and leaks on; those blanks are no text either.
// It receives too the comment right after a block scalar's header, to the
// end of its line (">#c"): libyaml and Go take it for a comment, libfyaml
// refuses it, and without it the header means the same. And it receives
// the bytes of each "%YAML 1.1" directive, which libfyaml would take to read
// its document as YAML 1.1 (where it misreads LS and PS), while without it
// the document means the same.
//
// When headers is given, it receives the offsets of the indicators of block
// scalars whose "|" or ">" stands alone on its line, further right than the
// scalar's text ("k:\n    >\n  text"): libfyaml refuses them, and past a
// tab in that text ("?\n  >\n k:\t|") corrupts its memory doing so, so it
// reads a copy with the header moved left to the text's column.
//
// When stand_ins is given, it receives the block scalars whose tag or
// anchor starts a line below the node that holds them ("a:\n  ! |\n   x"),
// or whose indicator stands alone on a line below their tag or anchor
// ("a: !t\n   |\n  x"): libfyaml measures their text's indentation from the
// indicator, so it refuses text left of it, which libyaml and Go read, and
// under an explicit key it frees one of its records twice on a tab in the
// first line of text, or corrupts its memory on one after such a refusal.
// It reads a plain scalar in their place, and each one's value is libyaml's.
// So it does for a plain "-" right before a flow indicator ("[cat, -]"),
// which libfyaml refuses and libyaml and Go read (plain is set, and the
// indicator is the '-').
struct BlockStandIn {
  size_t indicator = 0;      // the offset of the "|" or ">"
  size_t body = 0, end = 0;  // the scalar's text, [body, end)
  bool folded = false;
  bool plain = false;
  std::string value;
};
core::Error CheckInput(std::string_view text, std::vector<size_t>* tabs = nullptr,
                       std::vector<size_t>* headers = nullptr, std::vector<BlockStandIn>* stand_ins = nullptr);

// For an indicator at offset at alone on its line: the column of the first
// line of text after it, when that is left of the indicator; else npos.
size_t TextColumnLeftOfHeader(std::string_view text, size_t at);

// Texts from this size on may have libyaml's pass run on a thread of its
// own, beside libfyaml; below it the thread costs more than it saves.
inline constexpr size_t kBackgroundCheckBytes = 64 * 1024;

// libyaml's pass over a text on a thread of its own. The text must outlive
// it; destroying it waits for the pass.
class BackgroundCheck {
 public:
  explicit BackgroundCheck(std::string_view text);
  ~BackgroundCheck();
  BackgroundCheck(const BackgroundCheck&) = delete;
  BackgroundCheck& operator=(const BackgroundCheck&) = delete;
  // Waits for the pass: none when libyaml accepts the text.
  core::Error Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// CheckInput with libyaml's pass left to *check, started when text is long
// enough and libfyaml may safely read it before the pass decides: its
// encoding is sound, no tab follows an indicator or a backslash, no
// indented line starts with a block scalar's indicator or with a tag or
// anchor and holds one, and no line starts with "%" (libfyaml corrupts its memory on
// some such texts that libyaml refuses, "? a:\t: b", and misreads or leaks
// on others). Otherwise the whole check runs at once, as CheckInput. The
// error is what is known now.
core::Error StartCheck(std::string_view text, std::vector<size_t>* tabs, std::unique_ptr<BackgroundCheck>* check,
                       std::vector<size_t>* headers = nullptr, std::vector<BlockStandIn>* stand_ins = nullptr);

// text without a leading UTF-8 byte-order mark. Editors on Windows start
// files with one; the mark is no content, and left in, libyaml takes the
// first line for indented by one column.
std::string_view DropByteOrderMark(std::string_view text);

}  // namespace platform::yaml::internal
