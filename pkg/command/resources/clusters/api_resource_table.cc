/*
 * Parses a table whose cells are separated by blanks into model entries. ReadLine takes lines of
 * limited length off the stream, Fields cuts them into cells, and ReadAPIResourceTable skips a
 * header and turns each row into one entry. The first bad line ends the reading with an error, and
 * the entries read before it are dropped.
 */
#include "pkg/command/resources/clusters/api_resource_table.h"

#include "platform/core/format.h"

namespace veltrane::command::resources::clusters {

namespace core = platform::core;
namespace model = veltrane_sdk::model;

namespace {

// Counted in bytes without the newline: a line of exactly this length still passes.
constexpr size_t kMaxLine = 64 * 1024;
// The order matters, since a header is compared with this list as a whole.
const std::vector<std::string> kColumns = {"NAME", "SHORTNAMES", "APIVERSION", "NAMESPACED", "KIND"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A run of blanks is one separator, so an empty cell vanishes instead of giving an empty field;
// the row reader has to infer it from the field count.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

// Empty pieces are kept: "a,,b" gives three.
std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::string Joined() {
  std::string out;
  for (const std::string& c : kColumns) {
    if (!out.empty()) out += ',';
    out += c;
  }
  return out;
}

// The next line without its end into line; false at the end of input. A
// line longer than the limit fails without being held whole, so a file of
// one endless line costs no more memory than a long line does.
core::Result<bool> ReadLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  // Tells a last line without a newline, which is still returned, from the real end of input.
  bool any = false;
  for (;;) {
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    any = true;
    if (c == '\n') return true;
    if (line.size() == kMaxLine) return core::Fail("bufio.Scanner: token too long");
    line.push_back(static_cast<char>(c));
  }
  if (in.rdstate() & std::ios::badbit) return core::Fail("cannot read the API resources");
  return any;
}

}  // namespace

core::Result<std::vector<model::ClusterPreferredResource>> ReadAPIResourceTable(
    std::istream& in, const std::map<std::string, std::string>& singular) {
  std::vector<model::ClusterPreferredResource> out;
  std::string line;
  int number = 0;
  bool rows = false;
  for (;;) {
    auto more = ReadLine(in, line);
    // The failed line has not been counted yet, hence the plus one.
    if (!more) return core::Fail(core::Sprintf("line %d: %s", number + 1, more.error().Message()));
    if (!*more) break;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields = Fields(line);
    // Only lines before the first row can be a header. A blank line has no first field, so it
    // falls through to the field count and fails there.
    if (!rows && !fields.empty() && fields[0] == Upper(fields[0])) {
      if (fields != kColumns) return core::Fail(core::Sprintf("expected columns %s", Joined()));
      continue;
    }
    rows = true;
    if (fields.size() < 4) {
      return core::Fail(
          core::Sprintf("line %d: expected the columns %s, found %d fields", number, Joined(), fields.size()));
    }
    // Without short names the table leaves the cell blank, which reads as
    // four fields.
    const bool short_names = fields.size() >= 5;
    // Shifts the later columns past the short names: the kind is field 4 in a row of five and
    // field 3 in a row of four.
    const size_t base = short_names ? 1 : 0;
    model::APIResource r;
    r.name = fields[0];
    if (short_names) r.short_names = SplitComma(fields[1]);
    // Any text other than exactly "true" reads as false.
    r.namespaced = fields[base + 2] == "true";
    r.kind = fields[base + 3];
    if (auto s = singular.find(r.name); s != singular.end()) r.singular_name = s->second;
    out.push_back({.group_version = fields[base + 1], .api_resources = std::vector<model::APIResource>{r}});
  }
  return out;
}

}  // namespace veltrane::command::resources::clusters
