// How refusals of the OAuth token endpoint are logged: as an object of
// the endpoint's own answer (its error code and description) with the
// status and the request URL, rather than as one line of text.
#pragma once

namespace ambrell::authorization {

// Wraps the logger's error conversion once per process; later calls do
// nothing. Run at start-up, before anything logs.
void InstallTokenErrorLogging();

}  // namespace ambrell::authorization
