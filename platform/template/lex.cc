/*
 * Splits template source into a flat list of tokens in one forward pass. Run is a state machine:
 * each state function consumes input at pos_, emits or drops the bytes since start_, and names the
 * state to run next. Control alternates between plain text and the inside of an action, where
 * spaces are tokens too. Next and Backup keep line_ in step with pos_, while code that jumps pos_
 * has to count the skipped newlines itself or through Ignore. An error token ends the list in
 * place of the end-of-input token. Other token texts are views of the input, which must outlive
 * them.
 */
#include "platform/template/lex.h"

#include <fmt/format.h>

#include "platform/template/strconv.h"

namespace platform::tmpl {

// Gives the form of a token used in messages: a keyword as <range>, other text quoted. Text of
// more than ten runes is cut, so "abcdefghijklm" is shown as "abcdefghij" followed by three dots.
std::string Item::Describe() const {
  switch (type) {
    case ItemType::kEof: return "EOF";
    case ItemType::kError: return std::string(text);
    default: break;
  }
  // Relies on the enum order: the keyword types must be declared after kKeyword.
  if (type > ItemType::kKeyword) return fmt::format("<{}>", text);
  if (RuneCount(text) > 10) {
    size_t i = 0;
    // Steps by decoded runes rather than bytes, so the cut does not split a multi-byte character.
    for (int n = 0; n < 10; ++n) {
      size_t w;
      DecodeRune(text, i, &w);
      i += w;
    }
    return Quote(text.substr(0, i)) + "...";
  }
  return Quote(text);
}

namespace {

// Lies above U+10FFFF, the last Unicode code point, so it cannot be mistaken for a real character.
constexpr char32_t kEofRune = 0xFFFFFFFF;
constexpr std::string_view kSpaceChars = " \t\r\n";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";

bool IsSpaceRune(char32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }
bool IsAlphaNumeric(char32_t r) { return r == '_' || IsLetter(r) || IsDigit(r); }

// The dash counts as a trim marker only with a space after it: "{{- 3}}" trims, while "{{-3}}"
// holds the number -3.
bool HasLeftTrimMarker(std::string_view s) {
  return s.size() >= 2 && s[0] == '-' && IsSpaceRune(static_cast<unsigned char>(s[1]));
}
bool HasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && IsSpaceRune(static_cast<unsigned char>(s[0])) && s[1] == '-';
}

// U+0041 'A' form of Go's %#U.
std::string RuneU(char32_t r) {
  std::string out = fmt::format("U+{:04X}", static_cast<uint32_t>(r));
  if (IsPrint(r)) {
    out += " '";
    AppendRune(out, r);
    out += "'";
  }
  return out;
}

class Lexer {
 public:
  Lexer(std::string_view input, const LexOptions& o) : input_(input), o_(o) {
    // An empty delimiter would match at every position, so it selects the default.
    if (o_.left_delim.empty()) o_.left_delim = "{{";
    if (o_.right_delim.empty()) o_.right_delim = "}}";
  }

  std::vector<Item> Run() {
    State state = State::kText;
    while (state != State::kDone) {
      switch (state) {
        case State::kText: state = LexText(); break;
        case State::kLeftDelim: state = LexLeftDelim(); break;
        case State::kComment: state = LexComment(); break;
        case State::kRightDelim: state = LexRightDelim(); break;
        case State::kInsideAction: state = LexInsideAction(); break;
        case State::kSpace: state = LexSpace(); break;
        case State::kIdentifier: state = LexIdentifier(); break;
        case State::kField: state = LexFieldOrVariable(ItemType::kField); break;
        case State::kVariable: state = LexVariable(); break;
        case State::kChar: state = LexChar(); break;
        case State::kNumber: state = LexNumber(); break;
        case State::kQuote: state = LexQuote(); break;
        case State::kRawQuote: state = LexRawQuote(); break;
        case State::kDone: break;
      }
    }
    // Moves the tokens out, so a Lexer is good for one run.
    return std::move(items_);
  }

