/*
 * Turns resources into shell assignments or, with a file pattern, into the raw values of matching
 * entries. Write settles the dialect and the selector once; then, for each chosen resource,
 * Collect gathers a map of names to values by kind. Each entry is either matched against the
 * pattern, or checked by Unwritable and quoted. The text builds up in one string that reaches the
 * writer in a single call at the end.
 */
#include "tessold/pkg/writer/env_writer.h"

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "platform/core/ascii.h"
#include "platform/core/base_encoding.h"
#include "platform/core/quote.h"
#include "platform/kube/labels.h"
#include "platform/text/shell_quote.h"
#include "platform/url/path.h"
#include "tessold/pkg/filters/meta.h"

namespace tessold::writer {

namespace yaml = platform::yaml;
using Variables = std::map<std::string, std::string>;

namespace {

enum class Dialect { kPlain, kPosix, kFish };

// Mapping content alternates keys and values, hence the step of two. An entry already in vars is
// overwritten, so the order of the calls decides which field wins. A value that is not a scalar
// becomes an empty string.
void AddEntries(const kyaml::Node& resource, std::string_view field, Variables& vars) {
  const kyaml::Node* map = kyaml::Field(resource, field);
  if (map == nullptr || map->kind != yaml::Kind::kMapping) return;
  for (size_t i = 0; i + 1 < map->content.size(); i += 2) {
    const kyaml::Node& value = *map->content[i + 1];
    vars[map->content[i]->value] = value.kind == yaml::Kind::kScalar ? std::string(value.value) : std::string();
  }
}

// The variables of one resource, by kind. The dotted names a TLS Secret
// turns into variable names (tls.crt into TLS_CRT) go into renamed, so
// that their original spelling is left out rather than refused.
Variables Collect(const kyaml::Node& node, std::string_view kind, bool raw, std::set<std::string>& renamed) {
  Variables vars;
  if (kind == "ConfigMap") {
    AddEntries(node, "data", vars);
    if (raw) AddEntries(node, "binaryData", vars);
  } else if (kind == "Secret") {
    Variables data;
    AddEntries(node, "data", data);
    const bool tls = kyaml::FieldString(node, "type") == "kubernetes.io/tls";
    for (auto& [name, value] : data) {
      // Values are decoded except for a TLS Secret written as assignments, which keeps its base64
      // text. A value that does not decode is kept as it stands.
      if (!tls || raw) {
        auto decoded = platform::core::Base64Encoding::Std().Decode(value);
        vars[name] = decoded ? std::move(*decoded) : value;
        continue;
      }
      vars[name] = value;
      std::string upper;
      // A TLS entry is stored under both spellings: ca gives ca and CA, while tls.crt gives
      // TLS_CRT and a dotted name that Write passes over without a warning.
      for (char c : name) upper += c == '.' ? '_' : platform::core::ToUpperAscii(c);
      vars[upper] = value;
      if (name.find('.') != std::string::npos) renamed.insert(name);
    }
    // Must come after data, so that stringData replaces an entry of the same name.
    AddEntries(node, "stringData", vars);
  } else {
    const kyaml::Node* containers = nullptr;
    // The first path that finds anything is used; if what it finds is not a list, there are no
    // variables.
    for (std::string_view path : filters::kContainerPaths) {
      containers = kyaml::Lookup(node, kyaml::SplitPath(path));
      if (containers != nullptr) break;
    }
    if (containers == nullptr || containers->kind != yaml::Kind::kSequence) return vars;
    for (const auto& container : containers->content) {
      const kyaml::Node* env = kyaml::Field(*container, "env");
      if (env == nullptr || env->kind != yaml::Kind::kSequence) continue;
      for (const auto& e : env->content) {
        std::string_view name = kyaml::FieldString(*e, "name");
        std::string_view value = kyaml::FieldString(*e, "value");
        // An entry without a literal value, such as one with valueFrom, is left out. A later
        // container overwrites an equal name from an earlier one.
        if (!name.empty() && !value.empty()) vars[std::string(name)] = std::string(value);
      }
    }
  }
  return vars;
}

// One comment line, whatever the text holds.
std::string Comment(std::string_view text) {
  std::string line = "# ";
  // A line break would end the shell comment and let the rest be read as a command, so it becomes
  // a space.
  for (char c : text) line += c == '\n' || c == '\r' ? ' ' : c;
  line += '\n';
  return line;
}

// Why an entry cannot be written as an assignment that reads back as it
// is, or "" when it can. A line break is refused even though quoting would
// carry it, as line-oriented readers of the output cannot.
std::string_view Unwritable(std::string_view name, std::string_view value) {
  if (name.find('.') != std::string_view::npos) return "holds a \".\"";
  if (!text::IsShellVariableName(name)) return "is not a shell variable name";
  if (value.find_first_of("\r\n") != std::string_view::npos) return "has a value with a line break";
  if (value.find('\0') != std::string_view::npos) return "has a value with a NUL character";
  return {};
}

}  // namespace

void EnvWriter::Warn(std::string_view message) const {
  if (warn) {
    warn(message);
    return;
  }
  std::cerr << "Warning: " << message << '\n' << std::flush;
}

core::Status EnvWriter::Write(const kyaml::Nodes& nodes) const {
  std::string shell_name = platform::core::ToLowerAscii(shell);
  if (shell_name.empty()) {
    // An unset or empty SHELL leaves the name empty, which selects plain assignments;
    // /usr/local/bin/fish gives fish.
    std::string_view env = environment.Get("SHELL");
    if (!env.empty()) shell_name = platform::core::ToLowerAscii(platform::url::path::Base(env));
  }
  // Any name other than none and fish counts as a POSIX shell, whether it is a known one or not.
  Dialect dialect = shell_name.empty() || shell_name == "none" ? Dialect::kPlain
                    : shell_name == "fish"                     ? Dialect::kFish
                                                               : Dialect::kPosix;
  const auto syntax = dialect == Dialect::kFish ? text::ShellSyntax::kFish : text::ShellSyntax::kPosix;
  auto parsed = platform::kube::ParseSelector(selector);
  const bool raw = !file_pattern.empty();

  std::string out;
  for (const kyaml::NodePtr& node : nodes) {
    // A selector that does not parse filters nothing. One that does is matched against an empty
    // label set when the node's metadata cannot be read.
    if (!selector.empty() && parsed) {
      auto meta = kyaml::GetMeta(*node);
      platform::kube::LabelSet labels;
      if (meta) labels.insert(meta->labels.begin(), meta->labels.end());
      if (!parsed->Matches(labels)) continue;
    }
    auto meta = kyaml::GetMeta(*node);
    if (!meta) continue;
    std::set<std::string> renamed;
    Variables vars = Collect(*node, meta->kind, raw, renamed);
    if (vars.empty()) continue;
    if (comments && dialect != Dialect::kPlain) out += Comment(meta->kind + " " + meta->name);
    for (const auto& [name, value] : vars) {
      // Raw values skip the shell checks and are joined in name order with nothing between them. A
      // malformed pattern matches nothing and is no error.
      if (raw) {
        auto match = platform::url::path::Match(file_pattern, name);
        if (match && *match) out += value;
        continue;
      }
      if (renamed.contains(name)) continue;
      if (std::string_view why = Unwritable(name, value); !why.empty()) {
        std::string message = fmt::format("{} {}: key {} {}", meta->kind, meta->name, platform::core::Quote(name), why);
        // Assignments already gathered in out are dropped here, as the writer has not been called
        // yet.
        if (secrets) return core::New(message + ", so it cannot be written as a shell assignment");
        Warn(message + ": skipped");
        continue;
      }
      switch (dialect) {
        case Dialect::kFish:
          out += unset ? fmt::format("set -e {};\n", name)
                       : fmt::format("set -gx {} {};\n", name, text::ShellQuote(value, syntax));
          break;
        case Dialect::kPlain:
          // Plain lines have no command that removes a name, so unsetting assigns an empty value.
          out += unset ? fmt::format("{}=\n", name) : fmt::format("{}={}\n", name, text::ShellQuote(value, syntax));
          break;
        case Dialect::kPosix:
          out += unset ? fmt::format("unset {}\n", name)
                       : fmt::format("export {}={}\n", name, text::ShellQuote(value, syntax));
          break;
      }
    }
  }
  // Written once everything is known to be valid, so a refused name leaves
  // no partial output for a shell to run.
  if (out.empty()) return {};
  return writer(out);
}

}  // namespace tessold::writer
