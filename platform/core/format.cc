/*
 * Turns a format string or a plain list of operands into text by the rules of Go's fmt package,
 * and builds errors from such text. The public functions near the end set up a Formatter over an
 * output string and pass it to FormatEngine, whose printf loop parses one directive at a time into
 * the Formatter's flags and then prints the chosen operand. PrintArg picks a printer by the
 * operand's kind, and the primitive formats read the flags and append padded text. All state
 * travels in the Formatter, so flags must be set before an operand is printed and restored after a
 * temporary change. Misused verbs and operands show up in the output as text starting with %!.
 */
#include "platform/core/format.h"

#include <algorithm>
#include <limits>

#include "platform/core/duration.h"
#include "platform/core/quote.h"
#include "platform/core/time.h"

namespace platform::core {

namespace {

// Index 16 holds the letter of the hex prefix, so digits[16] writes 0x or 0X in the same case as
// the digits.
constexpr char kLowerDigits[] = "0123456789abcdefx";
constexpr char kUpperDigits[] = "0123456789ABCDEFX";
constexpr int kMaxWidth = 1'000'000;  // larger widths and precisions are rejected, as in Go

// An error whose message was composed by Errorf and that wraps several errors.
class WrappedErrors final : public ErrorBase {
 public:
  WrappedErrors(std::string message, std::vector<Error> errors)
      : message_(std::move(message)), errors_(std::move(errors)) {}
  std::string Message() const override { return message_; }
  std::vector<Error> Unwrap() const override { return errors_; }

 private:
  std::string message_;
  // Errorf fills this in operand order and drops repeats of the same operand.
  std::vector<Error> errors_;
};

void AppendRuneTo(std::string& out, char32_t r) {
  // UTF-8 encodes a code point below 0x80 as that single byte, so the encoder is needed only above
  // it.
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else {
    AppendRune(out, r);
  }
}

// A verb outside this set skips the String() text and reaches the underlying value: %d on a
// duration prints its integer count, while %x prints the hex of its text.
bool IsStringerVerb(char32_t verb) { return verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q'; }

}  // namespace

// The printing machinery: a port of the rules of Go's fmt printer over a
// Formatter, which holds the output and the state of the current verb.
struct FormatEngine {
  // ---- padding and the primitive formats ----

  static void WritePadding(Formatter& f, int n) {
    // Callers pass width minus length without checking it, so text longer than the width arrives
    // here as a negative count and gets no padding.
    if (n <= 0) return;
    f.out_.append(static_cast<std::size_t>(n), f.flags_.zero ? '0' : ' ');
  }

  static void Pad(Formatter& f, std::string_view s) {
    const FormatFlags& fl = f.flags_;
    if (!fl.has_width || fl.width == 0) {
      f.out_.append(s);
      return;
    }
    // Width counts runes, not bytes: a two-byte é under %3s still gets two padding characters.
    const int width = fl.width - static_cast<int>(RuneCount(s));
    if (!fl.minus) {
      WritePadding(f, width);
      f.out_.append(s);
    } else {
      f.out_.append(s);
      WritePadding(f, width);
    }
  }

  // Pads without the zero flag, which only numbers honour.
  static void PadSpaces(Formatter& f, std::string_view s) {
    const bool zero = f.flags_.zero;
    f.flags_.zero = false;
    Pad(f, s);
    f.flags_.zero = zero;
  }

  static void FmtBoolean(Formatter& f, bool v) { Pad(f, v ? "true" : "false"); }

  // Builds the digits in reverse and pads to at least four: 0x41 is collected as 1 then 4, two
  // zeros are added, and the result is U+0041. With '#' a printable code point is also shown, as
  // in U+0041 'A'. A 64-bit value has at most 16 hex digits, which fit the buffer.
  static void FmtUnicode(Formatter& f, std::uint64_t u) {
    int prec = 4;
    if (f.flags_.has_precision && f.flags_.precision > 4) prec = f.flags_.precision;
    char digits[20];
    int n = 0;
    std::uint64_t v = u;
    do {
      digits[n++] = kUpperDigits[v & 0xF];
      v >>= 4;
    } while (v != 0);
    std::string text = "U+";
    for (int i = n; i < prec; ++i) text.push_back('0');
    while (n > 0) text.push_back(digits[--n]);
    if (f.flags_.sharp && u <= kMaxRune && IsPrint(static_cast<char32_t>(u))) {
      text += " '";
      AppendRune(text, static_cast<char32_t>(u));
      text.push_back('\'');
    }
    PadSpaces(f, text);
  }

