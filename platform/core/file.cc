#include "platform/core/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <istream>
#include <new>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/context.h"
#include "platform/core/signals.h"

namespace platform::core {
namespace {

Error SysError(std::string_view op, std::string_view path, int err) {
  return New(std::string(op) + " " + std::string(path) + ": " + std::strerror(err));
}

// "op path: reason" with the system's reason in lower case, as Go's os
// package spells it ("open /x: no such file or directory"), so that a
// missing or unreadable file says why.
Error ReadError(std::string_view op, const std::string& path, int err) {
  return New(std::string(op) + " " + path + ": " + LowerFirstAscii(std::strerror(err)));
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
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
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

// Waits until fd has something to read (or its end), looking every tenth
// of a second whether the user asked the program to stop: a pipe or a
// terminal may keep a read waiting for ever. False once asked to stop.
bool AwaitInput(int fd) {
  while (!TerminationRequested()) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    int r = ::poll(&p, 1, 100);
    // Ready, ended, or a failure the read reports; a signal looks again.
    if (r > 0 || (r < 0 && errno != EINTR)) return true;
  }
  return false;
}

std::string MiB(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

Error TooLarge(const std::string& name, size_t limit) {
  return New("read " + name + ": larger than " + MiB(limit) + ", too large to read whole");
}

// The rest of fd, for ReadFile and ReadDescriptor: a regular file of
// announced size in one read, anything else in growing blocks, each block
// awaited so that a termination signal ends the read.
Result<std::string> ReadRest(int fd, const std::string& name, size_t limit) {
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
    const bool regular = err == 0 && S_ISREG(st.st_mode);
    // A regular file announces its size: one allocation and one read, no
    // copies and no pages touched twice. Pipes, devices and /proc files
    // announce nothing useful and take the growing reads below.
    size_t announced = regular && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    if (announced > limit) return Fail(TooLarge(name, limit));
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
      char buf[64 * 1024];
      while (true) {
        if (TerminationRequested() || (!regular && !AwaitInput(fd))) return Fail(Wrap(kErrCanceled, "read " + name));
        ssize_t r = ReadSome(fd, buf, sizeof buf);
        if (r < 0) err = errno;
        if (r <= 0) break;
        if (out.size() + static_cast<size_t>(r) > limit) return Fail(TooLarge(name, limit));
        out.append(buf, static_cast<size_t>(r));
      }
    }
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  if (err != 0) return Fail(ReadError("read", name, err));
  return out;
}

}  // namespace

Result<std::string> ReadFile(std::string_view path, size_t limit) {
  const std::string name(path);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ReadError("open", name, errno));
  Result<std::string> out = ReadRest(fd, name, limit);
  ::close(fd);
  return out;
}

Result<std::string> ReadDescriptor(int fd, std::string_view name, size_t limit) {
  return ReadRest(fd, std::string(name), limit);
}

Result<std::string> ReadAll(std::istream& in, size_t limit) {
  // Standard input is read from its descriptor, so that a signal ends a
  // read that waits.
  if (&in == &std::cin) return ReadDescriptor(0, "standard input", limit);
  std::string out;
  try {
    char buf[32 * 1024];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      if (out.size() + static_cast<size_t>(in.gcount()) > limit) return Fail(TooLarge("input", limit));
      out.append(buf, static_cast<size_t>(in.gcount()));
    }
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

Status WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode, LinkPolicy links) {
  std::string target(path);
  if (links == LinkPolicy::kFollow) {
    auto resolved = ResolveLinks(path);
    if (!resolved) return resolved.error();
    target = *resolved;
  }
  const std::string dir = Folder(target);
  const std::string prefix = AtomicTempPrefix(BaseName(target));

  struct stat old {};
  bool exists = (links == LinkPolicy::kFollow ? ::stat(target.c_str(), &old) : ::lstat(target.c_str(), &old)) == 0;
  if (!exists && errno != ENOENT) return SysError("stat", target, errno);
  // A link to be replaced counts as no file: nothing of its target is kept.
  if (exists && S_ISLNK(old.st_mode)) exists = false;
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
  // Named by the target: the temporary is no name the caller gave.
  if (fd < 0) return SysError("create", target, errno);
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

Status MakeDirectories(std::string_view dir, unsigned mode) {
  std::string path(dir);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "." || path == "/") return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return ReadError("mkdir", path, ENOTDIR);
  }
  if (size_t slash = path.rfind('/'); slash != std::string::npos) {
    if (Status err = MakeDirectories(path.substr(0, slash), mode)) return err;
  }
  // Another process may make it meanwhile; a folder there is what was asked.
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    if (!(err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return ReadError("mkdir", path, err);
  }
  return {};
}

}  // namespace platform::core
