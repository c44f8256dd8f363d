#include "tessold/pkg/readers/file_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "platform/core/ascii.h"
#include "platform/core/duration.h"
#include "platform/core/file.h"
#include "platform/core/in_order.h"
#include "platform/core/quote.h"
#include "platform/core/temp_dir.h"
#include "platform/http/curl_transport.h"
#include "platform/url/path.h"
#include "tessold/pkg/arguments/parser.h"
#include "tessold/pkg/git/checkout.h"
#include "tessold/pkg/readers/runtime.h"
#include "tessold/pkg/tracing/exec.h"

namespace tessold::readers {

namespace path = platform::url::path;

bool Keep(const kyaml::Node& node) {
  auto meta = kyaml::GetMeta(node, /*maps=*/false);
  if (!meta || meta->kind.empty()) return false;
  return meta->api_version == api::APIVersion() || meta->api_version.starts_with("kustomize.config.k8s.io/") ||
         meta->kind.ends_with("List") || !meta->name.empty();
}

namespace {

core::Status PathError(std::string_view op, const std::string& p, int err) {
  return core::New(fmt::format("{} {}: {}", op, p, std::strerror(err)));
}

// An entry of a directory, with its type as the listing gives it (DT_REG,
// DT_DIR, ...; DT_UNKNOWN where the file system does not say).
struct DirEntry {
  std::string name;
  unsigned char type;
  bool operator<(const DirEntry& o) const { return name < o.name; }
};

// Entries of a directory in listing order; fails when it cannot be read.
core::Result<std::vector<DirEntry>> ListDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return core::Fail(PathError("open", dir, errno));
  std::vector<DirEntry> entries;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), e->d_type});
  }
  ::closedir(d);
  return entries;
}

// What the walk of a tree meets, in the order a reading on one thread
// meets it: a document made for a kind, a file to read, or the error that
// ends the walk.
struct Found {
  kyaml::NodePtr node;
  std::string file;
  bool extension = false;  // the file's name has one (".yaml", ...)
  core::Error err;
};

// Walks a tree without reading its files, so that they can be read on
// several threads and still be taken in the walk's order.
class Walker {
 public:
  Walker(const FileReader& reader, std::vector<Found>& out) : reader_(reader), out_(out) {}

  core::Status File(const std::string& p) {
    std::string base = path::Base(p);
    size_t dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : core::ToLowerAscii(base.substr(dot));
    if (ext == ".jsonnet") {
      out_.push_back({.node = api::GetRNode(api::Jsonnet{.filename = p})});
      return {};
    }
    if (!ext.empty() && ext != ".yaml" && ext != ".yml" && ext != ".json") return {};
    if (reader_.allow_path && !reader_.allow_path(p)) {
      return core::New(fmt::format("{} lies outside the content it was found in", p));
    }
    out_.push_back({.file = p, .extension = !ext.empty()});
    return {};
  }

