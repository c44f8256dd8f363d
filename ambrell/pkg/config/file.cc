#include "ambrell/pkg/config/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

namespace ambrell::config {
namespace {

core::Error SysError(std::string_view op, const std::string& path, int err) {
  return core::New(std::string(op) + " " + path + ": " + std::strerror(err));
}

void BlockStyle(yaml::Node& node) {
  if (node.kind == yaml::Kind::kMapping) node.style &= static_cast<uint8_t>(~yaml::kFlowStyle);
  for (const auto& child : node.content) {
    if (child) BlockStyle(*child);
  }
}

core::Status MakeDirs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p(dir);
  std::filesystem::path built;
  for (const auto& part : p) {
    built /= part;
    if (built.empty() || std::filesystem::is_directory(built, ec)) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return SysError("mkdir", built.string(), errno);
  }
  return {};
}

}  // namespace

core::Result<std::string> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    if (xdg[0] != '/') return core::Fail("path in $XDG_CONFIG_HOME is relative");
    return std::string(xdg);
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return core::Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::string(home) + "/.config";
}

core::Result<File> File::New(std::string_view name, std::string_view app) {
  std::string path(name);
  if (name.find('/') == std::string_view::npos) {
    auto dir = UserConfigDir();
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

core::Result<File> File::Open(std::string_view name, std::string_view app) {
  auto f = New(name, app);
  if (!f) return f;
  std::ifstream in(f->name_, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return f;
    return core::Fail(SysError("open", f->name_, errno));
  }
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return core::Fail(SysError("read", f->name_, errno));
  std::string text = buf.str();
  if (!text.empty()) {
    auto doc = yaml::Read(text);
    if (!doc) return core::Fail(doc.error());
    // A file with only comments or blank lines holds no document; it counts
    // as an empty configuration.
    if (!(*doc)->content.empty()) f->document_ = *doc;
  }
  BlockStyle(*f->document_);
  return f;
}

core::Status File::Sync() {
  if (!document_ || document_->content.empty()) return core::New("config: unable to sync, file closed");
  std::string text = yaml::Write(*document_, yaml::WriteOptions{.indent = 2});
  std::string dir = std::filesystem::path(name_).parent_path().string();
  if (core::Status st = MakeDirs(dir); st) return st;
  return WriteFileAtomic(name_, text);
}

core::Status File::Close() {
  if (core::Status st = Sync(); st) return st;
  document_ = yaml::MakeDocument(nullptr);
  document_->content.clear();
  return {};
}

core::Status WriteFileAtomic(const std::string& path, std::string_view bytes) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  std::string tmpl = (dir.empty() ? std::string(".") : dir) + "/." +
                     std::filesystem::path(path).filename().string() + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());  // created 0600
  if (fd < 0) return SysError("create", tmpl, errno);
  std::string tmp(name.data());
  auto fail = [&](std::string_view op) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return SysError(op, path, err);
  };
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    off += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0) return fail("chmod");
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return SysError("close", path, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return SysError("rename", path, err);
  }
  return {};
}

}  // namespace ambrell::config