  // Fills a buffer from its end backwards: digits first, then leading zeros, base prefix and sign,
  // so no length has to be known in advance. With %05d and -42, prec becomes 4, the digits grow to
  // 0042 and the sign makes -0042. The prefix is not counted in the zero-padded width, so %#04x of
  // 255 gives 0x00ff. A negative value prints as a sign and its magnitude in every base, so %x of
  // -255 is -ff.
  static void FmtInteger(Formatter& f, std::uint64_t u, int base, bool is_signed, char32_t verb, const char* digits) {
    const FormatFlags& fl = f.flags_;
    const bool negative = is_signed && static_cast<std::int64_t>(u) < 0;
    // Unsigned negation wraps modulo 2^64, so even the smallest int64 gets its correct magnitude,
    // which no int64 could hold.
    if (negative) u = -u;

    // Two ways to ask for leading zeros: %.3d or %03d; with both, the zero
    // flag is ignored and the padding is spaces.
    int prec = 0;
    if (fl.has_precision) {
      prec = fl.precision;
      if (prec == 0 && u == 0) {
        // Precision 0 and value 0 print nothing but the padding.
        const bool zero = f.flags_.zero;
        f.flags_.zero = false;
        WritePadding(f, fl.width);
        f.flags_.zero = zero;
        return;
      }
    } else if (fl.zero && fl.has_width) {
      prec = fl.width;
      if (negative || fl.plus || fl.space) --prec;  // room for the sign
    }

    // 64 binary digits plus 8 spare bytes. At most five of the spare ones are used: one for the
    // sign, two for a base prefix and two for the 0o of %O. Anyone adding a longer prefix must
    // keep within that margin, here and in the resize below.
    char small[72];
    std::string large;
    char* buf = small;
    std::size_t size = sizeof small;
    if (static_cast<std::size_t>(prec) + 8 > size) {
      large.resize(static_cast<std::size_t>(prec) + 8);
      buf = large.data();
      size = large.size();
    }
    std::size_t i = size;
    switch (base) {
      case 10:
        while (u >= 10) {
          buf[--i] = static_cast<char>('0' + u % 10);
          u /= 10;
        }
        break;
      case 16:
        while (u >= 16) {
          buf[--i] = digits[u & 0xF];
          u >>= 4;
        }
        break;
      case 8:
        while (u >= 8) {
          buf[--i] = static_cast<char>('0' + (u & 7));
          u >>= 3;
        }
        break;
      default:
        while (u >= 2) {
          buf[--i] = static_cast<char>('0' + (u & 1));
          u >>= 1;
        }
        break;
    }
    // The loops stop while one digit is left, so zero still yields a 0 here instead of an empty
    // number.
    buf[--i] = digits[u];
    while (i > 5 && prec > static_cast<int>(size - i)) buf[--i] = '0';

    if (fl.sharp) {
      switch (base) {
        case 2:
          buf[--i] = 'b';
          buf[--i] = '0';
          break;
        case 8:
          // Octal needs just one leading zero, and precision may have supplied it: both %#o and
          // %#.3o print 8 as 010.
          if (buf[i] != '0') buf[--i] = '0';
          break;
        case 16:
          buf[--i] = digits[16];
          buf[--i] = '0';
          break;
        default: break;
      }
    }
    // %O has its own prefix, so 8 prints as 0o10 without needing '#'.
    if (verb == 'O') {
      buf[--i] = 'o';
      buf[--i] = '0';
    }
    if (negative) {
      buf[--i] = '-';
    } else if (fl.plus) {
      buf[--i] = '+';
    } else if (fl.space) {
      buf[--i] = ' ';
    }
    // Zero padding was done above as precision, or is ignored.
    PadSpaces(f, std::string_view(buf + i, size - i));
  }

  // Cuts s to the precision counted in runes, returning a view into s. For "héllo" and precision
  // 2, the third pass drives n below zero with i at 3, so "hé" comes back as three bytes and no
  // character is split.
  static std::string_view Truncate(const Formatter& f, std::string_view s) {
    if (f.flags_.has_precision) {
      int n = f.flags_.precision;
      std::size_t i = 0;
      while (i < s.size()) {
        if (--n < 0) return s.substr(0, i);
        const auto c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : static_cast<std::size_t>(DecodeRune(s.substr(i)).width);
      }
    }
    return s;
  }

  static void FmtS(Formatter& f, std::string_view s) { Pad(f, Truncate(f, s)); }

