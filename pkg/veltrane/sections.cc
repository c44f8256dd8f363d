/*
 * Reads the configuration document into a CLI, writes its server and credential sections back, and
 * fetches the two discovery documents. A returned Status is true on failure, hence the early
 * returns after each step. SetServer and SaveToken change the open store first and memory only
 * once that has worked, while PersistCredential goes through a second store on the same file.
 * FetchServerMetadata depends on FetchClientMetadata for the issuer, and both keep what they
 * already hold.
 */
#include "pkg/veltrane/sections.h"

#include "ambrell/pkg/client/service_client.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/veltrane/cli.h"
#include "platform/core/format.h"
#include "platform/json/reader.h"
#include "platform/url/path.h"
#include "platform/url/url.h"
#include "platform/yaml/convert.h"

namespace veltrane {

namespace core = platform::core;
namespace url = platform::url;
namespace value = platform::value;

core::Result<std::string> ClientMetadataURL(std::string_view server) {
  auto u = url::Parse(server);
  if (!u) return core::Fail(core::Errorf("invalid server URL: %w", u.error()));
  u->path = url::path::Join({"/.client-metadata", "veltrane", u->path});
  // The raw form still describes the old path, so it is dropped along with it.
  u->raw_path.clear();
  return u->String();
}

// A document that is not a map, such as that of an empty file, is accepted and changes nothing.
// Sections are bound in order, and a failure returns at once, leaving the earlier ones already
// assigned.
core::Status CLI::DecodeConfig(const value::Value& document) {
  if (!document.IsMap()) return {};
  const value::Map& m = document.AsMap();
  auto bind = [](const value::Value* v, auto& target) -> core::Status {
    // Find gives null for a key that is absent; the target then keeps its present value.
    if (v == nullptr) return {};
    return platform::yaml::WrapBindError(value::FromValue(*v, target));
  };
  if (auto st = bind(m.Find("server"), server)) return st;
  if (auto st = bind(m.Find("scope"), requested_scopes)) return st;
  if (auto st = bind(m.Find("client"), client)) return st;
  if (auto st = bind(m.Find("authorization_server"), authorization_server)) return st;
  if (const value::Value* c = m.Find("credential")) {
    std::lock_guard lock(credential_mu);
    if (auto st = credential.ReadMapping(*c)) return st;
  }
  return {};
}

// Empty text removes the section from the store but leaves the server in memory, so the running
// command goes on with it.
core::Status CLI::SetServer(std::string_view text) {
  std::lock_guard lock(credential_mu);
  if (text.empty()) return config_store.EncodeSection("server", std::nullopt);
  auto u = url::Parse(text);
  if (!u) {
    // The cause alone: the parser's own prefix repeats the input.
    const auto* parse = core::As<url::UrlError>(u.error());
    return core::Errorf("invalid server URL: %w", parse ? parse->Err() : u.error());
  }
  // Text such as api.example.com/x parses without error, all of it as a path, so the missing
  // scheme has to be caught here.
  if (u->scheme.empty()) return core::New("server must be an absolute URL");
  if (auto st = config_store.EncodeSection("server", value::Value(text))) return st;
  server = std::string(text);
  return {};
}

namespace {

// The YAML form's data: the JSON form read back as a map, so that the
// section's keys come out in the YAML writer's order.
core::Result<value::Value> SectionValue(const Credential& c) {
  auto text = c.MarshalJSON();
  if (!text) return core::Fail(text.error());
  return platform::json::Parse(*text);
}

}  // namespace

core::Status CLI::SaveToken(const std::optional<ambrell::oauth2::Token>& token) {
  std::lock_guard lock(credential_mu);
  if (!token) return config_store.EncodeSection("credential", std::nullopt);
  // Starting from an empty Credential drops client credentials and any redaction mark, leaving the
  // token as the only kind.
  Credential next;
  next.token_credential = TokenCredential::FromToken(*token);
  auto section = SectionValue(next);
  if (!section) return section.error();
  // Memory is replaced only after the store has accepted the section, so a failure leaves the old
  // credential in use.
  if (auto st = config_store.EncodeSection("credential", *section)) return st;
  credential = std::move(next);
  return {};
}

// Writes the credential in memory to the file at once, without closing config_store. That store
// must be open, since its file gives the path.
core::Status CLI::PersistCredential() {
  std::lock_guard lock(credential_mu);
  if (!config_store.IsOpen()) return core::New("config: storage closed");
  auto section = SectionValue(credential);
  if (!section) return section.error();
  // The file as it is on disk with only this section replaced: nothing
  // else the command changed in memory reaches the file before it ends.
  ambrell::config::Storage disk;
  disk.ConfigFile = config_store.file()->Name();
  value::Value ignored;
  if (auto st = disk.OpenInto("veltrane", ignored)) return st;
  if (auto st = disk.EncodeSection("credential", *section)) return st;
  return disk.Close();
}

// Does nothing once a client document is held. The response is decoded into a local and moved into
// client only on success, so a failed fetch leaves client empty and the next call tries again.
core::Status CLI::FetchClientMetadata(const core::Context& ctx) {
  if (client) return {};
  auto target = ClientMetadataURL(server);
  if (!target) return target.error();
  ambrell::client::ServiceClient sc;
  sc.client = ambrell::oauth2::HTTPClientFrom(ctx);
  if (!sc.client) sc.client = OAuthClient();
  platform::http::Header header;
  header.Set("Accept", "application/json");
  ambrell::oauth2::registration::SoftwareStatement doc;
  ambrell::hjson::Into<ambrell::oauth2::registration::SoftwareStatement> into(doc);
  auto got = sc.Handle(ctx, "GET", *target, &header, std::monostate{}, &into);
  if (!got) return got.error();
  client = std::move(doc);
  return {};
}

// The client document has to come first, because its issuer says where the server metadata is
// fetched from.
core::Status CLI::FetchServerMetadata(const core::Context& ctx) {
  if (auto st = FetchClientMetadata(ctx)) return st;
  if (authorization_server) return {};
  // An HTTP client carried by the context takes precedence; the CLI's own is added only when there
  // is none.
  const core::Context with_client =
      ambrell::oauth2::HTTPClientFrom(ctx) ? ctx : ambrell::oauth2::WithHTTPClient(ctx, OAuthClient());
  auto md = ambrell::oauth2::Fetch(with_client, client->issuer, ambrell::oauth2::kOpenIDConfigurationName);
  if (!md) return md.error();
  authorization_server = std::move(*md);
  return {};
}

}  // namespace veltrane
