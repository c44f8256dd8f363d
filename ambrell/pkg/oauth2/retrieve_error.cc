/*
 * Builds the error value once from the token endpoint's answer, dropping the body stream and
 * parsing the text already read instead.
 */
#include "ambrell/pkg/oauth2/retrieve_error.h"

#include "ambrell/pkg/ht/error.h"

namespace ambrell::oauth2 {

RetrieveError::RetrieveError(platform::http::Response resp, std::string body)
    : response_(std::move(resp)), body_(std::move(body)) {
  response_.body.reset();
  answer_ = ht::UnmarshalErrorBuffered(response_, body_);
}

std::string RetrieveError::Message() const { return "oauth2: cannot fetch token: " + answer_.Message(); }

}  // namespace ambrell::oauth2
