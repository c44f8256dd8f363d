/*
 * Renders a command, or a whole tree of commands, as YAML text put together by hand in a string.
 * The fixed keys are written as they stand, while the values go through YamlScalar, which settles
 * the quoting style. GenYamlTreeCustom walks the subcommands first, then has GenYamlCustom build
 * the command's own document and WriteFile store it. Synopses, descriptions and flag usages pass
 * through ForceMultiLine beforehand, so that YamlScalar sees a line break in the long ones.
 */
#include "platform/cli/doc_yaml.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/strconv.h"
#include "platform/yaml/writer.h"

namespace platform::cli {
namespace {

using core::Status;

// Whether a plain scalar with this text would read back as something other
// than a string (null, boolean, number, or the YAML 1.1 forms Go's encoder
// still avoids).
bool ResolvesToNonString(std::string_view s) {
  static const char* const kWords[] = {
      "~",    "null", "Null", "NULL",  "true",  "True",  "TRUE",  "false", "False", "FALSE", "y",    "Y",   "yes",
      "Yes",  "YES",  "n",    "N",     "no",    "No",    "NO",    "on",    "On",    "ON",    "off",  "Off", "OFF",
      ".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", ".nan",  ".NaN", ".NAN"};
  for (const char* w : kWords) {
    if (s == w) return true;
  }
  // Nothing after a key reads back as null, so the empty string has to be quoted.
  if (s.empty()) return true;
  char c = s[0];
  if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
  if (core::ParseInt(s, 64) || core::ParseUint(s, 64)) return true;
  static const re2::RE2 kFloat(R"(^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$)");
  // Base 60 numbers: "12:30" matches and gets quoted, while "12:75" does not, as a group after a
  // colon ends at 59.
  static const re2::RE2 kBase60(R"(^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$)");
  re2::StringPiece text(s.data(), s.size());
  return re2::RE2::FullMatch(text, kFloat) || re2::RE2::FullMatch(text, kBase60);
}

// Bytes from 0x80 up count as printable, so UTF-8 text passes. A tab does not, which sends text
// holding one to double quotes.
bool IsPrintable(unsigned char c) { return c == '\n' || (c >= 0x20 && c != 0x7f); }

bool PlainAllowed(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() == ' ' || s.back() == ' ') return false;
  static const std::string_view kStart = "#,[]{}&*!|>'\"%@`";
  if (kStart.find(s[0]) != std::string_view::npos) return false;
  if ((s[0] == '-' || s[0] == '?' || s[0] == ':') && (s.size() == 1 || s[1] == ' ')) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!IsPrintable(static_cast<unsigned char>(s[i])) || s[i] == '\n') return false;
    // A colon at the end or before a space would make the text a key: "a:b" stays plain, "a: b"
    // does not.
    if (s[i] == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) return false;
    if (s[i] == '#' && i > 0 && s[i - 1] == ' ') return false;
  }
  return true;
}

// Needs a non-empty s, as front() is read; YamlScalar calls it just for text with a line break.
// The line break that ends the block is left to the caller.
std::string LiteralBlock(std::string_view s, int indent) {
  size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  std::string header = "|";
  if (s.front() == ' ' || s.front() == '\n') header += "4";
  // The sign tells a reader what to do with final line breaks: "a\nb" gets "-" for none, "a\nb\n"
  // gets no sign for one, and "a\n\n" gets "+" to keep them all.
  if (trailing == 0)
    header += "-";
  else if (trailing > 1 || trailing == s.size())
    header += "+";
  // The last line break belongs to the header's chomping; further ones
  // are kept as empty lines.
  std::string_view body = trailing == 0 ? s : s.substr(0, s.size() - 1);
  // Inside a list item indent is 4, so the text starts after 8 spaces, deeper than the 6 before
  // the keys in WriteOptions.
  std::string pad(static_cast<size_t>(indent + 4), ' ');
  std::string out = header + "\n";
  size_t start = 0;
  while (start <= body.size()) {
    size_t nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty()) out += pad + std::string(line);
    if (nl == std::string_view::npos) break;
    out += "\n";
    start = nl + 1;
  }
  return out;
}

// Go's encoder also breaks text longer than 60 characters into a block, so
// the documents keep one style for long texts.
std::string ForceMultiLine(std::string s) {
  // The length is counted in bytes. The added line break becomes part of the value that is read
  // back.
  if (s.size() > 60 && s.find('\n') == std::string::npos) s += "\n";
  return s;
}

struct Option {
  std::string name, shorthand, default_value, usage;
};

std::vector<Option> Options(FlagSet& flags) {
  std::vector<Option> out;
  flags.VisitAll([&](Flag& f) {
    // A deprecated shorthand is left out as if there were none. Hidden flags are not filtered
    // here, and a long default gets the added line break just in the other branch.
    if (f.shorthand_deprecated.empty() && !f.shorthand.empty()) {
      out.push_back({f.name, f.shorthand, f.def_value, ForceMultiLine(f.usage)});
    } else {
      out.push_back({f.name, "", ForceMultiLine(f.def_value), ForceMultiLine(f.usage)});
    }
  });
  return out;
}

