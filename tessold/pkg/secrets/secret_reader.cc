/*
 * Turns the sources of one Secret kind into a Secret node. Read goes through literals, files, env
 * files, UUIDs, ULIDs and passwords in that order, collects each kind of source in a DataMap of
 * its own and merges that map into the node. When two kinds of source give the same key, the later
 * one replaces the earlier value, so the order of the blocks is part of the result. The first
 * error ends the read, and no partly filled node is returned.
 */
#include "tessold/pkg/secrets/secret_reader.h"

#include <fmt/format.h>

#include <cstdlib>

#include "platform/core/file.h"
#include "platform/core/quote.h"
#include "platform/core/ulid.h"
#include "platform/crypto/random.h"
#include "platform/kyaml/data_map.h"
#include "platform/yaml/node.h"

namespace tessold::secrets {

namespace yaml = platform::yaml;

namespace {

// Takes the place of an absent lookup_env, since calling an empty std::function throws.
std::optional<std::string> NoEnv(const std::string&) { return std::nullopt; }

core::Status Literals(const std::vector<std::string>& entries, DataMap& out) {
  for (const std::string& entry : entries) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) return core::New("invalid literal, expected key=value: " + entry);
    std::string_view value = std::string_view(entry).substr(eq + 1);
    // Quotes of both sorts are stripped from both ends in whole runs, with no need to match:
    // "wrapped"' gives wrapped.
    size_t first = value.find_first_not_of("\"'");
    value = first == std::string_view::npos ? std::string_view() : value.substr(first);
    // For an empty value find_last_not_of gives npos, and npos + 1 wraps to 0, so the value stays
    // empty.
    value = value.substr(0, value.find_last_not_of("\"'") + 1);
    out[entry.substr(0, eq)] = std::string(value);
  }
  return {};
}

core::Status Files(const std::vector<std::string>& entries, DataMap& out) {
  for (const std::string& entry : entries) {
    std::string key, path;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      path = entry;
      // Without a slash rfind gives npos, which + 1 turns into 0, so the whole entry is the key;
      // dir/tls.crt gives tls.crt.
      key = entry.substr(entry.rfind('/') + 1);
    } else {
      // Unlike a literal, whose value may hold further equals signs, a file entry with a second
      // one is refused.
      if (entry.find('=', eq + 1) != std::string::npos) return core::New("key names or file paths cannot contain '='");
      key = entry.substr(0, eq);
      path = entry.substr(eq + 1);
      if (key.empty() || path.empty()) return core::New("key or file path is missing: " + entry);
    }
    auto contents = core::ReadFile(path);
    if (!contents) return contents.error();
    out[key] = std::move(*contents);
  }
  return {};
}

}  // namespace

core::Status ReadEnvFile(const std::string& path,
                         const std::function<std::optional<std::string>(const std::string&)>& lookup_env,
                         DataMap& out) {
  auto contents = core::ReadFile(path);
  if (!contents) return contents.error();
  std::string_view text = *contents;
  // A byte order mark counts only at the start of the file; left in place it would become part of
  // the first key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t number = 0;
  while (!text.empty()) {
    number++;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a line feed takes the rest of the text, which ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // This comes before the length check, so a CRLF ending does not count towards the limit.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Refused rather than cut: a silent end of the file would drop every
    // entry after the long line.
    if (line.size() > kMaxEnvLine) return core::New(fmt::format("{}: line {} is longer than 64 KiB", path, number));
    if (!core::ValidUtf8(line)) {
      return core::New(fmt::format("line {} has invalid UTF-8 bytes: {}", number, line));
    }
    // Only leading blanks go. Blanks around the equals sign or at the end of the line stay in the
    // key or value.
    size_t start = line.find_first_not_of(" \t\v\f\r");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    if (line.starts_with('#')) continue;
    size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    } else {
      std::string key(line);
      // A line without an equals sign names a variable to look up; an unset one still gets its
      // key, with an empty value.
      out[key] = lookup_env(key).value_or("");
    }
  }
  return {};
}

