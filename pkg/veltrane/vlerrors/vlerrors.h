// Templated errors: errors that name the help template by which the
// command runner re-words them for the user.
//
// Failures of authorisation reach a command in many shapes (an error record
// of the experiments service, the load-testing client's 401 error, any other
// service's 401 answer, a failed token request, a plain "no Bearer token");
// HandleError maps them all onto AuthorizationError, whose template tells
// the user how to recover. A credential the service refuses reads the same
// in every product ("unauthorized"); "missing authorization" is kept for
// when the program had no credential to send.
//
//   auto [mapped, ok] = HandleError(err, cli.credential.Available());
//   err = Reword(templates, cmd, mapped);   // "missing authorization, try running `veltrane login`"
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/cli/command.h"
#include "platform/core/error.h"
#include "platform/http/request.h"
#include "platform/log/logger.h"
#include "platform/template/template.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace veltrane::vlerrors {

// An error that names the template that re-words it.
class TemplatedError {
 public:
  virtual ~TemplatedError() = default;
  virtual std::string TemplateName() const = 0;
};

// The error of a failed or missing authorisation.
class AuthorizationError final : public platform::core::ErrorBase,
                                 public TemplatedError,
                                 public platform::log::ObjectMarshaler {
 public:
  AuthorizationError(platform::core::Error wrapped, bool missing_token)
      : wrapped(std::move(wrapped)), missing_token(missing_token) {}

  std::string Message() const override { return "unauthorized"; }
  std::vector<platform::core::Error> Unwrap() const override;
  std::string TemplateName() const override { return "AuthorizationError"; }
  // The object a log event holds for this error: "error", "wrapped" (only
  // with a cause, as the logger writes that error) and "missing-token".
  void MarshalLogObject(platform::log::Fields& f) const override;

  platform::core::Error wrapped;
  // No credential was presented at all.
  bool missing_token = false;
};

platform::core::Error NewAuthorizationError(platform::core::Error wrapped, bool missing_token);

// What HandleError recognises in the errors of the service clients; each
// client's error kind implements the matching interface. A failed OAuth
// token request is the OAuth client's own RetrieveError.

// An error record of the experiments service: its type and message.
class ServiceErrorRecord {
 public:
  virtual ~ServiceErrorRecord() = default;
  virtual std::string ErrorType() const = 0;
  virtual std::string ErrorMessage() const = 0;
};

// The load-testing client's error for an unexpected HTTP status.
class ReceivedStatusError {
 public:
  virtual ~ReceivedStatusError() = default;
  virtual int ReceivedStatus() const = 0;
};

// Maps the shapes of authorisation failure onto AuthorizationError; the
// flag says whether err was mapped (an unmapped error comes back as is).
// credential_present says whether the program held a credential to send:
// a service's 401 is then a refusal of it ("unauthorized"), and without
// one the credential is missing (the template's advice to sign in).
std::pair<platform::core::Error, bool> HandleError(const platform::core::Error& err, bool credential_present);

// The data of an error template: the command's fields and methods, plus
// Error (the error's text) and Unwrap (the error, so that
// .Unwrap.MissingToken reads an AuthorizationError's flag).
platform::value::Value Data(platform::cli::Command& cmd, const platform::core::Error& err);

// When err itself names a template that templates holds, the error whose
// text is that template rendered with Data(cmd, err); otherwise err. A
// template that fails to render is logged and err keeps its own text.
platform::core::Error Reword(const platform::tmpl::Template& templates, platform::cli::Command& cmd,
                             const platform::core::Error& err);

}  // namespace veltrane::vlerrors
