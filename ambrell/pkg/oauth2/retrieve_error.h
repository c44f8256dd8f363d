// The failure of a token request that the token endpoint answered: the
// answer itself (status line and headers, the body closed) and the body
// that was read. Callers that re-word sign-in failures look for this type
// to tell "the server refused" from "the server was never reached".
#pragma once

#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/http/request.h"

namespace ambrell::oauth2 {

class RetrieveError final : public platform::core::ErrorBase {
 public:
  // resp's body stream is dropped; body holds what was read of it.
  RetrieveError(platform::http::Response resp, std::string body);

  // "oauth2: cannot fetch token: " and the text of the HTTP error value
  // built from the answer.
  std::string Message() const override;
  // The HTTP error value, so the status code and back-off are found
  // through the chain.
  std::vector<platform::core::Error> Unwrap() const override { return {answer_}; }

  const platform::http::Response& response() const { return response_; }
  const std::string& body() const { return body_; }

 private:
  platform::http::Response response_;
  std::string body_;
  platform::core::Error answer_;
};

}  // namespace ambrell::oauth2
