// Whole-file reads for the small programs and loaders that take a path, and
// the atomic replacement of a file that holds what a user cannot lose.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::core {

// The most a whole read takes in: a device or an endless file named where
// a file is expected (/dev/zero) is refused at this size instead of
// filling the memory.
inline constexpr size_t kMaxReadWhole = size_t{128} << 20;

// The bytes of the file at path, unchanged. Errors name the step, the path
// and the system's reason: "open PATH: no such file or directory", "read
// PATH: is a directory", "read PATH: larger than 128 MiB, too large to read
// whole". A regular file is read at its size in one read; pipes and files
// without a size (/proc) in growing blocks. A termination signal
// (TerminationRequested) ends the read with an error that is kErrCanceled.
Result<std::string> ReadFile(std::string_view path, size_t limit = kMaxReadWhole);

// The same for an open descriptor (standard input: 0), named name in
// errors.
Result<std::string> ReadDescriptor(int fd, std::string_view name, size_t limit = kMaxReadWhole);

// The rest of a stream, read in large blocks; std::cin is read as
// descriptor 0 by ReadDescriptor. The error reads "cannot read input".
Result<std::string> ReadAll(std::istream& in, size_t limit = kMaxReadWhole);

// "op path: reason" with the system's reason for err as Go's os package
// spells it ("open /x: no such file or directory"), for callers that open
// files themselves.
Error PathError(std::string_view op, const std::string& path, int err);

// Where a write to path lands: the final target of a chain of symbolic
// links, or path itself. A link's relative target counts from the link's
// folder.
Result<std::string> ResolveLinks(std::string_view path);

// Replaces the file at path with bytes so that a reader, or a crash at any
// moment, sees either the old content or the new, never a part: the bytes
// go to a temporary file beside the target (".NAME.tmp-XXXXXX", locked
// while it is written), are flushed, and the temporary is renamed over the
// target. A symbolic link stays a link: its final target is replaced. A
// new file gets mode; an existing one keeps its owner where allowed and
// its mode with no bit beyond mode, so a write never widens access. A
// target that is not a regular file, or that the caller may not write, is
// refused and left alone. Temporary files of writers
// that were killed are removed after a successful write.
//
// With LinkPolicy::kReplace a symbolic link at path is not followed: the
// new file takes the link's place, so that a link planted where a file is
// to be written cannot send the bytes elsewhere.
enum class LinkPolicy { kFollow, kReplace };
Status WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode = 0600,
                       LinkPolicy links = LinkPolicy::kFollow);

// Makes dir and the folders above it that do not exist, each with mode
// (before the process's file-creation mask, as mkdir). Folders that exist
// keep their own mode; a part of the path that exists as something other
// than a folder fails: "mkdir PATH: not a directory". Errors name the
// folder that could not be made and the system's reason.
Status MakeDirectories(std::string_view dir, unsigned mode);

// The name prefix of the temporary files WriteFileAtomic makes for path's
// target folder entry NAME: ".NAME.tmp-".
std::string AtomicTempPrefix(std::string_view name);

}  // namespace platform::core