  // Hex dump of a string or byte slice. The final width is computed first so that left padding can
  // be written straight to the output without a temporary string. For "ab" under "% #x" it is 4
  // digits, doubled to 8 for the prefixes, plus 1 space: 9 characters, as in 0x61 0x62.
  static void FmtSbx(Formatter& f, std::string_view s, const char* digits) {
    const FormatFlags& fl = f.flags_;
    std::size_t length = s.size();
    // Precision limits the input bytes here, not the runes as in Truncate, and not the hex digits:
    // %.1x of "ab" prints 61.
    if (fl.has_precision && static_cast<std::size_t>(fl.precision) < length) {
      length = static_cast<std::size_t>(fl.precision);
    }
    std::size_t width = 2 * length;
    if (width > 0) {
      if (fl.space) {
        if (fl.sharp) width *= 2;  // each byte gets its own 0x
        width += length - 1;       // separated by spaces
      } else if (fl.sharp) {
        width += 2;
      }
    } else {
      // Empty input prints only padding and no 0x, even with '#'.
      if (fl.has_width) WritePadding(f, fl.width);
      return;
    }
    if (fl.has_width && static_cast<std::size_t>(fl.width) > width && !fl.minus) {
      WritePadding(f, fl.width - static_cast<int>(width));
    }
    std::string& out = f.out_;
    // Covers the first byte, or the whole dump when there is no space flag; the loop adds the
    // prefix for later bytes only in spaced form.
    if (fl.sharp) {
      out.push_back('0');
      out.push_back(digits[16]);
    }
    for (std::size_t i = 0; i < length; ++i) {
      if (fl.space && i > 0) {
        out.push_back(' ');
        if (fl.sharp) {
          out.push_back('0');
          out.push_back(digits[16]);
        }
      }
      const auto c = static_cast<unsigned char>(s[i]);
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
    if (fl.has_width && static_cast<std::size_t>(fl.width) > width && fl.minus) {
      WritePadding(f, fl.width - static_cast<int>(width));
    }
  }

  static void FmtQ(Formatter& f, std::string_view s) {
    // Truncating before quoting makes the precision count source runes, with quotes and escapes on
    // top: %.2q of "hello" prints "he" in quotes.
    s = Truncate(f, s);
    if (f.flags_.sharp && CanBackquote(s)) {
      std::string text;
      text.reserve(s.size() + 2);
      text.push_back('`');
      text.append(s);
      text.push_back('`');
      Pad(f, text);
      return;
    }
    std::string text;
    if (f.flags_.plus) {
      AppendQuoteToASCII(text, s);
    } else {
      AppendQuote(text, s);
    }
    Pad(f, text);
  }

  // A negative signed operand arrives as a huge unsigned value, so this one comparison replaces
  // both negative and too large code points with kRuneError.
  static char32_t RuneOf(std::uint64_t c) { return c > kMaxRune ? kRuneError : static_cast<char32_t>(c); }

  static void FmtC(Formatter& f, std::uint64_t c) {
    std::string text;
    AppendRune(text, RuneOf(c));
    Pad(f, text);
  }

  static void FmtQc(Formatter& f, std::uint64_t c) {
    std::string text;
    if (f.flags_.plus) {
      AppendQuoteRuneToASCII(text, RuneOf(c));
    } else {
      AppendQuoteRune(text, RuneOf(c));
    }
    Pad(f, text);
  }

  // prec is the caller's default for the verb and gives way to an explicit precision. The text is
  // kept with a sign in num[0] throughout, so the later steps can treat num[1] as the first
  // character of the number; the sign is dropped at the end if nothing asked for it.
  static void FmtFloatText(Formatter& f, double v, int size, char verb, int prec) {
    const FormatFlags& fl = f.flags_;
    if (fl.has_precision) prec = fl.precision;
    // num starts with a sign, '+' standing in for none.
    std::string num = "+";
    AppendFloat(num, v, verb, prec, size);
    // A number that brings its own sign, such as -2.5, now reads +-2.5, so the placeholder is
    // removed to leave exactly one sign.
    if (num[1] == '-' || num[1] == '+') {
      num.erase(0, 1);
    } else {
      num[0] = '+';
    }
    if (fl.space && num[0] == '+' && !fl.plus) num[0] = ' ';
    // Infinities and NaN are not numbers to pad with zeros.
    if (num[1] == 'I' || num[1] == 'N') {
      // NaN has no sign of its own and shows one only when plus or space was given, while an
      // infinity keeps its sign for the code that follows.
      if (num[1] == 'N' && !fl.space && !fl.plus) num.erase(0, 1);
      PadSpaces(f, num);
      return;
    }
    // '#' keeps the decimal point and, for %g, the trailing zeros.
    if (fl.sharp && verb != 'b') {
      // Counts the significant digits still owed. It stays 0 or goes negative for %e and %f, where
      // '#' then adds nothing but a missing decimal point. For %#g of 1 it starts at 6, drops to 5
      // after the 1, and the result is 1.00000.
      int digits = 0;
      if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') {
        digits = prec;
        if (digits == -1) digits = 6;
      }
      std::string tail;
      bool has_point = false;
      bool saw_nonzero = false;
      for (std::size_t i = 1; i < num.size(); ++i) {
        const char c = num[i];
        if (c == '.') {
          has_point = true;
        } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
          // The exponent is set aside so that the point and zeros land before it: 1e+06 becomes
          // 1.00000e+06. For %x and %X the letter e is a hex digit, so only p ends the mantissa
          // there.
          tail = num.substr(i);
          num.resize(i);
          break;
        } else {
          if (c != '0') saw_nonzero = true;
          if (saw_nonzero) --digits;
        }
      }
      if (!has_point) {
        if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
        num.push_back('.');
      }
      while (digits > 0) {
        num.push_back('0');
        --digits;
      }
      num += tail;
    }
    // True when a sign must be visible: plus was asked for, the number is negative, or the space
    // flag replaced the placeholder.
    if (fl.plus || num[0] != '+') {
      // Zero padding goes after the sign.
      if (fl.zero && fl.has_width && fl.width > static_cast<int>(num.size())) {
        // The sign goes out ahead of the zeros: %+06.1f of 2.5 has a four-character num, so two
        // zeros follow the plus and the result is +002.5.
        f.out_.push_back(num[0]);
        WritePadding(f, fl.width - static_cast<int>(num.size()));
        f.out_.append(num, 1);
        return;
      }
      Pad(f, num);
      return;
    }
    Pad(f, std::string_view(num).substr(1));
  }

  // ---- operands by kind ----

