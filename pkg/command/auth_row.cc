/*
 * Describes authorization rows to the printer and builds them from registration answers. A row
 * carries the same client twice: as a values document, which structured output shows, and as the
 * id, name and age columns for tables and CSV. The field tags keep each half out of the other's
 * output.
 */
#include "pkg/command/auth_row.h"

#include "ambrell/pkg/formatting/plain_yaml_encoder.h"
#include "pkg/command/internal/shared/age.h"
#include "platform/core/time.h"
#include "platform/yaml/convert.h"

namespace veltrane::command {

namespace core = platform::core;
namespace value = platform::value;

// The pointer only selects the overload by its type and is not read. The description is a local
// static, built on the first call, so the returned reference stays valid.
const value::RecordType& DescribeRecord(const AuthorizationRow*) {
  using R = AuthorizationRow;
  static const value::RecordType type =
      value::RecordBuilder<R>("command.AuthorizationRow")
          .Embed(&R::values, R"(table:"-" csv:"-" json:",inline")")
          .Field("ClientID", &R::client_id, R"(table:"id" csv:"id" json:"-")")
          .Field("ClientName", &R::client_name, R"(table:"name" csv:"name" json:"-")")
          .Field("Age", &R::age, R"(table:"age" csv:"age" json:"-")")
          .Marshal(
              [](const R& r) -> core::Result<value::Value> { return platform::yaml::Decode(*r.values.MarshalYAML()); })
          .Method("MarshalYAML", 0,
                  [](const R& r, std::span<const value::Value>) -> core::Result<value::Value> {
                    // YAML is given the document's node, while the Marshal function above decodes
                    // the same document into a plain value.
                    return ambrell::formatting::NodeValue(r.values.MarshalYAML());
                  })
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AuthorizationOutput*) {
  static const value::RecordType type = value::RecordBuilder<AuthorizationOutput>("command.AuthorizationOutput")
                                            .Field("Items", &AuthorizationOutput::items, R"(json:"items")")
                                            .Build();
  return type;
}

// The given server serves as both address and issuer.
AuthorizationRow NewAuthorizationRow(const ambrell::oauth2::registration::ClientInformationResponse& client,
                                     std::string_view server) {
  AuthorizationRow row;
  row.values.veltrane.address = server;
  row.values.authorization.issuer = server;
  row.values.authorization.client_id = client.client_id;
  row.values.authorization.client_secret = client.client_secret;
  row.values.authorization.client_name = client.metadata.client_name;
  row.client_id = client.client_id;
  row.client_name = client.metadata.client_name;
  // Zero means the server gave no issue time. The age then stays empty, and the table commands
  // show it as "-".
  if (client.client_id_issued_at != 0) {
    const core::Time issued = core::Time::Unix(client.client_id_issued_at);
    row.age = internal::shared::FormatTime(&issued, "");
  }
  return row;
}

}  // namespace veltrane::command
