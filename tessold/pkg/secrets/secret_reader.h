// Generates one Kubernetes v1 Secret from a Secret kind: literal values,
// file contents, env-file entries, fresh UUIDs and ULIDs and generated
// passwords, all stored base64-encoded under data. Nothing is written
// anywhere; the values exist only in the returned node.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/kyaml/kio.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/secrets/password.h"

namespace tessold::secrets {

namespace kyaml = platform::kyaml;

// The longest env-file line taken, without its line end.
inline constexpr size_t kMaxEnvLine = 64 * 1024;

class SecretReader final : public kyaml::ResourceReader {
 public:
  api::Secret secret;
  // Character sets and random source of the passwords; absent: the defaults.
  std::optional<PasswordOptions> password_options;
  // The environment that env-file lines naming a variable read; absent:
  // none, every such variable is unset.
  std::function<std::optional<std::string>(const std::string&)> lookup_env;

  core::Result<kyaml::Nodes> Read() override;
};

using DataMap = std::map<std::string, std::string>;

// The entries of one env file (a read error, an invalid UTF-8 line or a
// line longer than kMaxEnvLine fails).
core::Status ReadEnvFile(const std::string& path,
                         const std::function<std::optional<std::string>(const std::string&)>& lookup_env, DataMap& out);

// The recipe's generator arguments (defaults filled in).
PasswordRequest RequestOf(const api::PasswordRecipe& recipe);

// A random (version 4) UUID in its 36-character form.
core::Result<std::string> NewUUID();

}  // namespace tessold::secrets