  static void BadVerb(Formatter& f, char32_t verb) {
    f.erroring_ = true;
    f.out_ += "%!";
    AppendRuneTo(f.out_, verb);
    f.out_.push_back('(');
    if (f.arg_ != nullptr && !f.arg_->IsNil()) {
      const FormatArg& arg = *f.arg_;
      f.out_ += arg.TypeName();
      f.out_.push_back('=');
      PrintArg(f, arg, 'v');
    } else {
      f.out_ += "<nil>";
    }
    f.out_.push_back(')');
    f.erroring_ = false;
  }

  static void FmtBool(Formatter& f, bool v, char32_t verb) {
    if (verb == 't' || verb == 'v') {
      FmtBoolean(f, v);
    } else {
      BadVerb(f, verb);
    }
  }

  // v carries the bits of a signed operand unchanged; is_signed tells FmtInteger to read them as
  // two's complement. The c, q and U verbs ignore is_signed and treat the bits as a code point.
  static void FmtInt(Formatter& f, std::uint64_t v, bool is_signed, char32_t verb) {
    switch (verb) {
      case 'v':
        if (f.flags_.sharp_v && !is_signed) {
          Fmt0x64(f, v, true);
        } else {
          FmtInteger(f, v, 10, is_signed, verb, kLowerDigits);
        }
        break;
      case 'd': FmtInteger(f, v, 10, is_signed, verb, kLowerDigits); break;
      case 'b': FmtInteger(f, v, 2, is_signed, verb, kLowerDigits); break;
      case 'o':
      case 'O': FmtInteger(f, v, 8, is_signed, verb, kLowerDigits); break;
      case 'x': FmtInteger(f, v, 16, is_signed, verb, kLowerDigits); break;
      case 'X': FmtInteger(f, v, 16, is_signed, verb, kUpperDigits); break;
      case 'c': FmtC(f, v); break;
      case 'q': FmtQc(f, v); break;
      case 'U': FmtUnicode(f, v); break;
      default: BadVerb(f, verb); break;
    }
  }

  // Borrows the sharp flag to control the 0x prefix and puts it back, because the caller's
  // remaining elements share the same flags.
  static void Fmt0x64(Formatter& f, std::uint64_t v, bool leading0x) {
    const bool sharp = f.flags_.sharp;
    f.flags_.sharp = leading0x;
    FmtInteger(f, v, 16, false, 'v', kLowerDigits);
    f.flags_.sharp = sharp;
  }

  // The last argument is the precision used when the directive has none: 6 for the e and f forms,
  // and -1, meaning no fixed precision, for the others.
  static void FmtFloat(Formatter& f, double v, int size, char32_t verb) {
    switch (verb) {
      case 'v': FmtFloatText(f, v, size, 'g', -1); break;
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X': FmtFloatText(f, v, size, static_cast<char>(verb), -1); break;
      case 'f':
      case 'e':
      case 'E': FmtFloatText(f, v, size, static_cast<char>(verb), 6); break;
      case 'F': FmtFloatText(f, v, size, 'f', 6); break;
      default: BadVerb(f, verb); break;
    }
  }

  static void FmtString(Formatter& f, std::string_view v, char32_t verb) {
    switch (verb) {
      case 'v':
        if (f.flags_.sharp_v) {
          FmtQ(f, v);
        } else {
          FmtS(f, v);
        }
        break;
      case 's': FmtS(f, v); break;
      case 'x': FmtSbx(f, v, kLowerDigits); break;
      case 'X': FmtSbx(f, v, kUpperDigits); break;
      case 'q': FmtQ(f, v); break;
      default: BadVerb(f, verb); break;
    }
  }

