// Whole-file reads for the small programs and loaders that take a path, and
// the atomic replacement of a file that holds what a user cannot lose.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::core {

// The bytes of the file at path, unchanged. Errors name the step, the path
// and the system's reason: "open PATH: no such file or directory", "read
// PATH: is a directory". A regular file is read at its size in one read;
// pipes and files without a size (/proc) in growing blocks.
Result<std::string> ReadFile(std::string_view path);

// "op path: reason" with the system's reason for err as Go's os package
// spells it ("open /x: no such file or directory"), for callers that open
// files themselves.
Error PathError(std::string_view op, const std::string& path, int err);

// The rest of a stream (standard input, say), read in large blocks. The
// error reads "cannot read input".
Result<std::string> ReadAll(std::istream& in);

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
Status WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode = 0600);

// The name prefix of the temporary files WriteFileAtomic makes for path's
// target folder entry NAME: ".NAME.tmp-".
std::string AtomicTempPrefix(std::string_view name);

}  // namespace platform::core
