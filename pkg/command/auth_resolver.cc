#include "pkg/command/auth_resolver.h"

#include "pkg/veltrane/cli.h"
#include "pkg/veltrane/config/client_token.h"
#include "platform/core/file.h"
#include "platform/core/strings.h"
#include "platform/yaml/reader.h"

namespace veltrane::command {

namespace core = platform::core;
namespace yaml = platform::yaml;

core::Result<std::string> ClientResolver::ReadFile(std::string_view arg) {
  if (arg != "-") return core::ReadFile(arg);
  if (!stdin_bytes_) {
    auto bytes = core::ReadAll(input_);
    if (!bytes) return core::Fail(bytes.error());
    stdin_bytes_.emplace(std::move(*bytes));
  }
  return *stdin_bytes_;
}

std::optional<AuthorizationRow> ClientResolver::FromToken(std::string_view arg) {
  std::string text;
  if (auto bytes = ReadFile(arg)) {
    // A token saved with `echo` ends in a line break.
    text = std::string(core::TrimSpace(*bytes));
  } else {
    text = std::string(arg);
  }
  // A fresh context, so that nothing of this invocation's own
  // configuration shows through.
  CLI fresh;
  fresh.server.clear();
  if (auto st = config::DecodeToken(text, env_,
                                    [&fresh](const platform::value::Value& doc) { return fresh.DecodeConfig(doc); })) {
    return std::nullopt;
  }
  const auto& client = fresh.credential.client_credential;
  if (client.client_id.empty()) return std::nullopt;
  AuthorizationRow row;
  row.values.veltrane.address = fresh.server;
  row.values.authorization.issuer = fresh.client ? fresh.client->issuer : std::string();
  row.values.authorization.client_id = client.client_id;
  row.values.authorization.client_secret = client.client_secret;
  row.client_id = client.client_id;
  return row;
}

std::optional<AuthorizationRow> ClientResolver::FromFile(std::string_view arg) {
  auto bytes = ReadFile(arg);
  if (!bytes) return std::nullopt;
  auto doc = yaml::Read(*bytes);
  if (!doc || !*doc) return std::nullopt;
  yaml::NodePtr node = *doc;
  if (auto values_doc = config::SecretToValues(*node)) {
    // A Secret of another type than Opaque names nothing here.
    if (!*values_doc) return std::nullopt;
    node = *values_doc;
  }
  auto values = config::DecodeValues(*node);
  if (!values) return std::nullopt;
  // A YAML file that names no client (a manifest beside the one named,
  // say) is not an authorisation: the argument may still name a client,
  // and an empty id would read the whole registration endpoint.
  if (values->authorization.client_id.empty()) return std::nullopt;
  AuthorizationRow row;
  row.values = std::move(*values);
  row.client_id = row.values.authorization.client_id;
  row.client_name = row.values.authorization.client_name;
  return row;
}

core::Result<std::vector<AuthorizationRow>> ClientResolver::FromClientInfo(const core::Context& ctx,
                                                                           std::string_view arg) {
  if (!listed_) {
    ambrell::oauth2::registration::RegistrationAPI api{registration_endpoint_};
    auto st = api.ForEachClient(ctx, [this](const ClientInformationResponse& c) -> core::Status {
      // A client without a name is still found by its id.
      if (!c.client_id.empty()) by_id_.emplace(c.client_id, c);
      if (!c.client_id.empty() && !c.metadata.client_name.empty()) by_name_[c.metadata.client_name].push_back(c);
      return {};
    });
    if (st) {
      by_id_.clear();
      by_name_.clear();
      return core::Fail(st);
    }
    listed_ = true;
  }
  std::vector<AuthorizationRow> rows;
  if (auto it = by_id_.find(arg); it != by_id_.end()) {
    rows.push_back(NewAuthorizationRow(it->second, server_));
    return rows;
  }
  if (auto it = by_name_.find(arg); it != by_name_.end()) {
    for (const auto& c : it->second) rows.push_back(NewAuthorizationRow(c, server_));
  }
  return rows;
}

core::Result<std::vector<AuthorizationRow>> ClientResolver::Extract(const core::Context& ctx, std::string_view arg) {
  if (auto row = FromToken(arg)) return std::vector<AuthorizationRow>{std::move(*row)};
  if (auto row = FromFile(arg)) return std::vector<AuthorizationRow>{std::move(*row)};
  return FromClientInfo(ctx, arg);
}

}  // namespace veltrane::command
