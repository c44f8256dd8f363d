// The rows of the machine authorisation commands: one registered client
// (or a client named by a token or a values file) as the agent values
// document it hands over, with the id, name and age the table shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/oauth2/registration/registration.h"
#include "pkg/veltrane/config/values.h"
#include "platform/value/record.h"

namespace veltrane::command {

struct AuthorizationRow {
  config::Values values;
  std::string client_id;
  std::string client_name;
  std::string age;
};

// Printed as data (JSON, YAML) a row is its values document alone; the
// table shows the id, name and age columns.
const platform::value::RecordType& DescribeRecord(const AuthorizationRow*);

struct AuthorizationOutput {
  std::vector<AuthorizationRow> items;
};

const platform::value::RecordType& DescribeRecord(const AuthorizationOutput*);

// The row of a registered client for the server. A client the server
// gives no issue time has an empty age, not one counted from 1970.
AuthorizationRow NewAuthorizationRow(const ambrell::oauth2::registration::ClientInformationResponse& client,
                                     std::string_view server);

}  // namespace veltrane::command