  // Prints a byte slice either as a list or as text. In list form the flags apply to each element
  // and not to the whole, so %3d of the bytes 1 and 2 gives [  1   2].
  static void FmtBytes(Formatter& f, std::string_view v, char32_t verb) {
    switch (verb) {
      case 'v':
      case 'd':
        if (f.flags_.sharp_v) {
          f.out_ += "[]byte{";
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) f.out_ += ", ";
            Fmt0x64(f, static_cast<unsigned char>(v[i]), true);
          }
          f.out_.push_back('}');
        } else {
          f.out_.push_back('[');
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) f.out_.push_back(' ');
            FmtInteger(f, static_cast<unsigned char>(v[i]), 10, false, verb, kLowerDigits);
          }
          f.out_.push_back(']');
        }
        break;
      case 's': FmtS(f, v); break;
      case 'x': FmtSbx(f, v, kLowerDigits); break;
      case 'X': FmtSbx(f, v, kUpperDigits); break;
      case 'q': FmtQ(f, v); break;
      default:
        // Any other verb applies to each byte, as to the elements of a slice.
        f.out_.push_back('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (i > 0) f.out_.push_back(' ');
          const FormatArg element(static_cast<unsigned char>(v[i]));
          Nested(f, element, verb);
        }
        f.out_.push_back(']');
        break;
    }
  }

  // Go's errors.New values print by reflection as a pointer to a struct
  // holding the message.
  static void FmtErrorPlainly(Formatter& f, const Error& err, char32_t verb) {
    f.out_ += "&{";
    // Kept in a named local so the text outlives the FormatArg built from it. Under %#v the
    // message is quoted in turn, giving &{"boom"}.
    const std::string message = err.Message();
    Nested(f, FormatArg(message), verb);
    f.out_.push_back('}');
  }

  // Handles %w and the String()/Error() methods; returns whether it printed.
  static bool HandleMethods(Formatter& f, const FormatArg& arg, char32_t& verb) {
    // BadVerb is printing the raw value at this point; running the methods again could lead back
    // into it.
    if (f.erroring_) return false;
    if (verb == 'w') {
      // %w is accepted only for an error operand and only inside Errorf, which sets wrap_errs_.
      // Elsewhere an error "boom" prints %!w(*errors.errorString=&{boom}).
      if (arg.kind() != FormatArg::Kind::kError || !f.wrap_errs_) {
        BadVerb(f, verb);
        return true;
      }
      // verb is a reference, so the caller also goes on with 'v' if no method prints the value, as
      // with %#w.
      verb = 'v';
    }
    if (f.flags_.sharp_v || !IsStringerVerb(verb)) return false;
    switch (arg.kind()) {
      case FormatArg::Kind::kError: FmtString(f, arg.AsError().Message(), verb); return true;
      case FormatArg::Kind::kDuration: {
        std::string text;
        AppendDuration(text, arg.AsDuration());
        FmtString(f, text, verb);
        return true;
      }
      case FormatArg::Kind::kTime: FmtString(f, arg.AsTime().String(), verb); return true;
      case FormatArg::Kind::kCustom:
        // A custom value may have no text form; it then falls through to its own Format in
        // PrintValue.
        if (auto text = arg.AsFormattable().String()) {
          FmtString(f, *text, verb);
          return true;
        }
        return false;
      default: return false;
    }
  }

  // Entry point for a whole operand: records it in f.arg_ for BadVerb, deals with nil and %T, and
  // leaves the rest to PrintValue. The operand must stay alive for as long as f.arg_ points to it.
  static void PrintArg(Formatter& f, const FormatArg& arg, char32_t verb) {
    f.arg_ = &arg;
    if (arg.IsNil()) {
      if (verb == 'T' || verb == 'v') {
        Pad(f, "<nil>");
      } else {
        BadVerb(f, verb);
      }
      return;
    }
    if (verb == 'T') {
      FmtS(f, arg.TypeName());
      return;
    }
    PrintValue(f, arg, verb);
  }

  // Formats arg under verb; mistakes are reported for f.arg_, which is arg
  // itself or the operand arg lies underneath.
  static void PrintValue(Formatter& f, const FormatArg& arg, char32_t verb) {
    using Kind = FormatArg::Kind;
    if (arg.IsNil()) {
      if (verb == 'v') {
        Pad(f, "<nil>");
      } else {
        BadVerb(f, verb);
      }
      return;
    }
    switch (arg.kind()) {
      case Kind::kBool: FmtBool(f, arg.AsBool(), verb); return;
      case Kind::kFloat32: FmtFloat(f, arg.AsFloat(), 32, verb); return;
      case Kind::kFloat64: FmtFloat(f, arg.AsFloat(), 64, verb); return;
      case Kind::kString: FmtString(f, arg.AsString(), verb); return;
      case Kind::kBytes: FmtBytes(f, arg.AsString(), verb); return;
      default: break;
    }
    if (arg.IsSigned()) {
      FmtInt(f, static_cast<std::uint64_t>(arg.AsInt()), true, verb);
      return;
    }
    if (arg.IsUnsigned()) {
      FmtInt(f, arg.AsUint(), false, verb);
      return;
    }
    // Basic kinds have returned by now, so only errors, durations, times and custom values get
    // here. The switch below runs for those whose text form was declined: raw printing for
    // BadVerb, %#v, a verb outside IsStringerVerb, or a custom value without text.
    if (HandleMethods(f, arg, verb)) return;
    switch (arg.kind()) {
      case Kind::kError: FmtErrorPlainly(f, arg.AsError(), verb); return;
      case Kind::kDuration: FmtInt(f, static_cast<std::uint64_t>(arg.AsDuration().count()), true, verb); return;
      case Kind::kTime:
        if (verb == 'v') {
          FmtS(f, f.flags_.sharp_v ? arg.AsTime().GoString() : arg.AsTime().String());
        } else {
          BadVerb(f, verb);
        }
        return;
      case Kind::kCustom: arg.AsFormattable().Format(f, verb); return;
      default: BadVerb(f, verb); return;
    }
  }

  // Prints an element of a composite operand, keeping the outer operand as
  // the one BadVerb reports once the element is done.
  static void Nested(Formatter& f, const FormatArg& arg, char32_t verb) {
    const FormatArg* outer = f.arg_;
    PrintArg(f, arg, verb);
    // Callers pass elements that are local temporaries, so leaving f.arg_ on one would let a later
    // BadVerb follow a dangling pointer.
    f.arg_ = outer;
  }

  // ---- the format string ----

  static bool TooLarge(std::int64_t x) { return x > kMaxWidth || x < -kMaxWidth; }

  // Reads a decimal number at format[i..end); returns whether one was there.
  static bool ParseNum(std::string_view format, std::size_t& i, int& num) {
    num = 0;
    bool found = false;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      // Checked before each further digit, so num never exceeds 10000009 and cannot overflow an
      // int. Moving i to the end makes DoPrintf finish the directive with NOVERB.
      if (TooLarge(num)) {  // a crazy long number: give up on it
        num = 0;
        i = format.size();
        return false;
      }
      num = num * 10 + (format[i] - '0');
      found = true;
      ++i;
    }
    return found;
  }

  // Fetches the operand for a '*' width or precision. An operand of the wrong type or size is
  // still consumed, so the verb takes the next one; num is then left at 0.
  static bool IntFromArg(std::span<const FormatArg> args, std::size_t& arg_num, int& num) {
    num = 0;
    if (arg_num >= args.size()) return false;
    const FormatArg& a = args[arg_num++];
    bool ok = false;
    std::int64_t n = 0;
    if (a.IsSigned() || a.kind() == FormatArg::Kind::kDuration) {
      n = a.AsInt();
      ok = true;
    } else if (a.IsUnsigned() && a.AsUint() <= static_cast<std::uint64_t>(INT64_MAX)) {
      n = static_cast<std::int64_t>(a.AsUint());
      ok = true;
    }
    if (!ok || TooLarge(n)) return false;
    num = static_cast<int>(n);
    return true;
  }

  // An explicit argument index "[n]" at format[i]; updates arg_num and i.
  // Returns whether an index was present (well formed or not).
  static bool ArgNumber(Formatter& f, std::string_view format, std::size_t& i, std::size_t& arg_num,
                        std::size_t num_args) {
    if (i >= format.size() || format[i] != '[') return false;
    f.reordered_ = true;
    // Find the closing bracket.
    bool ok = false;
    // With no closing bracket only the '[' itself is skipped, and what follows is parsed as the
    // rest of the directive.
    std::size_t width = 1;
    int index = 0;
    if (format.size() - i >= 3) {
      for (std::size_t j = i + 1; j < format.size(); ++j) {
        if (format[j] == ']') {
          std::size_t k = i + 1;
          int n = 0;
          const bool isnum = ParseNum(format.substr(0, j), k, n);
          width = j - i + 1;
          // The number must fill the brackets exactly. For "[2]" k stops on the bracket, and index
          // becomes 1 because indexes in the format are one-based; "[0]" gives -1 and fails the
          // range check below.
          if (isnum && k == j) {
            ok = true;
            index = n - 1;
          }
          break;
        }
      }
    }
    if (ok && index >= 0 && static_cast<std::size_t>(index) < num_args) {
      arg_num = static_cast<std::size_t>(index);
      i += width;
      return true;
    }
    // An index out of range returns true and a malformed one false. In both cases the cleared flag
    // makes DoPrintf print BADINDEX for the verb instead of using an operand.
    f.good_arg_num_ = false;
    i += width;
    return ok;
  }

  // For v and w, '#' and '+' select a different style of output. Moving them aside keeps the
  // primitive formats from reading them as base prefix and sign, so %+v of 5 prints 5 and not +5.
  static void SetVerbFlags(Formatter& f, char32_t verb) {
    if (verb == 'v' || verb == 'w') {
      f.flags_.sharp_v = f.flags_.sharp;
      f.flags_.sharp = false;
      f.flags_.plus_v = f.flags_.plus;
      f.flags_.plus = false;
    }
  }

  static void Operand(Formatter& f, std::span<const FormatArg> args, std::size_t arg_num, char32_t verb) {
    // Records the position whatever the operand's kind; the public Errorf later keeps only the
    // errors.
    if (verb == 'w' && f.wrapped_ != nullptr) f.wrapped_->push_back(arg_num);
    SetVerbFlags(f, verb);
    PrintArg(f, args[arg_num], verb);
  }

  // Copies literal text up to each '%', then reads flags, optional index, width, precision,
  // optional index and verb in that order. arg_num is the next operand to use and moves on from
  // wherever an explicit index puts it.
  static void DoPrintf(Formatter& f, std::string_view format, std::span<const FormatArg> args) {
    const std::size_t end = format.size();
    std::size_t arg_num = 0;
    bool after_index = false;
    f.reordered_ = false;
    std::size_t i = 0;
    while (i < end) {
      // Reset for each directive, so one bad index spoils only its own verb, whereas reordered_
      // lasts for the whole format.
      f.good_arg_num_ = true;
      const std::size_t next = format.find('%', i);
      const std::size_t lit_end = next == std::string_view::npos ? end : next;
      if (lit_end > i) f.out_.append(format.substr(i, lit_end - i));
      if (lit_end >= end) break;
      i = lit_end + 1;

      f.flags_ = FormatFlags();
      bool simple_done = false;
      for (; i < end; ++i) {
        const char c = format[i];
        if (c == '#') {
          f.flags_.sharp = true;
        } else if (c == '0') {
          f.flags_.zero = !f.flags_.minus;  // zero padding only on the left
        } else if (c == '+') {
          f.flags_.plus = true;
        } else if (c == '-') {
          f.flags_.minus = true;
          f.flags_.zero = false;
        } else if (c == ' ') {
          f.flags_.space = true;
        } else {
          // The common case: flags and a lower-case verb, nothing else.
          if (c >= 'a' && c <= 'z' && arg_num < args.size()) {
            // Taken only while an operand is left; otherwise the letter goes through the full path
            // below, which reports it as MISSING.
            Operand(f, args, arg_num, static_cast<char32_t>(c));
            ++arg_num;
            ++i;
            simple_done = true;
          }
          break;
        }
      }
      if (simple_done) continue;

      after_index = ArgNumber(f, format, i, arg_num, args.size());

      // Width.
      if (i < end && format[i] == '*') {
        ++i;
        f.flags_.has_width = IntFromArg(args, arg_num, f.flags_.width);
        if (!f.flags_.has_width) f.out_ += "%!(BADWIDTH)";
        // A negative width operand means left-justify: -5 acts like "%-5d", and zero padding is
        // dropped as it is for the '-' flag.
        if (f.flags_.width < 0) {
          f.flags_.width = -f.flags_.width;
          f.flags_.minus = true;
          f.flags_.zero = false;
        }
        // The index was spent on the width, so the verb may have another: "%[2]*[1]d" with 12 and
        // 6 reads the width 6 first, then prints 12 after four spaces.
        after_index = false;
      } else {
        f.flags_.has_width = ParseNum(format, i, f.flags_.width);
        if (after_index && f.flags_.has_width) f.good_arg_num_ = false;  // "%[3]2d"
      }

      // Precision.
      if (i + 1 < end && format[i] == '.') {
        ++i;
        if (after_index) f.good_arg_num_ = false;  // "%[3].2d"
        after_index = ArgNumber(f, format, i, arg_num, args.size());
        if (i < end && format[i] == '*') {
          ++i;
          f.flags_.has_precision = IntFromArg(args, arg_num, f.flags_.precision);
          if (f.flags_.precision < 0) {
            f.flags_.precision = 0;
            f.flags_.has_precision = false;
          }
          if (!f.flags_.has_precision) f.out_ += "%!(BADPREC)";
          after_index = false;
        } else {
          f.flags_.has_precision = ParseNum(format, i, f.flags_.precision);
          // A point without digits means precision 0, so "%.f" prints no decimals.
          if (!f.flags_.has_precision) {
            f.flags_.precision = 0;
            f.flags_.has_precision = true;
          }
        }
      }

      // Skipped when an index is already waiting for the verb, so a second bracket in a row is
      // read as the verb itself.
      if (!after_index) after_index = ArgNumber(f, format, i, arg_num, args.size());

      if (i >= end) {
        f.out_ += "%!(NOVERB)";
        break;
      }

      char32_t verb = static_cast<unsigned char>(format[i]);
      std::size_t size = 1;
      if (verb >= 0x80) {
        const DecodedRune d = DecodeRune(format.substr(i));
        verb = d.rune;
        size = static_cast<std::size_t>(d.width);
      }
      i += size;

      if (verb == '%') {
        f.out_.push_back('%');  // takes no operand and ignores width and precision
      } else if (!f.good_arg_num_) {
        f.out_ += "%!";
        AppendRuneTo(f.out_, verb);
        f.out_ += "(BADINDEX)";
      } else if (arg_num >= args.size()) {
        f.out_ += "%!";
        AppendRuneTo(f.out_, verb);
        f.out_ += "(MISSING)";
      } else {
        Operand(f, args, arg_num, verb);
        ++arg_num;
      }
    }

    // Unused operands are reported unless the call chose operands by index.
    if (!f.reordered_ && arg_num < args.size()) {
      // Clears the last directive's flags so that its width or sign does not affect the report.
      // "%d" with 1 and "x" yields 1%!(EXTRA string=x).
      f.flags_ = FormatFlags();
      f.out_ += "%!(EXTRA ";
      for (std::size_t k = arg_num; k < args.size(); ++k) {
        if (k > arg_num) f.out_ += ", ";
        const FormatArg& arg = args[k];
        if (arg.IsNil()) {
          f.out_ += "<nil>";
        } else {
          f.out_ += arg.TypeName();
          f.out_.push_back('=');
          PrintArg(f, arg, 'v');
        }
      }
      f.out_.push_back(')');
    }
  }

  static void DoPrint(Formatter& f, std::span<const FormatArg> args) {
    bool prev_string = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
      const bool is_string = args[k].kind() == FormatArg::Kind::kString ||
                             (args[k].kind() == FormatArg::Kind::kCustom && args[k].AsFormattable().IsStringKind());
      // A space goes only between two operands that are both not strings: "a", 1, 2, "b" prints a1
      // 2b.
      if (k > 0 && !is_string && !prev_string) f.out_.push_back(' ');
      f.flags_ = FormatFlags();
      PrintArg(f, args[k], 'v');
      prev_string = is_string;
    }
  }

  static void DoPrintln(Formatter& f, std::span<const FormatArg> args) {
    for (std::size_t k = 0; k < args.size(); ++k) {
      if (k > 0) f.out_.push_back(' ');
      f.flags_ = FormatFlags();
      PrintArg(f, args[k], 'v');
    }
    f.out_.push_back('\n');
  }

  static void Printf(std::string& out, std::string_view format, std::span<const FormatArg> args) {
    Formatter f(out);
    DoPrintf(f, format, args);
  }

  static void Print(std::string& out, std::span<const FormatArg> args, bool line) {
    Formatter f(out);
    if (line) {
      DoPrintln(f, args);
    } else {
      DoPrint(f, args);
    }
  }

  static std::string Errorf(std::string_view format, std::span<const FormatArg> args,
                            std::vector<std::size_t>& wrapped) {
    std::string out;
    Formatter f(out);
    f.wrap_errs_ = true;
    f.wrapped_ = &wrapped;
    DoPrintf(f, format, args);
    // Explicit indexes can visit operands in any order. Sorting restores operand order and puts
    // repeats side by side, which the duplicate check in the public Errorf relies on. Without
    // indexes the positions are already ascending.
    if (f.reordered_) std::sort(wrapped.begin(), wrapped.end());
    return out;
  }
};

