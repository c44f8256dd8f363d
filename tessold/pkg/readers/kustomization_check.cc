/*
 * Walks a tree of kustomizations and stops at the first entry that is refused, either because the
 * caller's predicate puts its path outside the content or because its URL names this machine.
 * Folder reads one kustomization file and passes its mapping documents to Document, which sends
 * the entries it collects through Ref; Ref returns to Folder for a nested local folder, so the
 * walk is a depth-first recursion. The set of folders already seen is shared by the whole walk and
 * ends cycles. The URL functions at the end hold no state, and LocalKustomizeURL builds on
 * KustomizeURL for references without a scheme.
 */
#include "tessold/pkg/readers/kustomization_check.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <set>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/file.h"
#include "platform/core/quote.h"
#include "platform/kyaml/rnode.h"
#include "platform/kyaml/stream.h"
#include "platform/url/origin.h"
#include "platform/url/path.h"
#include "platform/url/url.h"

namespace tessold::readers {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace path = platform::url::path;
namespace yaml = platform::yaml;

namespace {

// The file names kustomize looks for in a folder, in its order.
constexpr std::string_view kKustomizationFiles[] = {"kustomization.yaml", "kustomization.yml", "Kustomization"};

// stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
// does not.
bool IsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so even a dangling link counts as present and goes on to the checks
// in Folder.
bool Exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// One Walker serves one walk, since seen_ is never cleared. It keeps a reference to the predicate,
// which must outlive it.
class Walker {
 public:
  explicit Walker(const WithinFunc& within) : within_(within) {}

  core::Status Folder(const std::string& dir) {
    std::string real = core::ResolveLinks(dir).value_or(dir);
    // The folder is recorded before its file is read. If a lists ../b and b lists ../a, the second
    // visit to a returns here with success instead of recursing for ever.
    if (!seen_.insert(real).second) return {};
    std::string file;
    // The first name present wins; the ones after it are not looked at.
    for (std::string_view name : kKustomizationFiles) {
      std::string candidate = path::Join({dir, std::string(name)});
      if (Exists(candidate)) {
        file = std::move(candidate);
        break;
      }
    }
    if (file.empty()) return {};  // kustomize reports that itself
    // Asked before the file is opened, because the file may itself be a link that leads out of the
    // content. No entry names it, so it stands for both entry and file in the message.
    if (!within_(file)) return Refuse(file, file, "kustomization");
    auto text = core::ReadFile(file);
    if (!text) return text.error();
    auto docs = kyaml::ReadStream(*text);
    if (!docs) return core::Wrap(docs.error(), file);
    for (const kyaml::NodePtr& doc : *docs) {
      // Only a mapping can hold the fields looked up below; other documents in the stream are
      // passed over.
      if (doc->kind != yaml::Kind::kMapping) continue;
      if (auto err = Document(*doc, dir, file)) return err;
    }
    return {};
  }

