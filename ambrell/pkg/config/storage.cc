/*
 * Ties a configuration record to one YAML file: opening decodes the document into the record,
 * edits change the document in memory, and Sync or Close saves it through File. Two members steer
 * this: file_ is set while a file is open, and load_error_ keeps a failed load so that nothing is
 * saved over a file that was not read properly. Edits need an open store.
 */
#include "ambrell/pkg/config/storage.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace ambrell::config {

const value::RecordType& DescribeRecord(const Storage*) {
  static const value::RecordType type =
      value::RecordBuilder<Storage>("config.Storage").Field("ConfigFile", &Storage::ConfigFile, R"(json:"-")").Build();
  return type;
}

core::Error Storage::ErrClosed() { return core::New("config: storage closed"); }

core::Status Storage::OpenFile(std::string_view app) {
  if (ConfigFile.empty()) return {};
  // Returned without going through Loaded, so a refused second opening does not stop the file
  // already open from being saved.
  if (file_) return core::New("config: storage already open");
  auto f = File::Open(ConfigFile, app, environment);
  if (!f) return Loaded(f.error());
  file_ = std::move(*f);
  return {};
}

// Remembers a failure for Sync and Close and passes the status on. A later success does not clear
// it.
core::Status Storage::Loaded(core::Status st) {
  if (st) load_error_ = st;
  return st;
}

core::Status Storage::OpenInto(std::string_view app, void* record, const value::RecordType& type) {
  if (core::Status st = OpenFile(app); st) return st;
  if (!file_) return {};
  auto decoded = DecodeNode(file_->Document().get());
  if (!decoded) return Loaded(decoded.error());
  // An empty document leaves the record's present values alone.
  if (decoded->IsNull()) return {};
  value::BindOptions options;
  value::BindState state{options, {}, {}};
  return Loaded(yaml::WrapBindError(type.Bind(record, *decoded, state)));
}

core::Result<value::Value> Storage::DecodeNode(const yaml::Node* node) {
  if (!node || (node->kind == yaml::Kind::kDocument && node->content.empty())) return value::Value();
  return yaml::Decode(*node);
}

// Copies the file as it is on disk, not the document in memory, so unsaved edits are missing from
// the output. A closed store writes nothing and returns 0.
core::Result<int64_t> Storage::WriteTo(std::ostream& out) const {
  if (!file_) return 0;
  std::ifstream in(file_->Name(), std::ios::binary);
  if (!in) return core::Fail("open " + file_->Name() + ": " + std::strerror(errno));
  int64_t n = 0;
  char buf[8192];
  // The last short block makes read fail but still counts: 10000 bytes arrive as 8192 and then
  // 1808, and the next gcount of 0 ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out.write(buf, in.gcount());
    n += in.gcount();
  }
  if (in.bad()) return core::Fail("read " + file_->Name() + ": " + std::strerror(errno));
  return n;
}

core::Status Storage::Sync() {
  // Tested before file_, so a store whose opening failed reports the load failure and not merely
  // that it is closed.
  if (load_error_) return core::MakeError<NotSavedError>(load_error_);
  if (!file_) return ErrClosed();
  return file_->Sync();
}

core::Status Storage::Close() {
  if (load_error_) {
    file_.reset();
    return core::MakeError<NotSavedError>(load_error_);
  }
  if (!file_) return ErrClosed();
  core::Status st = file_->Sync();
  file_.reset();
  return st;
}

core::Status Storage::Update(const std::function<core::Status(yaml::Node&)>& fn) {
  if (!file_) return ErrClosed();
  return fn(*file_->Document());
}

// Needs an open file. Returns the section's value node, or nullptr after a removal, when the name
// is absent and create is false, or when the document has no mapping at its root.
yaml::Node* Storage::Section(std::string_view name, bool create, bool remove) {
  yaml::Node& doc = *file_->Document();
  if (doc.content.empty()) return nullptr;
  yaml::Node& root = *doc.content[0];
  if (root.kind != yaml::Kind::kMapping) return nullptr;
  // A mapping's content alternates keys and values, so keys sit at even indexes.
  for (size_t i = 0; i + 1 < root.content.size(); i += 2) {
    if (root.content[i]->value != name) continue;
    if (remove) {
      // Comments above the section's key are the user's, often about the
      // whole file (the one at its top): they move to what follows the
      // section, or to the document when nothing does.
      std::string head(root.content[i]->head_comment.view());
      // The comment was copied first because this drops the key that holds it. Index i then names
      // the next key: removing a from [a, 1, b, 2] leaves b at 0, while removing b leaves i at 2,
      // past the end.
      root.content.erase(root.content.begin() + static_cast<std::ptrdiff_t>(i),
                         root.content.begin() + static_cast<std::ptrdiff_t>(i + 2));
      if (!head.empty() && i < root.content.size()) {
        std::string own(root.content[i]->head_comment.view());
        root.content[i]->head_comment = own.empty() ? head : head + "\n" + own;
      } else if (!head.empty() && !root.content.empty()) {
        std::string own(root.foot_comment.view());
        root.foot_comment = own.empty() ? head : own + "\n" + head;
      } else if (!head.empty()) {
        std::string own(doc.head_comment.view());
        doc.head_comment = own.empty() ? head : own + "\n" + head;
      }
      return nullptr;
    }
    return root.content[i + 1].get();
  }
  if (!create) return nullptr;
  root.content.push_back(yaml::MakeScalar(std::string(name)));
  // A placeholder value that EncodeSection overwrites.
  root.content.push_back(yaml::MakeScalar(""));
  return root.content.back().get();
}

core::Status Storage::EncodeSection(std::string_view name, const std::optional<value::Value>& v) {
  if (!file_) return ErrClosed();
  if (!v) {
    Section(name, false, true);
    return {};
  }
  yaml::Node* section = Section(name, true, false);
  if (!section) return core::New("config: document is not a mapping");
  yaml::NodePtr encoded = yaml::Encode(*v);
  // A section's value cannot be a document, so the wrapper is taken off first. Only the value node
  // is replaced; the key keeps its comments.
  if (encoded->kind == yaml::Kind::kDocument && !encoded->content.empty()) encoded = encoded->content[0];
  *section = std::move(*encoded);
  return {};
}

}  // namespace ambrell::config
