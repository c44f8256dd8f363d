// Lexer for the text-template language: splits template text into plain
// text and the tokens inside actions, following Go's text/template rules
// (trim markers, comments, configurable delimiters, number syntax).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::tmpl {

enum class ItemType {
  kError,
  kBool,
  kChar,
  kCharConstant,
  kComment,
  kComplex,
  kAssign,
  kDeclare,
  kEof,
  kField,
  kIdentifier,
  kLeftDelim,
  kLeftParen,
  kNumber,
  kPipe,
  kRawString,
  kRightDelim,
  kRightParen,
  kSpace,
  kString,
  kText,
  kVariable,
  // Keywords follow kKeyword.
  kKeyword,
  kBlock,
  kBreak,
  kContinue,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

struct Item {
  ItemType type = ItemType::kEof;
  size_t pos = 0;         // byte offset of the item in the input
  std::string_view text;  // the item's text; for kError, the message
  int line = 1;           // line at the start of the item
  std::string message;    // owned text of an error item

  // Go's item.String(): used in "unexpected X in Y" messages.
  std::string Describe() const;
};

struct LexOptions {
  std::string_view left_delim = "{{";
  std::string_view right_delim = "}}";
  bool emit_comments = false;
  bool break_ok = true;     // false when a function named "break" exists
  bool continue_ok = true;  // likewise for "continue"
};

// Lexes the whole input. The list ends with kEof or with one kError item.
// The items point into input, which must outlive them.
std::vector<Item> Lex(std::string_view input, const LexOptions& options);

}  // namespace platform::tmpl
