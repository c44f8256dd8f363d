// The program's configuration file, held as a YAML node tree.
//
// Holding the document as nodes rather than decoded values means a rewrite
// keeps what the program never looks at: unknown keys, their order and
// their comments. Writes are atomic and private (mode 0600) because the file
// can hold credentials.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/yaml/node.h"

namespace ambrell::config {

namespace core = platform::core;
namespace yaml = platform::yaml;

// The user's configuration directory: $XDG_CONFIG_HOME, else $HOME/.config.
core::Result<std::string> UserConfigDir();

class File {
 public:
  // A file with an empty mapping for a document. A name without a "/" is
  // placed in the application's folder of the user configuration directory;
  // the name is made absolute against the working directory.
  static core::Result<File> New(std::string_view name, std::string_view app);
  // New, then the file's content when it exists. Flow-style mappings are
  // switched to block style so that the file reads the same however it was
  // last edited by hand.
  static core::Result<File> Open(std::string_view name, std::string_view app);

  // Writes the document with an indentation of 2, creating the directory
  // (0700) as needed; the file is replaced atomically and ends at mode 0600.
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
};

// Writes bytes to path through a temporary file in the same directory
// (created 0600), flushed to disk and renamed over path.
core::Status WriteFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace ambrell::config
