/*
 * Checks the path from a raw failure to the words the user reads: HandleError classifies the
 * error, Reword renders it through the real documentation templates, and the logger writes its
 * fields. Small error classes play the service clients, while refused token requests are made
 * against a local fake server so that the OAuth client builds the error itself. A table covers the
 * classification; the later tests compare exact text, so a change of wording in the templates
 * shows up here.
 */
#include "pkg/veltrane/vlerrors/vlerrors.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/ht/error.h"
#include "ambrell/pkg/oauth2/token.h"
#include "docs/templates.h"
#include "platform/cli/template_renderer.h"
#include "platform/http/testkit/fake_server.h"

namespace veltrane::vlerrors {
namespace {

using platform::core::Error;
using platform::core::New;

// Stand-ins for the errors of the service clients.
class ServiceRecord final : public platform::core::ErrorBase, public ServiceErrorRecord {
 public:
  // Message joins type and text, as in "unauthorized: token expired", while ErrorMessage gives the
  // text alone. HandleError compares the latter with "no Bearer token", so the prefix does not get
  // in its way.
  ServiceRecord(std::string type, std::string message) : type_(std::move(type)), message_(std::move(message)) {}
  std::string Message() const override { return type_ + ": " + message_; }
  std::string ErrorType() const override { return type_; }
  std::string ErrorMessage() const override { return message_; }

 private:
  std::string type_, message_;
};

// Derives from both the error base and the interface, which lets HandleError find it by the
// interface even when it is wrapped.
class StatusFailure final : public platform::core::ErrorBase, public ReceivedStatusError {
 public:
  explicit StatusFailure(int status) : status_(status) {}
  std::string Message() const override { return "received status code " + std::to_string(status_); }
  int ReceivedStatus() const override { return status_; }