void WriteOptions(std::string& buf, const char* key, const std::vector<Option>& options) {
  if (options.empty()) return;
  buf += std::string(key) + ":\n";
  for (const Option& o : options) {
    buf += "    - name: " + YamlScalar(o.name, 4) + "\n";
    if (!o.shorthand.empty()) buf += "      shorthand: " + YamlScalar(o.shorthand, 4) + "\n";
    if (!o.default_value.empty()) buf += "      default_value: " + YamlScalar(o.default_value, 4) + "\n";
    if (!o.usage.empty()) buf += "      usage: " + YamlScalar(o.usage, 4) + "\n";
  }
}

Status WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return core::New("open " + path + ": cannot create file");
  f << text;
  // Text may still sit in the stream's buffer, so it is flushed before the check; otherwise a full
  // disk could go unnoticed.
  f.flush();
  if (!f) return core::New("write " + path + ": write failed");
  return {};
}

}  // namespace

// Double quotes are the style with escapes, so they take unprintable bytes. The order of the tests
// matters: PlainAllowed alone would let "yes" or "12" through as plain text.
std::string YamlScalar(std::string_view s, int indent) {
  bool printable = std::all_of(s.begin(), s.end(), [](char c) { return IsPrintable(static_cast<unsigned char>(c)); });
  if (s.find('\n') != std::string_view::npos) {
    bool trailing_space = false;
    for (size_t i = 0; i + 1 < s.size(); ++i) trailing_space = trailing_space || (s[i] == ' ' && s[i + 1] == '\n');
    if (!printable || trailing_space || s.back() == ' ') return yaml::DoubleQuoted(s);
    return LiteralBlock(s, indent);
  }
  if (!printable) return yaml::DoubleQuoted(s);
  if (ResolvesToNonString(s)) return yaml::DoubleQuoted(s);
  if (PlainAllowed(s)) return std::string(s);
  // Within single quotes the one escape is a doubled quote: it's: a becomes 'it''s: a'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "''";
    else
      out.push_back(c);
  }
  return out + "'";
}

Status GenYaml(Command& cmd, std::ostream& out) {
  return GenYamlCustom(cmd, out, [](const std::string& s) { return s; });
}

Status GenYamlCustom(Command& cmd, std::ostream& out, const LinkHandler&) {
  cmd.InitDefaultHelpCmd();
  cmd.InitDefaultHelpFlag();
  std::string buf = "name: " + YamlScalar(cmd.CommandPath(), 0) + "\n";
  std::string synopsis = ForceMultiLine(cmd.short_text);
  if (!synopsis.empty()) buf += "synopsis: " + YamlScalar(synopsis, 0) + "\n";
  std::string description = ForceMultiLine(cmd.long_text);
  if (!description.empty()) buf += "description: " + YamlScalar(description, 0) + "\n";
  if (cmd.Runnable()) buf += "usage: " + YamlScalar(cmd.UseLine(), 0) + "\n";
  FlagSet& local = cmd.LocalFlags();
  if (local.HasFlags()) WriteOptions(buf, "options", Options(local));
  FlagSet& inherited = cmd.InheritedFlags();
  if (inherited.HasFlags()) WriteOptions(buf, "inherited_options", Options(inherited));
  if (!cmd.example.empty()) buf += "example: " + YamlScalar(cmd.example, 0) + "\n";
  std::vector<std::string> see_also;
  // The parent is listed by its full path, a child by this command's name and its own. A root has
  // no parent entry.
  if (const Command* parent = cmd.Parent()) see_also.push_back(parent->CommandPath() + " - " + parent->short_text);
  std::vector<const Command*> children;
  for (const auto& c : cmd.Commands()) {
    if (HasOwnPage(*c)) children.push_back(c.get());
  }
  std::stable_sort(children.begin(), children.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  for (const Command* c : children) see_also.push_back(cmd.Name() + " " + c->Name() + " - " + c->short_text);
  if (!see_also.empty()) {
    buf += "see_also:\n";
    for (const std::string& s : see_also) buf += "    - " + YamlScalar(s, 4) + "\n";
  }
  out << buf;
  if (!out) return core::New("writing the yaml document of " + cmd.CommandPath() + " failed");
  return {};
}

Status GenYamlTree(Command& cmd, const std::string& dir) {
  return GenYamlTreeCustom(
      cmd, dir, [](const std::string&) { return std::string(); }, [](const std::string& s) { return s; });
}

// A child without its own page is skipped with everything below it. The first error ends the walk,
// and files written by then stay.
Status GenYamlTreeCustom(Command& cmd, const std::string& dir, const FilePrepender& prepend, const LinkHandler& link) {
  for (const auto& c : cmd.Commands()) {
    if (!HasOwnPage(*c)) continue;
    if (Status err = GenYamlTreeCustom(*c, dir, prepend, link)) return err;
  }
  std::string base = cmd.CommandPath();
  std::replace(base.begin(), base.end(), ' ', '_');
  std::string path = (std::filesystem::path(dir) / (base + ".yaml")).string();
  std::ostringstream doc;
  doc << prepend(path);
  // The document is built in memory first, so a failure here leaves the file on disk untouched.
  if (Status err = GenYamlCustom(cmd, doc, link)) return err;
  return WriteFile(path, doc.str());
}

}  // namespace platform::cli