FormatArg FormatArg::Signed(std::int64_t v, Kind kind) {
  FormatArg a;
  // The range test relies on the signed kinds being declared together, from kInt to kInt64; a kind
  // outside them becomes kInt64. Unsigned works the same way with its own range.
  a.kind_ = kind >= Kind::kInt && kind <= Kind::kInt64 ? kind : Kind::kInt64;
  a.u_.i = v;
  return a;
}

FormatArg FormatArg::Unsigned(std::uint64_t v, Kind kind) {
  FormatArg a;
  a.kind_ = kind >= Kind::kUint && kind <= Kind::kUintptr ? kind : Kind::kUint64;
  a.u_.u = v;
  return a;
}

void FormatArg::SetCString(const char* v) {
  // A null pointer becomes a nil operand, printed as <nil>, and is never read as text.
  if (v == nullptr) {
    kind_ = Kind::kNil;
    u_.i = 0;
    return;
  }
  kind_ = Kind::kString;
  SetText(v);
}

FormatArg FormatArg::Bytes(std::string_view bytes) {
  FormatArg a(bytes);
  a.kind_ = Kind::kBytes;
  return a;
}

std::string FormatArg::TypeName() const {
  switch (kind_) {
    case Kind::kNil: return "<nil>";
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kInt8: return "int8";
    case Kind::kInt16: return "int16";
    case Kind::kInt32: return "int32";
    case Kind::kInt64: return "int64";
    case Kind::kUint: return "uint";
    case Kind::kUint8: return "uint8";
    case Kind::kUint16: return "uint16";
    case Kind::kUint32: return "uint32";
    case Kind::kUint64: return "uint64";
    case Kind::kUintptr: return "uintptr";
    case Kind::kFloat32: return "float32";
    case Kind::kFloat64: return "float64";
    case Kind::kString: return "string";
    case Kind::kBytes: return "[]uint8";
    // Every error operand reports this one name, whatever its concrete class.
    case Kind::kError: return "*errors.errorString";
    case Kind::kDuration: return "time.Duration";
    case Kind::kTime: return "time.Time";
    case Kind::kCustom: return u_.custom->TypeName();
  }
  // Reached only if kind_ holds a value outside the listed kinds.
  return "<nil>";
}

