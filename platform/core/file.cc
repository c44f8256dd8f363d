#include "platform/core/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <new>
#include <vector>

namespace platform::core {
namespace {

Error SysError(std::string_view op, std::string_view path, int err) {
  return New(std::string(op) + " " + std::string(path) + ": " + std::strerror(err));
}

// "op path: reason" with the system's reason in lower case, as Go's os
// package spells it ("open /x: no such file or directory"), so that a
// missing or unreadable file says why.
Error ReadError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return New(std::string(op) + " " + path + ": " + reason);
}

}  // namespace

Error PathError(std::string_view op, const std::string& path, int err) { return ReadError(op, path, err); }

namespace {

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes temporaries that no writer holds any more: a live writer keeps
// its temporary locked until it is renamed, so a lock that can be taken
// belongs to a writer that died.
void RemoveStaleTemporaries(const std::string& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    std::string path = dir + "/" + std::string(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      stale.push_back(std::move(path));
    ::close(fd);
  }
  ::closedir(d);
  for (const auto& path : stale) (void)::unlink(path.c_str());
}

// read(2) with interrupted calls retried.
ssize_t ReadSome(int fd, char* p, size_t n) {
  while (true) {
    ssize_t r = ::read(fd, p, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

Result<std::string> ReadFile(std::string_view path) {
  const std::string name(path);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ReadError("open", name, errno));
  std::string out;
  int err = 0;  // the errno of the first failure
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      // A directory opens on Linux and then reads as empty, which would
      // pass for an empty file.
      err = EISDIR;
    }
    // A regular file announces its size: one allocation and one read, no
    // copies and no pages touched twice. Pipes, devices and /proc files
    // announce nothing useful and take the growing reads below.
    size_t announced = err == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    if (announced > 0) {
      out.resize_and_overwrite(announced, [&](char* p, size_t n) {
        size_t got = 0;
        while (got < n) {
          ssize_t r = ReadSome(fd, p + got, n - got);
          if (r < 0) err = errno;
          if (r <= 0) break;  // zero: the file shrank since fstat
          got += static_cast<size_t>(r);
        }
        return got;
      });
    }
    // What the size did not announce: a file that grew, or one without a
    // size.
    if (err == 0 && out.size() == announced) {
      char buf[32 * 1024];
      while (true) {
        ssize_t r = ReadSome(fd, buf, sizeof buf);
        if (r < 0) err = errno;
        if (r <= 0) break;
        out.append(buf, static_cast<size_t>(r));
      }
    }
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  ::close(fd);
  if (err != 0) return Fail(ReadError("read", name, err));
  return out;
}

Result<std::string> ReadAll(std::istream& in) {
  std::string out;
  try {
    char buf[32 * 1024];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) out.append(buf, static_cast<size_t>(in.gcount()));
  } catch (const std::bad_alloc&) {
    return Fail("cannot read input: out of memory");
  }
  if (in.bad()) return Fail("cannot read input");
  return out;
}

Result<std::string> ResolveLinks(std::string_view path) {
  std::string current(path);
  for (int hops = 0; hops < 40; hops++) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n < 0) return Fail(SysError("readlink", current, errno));
    std::string target(buf.data(), static_cast<size_t>(n));
    current = target.starts_with('/') ? target : Folder(current) + "/" + target;
  }
  return Fail(SysError("open", path, ELOOP));
}

std::string AtomicTempPrefix(std::string_view name) { return "." + std::string(name) + ".tmp-"; }

Status WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode) {
  auto resolved = ResolveLinks(path);
  if (!resolved) return resolved.error();
  const std::string target = *resolved;
  const std::string dir = Folder(target);
  const std::string prefix = AtomicTempPrefix(BaseName(target));

  struct stat old {};
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return SysError("stat", target, errno);
  if (exists) {
    // A device, a pipe or a folder is never swapped for a regular file.
    if (!S_ISREG(old.st_mode)) return New("write " + target + ": not a regular file, left as it is");
    // Renaming would replace a file its owner made read-only; writing in
    // place would be refused, so the replacement is refused too.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return SysError("open", target, errno);
  }

  std::string tmpl = dir + "/" + prefix + "XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return SysError("create", tmpl, errno);
  const std::string tmp(name.data());
  auto fail = [&](std::string_view op) -> Status {
    int err = errno;
    ::close(fd);
    (void)::unlink(tmp.c_str());
    return SysError(op, target, err);
  };
  if (::flock(fd, LOCK_EX) != 0) return fail("lock");
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    off += static_cast<size_t>(n);
  }
  if (exists) {
    // Best effort: only the owner or root may hand the file back to its
    // owner, and the content matters more than the owner.
    (void)::fchown(fd, old.st_uid, old.st_gid);
  }
  if (::fchmod(fd, exists ? (old.st_mode & 07777 & mode) : mode) != 0) return fail("chmod");
  if (::fsync(fd) != 0) return fail("sync");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("rename");
  // Closed after the rename, so the lock covers the temporary's whole life.
  if (::close(fd) != 0) return SysError("close", target, errno);
  // The rename itself reaches the disk with the folder.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  RemoveStaleTemporaries(dir, prefix);
  return {};
}

}  // namespace platform::core