  core::Status Dir(const std::string& p, bool root) {
    if (!root && !reader_.recurse) return {};
    auto entries = ListDir(p);
    if (!entries) {
      if (root) return entries.error();
      return {};
    }
    if (path::Base(p) == ".git") {
      bool objects = false, refs = false, head = false;
      for (const auto& [n, type] : *entries) {
        objects = objects || n == "objects";
        refs = refs || n == "refs";
        head = head || n == "HEAD";
      }
      if (objects && refs && head) return {};
    }
    // Names in lexical order, so that a directory with both a chart and a
    // kustomization reads the same on every file system.
    std::sort(entries->begin(), entries->end());
    for (const auto& [n, type] : *entries) {
      if (n == "Chart.yaml") return {};
      if (n == "kustomization.yaml" || n == "kustomization.yml" || n == "Kustomization") {
        out_.push_back({.node = api::GetRNode(api::Kustomize{.root = p})});
        return {};
      }
    }
    for (const auto& [n, type] : *entries) {
      std::string child = p == "/" ? "/" + n : p + "/" + n;
      // The listing's type spares a look at each file; links, and entries
      // the file system gives no type for, are looked at.
      if (type == DT_REG) {
        if (auto err = File(child)) return err;
        continue;
      }
      if (type == DT_DIR) {
        if (auto err = Dir(child, false)) return err;
        continue;
      }
      struct stat st;
      if (::lstat(child.c_str(), &st) != 0) return PathError("lstat", child, errno);
      struct stat target;
      if (S_ISDIR(st.st_mode)) {
        if (auto err = Dir(child, false)) return err;
      } else if (S_ISLNK(st.st_mode) && ::stat(child.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        // Links are not followed into directories, and a directory read as
        // a file would fail the whole tree ("current -> v2" is common).
        continue;
      } else {
        if (auto err = File(child)) return err;
      }
    }
    return {};
  }

 private:
  const FileReader& reader_;
  std::vector<Found>& out_;
};

// Reads a file the walk found into out, charging budget, as a reading on
// one thread does: a file without an extension that does not parse adds
// nothing, any other failure is the reading's error. A spent budget is the
// run's limit, not a file that is no YAML: it fails the reading whatever
// the file's name, so that documents past the limit are never dropped
// without a word.
core::Status ReadFound(const Found& f, kyaml::NodeBudget* budget, kyaml::Nodes& out) {
  auto text = platform::core::ReadFile(f.file);
  if (!text) return text.error();
  auto nodes = kyaml::ReadStream(*text, {.path = f.file, .budget = budget});
  if (!nodes) {
    if (!f.extension) {
      // Text that is no YAML is passed over; a spent budget is told as
      // itself (the text's fault would hide it).
      core::Status spent = budget == nullptr ? core::Status{} : budget->Charge(0);
      if (!spent) return {};
      return core::Wrap(std::move(spent), f.file);
    }
    // The parser counts lines but knows no file; in a tree of many
    // files the name is what tells the user where to look.
    return core::Wrap(nodes.error(), f.file);
  }
  for (kyaml::NodePtr& n : *nodes) {
    if (Keep(*n)) out.push_back(std::move(n));
  }
  return {};
}

// Files are read in parts of this many, on up to kReadThreads threads.
constexpr size_t kFilesPerPart = 16;
constexpr size_t kReadThreads = 4;

// A file read ahead of its turn: what it yields and the nodes it charges,
// or, when it failed or was not read, nothing, and it is read again in its
// turn (failures are rare, and the reading in turn gives exactly the error,
// and the budget charges, of a reading on one thread).
struct ReadAhead {
  kyaml::Nodes nodes;
  size_t charge = 0;
  bool read = false;
};

// Reads the files found, in parts on several threads, and takes what they
// yield in the walk's order. A part is read without the run's budget, whose
// charges must come in order: each file's charge is counted on a budget of
// its own and made on the run's budget in its turn; a file that would pass
// the run's limit is read again in its turn with the run's budget, so that
// the limit stops at the very document it would stop at on one thread.
// Reading ahead stops once the files read ahead hold what the budget has
// room for, so that a run past its limit does not read the rest of the
// tree first.
core::Status ReadAll(const std::vector<Found>& found, kyaml::NodeBudget* budget, size_t threads, kyaml::Nodes& out) {
  const size_t parts = (found.size() + kFilesPerPart - 1) / kFilesPerPart;
  if (threads == 0) threads = core::WorkThreads(kReadThreads, found.size() / kFilesPerPart);
  const size_t room = budget == nullptr ? SIZE_MAX : budget->Limit() - std::min(budget->Limit(), budget->Used());
  std::atomic<size_t> ahead{0};  // nodes read ahead of their turn
  core::Status err;
  core::InOrder<std::vector<ReadAhead>>(
      parts, threads,
      [&](size_t p) {
        std::vector<ReadAhead> made;
        for (size_t i = p * kFilesPerPart, end = std::min(found.size(), i + kFilesPerPart); i < end; i++) {
          ReadAhead& r = made.emplace_back();
          if (found[i].file.empty() || ahead.load(std::memory_order_relaxed) > room) continue;
          // Nodes are counted only for a run that has a budget.
          kyaml::NodeBudget own(SIZE_MAX);
          r.read = !ReadFound(found[i], budget == nullptr ? nullptr : &own, r.nodes);
          r.charge = own.Used();
          ahead.fetch_add(r.charge, std::memory_order_relaxed);
        }
        return made;
      },
      [&](size_t p, std::vector<ReadAhead>&& made) {
        for (size_t k = 0; k < made.size(); k++) {
          const Found& f = found[p * kFilesPerPart + k];
          ReadAhead& r = made[k];
          if (f.err) {
            err = f.err;
            return false;
          }
          if (f.node) {
            out.push_back(f.node);
            continue;
          }
          bool fits = budget == nullptr || r.charge <= budget->Limit() - std::min(budget->Limit(), budget->Used());
          if (r.read && fits) {
            if (budget != nullptr) {
              if (auto e = budget->Charge(r.charge)) {
                err = e;
                return false;
              }
            }
            for (kyaml::NodePtr& n : r.nodes) out.push_back(std::move(n));
            continue;
          }
          r.nodes.clear();
          if (auto e = ReadFound(f, budget, out)) {
            err = e;
            return false;
          }
        }
        return true;
      });
  return err;
}

}  // namespace

