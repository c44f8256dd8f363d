/*
 * Turns the many forms of an authorisation failure into one AuthorizationError, then into the text
 * of its help template. HandleError comes first, with the raw error and whether a credential was
 * held; Reword takes its result, looks up the template the error names and renders it with Data.
 * The record descriptions and the ValueCodec tell the template engine which names it can read from
 * the command and the error. The command is borrowed throughout, so it must outlive the values
 * built here.
 */
#include "pkg/veltrane/vlerrors/vlerrors.h"

#include <memory>

#include "ambrell/pkg/ht/error.h"
#include "ambrell/pkg/oauth2/retrieve_error.h"
#include "platform/cli/template_renderer.h"
#include "platform/log/logger.h"

namespace veltrane::vlerrors {
namespace {

using platform::core::Error;
using platform::value::RecordBuilder;
using platform::value::RecordRef;
using platform::value::RecordType;
using platform::value::Value;

// The failing command as the data of an error template holds it: borrowed,
// since the command outlives the rendering.
struct CommandRef {
  platform::cli::Command* cmd = nullptr;
};

}  // namespace
}  // namespace veltrane::vlerrors

namespace platform::value {
// A specialisation must be declared before the first use that would instantiate it, so this stands
// ahead of the description of ErrorData, which embeds a CommandRef.
template <>
struct ValueCodec<veltrane::vlerrors::CommandRef> {
  using T = veltrane::vlerrors::CommandRef;
  static Value Get(const T& x, const Holder&) {
    if (!x.cmd) return Value();
    return Value::Record(RecordRef{x.cmd, &Describe<cli::Command>(), true, nullptr});
  }
  static core::Status Set(T&, const Value&, BindState&) { return core::New("a command cannot be bound"); }
  static bool IsZero(const T& x) { return x.cmd == nullptr; }
  static std::string GoType() { return "*" + Describe<cli::Command>().name(); }
  static const RecordType* Record() { return &Describe<cli::Command>(); }
  // Gives the address of the command itself, not of the CommandRef that obj points to; null when
  // there is no command.
  static void* Address(void* obj, bool) { return static_cast<T*>(obj)->cmd; }
};
}  // namespace platform::value

