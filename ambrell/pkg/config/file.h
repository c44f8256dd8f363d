// The program's configuration file, held as a YAML node tree.
//
// Holding the document as nodes rather than decoded values means a rewrite
// keeps what the program never looks at: unknown keys, their order and
// their comments. Writes are atomic and private (mode 0600) because the file
// can hold credentials.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/environment.h"
#include "platform/core/result.h"
#include "platform/yaml/node.h"

namespace ambrell::config {

namespace core = platform::core;
namespace yaml = platform::yaml;

// The user's configuration directory as env names it: $XDG_CONFIG_HOME,
// which must be absolute, else $HOME/.config. The one rule for where the
// configuration lives: the file, and the path the help shows, both ask it.
core::Result<std::string> UserConfigDir(const core::Environment& env);

class File {
 public:
  // A file with an empty mapping for a document. A name without a "/" is
  // placed in the application's folder of the user configuration directory
  // (UserConfigDir of env); the name is made absolute against the working
  // directory.
  static core::Result<File> New(std::string_view name, std::string_view app, const core::Environment& env = {});
  // New, then the file's content when it exists. Flow-style mappings are
  // switched to block style so that the file reads the same however it was
  // last edited by hand. Content the document cannot hold is refused
  // rather than dropped on the next write: bytes that are not UTF-8, control
  // characters, a second document; so is a folder.
  static core::Result<File> Open(std::string_view name, std::string_view app, const core::Environment& env = {});

  // Writes the document with an indentation of 2, creating the directory
  // (0700) as needed. The file is replaced atomically (a link's target, not
  // the link) and ends at mode 0600 at most: a file the user made read-only
  // is refused, not replaced.
  // A path that names a device or another special file was only read and
  // is not written. Text that would not read back as the same data is
  // refused and nothing is written. When the text is byte for byte what
  // Open read, from a private (0600) file unchanged since, the file is left
  // as it is.
  core::Status Sync();
  // Sync, then empties the document so that later Syncs fail; after a failed
  // Sync the document stays.
  core::Status Close();

  const std::string& Name() const { return name_; }
  // The document node; its content is empty once the file is closed.
  const yaml::NodePtr& Document() const { return document_; }

 private:
  std::string name_;
  yaml::NodePtr document_;
  // The path named something other than a regular file (/dev/null, say).
  bool special_ = false;
  // Set when the file read held no document (empty, blank lines and
  // comments only, or a lone "---"): its comment lines. A Sync that still
  // has nothing to write leaves such a file as it is; one that has puts
  // the comments above the new content.
  std::optional<std::string> comments_only_;
  // The text Open read and which file it came from.
  struct AsRead {
    std::string text;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
  };
  std::optional<AsRead> read_;
};

}  // namespace ambrell::config