core::Result<kyaml::Nodes> FileReader::Read() {
  std::string root = file.path;
  if (abs) {
    auto resolved = abs(file.path);
    if (!resolved) return core::Fail(resolved.error());
    root = *resolved;
  }
  if (!path::IsAbs(root)) return core::Fail(fmt::format("unable to resolve relative path {}", file.path));
  if (allow_path && !allow_path(root)) {
    return core::Fail(fmt::format("{} lies outside the content it was found in", root));
  }
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) return core::Fail(PathError("lstat", root, errno));
  // The path a source names is followed when it is a link to a directory,
  // as a directory named on a command line is; links inside are not.
  struct stat target;
  if (S_ISLNK(st.st_mode) && ::stat(root.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) st = target;
  std::vector<Found> found;
  Walker walker(*this, found);
  // The walk ends at its first error; the files found before it are read
  // first, and their error comes first.
  if (auto err = S_ISDIR(st.st_mode) ? walker.Dir(root, true) : walker.File(root)) found.push_back({.err = err});
  kyaml::Nodes out;
  if (auto err = ReadAll(found, budget, threads, out)) return core::Fail(err);
  return out;
}

GitReader::~GitReader() {
  if (auto err = Clean()) {
    tracing::Logger().Debug().Err(err).Msg("could not remove a temporary git checkout");
  }
}

core::Result<kyaml::Nodes> GitReader::Read() {
  auto made = core::MakeTempDir(std::filesystem::temp_directory_path().string(), "tessold-git");
  if (!made) return core::Fail(made.error());
  checkout_ = std::move(*made);
  if (auto err = tessold::git::Fetch(
          {.repository = git.repository, .revision = git.refspec, .submodules = true, .program = bin}, checkout_)) {
    return core::Fail(err);
  }
  std::string p = git.context.empty() ? checkout_ : path::Join({checkout_, git.context});
  return kyaml::Nodes{api::GetRNode(api::File{.path = p})};
}

core::Status GitReader::Clean() {
  if (checkout_.empty()) return {};
  std::error_code ec;
  std::filesystem::remove_all(checkout_, ec);
  if (ec) return core::New(fmt::format("remove {}: {}", checkout_, ec.message()));
  checkout_.clear();
  return {};
}

std::shared_ptr<const platform::http::Client> PlainClient(std::chrono::nanoseconds timeout) {
  platform::http::CurlOptions options;
  options.connect_timeout = kHTTPConnectTimeout;
  auto client = std::make_shared<platform::http::Client>();
  client->transport = std::make_shared<platform::http::CurlTransport>(std::move(options));
  client->timeout = timeout;
  return client;
}

namespace {

// The error of an HTTP source, saying when it ran out of time.
core::Error HTTPSourceError(const core::Error& err, std::string_view url, std::chrono::nanoseconds timeout,
                            std::chrono::steady_clock::time_point start) {
  if (timeout.count() > 0 && std::chrono::steady_clock::now() - start >= timeout) {
    return core::Wrap(err,
                      fmt::format("reading {}: timed out after {}", core::Quote(url), core::FormatDuration(timeout)));
  }
  return err;
}

}  // namespace

core::Result<kyaml::Nodes> HTTPReader::Read() {
  std::shared_ptr<const platform::http::Client> c = client ? client : PlainClient(timeout);
  auto req = platform::http::NewRequest(core::Background(), "GET", http.url);
  if (!req) return core::Fail(req.error());
  const auto start = std::chrono::steady_clock::now();
  auto resp = c->Do(*req);
  if (!resp) return core::Fail(HTTPSourceError(resp.error(), http.url, timeout, start));
  if (resp->status_code < 200 || resp->status_code > 299) {
    return core::Fail(fmt::format("invalid response code for {}: {}", core::Quote(http.url), resp->status_code));
  }
  auto body = platform::http::ReadAll(*resp->body);
  if (!body) return core::Fail(HTTPSourceError(body.error(), http.url, timeout, start));
  auto nodes = kyaml::ReadStream(*body, {.budget = budget});
  if (!nodes) return core::Fail(core::Wrap(nodes.error(), http.url));
  return nodes;
}

core::Result<kyaml::Nodes> ResourceReader::Read() {
  arguments::Parser parser{.reader = reader ? reader : arguments::Stdin(), .client = client};
  kyaml::Nodes out;
  for (const std::string& arg : resource.resources) {
    auto source = parser.Decode(arg);
    if (!source) return core::Fail(source.error());
    if (auto* stream = std::get_if<std::shared_ptr<arguments::StreamReader>>(&*source)) {
      (*stream)->budget = budget;
      auto nodes = (*stream)->Read();
      if (!nodes) return nodes;
      out.insert(out.end(), nodes->begin(), nodes->end());
    } else {
      out.push_back(api::GetRNode(std::get<api::Kind>(*source)));
    }
  }
  return out;
}

}  // namespace tessold::readers