 private:
  enum class State {
    kDone,
    kText,
    kLeftDelim,
    kComment,
    kRightDelim,
    kInsideAction,
    kSpace,
    kIdentifier,
    kField,
    kVariable,
    kChar,
    kNumber,
    kQuote,
    kRawQuote,
  };

  std::string_view Rest() const { return input_.substr(pos_); }

  // At the end of input it returns kEofRune without moving and sets at_eof_, which turns the
  // Backup that follows into a no-op. Otherwise Backup would step back over a character that this
  // call did not read.
  char32_t Next() {
    if (pos_ >= input_.size()) {
      at_eof_ = true;
      return kEofRune;
    }
    size_t w;
    char32_t r = DecodeRune(input_, pos_, &w);
    pos_ += w;
    if (r == '\n') ++line_;
    return r;
  }
  void Backup() {
    if (!at_eof_ && pos_ > 0) {
      size_t w;
      char32_t r = DecodeLastRune(input_, pos_, &w);
      pos_ -= w;
      if (r == '\n') --line_;
    }
  }
  char32_t Peek() {
    char32_t r = Next();
    Backup();
    return r;
  }
  // Stamps the token with the line on which it starts, so a raw string spanning several lines
  // carries its first line. Afterwards the next token starts at pos_.
  void Emit(ItemType t) {
    items_.push_back(Item{t, start_, input_.substr(start_, pos_ - start_), start_line_, {}});
    start_ = pos_;
    start_line_ = line_;
  }
  // Drops the pending bytes and counts their newlines. Use it after pos_ was moved directly;
  // newlines already passed with Next would be counted twice.
  void Ignore() {
    line_ += Count(input_.substr(start_, pos_ - start_));
    start_ = pos_;
    start_line_ = line_;
  }
  static int Count(std::string_view s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
  }
  bool Accept(std::string_view valid) {
    char32_t r = Next();
    // The range test comes before the cast, since a large rune could be cut down to a matching
    // byte: U+0130 would become 0x30, the digit 0.
    if (r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) return true;
    Backup();
    return false;
  }
  void AcceptRun(std::string_view valid) {
    while (true) {
      char32_t r = Next();
      if (!(r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos)) break;
    }
    Backup();
  }
  State Errorf(std::string message) {
    Item item{ItemType::kError, start_, {}, start_line_, std::move(message)};
    items_.push_back(std::move(item));
    // The view points into the message stored in this same element, so it is set after the push.
    // Returning kDone keeps more tokens from being added, which could move the element and leave
    // the view dangling.
    items_.back().text = items_.back().message;
    return State::kDone;
  }
  // Returns whether a closing delimiter is next and whether a trim marker precedes it. The marker
  // form is tried first because it begins with a space.
  std::pair<bool, bool> AtRightDelim() const {
    std::string_view rest = Rest();
    if (HasRightTrimMarker(rest) && rest.substr(2).starts_with(o_.right_delim)) return {true, true};
    if (rest.starts_with(o_.right_delim)) return {true, false};
    return {false, false};
  }
  // Tells whether a word may end here, without consuming anything. It is what makes "{{a+b}}" an
  // error at the plus sign instead of two words.
  bool AtTerminator() {
    char32_t r = Peek();
    if (IsSpaceRune(r)) return true;
    switch (r) {
      case kEofRune:
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(': return true;
    }
    return Rest().starts_with(o_.right_delim);
  }

  State LexText();
  State LexLeftDelim();
  State LexComment();
  State LexRightDelim();
  State LexInsideAction();
  State LexSpace();
  State LexIdentifier();
  State LexFieldOrVariable(ItemType t);
  State LexVariable();
  State LexChar();
  State LexNumber();
  bool ScanNumber();
  State LexQuote();
  State LexRawQuote();

  std::string_view input_;
  LexOptions o_;
  size_t pos_ = 0;
  size_t start_ = 0;
  bool at_eof_ = false;
  int paren_depth_ = 0;
  int line_ = 1;
  int start_line_ = 1;
  std::vector<Item> items_;
};

// Emits the text up to the next left delimiter, or up to the end of input followed by the end
// token.
Lexer::State Lexer::LexText() {
  size_t x = Rest().find(o_.left_delim);
  if (x != std::string_view::npos) {
    size_t ldn = o_.left_delim.size();
    pos_ += x;
    size_t trim = 0;
    // The marker sits after the delimiter but trims the text before it. For "abc  {{- x}}" the
    // last non-space is at index 2 of 5 characters, so trim is 5 - 2 - 1 = 2.
    if (HasLeftTrimMarker(input_.substr(pos_ + ldn))) {
      std::string_view before = input_.substr(start_, pos_ - start_);
      size_t end = before.find_last_not_of(kSpaceChars);
      trim = end == std::string_view::npos ? before.size() : before.size() - end - 1;
    }
    pos_ -= trim;
    // Text made up wholly of trimmed space yields no token.
    if (pos_ > start_) {
      line_ += Count(input_.substr(start_, pos_ - start_));
      Emit(ItemType::kText);
    }
    // Steps over the trimmed space again so that Ignore drops it and counts its newlines.
    pos_ += trim;
    Ignore();
    return State::kLeftDelim;
  }
  pos_ = input_.size();
  if (pos_ > start_) {
    line_ += Count(input_.substr(start_, pos_ - start_));
    Emit(ItemType::kText);
  }
  Emit(ItemType::kEof);
  return State::kDone;
}

Lexer::State Lexer::LexLeftDelim() {
  pos_ += o_.left_delim.size();
  bool trim = HasLeftTrimMarker(Rest());
  size_t after = trim ? 2 : 0;
  // Looks past the trim marker for a comment before emitting anything, so a comment leaves no
  // delimiter tokens behind.
  if (input_.substr(pos_ + after).starts_with(kLeftComment)) {
    pos_ += after;
    Ignore();
    return State::kComment;
  }
  // Emitted before the marker is skipped, so the token's text is the bare delimiter.
  Emit(ItemType::kLeftDelim);
  pos_ += after;
  Ignore();
  paren_depth_ = 0;
  return State::kInsideAction;
}

Lexer::State Lexer::LexComment() {
  pos_ += kLeftComment.size();
  size_t i = Rest().find(kRightComment);
  if (i == std::string_view::npos) return Errorf("unclosed comment");
  pos_ += i + kRightComment.size();
  // The delimiter must follow the comment directly or after a trim marker, so a comment with a
  // plain space before "}}" is an error.
  auto [delim, trim] = AtRightDelim();
  if (!delim) return Errorf("comment ends before closing delimiter");
  if (o_.emit_comments) Emit(ItemType::kComment);
  if (trim) pos_ += 2;
  pos_ += o_.right_delim.size();
  if (trim) {
    size_t n = Rest().find_first_not_of(kSpaceChars);
    pos_ += n == std::string_view::npos ? Rest().size() : n;
  }
  Ignore();
  return State::kText;
}

Lexer::State Lexer::LexRightDelim() {
  // The marker is dropped first to keep it out of the delimiter token. Whitespace after the
  // delimiter is then skipped, so the next text token starts at the first non-space.
  bool trim = HasRightTrimMarker(Rest());
  if (trim) {
    pos_ += 2;
    Ignore();
  }
  pos_ += o_.right_delim.size();
  Emit(ItemType::kRightDelim);
  if (trim) {
    size_t n = Rest().find_first_not_of(kSpaceChars);
    pos_ += n == std::string_view::npos ? Rest().size() : n;
    Ignore();
  }
  return State::kText;
}

Lexer::State Lexer::LexInsideAction() {
  // Checked before any character is read, because the trim form starts with a space and the
  // default delimiter's braces would otherwise be emitted as single characters.
  auto [delim, trim] = AtRightDelim();
  if (delim) {
    if (paren_depth_ == 0) return State::kRightDelim;
    return Errorf("unclosed left paren");
  }
  char32_t r = Next();
  if (r == kEofRune) return Errorf("unclosed action");
  if (IsSpaceRune(r)) {
    Backup();  // keep the space in case of " -}}"
    return State::kSpace;
  }
  switch (r) {
    case '=': Emit(ItemType::kAssign); return State::kInsideAction;
    case ':':
      if (Next() != '=') return Errorf("expected :=");
      Emit(ItemType::kDeclare);
      return State::kInsideAction;
    case '|': Emit(ItemType::kPipe); return State::kInsideAction;
    case '"': return State::kQuote;
    case '`': return State::kRawQuote;
    case '$': return State::kVariable;
    case '\'': return State::kChar;
    case '.':
      // A digit after the dot makes a number, as in ".5"; anything else starts a field. The byte
      // is inspected directly, since Next would need a second Backup to return to the dot.
      if (pos_ < input_.size()) {
        char c = input_[pos_];
        if (c < '0' || c > '9') return State::kField;
      }
      Backup();
      return State::kNumber;
    case '(':
      Emit(ItemType::kLeftParen);
      ++paren_depth_;
      return State::kInsideAction;
    case ')':
      Emit(ItemType::kRightParen);
      --paren_depth_;
      // With no paren open, the depth falls to -1 and the error follows the paren token already
      // emitted.
      if (paren_depth_ < 0) return Errorf("unexpected right paren " + RuneU(r));
      return State::kInsideAction;
  }
  if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
    Backup();
    return State::kNumber;
  }
  if (IsAlphaNumeric(r)) {
    Backup();
    return State::kIdentifier;
  }
  if (r < 0x80 && IsPrint(r)) {
    Emit(ItemType::kChar);
    return State::kInsideAction;
  }
  return Errorf("unrecognized character in action: " + RuneU(r));
}

Lexer::State Lexer::LexSpace() {
  int spaces = 0;
  while (IsSpaceRune(Peek())) {
    Next();
    ++spaces;
  }
  // At least one space has been read, because LexInsideAction enters this state with a space next,
  // so pos_ - 1 is valid. The last space of a run may belong to " -}}"; with two spaces before the
  // dash, the first becomes a space token and the second is left for the delimiter.
  std::string_view from = input_.substr(pos_ - 1);
  if (HasRightTrimMarker(from) && from.substr(2).starts_with(o_.right_delim)) {
    Backup();  // before the space
    if (spaces == 1) return State::kRightDelim;
  }
  Emit(ItemType::kSpace);
  return State::kInsideAction;
}

Lexer::State Lexer::LexIdentifier() {
  while (true) {
    char32_t r = Next();
    if (IsAlphaNumeric(r)) continue;
    Backup();
    std::string_view word = input_.substr(start_, pos_ - start_);
    if (!AtTerminator()) return Errorf("bad character " + RuneU(r));
    static const std::pair<std::string_view, ItemType> kKeys[] = {
        {".", ItemType::kDot},
        {"block", ItemType::kBlock},
        {"break", ItemType::kBreak},
        {"continue", ItemType::kContinue},
        {"define", ItemType::kDefine},
        {"else", ItemType::kElse},
        {"end", ItemType::kEnd},
        {"if", ItemType::kIf},
        {"range", ItemType::kRange},
        {"nil", ItemType::kNil},
        {"template", ItemType::kTemplate},
        {"with", ItemType::kWith},
    };
    for (const auto& [k, t] : kKeys) {
      if (word == k) {
        // Unless the options enable them, break and continue are passed on as ordinary
        // identifiers.
        if ((t == ItemType::kBreak && !o_.break_ok) || (t == ItemType::kContinue && !o_.continue_ok)) {
          Emit(ItemType::kIdentifier);
        } else {
          Emit(t);
        }
        return State::kInsideAction;
      }
    }
    if (word[0] == '.') {
      Emit(ItemType::kField);
    } else if (word == "true" || word == "false") {
      Emit(ItemType::kBool);
    } else {
      Emit(ItemType::kIdentifier);
    }
    return State::kInsideAction;
  }
}

Lexer::State Lexer::LexVariable() {
  if (AtTerminator()) {
    Emit(ItemType::kVariable);
    return State::kInsideAction;
  }
  return LexFieldOrVariable(ItemType::kVariable);
}

// Expects the leading dot or dollar sign to be consumed already. Alone, a dot becomes kDot and a
// dollar sign a variable. A dot also ends a name, so "$x.y" gives the variable "$x" and then the
// field ".y".
Lexer::State Lexer::LexFieldOrVariable(ItemType t) {
  if (AtTerminator()) {
    Emit(t == ItemType::kVariable ? ItemType::kVariable : ItemType::kDot);
    return State::kInsideAction;
  }
  char32_t r;
  while (true) {
    r = Next();
    if (!IsAlphaNumeric(r)) {
      Backup();
      break;
    }
  }
  if (!AtTerminator()) return Errorf("bad character " + RuneU(r));
  Emit(t);
  return State::kInsideAction;
}

Lexer::State Lexer::LexChar() {
  while (true) {
    char32_t r = Next();
    if (r == '\\') {
      // The rune after a backslash is skipped unseen, so an escaped quote does not end the
      // constant. The token keeps its quotes and escapes undecoded.
      r = Next();
      if (r != kEofRune && r != '\n') continue;
      return Errorf("unterminated character constant");
    }
    if (r == kEofRune || r == '\n') return Errorf("unterminated character constant");
    if (r == '\'') break;
  }
  Emit(ItemType::kCharConstant);
  return State::kInsideAction;
}

Lexer::State Lexer::LexNumber() {
  if (!ScanNumber()) {
    return Errorf("bad number syntax: " + Quote(input_.substr(start_, pos_ - start_)));
  }
  // A sign straight after a number can only start the imaginary part: "1+2i" is one complex token,
  // while "1+2" is a syntax error. A lone "2i" is emitted as kNumber.
  char32_t sign = Peek();
  if (sign == '+' || sign == '-') {
    if (!ScanNumber() || input_[pos_ - 1] != 'i') {
      return Errorf("bad number syntax: " + Quote(input_.substr(start_, pos_ - start_)));
    }
    Emit(ItemType::kComplex);
  } else {
    Emit(ItemType::kNumber);
  }
  return State::kInsideAction;
}

// Accepts the rough shape of a number and leaves its value unchecked; "0x" with no digits passes,
// for example.
bool Lexer::ScanNumber() {
  Accept("+-");
  std::string_view digits = "0123456789_";
  if (Accept("0")) {
    if (Accept("xX")) {
      digits = "0123456789abcdefABCDEF_";
    } else if (Accept("oO")) {
      digits = "01234567_";
    } else if (Accept("bB")) {
      digits = "01_";
    }
  }
  AcceptRun(digits);
  if (Accept(".")) AcceptRun(digits);
  // The size of the digit set identifies the base: 11 characters for decimal, which takes an e
  // exponent, and 23 for hexadecimal, which takes p because e is one of its digits.
  if (digits.size() == 11 && Accept("eE")) {
    Accept("+-");
    AcceptRun("0123456789_");
  }
  if (digits.size() == 23 && Accept("pP")) {
    Accept("+-");
    AcceptRun("0123456789_");
  }
  Accept("i");
  if (IsAlphaNumeric(Peek())) {
    // Takes in the offending character so that the caller's message shows it: "3k" is quoted
    // whole.
    Next();
    return false;
  }
  return true;
}

// Scans to the closing quote without decoding escapes. A newline ends the scan with an error, even
// after a backslash.
Lexer::State Lexer::LexQuote() {
  while (true) {
    char32_t r = Next();
    if (r == '\\') {
      r = Next();
      if (r != kEofRune && r != '\n') continue;
      return Errorf("unterminated quoted string");
    }
    if (r == kEofRune || r == '\n') return Errorf("unterminated quoted string");
    if (r == '"') break;
  }
  Emit(ItemType::kString);
  return State::kInsideAction;
}

// Backslashes have no meaning here and newlines are allowed, so only a backquote or the end of
// input stops the scan.
Lexer::State Lexer::LexRawQuote() {
  while (true) {
    char32_t r = Next();
    if (r == kEofRune) return Errorf("unterminated raw quoted string");
    if (r == '`') break;
  }
  Emit(ItemType::kRawString);
  return State::kInsideAction;
}

}  // namespace

std::vector<Item> Lex(std::string_view input, const LexOptions& options) { return Lexer(input, options).Run(); }

}  // namespace platform::tmpl
