#include "ambrell/pkg/config/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/file.h"
#include "platform/core/strings.h"
#include "platform/value/value.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

namespace ambrell::config {
namespace {

core::Error SysError(std::string_view op, const std::string& path, int err) {
  return core::New(std::string(op) + " " + path + ": " + std::strerror(err));
}

// Deeper documents are refused: the writer recurses per level, and no
// configuration comes near this.
constexpr size_t kMaxDepth = 1000;

// Switches every mapping to block style, walking with a stack of its own.
core::Status BlockStyle(yaml::Node& root, const std::string& path) {
  std::vector<std::pair<yaml::Node*, size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxDepth) return core::New("config: " + path + " is nested more than 1000 levels deep");
    if (node->kind == yaml::Kind::kMapping) node->style &= static_cast<uint8_t>(~yaml::kFlowStyle);
    for (const auto& child : node->content)
      if (child) stack.emplace_back(child.get(), depth + 1);
  }
  return {};
}

}  // namespace

core::Result<std::string> UserConfigDir(const core::Environment& env) {
  if (std::string_view xdg = env.Get("XDG_CONFIG_HOME"); !xdg.empty()) {
    if (xdg.front() != '/') return core::Fail("path in $XDG_CONFIG_HOME is relative");
    return std::string(xdg);
  }
  std::string_view home = env.Get("HOME");
  if (home.empty()) return core::Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::string(home) + "/.config";
}

core::Result<File> File::New(std::string_view name, std::string_view app, const core::Environment& env) {
  std::string path(name);
  if (name.find('/') == std::string_view::npos) {
    auto dir = UserConfigDir(env);
    if (!dir) return core::Fail(dir.error());
    path = *dir + "/" + std::string(app) + "/" + std::string(name);
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return core::Fail("abs " + path + ": " + ec.message());
  File f;
  f.name_ = absolute.lexically_normal().string();
  f.document_ = yaml::MakeDocument(yaml::MakeMapping());
  return f;
}

namespace {

// A configuration is a few kilobytes; a bound keeps a device such as
// /dev/zero given as the file from filling the memory.
constexpr size_t kMaxConfigSize = 16u << 20;

// The file's bytes, whether it exists (ENOENT is no error), and whether it
// is something other than a regular file. Opened without blocking, so that
// a pipe with no writer reads as empty instead of waiting.
core::Status ReadConfig(const std::string& path, std::string* text, bool* exists, bool* special, struct stat* info) {
  *exists = false;
  *special = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return SysError("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return SysError("stat", path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return SysError("read", path, EISDIR);
  }
  *exists = true;
  *special = !S_ISREG(st.st_mode);
  *info = st;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return SysError("read", path, err);
    }
    if (n == 0) break;
    if (text->size() + static_cast<size_t>(n) > kMaxConfigSize) {
      ::close(fd);
      return core::New("read " + path + ": larger than 16 MiB, not a configuration file");
    }
    text->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return {};
}

bool HasComments(const yaml::Node& n) {
  return !n.head_comment.empty() || !n.line_comment.empty() || !n.foot_comment.empty();
}

// Whether a document is empty: no content but an empty plain null, and no
// comment that a rewrite would have to keep.
bool HoldsNothing(const yaml::Node& document) {
  if (HasComments(document) || document.content.size() > 1) return false;
  if (document.content.empty()) return true;
  const yaml::Node& only = *document.content[0];
  return only.kind == yaml::Kind::kScalar && only.style == 0 && only.value.empty() && only.anchor.empty() &&
         !HasComments(only);
}

// Whether a document holds no value at all, whatever its comments: no
// content, or an empty plain null ("---" alone).
bool HoldsNoValue(const yaml::Node& document) {
  if (document.content.size() > 1) return false;
  if (document.content.empty()) return true;
  const yaml::Node& only = *document.content[0];
  return only.kind == yaml::Kind::kScalar && only.style == 0 && only.value.empty() && only.anchor.empty();
}

// The comment lines of a text that holds no document, each without its
// indentation, the blank lines between them kept, and the document markers
// dropped ("--- # note" keeps its comment).
std::string CommentLines(std::string_view text) {
  std::string out;
  size_t blanks = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = core::Trim(text.substr(0, nl), " \t\r");
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.starts_with("---") || line.starts_with("...")) line = core::Trim(line.substr(3), " \t");
    if (line.empty()) {
      ++blanks;
      continue;
    }
    if (!line.starts_with('#')) continue;
    if (!out.empty()) out.append(blanks > 0 ? "\n\n" : "\n");
    out.append(line);
    blanks = 0;
  }
  return out;
}