namespace veltrane::vlerrors {
namespace {

// Any other error, as a template sees it: its text through Error.
struct PlainError {
  Error err;
  std::string Text() const { return err.Message(); }
};
const RecordType& DescribeRecord(const PlainError*) {
  // Built on the first call and kept for the life of the program, so the addresses stored in
  // RecordRefs stay valid.
  static const RecordType type =
      RecordBuilder<PlainError>("*errors.errorString").Method("Error", &PlainError::Text).Build();
  return type;
}

struct ErrorData {
  CommandRef command;
  Error wrapped;
  std::string Text() const { return wrapped.Message(); }
  Value Unwrap() const;
};
const RecordType& DescribeRecord(const ErrorData*) {
  static const RecordType type = RecordBuilder<ErrorData>("vlerrors.templatedErrorData")
                                     .Embed("Command", &ErrorData::command)
                                     .Method("Error", &ErrorData::Text)
                                     .Method("Unwrap", &ErrorData::Unwrap)
                                     .Build();
  return type;
}

}  // namespace

const RecordType& DescribeRecord(const AuthorizationError*) {
  static const RecordType type =
      RecordBuilder<AuthorizationError>("*vlerrors.AuthorizationError")
          .Field("MissingToken", &AuthorizationError::missing_token)
          .Method("Error", 0,
                  [](const AuthorizationError& e, std::span<const Value>) -> platform::core::Result<Value> {
                    return Value(e.Message());
                  })
          .Method("TemplateName", 0,
                  [](const AuthorizationError& e, std::span<const Value>) -> platform::core::Result<Value> {
                    return Value(e.TemplateName());
                  })
          .Build();
  return type;
}

namespace {

// Despite its name this hands out the very error given to Data. An AuthorizationError deeper in
// the chain is not looked for: the outer error then shows as a PlainError.
Value ErrorData::Unwrap() const {
  if (!wrapped) return Value();
  if (auto* auth = dynamic_cast<const AuthorizationError*>(wrapped.get())) {
    // The value shares ownership of the error, which stays alive with it.
    std::shared_ptr<void> owner(wrapped.shared(), const_cast<AuthorizationError*>(auth));
    return Value::Record(RecordRef{owner.get(), &DescribeRecord(auth), false, owner});
  }
  return platform::value::Own(PlainError{wrapped});
}

}  // namespace

// A null cause gives an empty list, so code that walks the chain meets no null entry.
std::vector<Error> AuthorizationError::Unwrap() const {
  if (!wrapped) return {};
  return {wrapped};
}

void AuthorizationError::MarshalLogObject(platform::log::Fields& f) const {
  f.Str("error", Message()).AnErr("wrapped", wrapped).Bool("missing-token", missing_token);
}

Error NewAuthorizationError(Error wrapped, bool missing_token) {
  return platform::core::MakeError<AuthorizationError>(std::move(wrapped), missing_token);
}

// The first shape that matches decides, so the order of the checks matters. A true flag means the
// error was replaced, not that authorisation failed: a token request answered with 400 comes back
// true without an AuthorizationError.
std::pair<Error, bool> HandleError(const Error& err, bool credential_present) {
  if (!err) return {err, false};
  if (const auto* record = platform::core::As<ServiceErrorRecord>(err)) {
    // The service's own verdict decides; other shapes in the chain do not.
    if (record->ErrorType() != "unauthorized") return {err, false};
    // With a credential held, "token expired" gives missing_token false, while "no Bearer token"
    // gives true all the same.
    return {NewAuthorizationError(err, record->ErrorMessage() == "no Bearer token" || !credential_present), true};
  }
  // A 401 of the load-testing service or of any other service the program
  // sends its credential to is a refusal of that credential; it is missing
  // only when there was none to send.
  if (const auto* status = platform::core::As<ReceivedStatusError>(err); status && status->ReceivedStatus() == 401)
    return {NewAuthorizationError(err, !credential_present), true};
  if (const auto* token = platform::core::As<ambrell::oauth2::RetrieveError>(err)) {
    const platform::http::Response& resp = token->response();
    Error answer = ambrell::ht::UnmarshalErrorBuffered(resp, token->body());
    if (resp.status_code != 401) return {answer, true};
    // The endpoint's text alone sets missing_token here; credential_present is not consulted. The
    // original err is wrapped rather than answer, so its chain stays reachable.
    return {NewAuthorizationError(err, answer.Message() == "no Bearer token"), true};
  }
  // The whole text must match: "get workloads: no Bearer token" is not taken for a missing
  // credential.
  if (err.Message() == "no Bearer token") return {NewAuthorizationError(err, true), true};
  if (ambrell::ht::Is(err, 401)) return {NewAuthorizationError(err, !credential_present), true};
  return {err, false};
}

Value Data(platform::cli::Command& cmd, const Error& err) {
  return platform::value::Shared(std::make_shared<ErrorData>(ErrorData{CommandRef{&cmd}, err}));
}

Error Reword(const platform::tmpl::Template& templates, platform::cli::Command& cmd, const Error& err) {
  // The cast looks at err alone, whereas As in HandleError searches the chain.
  const auto* templated = dynamic_cast<const TemplatedError*>(err.get());
  if (!templated) return err;
  std::optional<platform::tmpl::Template> t = templates.Lookup(templated->TemplateName());
  if (!t || !t->tree()) return err;
  std::string out;
  if (platform::core::Status failed = t->Execute(out, Data(cmd, err))) {
    platform::log::Global().Error().Err(failed).Msg("Failed to render error template");
    return err;
  }
  // The new error carries text only. The type, cause and status of err are gone, so any check on
  // them must come before this call.
  return platform::core::New(std::move(out));
}

}  // namespace veltrane::vlerrors
