// The libfyaml parser behind the reader and the event printer, wrapped so
// that it owns its events and reports failures as errors. Internal to this
// library.
#pragma once

#include <libfyaml.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/yaml/input_check.h"

namespace platform::yaml::internal {

class FyParser {
 public:
  // With check_later, libyaml's pass over a long text may run beside
  // libfyaml; the caller then asks Verdict() before it trusts what it read.
  explicit FyParser(std::string_view text, bool check_later = false);
  ~FyParser();
  FyParser(const FyParser&) = delete;
  FyParser& operator=(const FyParser&) = delete;

  // The next event (owned by the parser until the following call), or
  // nullptr at the end or on failure (then Failed() is true).
  fy_event* Next();
  bool Failed() const { return failed_; }
  // The failure in Go's wording where libyaml's scanner knows the fault,
  // else libfyaml's own message with its line.
  core::Error Failure() const;
  // Waits for libyaml's pass if it still runs: none when the text is
  // accepted. After a refusal the parser has failed with libyaml's reason.
  core::Error Verdict();

  // The value of a scalar token. libfyaml drops a character after two
  // escaped quotes in a row in a single-quoted scalar ('a''''b' gives
  // "a'''"), reads past the end of a double-quoted one over several lines
  // with an escaped blank ("a\ <break> b"), and misreads a folded one with
  // an empty line before a more indented line, so those are read here from
  // the text itself.
  std::string ScalarValue(fy_token* token) const;
  // The style of a scalar token as the text has it: libfyaml takes the
  // lines after an empty block scalar ("k: |", then "j: 1" under it) for its
  // text, so it reads a copy where a plain scalar stands in for it, and
  // that one's style and value are the block scalar's.
  fy_scalar_style ScalarStyle(fy_token* token) const;
  // For a block scalar read as a stand-in (see CheckInput's stand_ins), the
  // offsets of its text, [*body, *end), which libfyaml's marks do not give.
  bool StandInText(fy_token* token, size_t* body, size_t* end) const;

  // Whether libfyaml reads a mended copy of the text: it refuses a block
  // scalar with a tag or anchor on the first line of a document without
  // "---" ("!!binary |"), which Go reads and writes, and misreads one whose
  // indicator is indented (" >"), so the blank before the indicator becomes
  // a line break there; a lone CR becomes a line feed. Offsets stay those
  // of the text; line numbers after such a line do not.
  // A NEL becomes a CR and line feed: libfyaml's line numbers then count
  // lines the text's own do not.
  bool Mended() const { return !mended_.empty() || !lines_.empty(); }

 private:
  struct StandInScalar {
    size_t at;  // the offset of its indicator
    fy_scalar_style style;
    std::string value;
    size_t body = std::string_view::npos, end = 0;  // its text, when it has one
  };

  void Open(bool sloppy);
  // The first error libfyaml collected, in the form it prints errors in.
  void TakeCollected();
  void MendPropertyLines();
  // A fresh parser (that allows flow lines at any indentation when
  // sloppy), moved past the events handed out so far.
  bool Reopen(bool sloppy);
  // When the event is an empty block scalar that libfyaml misread, the
  // parser reads again with a stand-in for it, and the stand-in's event.
  fy_event* StandIn(fy_event* e);
  const StandInScalar* StandInAt(fy_token* token) const;
  void AddStandIn(StandInScalar in);  // kept in the order of the text

  std::string_view text_;  // the text, or lines_ when that is set
  std::string lines_;      // the text with each NEL a CR and line feed
  std::string mended_;  // what libfyaml reads, when not text_ itself
  fy_parser* parser_ = nullptr;
  fy_diag* diag_ = nullptr;
  fy_event* event_ = nullptr;
  bool failed_ = false;
  bool sloppy_ = false;
  size_t delivered_ = 0;  // events handed out
  std::string message_;  // the first error libfyaml reported
  core::Error refused_;  // why libfyaml was not given the text
  // libyaml's pass while it runs beside libfyaml. libfyaml then reads text
  // libyaml may refuse, and its printed error reports crash on some of it,
  // so it collects them instead.
  std::unique_ptr<BackgroundCheck> check_;
  bool collect_ = false;
  std::vector<StandInScalar> stand_ins_;
};

// The text of a token, empty for none.
std::string_view TokenText(fy_token* token);

}  // namespace platform::yaml::internal
