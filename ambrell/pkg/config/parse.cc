#include "ambrell/pkg/config/parse.h"

#include <algorithm>

#include "ambrell/pkg/config/env.h"

namespace ambrell::config {
namespace {

// Handlers for record parts that the framework itself knows, registered
// before the caller's options. The server middleware's product record is
// the one such part: once that record exists, its handler goes here and
// adds the parser's SoftwareName and SoftwareVersion as a product to the
// record's server product tokens.
void AddBuiltinHandlers(Parser&) {}

// Calls the parser's handlers over a record and its parts. A part with
// handlers of its own is not looked into; a record reached again through
// its own pointers is not walked twice.
class Walker {
 public:
  explicit Walker(const Parser& parser) : parser_(parser) {}

  core::Status Walk(void* part, const value::RecordType& type) {
    if (const auto* handlers = parser_.HandlersFor(type)) {
      for (const Parser::Handler& h : *handlers) {
        if (core::Status st = h(part, parser_); st) return st;
      }
      return {};
    }
    for (const auto& [o, t] : path_) {
      if (o == part && t == &type) return {};
    }
    path_.emplace_back(part, &type);
    core::Status st;
    for (const value::Field& f : type.fields()) {
      const value::RecordType* inner = f.record_type();
      if (!inner) continue;
      // An optional or pointed-to record is a part when it is there.
      void* addr = f.access->RecordAddress(part, false);
      if (!addr) continue;
      if ((st = Walk(addr, *inner))) break;
    }
    path_.pop_back();
    return st;
  }

 private:
  const Parser& parser_;
  std::vector<std::pair<const void*, const value::RecordType*>> path_;
};

// Every store in the record, the last found first.
std::vector<Storage*> FindStores(void* record, const value::RecordType& type) {
  std::vector<Storage*> stores;
  Parser finder;
  finder.AddHandler(value::Describe<Storage>(), [&stores](void* part, const Parser&) -> core::Status {
    stores.push_back(static_cast<Storage*>(part));
    return {};
  });
  (void)Walker(finder).Walk(record, type);
  std::reverse(stores.begin(), stores.end());
  return stores;
}

core::Status Parse(void* record, const value::RecordType& type, const Parser& parser) {
  for (Storage* store : FindStores(record, type)) {
    store->environment = parser.Environment;
    if (core::Status st = store->OpenInto(parser.SoftwareName, record, type); st) return st;
  }
  if (!parser.SkipEnvParse) {
    if (core::Status st = ReadEnvironment(record, type, parser.Environment); st) return st;
  }
  return Walker(parser).Walk(record, type);
}

}  // namespace

void Parser::AddHandler(const value::RecordType& type, Handler handler) {
  for (auto& [t, list] : Handlers) {
    if (t == &type) {
      list.push_back(std::move(handler));
      return;
    }
  }
  Handlers.emplace_back(&type, std::vector<Handler>{std::move(handler)});
}

const std::vector<Parser::Handler>* Parser::HandlersFor(const value::RecordType& type) const {
  for (const auto& [t, list] : Handlers) {
    if (t == &type) return &list;
  }
  return nullptr;
}

Option WithSoftwareInfo(std::string name, std::string version, std::string build) {
  return [name = std::move(name), version = std::move(version), build = std::move(build)](Parser& p) {
    if (!name.empty()) p.SoftwareName = name;
    if (!version.empty()) p.SoftwareVersion = version;
    if (!build.empty()) p.SoftwareBuild = build;
  };
}

Option WithErrorHandler(ErrorHandler fn) {
  return [fn = std::move(fn)](Parser& p) { p.ErrorHandlers.push_back(fn); };
}

Option WithoutEnvParse() {
  return [](Parser& p) { p.SkipEnvParse = true; };
}

Option WithEnvironment(core::Environment env) {
  return [env = std::move(env)](Parser& p) { p.Environment = env; };
}

Parser MakeParser(const std::vector<Option>& options) {
  Parser p;
  AddBuiltinHandlers(p);
  for (const Option& opt : options) {
    if (opt) opt(p);
  }
  return p;
}

core::Status ParseConfig(void* record, const value::RecordType& type, const std::vector<Option>& options) {
  Parser p = MakeParser(options);
  core::Error err = Parse(record, type, p);
  // A handler that returns no error ends the chain with success.
  for (size_t i = 0; err && i < p.ErrorHandlers.size(); ++i) err = p.ErrorHandlers[i](err);
  return err;
}

}  // namespace ambrell::config
