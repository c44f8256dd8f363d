// The configuration store a configuration record embeds.
//
// Storage opens the configuration file into its record and rewrites single
// top-level sections of the document in memory; Close writes the whole
// document back. Everything the program does not change survives.
//
//   struct Config { Storage store; Server server; ... };   // fields bound by name
//   cfg.store.ConfigFile = "config";
//   if (auto st = cfg.store.OpenInto("veltrane", cfg)) return st;
//   cfg.store.EncodeSection("server", value::ToValue(cfg.server));
//   return cfg.store.Close();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "ambrell/pkg/config/file.h"
#include "platform/value/record.h"
#include "platform/yaml/convert.h"

namespace ambrell::config {

namespace value = platform::value;

// What Sync and Close return once the file has failed to load: the file is
// left exactly as it was, whatever the command changed in memory. The load
// failure itself is reported where the loading happened; this error
// carries it.
class NotSavedError final : public core::ErrorBase {
 public:
  explicit NotSavedError(core::Error cause) : cause_(std::move(cause)) {}
  std::string Message() const override { return "config: file not saved, it did not load: " + cause_.Message(); }
  std::vector<core::Error> Unwrap() const override { return {cause_}; }

 private:
  core::Error cause_;
};

class Storage {
 public:
  // The file name as configured: a bare name, a path, or empty for none.
  std::string ConfigFile;
  // Where a bare name lies: the user configuration directory that these
  // variables name (UserConfigDir); ParseConfig sets its own.
  core::Environment environment;

  bool IsOpen() const { return file_.has_value(); }

  // Opens ConfigFile (nothing when it is empty) and decodes the whole
  // document into record by its YAML keys; absent keys leave fields as they
  // are.
  template <class T>
  core::Status OpenInto(std::string_view app, T& record) {
    if (core::Status st = OpenFile(app); st) return st;
    if (!file_) return {};
    auto decoded = DecodeNode(file_->Document().get());
    if (!decoded) return Loaded(decoded.error());
    if (decoded->IsNull()) return {};
    return Loaded(yaml::WrapBindError(value::FromValue(*decoded, record)));
  }
  // The same for a record known by its descriptor, as the loader sees the
  // records it walks.
  core::Status OpenInto(std::string_view app, void* record, const value::RecordType& type);

  // Copies the file's bytes as they are on disk; nothing without an open
  // file.
  core::Result<int64_t> WriteTo(std::ostream& out) const;

  // Both write nothing and return a NotSavedError once the file has failed
  // to load.
  core::Status Sync();
  // Sync, then detach the file whatever Sync returned.
  core::Status Close();
  // Runs fn over the document node.
  core::Status Update(const std::function<core::Status(yaml::Node&)>& fn);

  // Replaces the section's content by the encoding of v, appending the
  // section when it is new; an absent value removes the section.
  core::Status EncodeSection(std::string_view name, const std::optional<value::Value>& v);
  // Decodes the section into target; a missing section changes nothing.
  template <class T>
  core::Status DecodeSection(std::string_view name, T& target) {
    if (!file_) return ErrClosed();
    yaml::Node* section = Section(name, false, false);
    if (!section) return {};
    auto decoded = DecodeNode(section);
    if (!decoded) return decoded.error();
    return yaml::WrapBindError(value::FromValue(*decoded, target));
  }

  const std::optional<File>& file() const { return file_; }

 private:
  static core::Error ErrClosed();
  core::Status OpenFile(std::string_view app);
  // Notes a failure of the load, after which the file is never written.
  core::Status Loaded(core::Status st);
  static core::Result<value::Value> DecodeNode(const yaml::Node* node);
  yaml::Node* Section(std::string_view name, bool create, bool remove);

  std::optional<File> file_;
  core::Error load_error_;
};

// The store's descriptor, by which the loader finds it among a record's
// fields. ConfigFile is no data field, so a store never enters the
// configuration document.
const value::RecordType& DescribeRecord(const Storage*);

}  // namespace ambrell::config
