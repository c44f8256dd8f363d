/*
 * Reads form bodies into a value tree and turns failures into errors with an HTTP status.
 * ParseFormBody refuses bad bodies, and FormTree feeds the scanned keys to the key-path parser as
 * assignments. DecodingError maps what went wrong in either step, or in binding the tree to a
 * record, to a status and message.
 */
#include "ambrell/pkg/hform/decode.h"

#include "ambrell/pkg/hform/internal/strvals/parser.h"
#include "ambrell/pkg/ht/error.h"
#include "platform/core/format.h"
#include "platform/core/strconv.h"
#include "platform/core/time.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace ambrell::hform {

namespace core = platform::core;
namespace url = platform::url;
namespace value = platform::value;

namespace {

const core::Error kErrSemicolon = core::New("invalid semicolon separator in query");

core::Error Status(int code, std::string message, core::Error cause) {
  auto e = std::make_shared<ht::Error>(std::move(message), code);
  e->set_wrapped(std::move(cause));
  return core::Error(std::move(e));
}

}  // namespace

// ParseFormBody fails with this value, and DecodingError looks for it to answer 413.
const core::Error kErrFormTooLarge = core::New("http: POST too large");

// The size is tested first, so an oversized body is not scanned; exactly kMaxFormBytes still
// passes. A raw semicolon anywhere is refused, while one escaped as %3B gets past this test.
core::Result<url::Values> ParseFormBody(std::string_view body) {
  if (body.size() > kMaxFormBytes) return core::Fail(kErrFormTooLarge);
  if (body.find(';') != std::string_view::npos) return core::Fail(kErrSemicolon);
  return url::ParseQuery(body);
}

core::Result<value::Value> FormTree(const Codec& codec, const url::Values& form) {
  return FormTree(codec, *codec.KeyValueCodecFor(value::Value()), form);
}

core::Result<value::Value> FormTree(const Codec& codec, const KeyValueCodec& scanner, const url::Values& form) {
  value::Map tree;
  core::Status failed;
  scanner.Scan(form, [&](const std::string& key, const std::vector<std::string>& values) {
    std::string assignments = EncodeValues(key, values);
    // A key with only empty values adds nothing to the tree, and the scan goes on.
    if (assignments.empty()) return true;
    // force_string is asked about the key as the scanner hands it out, so after any renaming.
    failed = codec.force_string && codec.force_string(key) ? internal::strvals::ParseIntoString(assignments, tree)
                                                           : internal::strvals::ParseInto(assignments, tree);
    // False stops the scan at the first failure. A scanner has to honour it, or a later key that
    // parses would overwrite the error.
    return !failed;
  });
  if (failed) return core::Fail(failed);
  // The tree is bound as JSON data, as the record binder reads JSON values.
  return platform::json::ToData(value::Value(std::move(tree)));
}

// The first match wins, and an error of no listed kind is returned unchanged. An empty error
// passes straight through, so Decode can hand over the binder's result without testing it.
core::Error DecodingError(const core::Error& err) {
  if (!err) return err;
  if (core::Is(err, kErrFormTooLarge)) return Status(413, "Received excessive content", err);
  if (core::Is(err, kErrSemicolon)) return Status(400, "Invalid form key", err);
  // This failure is known only by the start of its message, so the mapping depends on the parser's
  // wording.
  if (err.Message().starts_with("invalid URL escape")) return Status(400, "Invalid form data", err);
  if (const auto* bind = core::As<value::BindError>(err)) {
    return Status(422, core::Sprintf("Invalid form value for key %q", bind->field()), err);
  }
  if (const auto* number = core::As<core::NumError>(err)) {
    return Status(422, core::Sprintf("Invalid form value, could not parse number %q", number->num()), err);
  }
  if (const auto* time = core::As<core::TimeParseError>(err)) {
    return Status(422, core::Sprintf("Invalid form value, could not parse time %q", time->value()), err);
  }
  if (const auto* unknown = core::As<value::UnknownFieldError>(err)) {
    return Status(422, core::Sprintf("Invalid form key %q", unknown->key()), err);
  }
  return err;
}

}  // namespace ambrell::hform