// Whether a written text reads back as the document it came from.
core::Status CheckReadsBack(const yaml::Node& document, std::string_view text) {
  auto want = yaml::Decode(document);
  if (!want) return want.error();
  auto got = yaml::DecodeText(text);
  if (!got || !platform::value::Equal(*want, *got))
    return core::New("config: the document would not read back the same, the file is left as it is");
  return {};
}

}  // namespace

core::Result<File> File::Open(std::string_view name, std::string_view app, const core::Environment& env) {
  auto f = New(name, app, env);
  if (!f) return f;
  std::string text;
  bool exists = false;
  struct stat info {};
  if (core::Status st = ReadConfig(f->name_, &text, &exists, &f->special_, &info); st) return core::Fail(st);
  if (!exists) return f;
  // A private regular file may be left alone by a Sync that would write
  // the same bytes back (see Sync).
  if (!f->special_ && (info.st_mode & 07777) == 0600) {
    f->read_ = File::AsRead{
        .text = text, .device = info.st_dev, .inode = info.st_ino, .size = info.st_size, .modified = info.st_mtim};
  }
  if (!text.empty()) {
    auto docs = yaml::ReadAll(text);
    if (!docs) return core::Fail(docs.error());
    // A lone "---" at the end opens a document that holds nothing: no
    // second document, and nothing is lost when it is not written back.
    while (docs->size() > 1 && HoldsNothing(*docs->back())) docs->pop_back();
    // Only the first document would be written back.
    if (docs->size() > 1) return core::Fail("config: " + f->name_ + " holds more than one YAML document");
    // A file with only comments or blank lines, or a lone "---", holds no
    // document; it counts as an empty configuration, and its comments are
    // kept for a rewrite (Sync).
    if (!docs->empty() && !HoldsNoValue(*(*docs)[0])) {
      f->document_ = (*docs)[0];
    } else {
      f->comments_only_ = CommentLines(text);
    }
  } else {
    f->comments_only_ = std::string();
  }
  if (core::Status st = BlockStyle(*f->document_, f->name_); st) return core::Fail(st);
  return f;
}

core::Status File::Sync() {
  if (!document_ || document_->content.empty()) return core::New("config: unable to sync, file closed");
  std::string text = yaml::Write(*document_, yaml::WriteOptions{.indent = 2});
  if (comments_only_) {
    // A file that held no configuration and still has none to hold stays
    // as the user wrote it (empty, or comments), rather than becoming "{}".
    const yaml::Node& root = *document_->content[0];
    if (root.kind == yaml::Kind::kMapping && root.content.empty() && !HasComments(root) && !HasComments(*document_)) {
      return {};
    }
    // Its comments stay above what is written now, apart from it.
    if (!comments_only_->empty()) text = *comments_only_ + "\n\n" + text;
  }
  if (core::Status st = CheckReadsBack(*document_, text); st) return st;
  if (special_) return {};
  // Most runs change nothing: when the text is what was read and the file
  // is still the one read then, private and unchanged, writing it again
  // would only cost a replacement and two flushes to disk.
  if (read_ && read_->text == text) {
    struct stat now {};
    if (::stat(name_.c_str(), &now) == 0 && S_ISREG(now.st_mode) && (now.st_mode & 07777) == 0600 &&
        now.st_dev == read_->device && now.st_ino == read_->inode && now.st_size == read_->size &&
        now.st_mtim.tv_sec == read_->modified.tv_sec && now.st_mtim.tv_nsec == read_->modified.tv_nsec) {
      return {};
    }
  }
  std::string dir = std::filesystem::path(name_).parent_path().string();
  if (core::Status st = core::MakeDirectories(dir, 0700); st) return st;
  if (core::Status st = core::WriteFileAtomic(name_, text, 0600); st) return st;
  // What is on disk now is no longer what was read.
  read_.reset();
  comments_only_.reset();
  return {};
}

core::Status File::Close() {
  if (core::Status st = Sync(); st) return st;
  document_ = yaml::MakeDocument(nullptr);
  document_->content.clear();
  return {};
}

}  // namespace ambrell::config
