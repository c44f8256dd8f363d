// Machine clients registered at the authorisation server by dynamic client
// registration, read and deleted through their registration client URIs,
// and listed page by page from the registration endpoint.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace ambrell::oauth2::registration {

class ClientRegistrationErrorResponse;

struct ClientMetadata {
  // Absent is written as null.
  std::optional<std::vector<std::string>> redirect_uris;
  std::string token_endpoint_auth_method;
  std::vector<std::string> grant_types;
  std::vector<std::string> response_types;
  std::string client_name;
  std::string scope;
  std::string jwks_uri;
  // A JSON Web Key Set; null for none.
  platform::value::Value jwks;
  std::string software_id;
  std::string software_version;

  bool HasGrantType(std::string_view t) const;
  bool HasResponseType(std::string_view t) const;
  // A copy with the defaults filled in, or the registration error the
  // server would answer.
  platform::core::Result<ClientMetadata> Validate() const;
};

// The program's own client document.
struct SoftwareStatement {
  ClientMetadata metadata;
  std::string issuer;
};

// A registration request.
struct Client {
  ClientMetadata metadata;
  std::string software_statement;
};

// A registered client.
struct ClientInformationResponse {
  ClientMetadata metadata;
  std::string client_id;
  std::string client_secret;
  int64_t client_id_issued_at = 0;
  int64_t client_secret_expires_at = 0;
  std::string registration_client_uri;
  std::string registration_access_token;
};

const platform::value::RecordType& DescribeRecord(const ClientMetadata*);
const platform::value::RecordType& DescribeRecord(const SoftwareStatement*);
const platform::value::RecordType& DescribeRecord(const Client*);
const platform::value::RecordType& DescribeRecord(const ClientInformationResponse*);

// The server's refusal of a registration; always status 400.
class ClientRegistrationErrorResponse final : public platform::core::ErrorBase {
 public:
  ClientRegistrationErrorResponse() = default;
  ClientRegistrationErrorResponse(std::string code, std::string description)
      : error_code(std::move(code)), error_description(std::move(description)) {}
  std::string Message() const override { return error_description.empty() ? error_code : error_description; }
  std::optional<int> StatusCode() const override { return 400; }

  std::string error_code;
  std::string error_description;
  std::string error_uri;
};

const platform::value::RecordType& DescribeRecord(const ClientRegistrationErrorResponse*);

// An answer with a status the exchange does not expect, with the body
// read (at most 1 MiB).
class RetrieveError final : public platform::core::ErrorBase {
 public:
  RetrieveError(int status_code, std::string status, std::string body)
      : status_code_(status_code), status_(std::move(status)), body_(std::move(body)) {}
  std::string Message() const override { return "oauth2: cannot fetch token: " + status_ + "\nResponse: " + body_; }
  std::optional<int> StatusCode() const override { return status_code_; }
  const std::string& body() const { return body_; }

 private:
  int status_code_;
  std::string status_;
  std::string body_;
};

// A deletion answered with anything but 204.
class Error final : public platform::core::ErrorBase {
 public:
  Error(int status_code, std::string status, std::string body)
      : status_code_(status_code), status_(std::move(status)), body_(std::move(body)) {}
  std::string Message() const override { return "oauth2: registration: " + status_ + "\nResponse: " + body_; }
  std::optional<int> StatusCode() const override { return status_code_; }

 private:
  int status_code_;
  std::string status_;
  std::string body_;
};

struct Config {
  std::string registration_endpoint;
  // Sent as a bearer token when not empty.
  std::string initial_access_token;

  platform::core::Result<ClientInformationResponse> Register(const platform::core::Context& ctx,
                                                             const Client& client) const;
};

platform::core::Result<ClientInformationResponse> Read(const platform::core::Context& ctx, std::string_view client_uri,
                                                       std::string_view access_token);
platform::core::Status Delete(const platform::core::Context& ctx, std::string_view client_uri,
                              std::string_view access_token);

struct ClientIteration {
  std::vector<std::string> names;
  bool ignore_not_found = false;
  // The access token to read a client URI with; may return "".
  std::function<std::string(std::string_view)> access_tokens;
};

using ClientCallback = std::function<platform::core::Status(const ClientInformationResponse&)>;

// The registration listing of the program's machine-client commands.
struct RegistrationAPI {
  std::string registration_endpoint;

  // Every registered client, following "next" links until there are none.
  platform::core::Status ForEachClient(const platform::core::Context& ctx, const ClientCallback& fn) const;
  platform::core::Status ForEachNamedClient(const platform::core::Context& ctx, const ClientIteration& it,
                                            const ClientCallback& fn) const;
  // A scheme-less reference is resolved against the endpoint first.
  platform::core::Status Delete(const platform::core::Context& ctx, std::string_view ref,
                                std::string_view access_token) const;
};

}  // namespace ambrell::oauth2::registration