 private:
  int status_;
};

// A token request the endpoint refuses with status and body.
Error RefusedTokenRequest(int status, std::string content_type, std::string body) {
  // The server lives only until this function returns. The error is used after that, which works
  // because HandleError reads the response and body held in the error and makes no new request.
  platform::http::testkit::FakeServer auth;
  // Start returns an error on failure, so a false value means the server is running.
  EXPECT_FALSE(auth.Start());
  auth.On("POST", "/token", {.status = status, .header = {{"Content-Type", content_type}}, .body = std::move(body)});
  ambrell::oauth2::ClientCredentialsConfig cc{.client_id = "id",
                                              .client_secret = "secret",
                                              .token_url = auth.URL() + "/token",
                                              .auth_style = ambrell::oauth2::AuthStyle::kInParams};
  auto token = cc.FetchToken({});
  EXPECT_FALSE(token);
  // Should the request succeed against expectation, a null Error is returned, since a successful
  // result has no error to read; the expectation above has then already failed.
  return token ? Error() : token.error();
}

Error Service(std::string type, std::string message) {
  return platform::core::MakeError<ServiceRecord>(std::move(type), std::move(message));
}

// A small command tree with the documentation templates loaded. The command behind get is owned by
// root, so the pointer is good for as long as the Tree.
struct Tree {
  platform::cli::Command root{"veltrane"};
  platform::cli::Command* get = nullptr;
  platform::tmpl::Template templates{"root"};
  Tree() {
    get = &root.AddCommand(std::make_unique<platform::cli::Command>("get"));
    docs::IncludeTemplates(templates);
  }
};

TEST(HandleErrorTest, MapsTheShapesOfAuthorisationFailure) {
  // Made ahead of the table because it is used twice: as the "token 400" row and, wrapped, after
  // the loop.
  Error bad_request = RefusedTokenRequest(400, "application/json", R"({"error":"invalid_grant"})");
  // The token client's own wording, which the mapping replaces.
  ASSERT_EQ(bad_request.Message(), "oauth2: cannot fetch token: invalid_grant");
  // mapped and authorization are separate because they can differ: "token 400" is mapped, yet
  // gives no AuthorizationError. missing_token is compared only when there is one. Rows that leave
  // out the last value hold a credential.
  struct Case {
    std::string name;
    Error err;
    bool mapped;
    bool authorization;
    bool missing_token;
    // Whether the program held a credential to send.
    bool credential = true;
  };
  std::vector<Case> cases = {
      {"no bearer token", New("no Bearer token"), true, true, true},
      {"no bearer token inside a longer text", New("get workloads: no Bearer token"), false, false, false},
      {"service unauthorized without token",
       platform::core::Wrap(Service("unauthorized", "no Bearer token"), "listing"), true, true, true},
      {"service unauthorized otherwise", Service("unauthorized", "token expired"), true, true, false},
      // The service's record decides even when the chain holds other shapes.
      {"service error of another type",
       platform::core::Join(
           {Service("unexpected", "boom"), New("no Bearer token"), platform::core::MakeError<StatusFailure>(401)}),
       false, false, false},
      {"service unauthorized with no credential", Service("unauthorized", "token expired"), true, true, true, false},
      // A refused credential reads the same in every product; it is
      // missing only when there was none.
      {"load test 401", platform::core::Wrap(platform::core::MakeError<StatusFailure>(401), "run"), true, true, false},
      {"load test 401 with no credential", platform::core::MakeError<StatusFailure>(401), true, true, true, false},
      {"service 401",
       platform::core::Wrap(platform::core::MakeError<ambrell::ht::Error>("JWT is invalid.", 401), "list"), true, true,
       false},
      {"service 401 with no credential", platform::core::MakeError<ambrell::ht::Error>("JWT is invalid.", 401), true,
       true, true, false},
      {"service 403", platform::core::MakeError<ambrell::ht::Error>("forbidden", 403), false, false, false},
      {"load test 500", platform::core::MakeError<StatusFailure>(500), false, false, false},
      {"token 401 with no bearer token",
       platform::core::Wrap(RefusedTokenRequest(401, "text/plain", " no Bearer token\n"), "refreshing"), true, true,
       true},
      {"token 401 otherwise", RefusedTokenRequest(401, "text/plain", "expired"), true, true, false},
      // A token endpoint that was never reached is no answer to re-word.
      {"token endpoint unreachable",
       platform::core::Wrap(platform::core::New("connection refused"), "oauth2: cannot fetch token"), false, false,
       false},
      {"token 400", bad_request, true, false, false},
  };
  for (const Case& c : cases) {
    auto [got, mapped] = HandleError(c.err, c.credential);
    EXPECT_EQ(mapped, c.mapped) << c.name;
    // Casts the returned error itself, without searching its chain, as Reword does: an
    // AuthorizationError buried deeper would not be re-worded.
    const auto* auth = dynamic_cast<const AuthorizationError*>(got.get());
    EXPECT_EQ(auth != nullptr, c.authorization) << c.name;
    if (auth) {
      EXPECT_EQ(auth->missing_token, c.missing_token) << c.name;
      EXPECT_EQ(got.Message(), "unauthorized");
      // The original error must remain reachable through Unwrap, so callers can still test for it
      // after the mapping.
      EXPECT_TRUE(platform::core::Is(got, c.err)) << c.name;
    } else if (!c.mapped) {
      // An unmapped error must come back as the same error. The "token 400" row enters neither
      // branch, so its replacement is checked after the loop.
      EXPECT_EQ(got, c.err) << c.name;
    }
  }
  // A failed request other than 401 reads as the service's own answer,
  // without the OAuth client's prefix.
  auto [replaced, mapped] = HandleError(platform::core::Wrap(bad_request, "login"), true);
  EXPECT_TRUE(mapped);
  // The answer is rebuilt from the response body, so both the "login" wrapping and the client's
  // "oauth2: cannot fetch token" prefix disappear, while the status is kept.
  EXPECT_EQ(replaced.Message(), "invalid_grant");
  EXPECT_EQ(platform::core::StatusCode(replaced), 400);
}

TEST(RewordTest, RefusedTokenRequestsReadAsTheSignInHint) {
  Tree tree;
  // Runs the two steps in the order a command needs them, with a credential held throughout.
  auto reword = [&](const Error& err) {
    return Reword(tree.templates, *tree.get, HandleError(err, true).first).Message();
  };
  // The hint appears although a credential is said to be held: for a token request answered with
  // 401, the body alone decides that the token is missing.
  EXPECT_EQ(reword(RefusedTokenRequest(401, "text/plain", "no Bearer token")),
            "missing authorization, try running `veltrane login`");
  // Also a 401, but the body is not "no Bearer token", so missing_token is false and the template
  // leaves out the hint.
  EXPECT_EQ(reword(RefusedTokenRequest(401, "application/json", R"({"error":"invalid_client"})")), "unauthorized");
  // The 400 answer names no template, so Reword returns it unchanged. Its text is the description
  // when the body has one; with the code alone, as in the table's test, it is "invalid_grant".
  EXPECT_EQ(reword(RefusedTokenRequest(400, "application/json",
                                       R"({"error":"invalid_grant","error_description":"refresh token revoked"})")),
            "refresh token revoked");
}

TEST(AuthorizationErrorTest, IsLoggedWithItsFields) {
  // The writer is shared with a temporary logger and read once the event has been sent. Each event
  // ends in a newline, which the expected texts include.
  auto logged = [](const Error& err) {
    auto out = std::make_shared<platform::log::StringWriter>();
    platform::log::Logger(out).Log().Err(err).Send();
    return out->Text();
  };
  EXPECT_EQ(logged(NewAuthorizationError(New("boom"), false)),
            R"({"error":{"error":"unauthorized","wrapped":"boom","missing-token":false}})"
            "\n");
  // With no cause the "wrapped" key is left out altogether, not written as null.
  EXPECT_EQ(logged(NewAuthorizationError(Error(), true)), R"({"error":{"error":"unauthorized","missing-token":true}})"
                                                          "\n");
  // A wrapped error that has its own object form nests as that object.
  Error refused = ambrell::ht::UnmarshalErrorBuffered(
      [] {
        // A response made by hand with an empty body; as the expected text shows, the error then
        // takes its wording from the status.
        platform::http::Response r;
        r.status_code = 401;
        r.status = "401 Unauthorized";
        return r;
      }(),
      "");
  EXPECT_EQ(
      logged(NewAuthorizationError(refused, false)),
      R"({"error":{"error":"unauthorized","wrapped":{"error":"Unauthorized","status":401},"missing-token":false}})"
      "\n");
}

TEST(RewordTest, AuthorizationErrorsReadThroughTheirTemplate) {
  Tree tree;
  auto reword = [&](const Error& err) {
    return Reword(tree.templates, *tree.get, HandleError(err, true).first).Message();
  };
  // The bare text sets missing_token even though the lambda passes true for the credential.
  EXPECT_EQ(reword(New("no Bearer token")), "missing authorization, try running `veltrane login`");
  EXPECT_EQ(reword(Service("unauthorized", "token expired")), "unauthorized");
  // No shape matches, so the error passes through both steps with its text unchanged.
  EXPECT_EQ(reword(New("connection refused")), "connection refused");
  // Only the error itself is re-worded, not one it wraps.
  Error wrapped = platform::core::Wrap(NewAuthorizationError(Error(), true), "listing");
  EXPECT_EQ(Reword(tree.templates, *tree.get, wrapped).Message(), "listing: unauthorized");

  // A template that does not render leaves the error's own text.
  platform::tmpl::Template broken("root");
  // Parsing succeeds because the unknown name .Nope is looked up only when the template runs. That
  // makes Execute the step that fails, which is the path under test.
  ASSERT_FALSE(broken.Parse(R"({{define "AuthorizationError"}}{{.Nope}}{{end}})"));
  EXPECT_EQ(Reword(broken, *tree.get, NewAuthorizationError(Error(), true)).Message(), "unauthorized");
}

TEST(RewordTest, ErrorsHelpTopic) {
  Tree tree;
  std::string out;
  platform::cli::Command& errors = tree.root.AddCommand(std::make_unique<platform::cli::Command>("errors"));
  // The data is the command itself, with no ErrorData around it, since a help topic has no error
  // to show. The null owner leaves the command's lifetime to tree.
  platform::value::Value data = platform::value::Value::Record(
      platform::value::RecordRef{&errors, &platform::value::Describe<platform::cli::Command>(), true, nullptr});
  ASSERT_FALSE(tree.templates.ExecuteTemplate(out, "veltrane_errors_help.tmpl", data));
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Trailing newlines and spaces were stripped above, so the comparison does not depend on how the
  // template file ends.
  EXPECT_EQ(out,
            "Troubleshooting Veltrane Errors\n"
            "===============================\n"
            "\n"
            "Authorization Errors\n"
            "--------------------\n"
            "\n"
            "Authorization errors typically occur when `veltrane` attempts to access\n"
            "the Veltrane API without being configured with the necessary credentials. It\n"
            "may be necessary to run `veltrane login` to authorize the CLI.\n"
            "Alternatively, the CLI can be authorized as non-user using client credentials.");
}

}  // namespace
}  // namespace veltrane::vlerrors