 private:
  // Returns the first error met. A field that is absent or of another shape yields an empty list
  // or is skipped, so no field is required here.
  core::Status Document(const kyaml::Node& k, const std::string& dir, const std::string& file) {
    // Entries that may be kustomizations themselves (local or remote).
    for (std::string_view field : {"resources", "bases", "components"}) {
      for (const std::string& entry : Strings(kyaml::Field(k, field))) {
        if (auto err = Ref(entry, dir, file, field, true)) return err;
      }
    }
    // Entries that are files, or folders kustomize reads as plug-ins.
    for (std::string_view field : {"transformers", "generators", "validators"}) {
      // The last argument is true here as well: a folder named in these fields is walked like a
      // base.
      for (const std::string& entry : Strings(kyaml::Field(k, field))) {
        if (auto err = Ref(entry, dir, file, field, true)) return err;
      }
    }
    // From here on entries go in with false: their paths must lie within the content, but a folder
    // is not searched for a kustomization.
    for (std::string_view field : {"crds", "configurations"}) {
      for (const std::string& entry : Strings(kyaml::Field(k, field))) {
        if (auto err = Ref(entry, dir, file, field, false)) return err;
      }
    }
    for (const std::string& entry : Strings(kyaml::Field(k, "patchesStrategicMerge"))) {
      // A patch written inline is no file name.
      if (entry.find('\n') != std::string::npos) continue;
      if (auto err = Ref(entry, dir, file, "patchesStrategicMerge", false)) return err;
    }
    for (std::string_view field : {"patches", "patchesJson6902", "replacements"}) {
      // An item without a "path", such as a patch written inline, passes FieldRef with nothing to
      // check.
      for (const kyaml::Node* item : Items(kyaml::Field(k, field))) {
        if (auto err = FieldRef(*item, "path", dir, file, field)) return err;
      }
    }
    if (const kyaml::Node* openapi = kyaml::Field(k, "openapi"); openapi && openapi->kind == yaml::Kind::kMapping) {
      if (auto err = FieldRef(*openapi, "path", dir, file, "openapi")) return err;
    }
    for (std::string_view field : {"configMapGenerator", "secretGenerator"}) {
      for (const kyaml::Node* item : Items(kyaml::Field(k, field))) {
        for (const std::string& entry : Strings(kyaml::Field(*item, "files"))) {
          // "key=path" names the key the file's content goes under.
          size_t eq = entry.find('=');
          // Only the path after the first "=" is checked: "app.ini=conf/app.ini" is judged as
          // "conf/app.ini".
          std::string p = eq == std::string::npos ? entry : entry.substr(eq + 1);
          if (auto err = Ref(p, dir, file, field, false)) return err;
        }
        for (const std::string& entry : Strings(kyaml::Field(*item, "envs"))) {
          if (auto err = Ref(entry, dir, file, field, false)) return err;
        }
        if (auto err = FieldRef(*item, "env", dir, file, field)) return err;
      }
    }
    if (const kyaml::Node* g = kyaml::Field(k, "helmGlobals"); g && g->kind == yaml::Kind::kMapping) {
      if (auto err = FieldRef(*g, "chartHome", dir, file, "helmGlobals")) return err;
    }
    for (const kyaml::Node* chart : Items(kyaml::Field(k, "helmCharts"))) {
      if (auto err = FieldRef(*chart, "valuesFile", dir, file, "helmCharts")) return err;
      for (const std::string& entry : Strings(kyaml::Field(*chart, "additionalValuesFiles"))) {
        if (auto err = Ref(entry, dir, file, "helmCharts", false)) return err;
      }
    }
    return {};
  }

  core::Status FieldRef(const kyaml::Node& item, std::string_view key, const std::string& dir, const std::string& file,
                        std::string_view field) {
    if (item.kind != yaml::Kind::kMapping) return {};
    const kyaml::Node* v = kyaml::Field(item, key);
    // A missing, empty or non-scalar value names no file, so it is no error.
    if (v == nullptr || v->kind != yaml::Kind::kScalar || v->value.empty()) return {};
    return Ref(std::string(v->value), dir, file, field, false);
  }

  // Decides on a single entry: URLs are judged by host, everything else as a path. The flag
  // kustomization says whether a local folder is to be walked in turn.
  core::Status Ref(const std::string& entry, const std::string& dir, const std::string& file, std::string_view field,
                   bool kustomization) {
    if (entry.empty()) return {};
    if (entry.find("://") != std::string::npos || entry.starts_with("git::") || entry.starts_with("git@")) {
      if (LocalKustomizeURL(entry)) {
        return core::New(
            fmt::format("{} (in {} of {}) names a repository on this machine", core::Quote(entry), field, file));
      }
      return {};  // fetched from elsewhere by kustomize, confined to its clone
    }
    // A relative entry counts from the folder of the kustomization that lists it, not from the
    // root of the walk; Folder(p) below passes the nested folder on as the new dir.
    std::string p = path::IsAbs(entry) ? path::Clean(entry) : path::Join({dir, entry});
    if (!within_(p)) return Refuse(entry, file, field);
    // Comes after the check above, so that the recursion enters accepted folders only.
    if (kustomization && IsDir(p)) return Folder(p);
    return {};
  }

