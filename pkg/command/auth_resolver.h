// Turns the arguments of `auth revoke` and `auth inspect` into the
// authorisations they name: a client token (or a file holding one), a
// values document or Secret file, standard input ("-"), a client id or a
// client name. The registered clients are listed once per run, on first
// need.
#pragma once

#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/oauth2/registration/registration.h"
#include "pkg/command/auth_row.h"
#include "platform/core/context.h"
#include "platform/core/environment.h"
#include "platform/core/result.h"

namespace veltrane::command {

class ClientResolver {
 public:
  // env names the key client tokens are opened with.
  ClientResolver(std::string registration_endpoint, std::istream& input, std::string server,
                 platform::core::Environment env)
      : registration_endpoint_(std::move(registration_endpoint)),
        input_(input),
        server_(std::move(server)),
        env_(std::move(env)) {}

  // The rows the argument names, from the first source that yields any:
  // token, file, registered clients. None is not an error; a failed
  // listing of the registered clients is.
  platform::core::Result<std::vector<AuthorizationRow>> Extract(const platform::core::Context& ctx,
                                                                std::string_view arg);

  // The file's bytes; "-" is the input stream, read in full once and
  // handed out again on every later request.
  platform::core::Result<std::string> ReadFile(std::string_view arg);

 private:
  std::optional<AuthorizationRow> FromToken(std::string_view arg);
  std::optional<AuthorizationRow> FromFile(std::string_view arg);
  platform::core::Result<std::vector<AuthorizationRow>> FromClientInfo(const platform::core::Context& ctx,
                                                                       std::string_view arg);

  using ClientInformationResponse = ambrell::oauth2::registration::ClientInformationResponse;

  std::string registration_endpoint_;
  std::istream& input_;
  std::string server_;
  platform::core::Environment env_;
  std::optional<std::string> stdin_bytes_;
  bool listed_ = false;
  std::map<std::string, ClientInformationResponse, std::less<>> by_id_;
  std::map<std::string, std::vector<ClientInformationResponse>, std::less<>> by_name_;
};

}  // namespace veltrane::command
