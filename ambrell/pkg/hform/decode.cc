#include "ambrell/pkg/hform/decode.h"

#include "ambrell/pkg/hform/internal/strvals/parser.h"
#include "ambrell/pkg/ht/error.h"
#include "platform/core/format.h"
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

core::Result<url::Values> ParseFormBody(std::string_view body) {
  if (body.find(';') != std::string_view::npos) return core::Fail(kErrSemicolon);
  return url::ParseQuery(body);
}

core::Result<value::Value> FormTree(const Codec& codec, const url::Values& form) {
  value::Map tree;
  for (const auto& [key, values] : form.map()) {
    std::string assignments = EncodeValues(key, values);
    if (assignments.empty()) continue;
    core::Status err = codec.force_string && codec.force_string(key) ? internal::strvals::ParseIntoString(assignments, tree)
                                                                     : internal::strvals::ParseInto(assignments, tree);
    if (err) return core::Fail(err);
  }
  // The tree is bound as JSON data, as the record binder reads JSON values.
  return platform::json::ToData(value::Value(std::move(tree)));
}

core::Error DecodingError(const core::Error& err) {
  if (!err) return err;
  if (core::Is(err, kErrSemicolon)) return Status(400, "Invalid form key", err);
  if (err.Message().starts_with("invalid URL escape")) return Status(400, "Invalid form data", err);
  if (const auto* bind = core::As<value::BindError>(err)) {
    return Status(422, core::Sprintf("Invalid form value for key %q", bind->field()), err);
  }
  if (const auto* unknown = core::As<value::UnknownFieldError>(err)) {
    return Status(422, core::Sprintf("Invalid form key %q", unknown->key()), err);
  }
  return err;
}

}  // namespace ambrell::hform
