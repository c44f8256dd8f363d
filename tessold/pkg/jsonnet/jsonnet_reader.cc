#include "tessold/pkg/jsonnet/jsonnet_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/kyaml/stream.h"
#include "tessold/pkg/jsonnet/bundler.h"

namespace tessold::jsonnet {

namespace jn = platform::jsonnet;

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A Jsonnet verbatim string holding path: @'...' with quotes doubled.
std::string Verbatim(std::string_view path) {
  std::string out = "@'";
  for (char c : path) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

enum class Target { kExt, kTla };

void Apply(jn::VM& vm, Target target, const api::JsonnetParameter& p) {
  auto var = [&](const std::string& v) { target == Target::kExt ? vm.ExtVar(p.name, v) : vm.TlaVar(p.name, v); };
  auto code = [&](const std::string& c) { target == Target::kExt ? vm.ExtCode(p.name, c) : vm.TlaCode(p.name, c); };
  if (!p.string.empty()) {
    var(p.string);
  } else if (!p.string_file.empty()) {
    code("importstr " + Verbatim(p.string_file));
  } else if (!p.code.empty()) {
    code(p.code);
  } else if (!p.code_file.empty()) {
    code("import " + Verbatim(p.code_file));
  }
}

core::Status SetIndex(kyaml::Node& node, size_t index) {
  std::string text = std::to_string(index);
  if (auto err = kyaml::SetAnnotation(node, kyaml::kIndexAnnotation, text)) return err;
  return kyaml::SetAnnotation(node, kyaml::kLegacyIndexAnnotation, text);
}

// Block style for what was JSON text; scalars keep their resolved tag, so
// that a string such as "123" is still written quoted.
void Block(kyaml::Node& node) {
  if (node.kind == platform::yaml::Kind::kScalar && node.tag.empty()) node.tag = node.ShortTag();
  node.style = 0;
  for (const auto& child : node.content) Block(*child);
}

bool IsResource(const kyaml::Node& node) {
  auto meta = kyaml::GetMeta(node);
  if (!meta || meta->kind.empty()) return false;
  return meta->kind.ends_with("List") || !meta->name.empty();
}

}  // namespace

std::shared_ptr<JsonnetReader> NewJsonnetReader(const api::Jsonnet& kind, const core::Environment& env) {
  auto r = std::make_shared<JsonnetReader>();
  r->filename = kind.filename;
  r->snippet = kind.code;
  r->jsonnet_bundler_package_home = kind.jsonnet_bundler_package_home;
  std::vector<std::string>& search = r->file_importer.search_list;
  search = kind.jsonnet_path;
  if (!Exists("jsonnetfile.json")) {
    r->jsonnet_bundler_package_home.clear();
  } else {
    if (r->jsonnet_bundler_package_home.empty()) r->jsonnet_bundler_package_home = "vendor";
    search.push_back(r->jsonnet_bundler_package_home);
    if (Exists(r->jsonnet_bundler_package_home) && !kind.jsonnet_bundler_refresh) {
      r->jsonnet_bundler_package_home.clear();
    }
  }
  if (std::string_view list = env.Get("JSONNET_PATH"); !list.empty()) {
    for (size_t at = 0;;) {
      size_t colon = list.find(':', at);
      search.emplace_back(list.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
      if (colon == std::string_view::npos) break;
      at = colon + 1;
    }
  }
  std::reverse(search.begin(), search.end());
  r->make_vm = [ext = kind.external_variables, tla = kind.top_level_arguments] {
    auto vm = std::make_unique<jn::VM>();
    for (const auto& p : ext) Apply(*vm, Target::kExt, p);
    for (const auto& p : tla) Apply(*vm, Target::kTla, p);
    return vm;
  };
  return r;
}

core::Result<jn::Imported> JsonnetReader::Import(std::string_view base, std::string_view rel) {
  if (!allow_path) return file_importer.Import(base, rel);
  // Candidates outside the confinement are passed over, so a file there
  // reads as missing.
  for (const std::string& candidate : file_importer.Candidates(base, rel)) {
    if (!allow_path(candidate)) continue;
    auto got = file_importer.TryPath(candidate);
    if (!got) return core::Fail(got.error());
    if (*got) return std::move(**got);
  }
  return core::Fail(jn::ImportNotFound(rel));
}

core::Result<kyaml::Nodes> JsonnetReader::Read() {
  if (!jsonnet_bundler_package_home.empty()) {
    if (auto err = Ensure(file_importer, jsonnet_bundler_package_home)) return core::Fail(err);
  }
  std::unique_ptr<jn::VM> vm = make_vm ? make_vm() : std::make_unique<jn::VM>();
  vm->SetImporter([this](std::string_view base, std::string_view rel) { return Import(base, rel); });
  core::Result<std::string> out;
  if (!filename.empty()) {
    if (allow_path && !allow_path(filename)) return core::Fail(jn::ImportNotFound(filename));
    out = vm->EvaluateFile(filename);
  } else {
    out = vm->EvaluateSnippet(snippet.empty() ? "<empty>" : "<cmdline>", snippet);
  }
  if (!out) return core::Fail(out.error());
  return ParseOutput(*out);
}

core::Result<kyaml::Nodes> ParseOutput(std::string_view json) {
  size_t at = json.find_first_not_of(" \t\r\n");
  char first = at == std::string_view::npos ? '\0' : json[at];
  if (first == '[') {
    std::string wrapped = "{\"kind\":\"List\",\"items\":";
    wrapped += json;
    wrapped += "}";
    auto nodes = kyaml::ReadStream(wrapped);
    if (!nodes) return nodes;
    for (const auto& n : *nodes) Block(*n);
    return nodes;
  }
  if (first != '{') return core::Fail("expected JSON object or list");
  auto nodes = kyaml::ReadStream(json, {.index_annotations = false});
  if (!nodes) return nodes;
  kyaml::Nodes out;
  if (nodes->size() != 1 || IsResource(*nodes->front())) {
    out = std::move(*nodes);
  } else {
    const kyaml::Node& object = *nodes->front();
    for (size_t i = 0; i + 1 < object.content.size(); i += 2) {
      const kyaml::NodePtr& value = object.content[i + 1];
      if (value->kind != platform::yaml::Kind::kMapping) {
        return core::Fail("member " + object.content[i]->value + " of the object is no resource object");
      }
      // On the first key, where the writer prints a mapping's head comment.
      platform::yaml::Node& holder = value->content.empty() ? *value : *value->content.front();
      holder.head_comment = "Source: " + object.content[i]->value;
      out.push_back(value);
    }
  }
  for (size_t i = 0; i < out.size(); i++) {
    Block(*out[i]);
    if (auto err = SetIndex(*out[i], i)) return core::Fail(err);
  }
  return out;
}

}  // namespace tessold::jsonnet