  // Quotes the entry as it was written and not the joined path, so that it can be found again in
  // the file.
  static core::Status Refuse(std::string_view entry, const std::string& file, std::string_view field) {
    return core::New(
        fmt::format("{} (in {} of {}) lies outside the content it was found in", core::Quote(entry), field, file));
  }

  static std::vector<std::string> Strings(const kyaml::Node* list) {
    std::vector<std::string> out;
    if (list == nullptr || list->kind != yaml::Kind::kSequence) return out;
    for (const auto& item : list->content) {
      if (item->kind == yaml::Kind::kScalar) out.emplace_back(item->value);
    }
    return out;
  }

  // The pointers lead into the document tree and hold only while it lives; Folder keeps its
  // documents until Document has returned.
  static std::vector<const kyaml::Node*> Items(const kyaml::Node* list) {
    std::vector<const kyaml::Node*> out;
    if (list == nullptr || list->kind != yaml::Kind::kSequence) return out;
    for (const auto& item : list->content) {
      if (item->kind == yaml::Kind::kMapping) out.push_back(item.get());
    }
    return out;
  }

  const WithinFunc& within_;
  std::set<std::string> seen_;
};

}  // namespace

// "example.com/org/repo" is a URL because its first segment has a dot; "base/app" is a path
// because it has none.
bool KustomizeURL(std::string_view ref) {
  if (ref.find("://") != std::string_view::npos || ref.starts_with("git::") || ref.starts_with("git@")) return true;
  // kustomize's "github.com/org/repo//dir": a first segment that reads as a
  // host name, judged on the cleaned path so that "a.b/../../x" is the
  // local "../x" it resolves to.
  std::string clean = path::Clean(std::string(ref));
  if (clean == ".." || clean.starts_with("../") || clean.starts_with('/')) return false;
  size_t slash = clean.find('/');
  // A single segment cannot be host plus repository, so "app.yaml" is a path despite its dot.
  if (slash == std::string::npos) return false;
  std::string_view first = std::string_view(clean).substr(0, slash);
  return first.find('.') != std::string_view::npos && first != ".";
}

bool LocalKustomizeURL(std::string_view ref) {
  std::string_view rest = ref;
  if (rest.starts_with("git::")) rest.remove_prefix(5);
  std::string lower = core::ToLowerAscii(rest.substr(0, std::min<size_t>(rest.size(), 16)));
  if (lower.starts_with("file:")) return true;
  std::string host;
  if (rest.find("://") != std::string_view::npos) {
    auto u = platform::url::Parse(rest);
    if (!u) return true;  // what cannot be read cannot be judged remote
    host = u->Hostname();
  } else if (rest.starts_with("git@")) {
    // The scp form, "git@host:org/repo" (or "git@[::1]:repo").
    std::string_view authority = rest.substr(4);
    if (authority.starts_with('[')) {
      size_t close = authority.find(']');
      // A bracket that is never closed leaves no readable host, so the reference is taken as
      // local.
      if (close == std::string_view::npos) return true;
      host = std::string(authority.substr(1, close - 1));
    } else {
      host = std::string(authority.substr(0, authority.find_first_of(":/")));
    }
  } else if (KustomizeURL(rest)) {
    // kustomize's "host.tld/org/repo".
    std::string clean = path::Clean(std::string(rest));
    // Cleaned in the same way as in KustomizeURL, so that both look at the same first segment.
    host = clean.substr(0, clean.find('/'));
  } else {
    return false;
  }
  // Judged by the address the host resolves to, so that no spelling of
  // this machine (0.0.0.0, 127.1, [::ffff:127.0.0.1], a name that resolves
  // there) lets remote content reach a service on it.
  return host.empty() || platform::url::ResolvesToLoopback(host);
}

// The Walker lives for this call only, so each check starts with no folders seen and within need
// not outlive it.
core::Status CheckKustomization(const std::string& dir, const WithinFunc& within) {
  Walker walker(within);
  return walker.Folder(dir);
}

}  // namespace tessold::readers