void Formatter::Pad(std::string_view text) { FormatEngine::Pad(*this, text); }

// Goes through Nested so that a custom Format can print its parts and still have its own value
// named if it calls BadVerb afterwards.
void Formatter::Print(const FormatArg& arg, char32_t verb) { FormatEngine::Nested(*this, arg, verb); }

// Leaves arg_ alone, so a bad verb on the underlying value is reported under the custom operand's
// own type name.
void Formatter::PrintUnderlying(const FormatArg& value, char32_t verb) { FormatEngine::PrintValue(*this, value, verb); }

void Formatter::BadVerb(char32_t verb) {
  // A value whose Format rejects even %v would recurse without end.
  if (erroring_) {
    out_ += "?";
    return;
  }
  FormatEngine::BadVerb(*this, verb);
}

// Appends to out without clearing it. format must not point into out, because growing the string
// can move its buffer while the format is still being read.
void Appendf(std::string& out, std::string_view format, std::span<const FormatArg> args) {
  FormatEngine::Printf(out, format, args);
}

std::string Sprintf(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  // Only a guess at the final size, to save reallocations; longer output still grows the string.
  out.reserve(format.size() + 16 * args.size());
  Appendf(out, format, args);
  return out;
}

std::string Sprint(std::span<const FormatArg> args) {
  std::string out;
  FormatEngine::Print(out, args, false);
  return out;
}

std::string Sprintln(std::span<const FormatArg> args) {
  std::string out;
  FormatEngine::Print(out, args, true);
  return out;
}

Error Errorf(std::string_view format, std::span<const FormatArg> args) {
  std::vector<std::size_t> wrapped;
  std::string message = FormatEngine::Errorf(format, args, wrapped);
  std::vector<Error> errors;
  for (std::size_t k = 0; k < wrapped.size(); ++k) {
    // Compares neighbours only, which is enough because the positions arrive in ascending order.
    if (k > 0 && wrapped[k - 1] == wrapped[k]) continue;
    const FormatArg& arg = args[wrapped[k]];
    if (arg.kind() == FormatArg::Kind::kError) errors.push_back(arg.AsError());
  }
  if (errors.empty()) return New(std::move(message));
  // Tests the number of %w uses, not of errors kept: one error operand named twice by index still
  // becomes a WrappedErrors, holding a single entry.
  if (wrapped.size() == 1) return WithCause(std::move(message), errors[0]);
  return MakeError<WrappedErrors>(std::move(message), std::move(errors));
}

}  // namespace platform::core
