/*
 * Connects a command's arguments to resource readers and its result to one output stream or to the
 * files it came from. The two ends meet in the path and index annotations that reading leaves on
 * nodes, and in the local_files set, which CommandReaders fills and the in-place writer consults;
 * both must therefore come from the same CommandIO or copies of it. In-place writing groups nodes
 * by target path, restores their order within each file, renders the groups to strings and then
 * replaces the files. Failures come back as values, and the first one ends the work.
 */
#include "tessold/pkg/pipes/command.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include "platform/core/ascii.h"
#include "platform/core/file.h"
#include "platform/core/quote.h"
#include "platform/core/standard_output.h"
#include "platform/url/path.h"
#include "tessold/pkg/pipes/file_writer.h"
#include "tessold/pkg/writer/json_writer.h"
#include "tessold/pkg/writer/writer.h"

namespace tessold::pipes {

namespace path = platform::url::path;
namespace yaml = platform::yaml;

namespace {

// Empty when getcwd fails, for example because the path does not fit the buffer; StdinPath passes
// that emptiness on.
std::string WorkingDirectory(const CommandIO& io) {
  if (!io.working_directory.empty()) return io.working_directory;
  char buf[4096];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

// Where a path of an argument or annotation is opened.
std::string Resolve(const CommandIO& io, std::string_view p) {
  // Without a configured directory a relative path stays as it is, and the system resolves it
  // against the process's own. With /w configured, a.yaml is opened as /w/a.yaml.
  if (path::IsAbs(p) || io.working_directory.empty()) return std::string(p);
  return path::Join({io.working_directory, p});
}

// The whole input stream: the command's own, or standard input.
core::Result<std::string> ReadAll(std::istream* in) {
  if (in == nullptr) return core::ReadDescriptor(0, "stdin");
  auto text = core::ReadAll(*in);
  if (!text) return core::Fail("read stdin: " + text.error().Message());
  return text;
}

// A resource stream opened at its first read.
class StreamReader final : public kyaml::ResourceReader {
 public:
  // The copied CommandIO still points at the caller's input stream and node budget, so both must
  // outlive the reader.
  StreamReader(CommandIO io, std::string argument, bool stdin)
      : io_(std::move(io)), argument_(std::move(argument)), stdin_(stdin) {}

  core::Result<kyaml::Nodes> Read() override {
    auto text = stdin_ ? ReadAll(io_.input) : core::ReadFile(Resolve(io_, argument_));
    if (!text) return core::Fail(text.error());
    // The path annotation gets the argument as typed, not the resolved path, because the in-place
    // writer looks that same text up in local_files.
    auto nodes = kyaml::ReadStream(*text, {.path = stdin_ ? StdinPath(io_) : argument_, .budget = io_.budget});
    if (!nodes) return core::Fail(core::Wrap(nodes.error(), stdin_ ? "stdin" : argument_));
    return nodes;
  }

 private:
  CommandIO io_;
  std::string argument_;
  bool stdin_;
};

// The legacy key counts only when the current one is empty, so a node carrying both is filed under
// the current one.
std::string_view PathOf(const kyaml::Node& node) {
  std::string_view p = kyaml::GetAnnotation(node, kyaml::kPathAnnotation);
  return p.empty() ? kyaml::GetAnnotation(node, kyaml::kLegacyPathAnnotation) : p;
}

// Text that does not start with a number, or whose number overflows, leaves the index at 0, while
// "12x" gives 12. Nodes that tie this way keep their list order in the stable sort of Write.
long long IndexOf(const kyaml::Node& node) {
  std::string_view text = kyaml::GetAnnotation(node, kyaml::kIndexAnnotation);
  if (text.empty()) text = kyaml::GetAnnotation(node, kyaml::kLegacyIndexAnnotation);
  long long index = 0;
  std::from_chars(text.data(), text.data() + text.size(), index);
  return index;
}

// A name or namespace that can stand as one file-name part: never a path
// that leads out of the working directory.
bool IsFileNamePart(std::string_view s) {
  // An empty string passes, which lets a resource without a namespace through; DefaultPath tests
  // for an empty name itself. A NUL is refused because it would cut the path short in system
  // calls.
  return s != "." && s != ".." && s.find('/') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

// NAMESPACE/KIND_NAME.yaml for a resource without a local source.
core::Result<std::string> DefaultPath(const kyaml::Node& node) {
  auto meta = kyaml::GetMeta(node);
  if (!meta) return core::Fail(meta.error());
  // Checking the assembled name covers kind and name together: name ../../x of kind Pod gives
  // pod_../../x.yaml, whose slashes refuse it. Kind Deployment, name web, namespace shop gives
  // shop/deployment_web.yaml.
  std::string file = platform::core::ToLowerAscii(meta->kind) + "_" + meta->name + ".yaml";
  if (!IsFileNamePart(meta->namespace_) || !IsFileNamePart(file) || meta->name.empty()) {
    return core::Fail(fmt::format("cannot write {} {} of namespace {} to a file of its name", meta->kind,
                                  platform::core::Quote(meta->name), platform::core::Quote(meta->namespace_)));
  }
  return meta->namespace_.empty() ? file : meta->namespace_ + "/" + file;
}

// The mode a rewritten file gets: the one it has, so that a rewrite
// neither widens nor narrows who may read it; a new file gets fallback.
unsigned ModeFor(const std::string& path, unsigned fallback) {
  struct stat st;
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. A
  // missing path, or one that is not a regular file, falls through to the fallback.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<unsigned>(st.st_mode) & 07777u;
  return fallback;
}

// One Secret decides for the whole list, since a file has a single mode.
bool HoldsSecret(const std::vector<kyaml::NodePtr>& nodes) {
  for (const kyaml::NodePtr& n : nodes) {
    if (kyaml::FieldString(*n, "kind") == "Secret") return true;
  }
  return false;
}

// A finished file waiting for its replacement: the path is already resolved and the mode already
// chosen.
struct Rendered {
  std::string path;
  std::string text;
  unsigned mode;
};

}  // namespace

std::vector<std::string> CommandClearAnnotations() {
  return {std::string(kyaml::kPathAnnotation), std::string(kyaml::kLegacyPathAnnotation),
          std::string(kFormattingAnnotation)};
}

text::WriteFunc StandardOutput() {
  return [](std::string_view s) -> core::Status {
    // write may take only part of the text: if 4 of 10 bytes go out, the loop offers the other 6.
    // An interrupted call consumed nothing and is repeated.
    while (!s.empty()) {
      ssize_t n = ::write(1, s.data(), s.size());
      if (n < 0 && errno == EINTR) continue;
      // A reader that has gone ends the program as it ends on std::cout.
      if (n < 0 && errno == EPIPE) core::EndAsBrokenPipe();
      if (n < 0) return core::New(fmt::format("write /dev/stdout: {}", std::strerror(errno)));
      s.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  };
}

// Input, working directory and budget keep their defaults. A caller must set them before building
// readers or writers, which hold copies.
CommandIO FromCommand(platform::cli::Command& command, core::Environment environment) {
  CommandIO io;
  io.environment = std::move(environment);
  if (platform::cli::Flag* flag = command.Flags().Lookup("output"); flag != nullptr && flag->value) {
    io.format = flag->value->String();
  }
  io.output = text::ToStream(command.OutOrStdout());
  return io;
}

std::string StdinPath(const CommandIO& io) {
  std::string wd = WorkingDirectory(io);
  return wd.empty() ? std::string() : path::Join({wd, "stdin"});
}

std::vector<std::shared_ptr<kyaml::ResourceReader>> CommandReaders(const CommandIO& io,
                                                                   const std::vector<std::string>& arguments) {
  std::vector<std::shared_ptr<kyaml::ResourceReader>> readers;
  // "-" is handled apart from the file names and never enters local_files.
  bool seen_stdin = false;
  // A file named twice ("fix -i *.yaml exp.yaml") is read once: its
  // documents would otherwise be written back into it twice.
  std::set<std::string_view> seen_files;
  for (const std::string& arg : arguments) {
    if (arg == "-") {
      if (seen_stdin) continue;
      seen_stdin = true;
      readers.push_back(std::make_shared<StreamReader>(io, arg, true));
      continue;
    }
    if (!seen_files.insert(arg).second) continue;
    // Registered when the reader is built, not when it reads, so the set is complete before the
    // first node arrives.
    io.local_files->insert(arg);
    readers.push_back(std::make_shared<StreamReader>(io, arg, false));
  }
  return readers;
}

std::vector<std::shared_ptr<kyaml::ResourceWriter>> CommandWriters(const CommandIO& io, bool overwrite) {
  if (overwrite) {
    // The writer's copy of io shares the local_files pointer, so readers and writers may be built
    // in either order.
    auto w = std::make_shared<OverwriteWriter>(io);
    w->format = io.format;
    w->clear_annotations = CommandClearAnnotations();
    return {w};
  }
  writer::Writer w{.format = io.format,
                   .writer = io.output ? io.output : StandardOutput(),
                   .clear_annotations = CommandClearAnnotations(),
                   .initial_document_start = true,
                   .environment = io.environment};
  return {writer::AsWriter(std::move(w))};
}

core::Status OverwriteWriter::Write(const kyaml::Nodes& nodes) {
  static constexpr std::string_view kPathKeys[] = {kyaml::kPathAnnotation, kyaml::kLegacyPathAnnotation};
  const std::string stdin_path = StdinPath(io_);
  struct Entry {
    long long index;
    kyaml::NodePtr node;
  };
  // The map is ordered by path, so files are rendered and replaced in that order whatever the
  // order of the nodes.
  std::map<std::string, std::vector<Entry>> groups;
  for (const kyaml::NodePtr& node : nodes) {
    std::string p(PathOf(*node));
    // The test for an empty p matters when the working directory is unknown: stdin_path is then
    // empty too, and nodes without a path would match it.
    if (!p.empty() && p == stdin_path) return core::New("cannot rewrite standard input in place");
    if (!p.empty() && io_.local_files->contains(p)) {
      groups[p].push_back({IndexOf(*node), kyaml::WithoutAnnotations(node, kPathKeys)});
      continue;
    }
    // Reached by nodes without a path and by those whose path no argument named; the annotated
    // path plays no part in the file name.
    auto fallback = DefaultPath(*node);
    if (!fallback) return fallback.error();
    auto& group = groups[*fallback];
    // The group's current size serves as index, so a node joining a file that already has
    // documents 0 and 1 gets 2 and sorts behind them.
    group.push_back({static_cast<long long>(group.size()), kyaml::WithoutAnnotations(node, kPathKeys)});
  }

  // Every file is rendered before the first is replaced, so a resource
  // that cannot be written changes nothing.
  auto [format_name, argument] = writer::SplitFormat(format, "");
  const bool yaml_format = format_name.empty() || format_name == "yaml";
  std::vector<Rendered> files;
  for (auto& [p, group] : groups) {
    // Filters may have reordered the list. Documents that arrive with indexes 1, 0 are written as
    // 0, 1 again, and equal indexes stay in list order.
    std::stable_sort(group.begin(), group.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    kyaml::Nodes list;
    for (Entry& e : group) list.push_back(std::move(e.node));
    // A new file holding a Secret is the owner's alone; a file that exists
    // keeps its mode.
    Rendered file{.path = Resolve(io_, p)};
    // The mode is read here, while the old file is still in place.
    file.mode = ModeFor(file.path, HoldsSecret(list) ? 0600u : DefaultFileMode());
    if (yaml_format && path::Base(p).ends_with(".json")) {
      // A JSON manifest stays JSON: the resource alone, or a List of them.
      std::vector<std::string_view> remove = writer::AnnotationsToRemove(false, clear_annotations);
      kyaml::NodePtr doc = list.size() == 1 ? list[0] : writer::Wrap(list, "v1", "List");
      if (doc->kind == yaml::Kind::kMapping) doc = kyaml::WithoutAnnotations(doc, remove);
      // In a wrapped List the annotations sit on the items, not on the List. They are reached as
      // the value of the root mapping's last key, so this depends on Wrap putting the items last.
      if (doc->kind == yaml::Kind::kDocument) {
        for (auto& item : doc->content[0]->content.back()->content) {
          item = kyaml::WithoutAnnotations(item, remove);
        }
      }
      auto json = kyaml::ToJSON(*doc, "  ");
      if (!json) return json.error();
      file.text = std::move(*json) + "\n";
    } else {
      // The writer holds a pointer to file.text, so file may be moved into files only after Write
      // has returned.
      writer::Writer w{.format = format,
                       .writer = text::ToString(&file.text),
                       .clear_annotations = clear_annotations,
                       .initial_document_start = true,
                       .environment = io_.environment};
      if (auto err = w.Write(list)) return err;
    }
    files.push_back(std::move(file));
  }
  for (const Rendered& file : files) {
    // The folder must exist first, because the temporary file is created inside it. An early
    // return leaves the files already replaced with their new text.
    if (auto err = core::MakeDirectories(path::Dir(file.path), 0700)) return err;
    if (auto err = core::WriteFileAtomic(file.path, file.text, file.mode)) return err;
  }
  return {};
}

}  // namespace tessold::pipes