PasswordRequest RequestOf(const api::PasswordRecipe& recipe) {
  PasswordRequest r{.length = recipe.length != 0 ? recipe.length : 64,
                    .digits = recipe.num_digits,
                    .symbols = recipe.num_symbols,
                    .no_upper = recipe.no_upper,
                    .allow_repeat = recipe.allow_repeat};
  // A count of 0 means unset here, and the digits are settled first because the symbols test uses
  // the result. Length 15 gets 10 digits, then 15 < 10 + 10 leaves 0 symbols. Length 12 with 5
  // symbols gets no digits, as 12 < 5 + 10.
  if (r.digits == 0 && r.length >= r.symbols + 10) r.digits = 10;
  if (r.symbols == 0 && r.length >= r.digits + 10) r.symbols = 10;
  return r;
}

core::Result<std::string> NewUUID() {
  auto bytes = platform::crypto::RandomBytes(16);
  if (!bytes) return core::Fail(bytes.error());
  std::string& b = *bytes;
  // The high half of byte 6 becomes the version, 4: 0xa7 turns into 0x47. The top two bits of byte
  // 8 become the variant, 10: 0xf3 turns into 0xb3.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 16; i++) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[(static_cast<unsigned char>(b[i]) >> 4) & 0xf];
    out += kHex[static_cast<unsigned char>(b[i]) & 0xf];
  }
  return out;
}

core::Result<kyaml::Nodes> SecretReader::Read() {
  kyaml::NodePtr doc = yaml::MakeMapping();
  (void)kyaml::SetField(*doc, "apiVersion", kyaml::String("v1"));
  (void)kyaml::SetField(*doc, "kind", kyaml::String("Secret"));
  auto meta = kyaml::EnsureMapping(*doc, "metadata");
  if (!meta) return core::Fail(meta.error());
  (void)kyaml::SetField(**meta, "name", kyaml::String(secret.secret_name));
  if (!secret.type.empty()) (void)kyaml::SetField(*doc, "type", kyaml::String(secret.type));

  auto store = [&](const DataMap& m) -> core::Status {
    // A kind of source without entries leaves the node untouched.
    return m.empty() ? core::Status() : kyaml::SetDataMap(*doc, m);
  };
  auto env = lookup_env ? lookup_env : NoEnv;
  {
    DataMap m;
    if (auto err = Literals(secret.literal_sources, m)) return core::Fail(err);
    if (auto err = store(m)) return core::Fail(err);
  }
  {
    DataMap m;
    if (auto err = Files(secret.file_sources, m)) return core::Fail(err);
    if (auto err = store(m)) return core::Fail(err);
  }
  {
    // The env files share one map, so a key in a later file replaces the same key from an earlier
    // one.
    DataMap m;
    for (const std::string& path : secret.env_sources) {
      if (auto err = ReadEnvFile(path, env, m)) return core::Fail(err);
    }
    if (auto err = store(m)) return core::Fail(err);
  }
  {
    DataMap m;
    for (const std::string& key : secret.uuid_sources) {
      auto id = NewUUID();
      if (!id) return core::Fail(id.error());
      m[key] = std::move(*id);
    }
    if (auto err = store(m)) return core::Fail(err);
  }
  if (!secret.ulid_sources.empty()) {
    DataMap m;
    platform::core::UlidGenerator ulids;
    for (const std::string& key : secret.ulid_sources) {
      auto id = ulids.Next();
      if (!id) return core::Fail(id.error());
      m[key] = id->String();
    }
    if (auto err = store(m)) return core::Fail(err);
  }
  {
    DataMap m;
    const PasswordOptions defaults;
    for (const api::PasswordRecipe& recipe : secret.password_sources) {
      auto password = GeneratePassword(RequestOf(recipe), password_options ? *password_options : defaults);
      if (!password) return core::Fail(password.error());
      m[recipe.key] = std::move(*password);
    }
    if (auto err = store(m)) return core::Fail(err);
  }
  return kyaml::Nodes{doc};
}

}  // namespace tessold::secrets
