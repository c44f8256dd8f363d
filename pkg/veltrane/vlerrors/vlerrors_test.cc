#include "pkg/veltrane/vlerrors/vlerrors.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/ht/error.h"
#include "docs/templates.h"
#include "platform/cli/template_renderer.h"

namespace veltrane::vlerrors {
namespace {

using platform::core::Error;
using platform::core::New;

// Stand-ins for the errors of the service clients.
class ServiceRecord final : public platform::core::ErrorBase, public ServiceErrorRecord {
 public:
  ServiceRecord(std::string type, std::string message) : type_(std::move(type)), message_(std::move(message)) {}
  std::string Message() const override { return type_ + ": " + message_; }
  std::string ErrorType() const override { return type_; }
  std::string ErrorMessage() const override { return message_; }

 private:
  std::string type_, message_;
};

class StatusFailure final : public platform::core::ErrorBase, public ReceivedStatusError {
 public:
  explicit StatusFailure(int status) : status_(status) {}
  std::string Message() const override { return "received status code " + std::to_string(status_); }
  int ReceivedStatus() const override { return status_; }

 private:
  int status_;
};

class TokenFailure final : public platform::core::ErrorBase, public TokenRequestError {
 public:
  TokenFailure(int status, std::string content_type, std::string body) : body_(std::move(body)) {
    resp_.status_code = status;
    resp_.status = std::to_string(status);
    resp_.header.Set("Content-Type", content_type);
  }
  std::string Message() const override { return "oauth2: cannot fetch token: " + resp_.status + "\nResponse: " + body_; }
  const platform::http::Response& TokenResponse() const override { return resp_; }
  std::string_view TokenResponseBody() const override { return body_; }

 private:
  platform::http::Response resp_;
  std::string body_;
};

Error Service(std::string type, std::string message) {
  return platform::core::MakeError<ServiceRecord>(std::move(type), std::move(message));
}

TEST(HandleErrorTest, MapsTheShapesOfAuthorisationFailure) {
  Error bad_request = platform::core::MakeError<TokenFailure>(400, "application/json", R"({"error":"invalid_grant"})");
  struct Case {
    std::string name;
    Error err;
    bool mapped;
    bool authorization;
    bool missing_token;
  };
  std::vector<Case> cases = {
      {"no bearer token", New("no Bearer token"), true, true, true},
      {"no bearer token inside a longer text", New("get workloads: no Bearer token"), false, false, false},
      {"service unauthorized without token", platform::core::Wrap(Service("unauthorized", "no Bearer token"), "listing"),
       true, true, true},
      {"service unauthorized otherwise", Service("unauthorized", "token expired"), true, true, false},
      // The service's record decides even when the chain holds other shapes.
      {"service error of another type",
       platform::core::Join({Service("unexpected", "boom"), New("no Bearer token"),
                             platform::core::MakeError<StatusFailure>(401)}),
       false, false, false},
      {"load test 401", platform::core::Wrap(platform::core::MakeError<StatusFailure>(401), "run"), true, true, true},
      {"load test 500", platform::core::MakeError<StatusFailure>(500), false, false, false},
      {"token 401 with no bearer token",
       platform::core::MakeError<TokenFailure>(401, "text/plain", "no Bearer token"), true, true, true},
      {"token 401 otherwise", platform::core::MakeError<TokenFailure>(401, "text/plain", "expired"), true, true, false},
      {"token 400", bad_request, true, false, false},
  };
  for (const Case& c : cases) {
    auto [got, mapped] = HandleError(c.err);
    EXPECT_EQ(mapped, c.mapped) << c.name;
    const auto* auth = dynamic_cast<const AuthorizationError*>(got.get());
    EXPECT_EQ(auth != nullptr, c.authorization) << c.name;
    if (auth) {
      EXPECT_EQ(auth->missing_token, c.missing_token) << c.name;
      EXPECT_EQ(got.Message(), "unauthorized");
      EXPECT_TRUE(platform::core::Is(got, c.err)) << c.name;
    } else if (!c.mapped) {
      EXPECT_EQ(got, c.err) << c.name;
    }
  }
  // A failed request other than 401 reads as the service's own answer.
  auto [replaced, mapped] = HandleError(bad_request);
  EXPECT_EQ(replaced.Message(),
            ambrell::ht::UnmarshalErrorBuffered(static_cast<const TokenFailure&>(*bad_request.get()).TokenResponse(),
                                                R"({"error":"invalid_grant"})")
                .Message());
  EXPECT_EQ(platform::core::StatusCode(replaced), 400);
}

TEST(AuthorizationErrorTest, LogObject) {
  auto keys = [](const platform::value::Value& v) {
    std::string out;
    for (const auto& [key, item] : v.AsMap()) out += key + "=" + platform::value::GoText(item) + ";";
    return out;
  };
  EXPECT_EQ(keys(AuthorizationError(New("boom"), false).LogObject()),
            "error=unauthorized;wrapped=boom;missing-token=false;");
  EXPECT_EQ(keys(AuthorizationError(Error(), true).LogObject()), "error=unauthorized;missing-token=true;");
}

struct Tree {
  platform::cli::Command root{"veltrane"};
  platform::cli::Command* get = nullptr;
  platform::tmpl::Template templates{"root"};
  Tree() {
    get = &root.AddCommand(std::make_unique<platform::cli::Command>("get"));
    docs::IncludeTemplates(templates);
  }
};

TEST(RewordTest, AuthorizationErrorsReadThroughTheirTemplate) {
  Tree tree;
  auto reword = [&](const Error& err) { return Reword(tree.templates, *tree.get, HandleError(err).first).Message(); };
  EXPECT_EQ(reword(New("no Bearer token")), "missing authorization, try running `veltrane login`");
  EXPECT_EQ(reword(Service("unauthorized", "token expired")), "unauthorized");
  EXPECT_EQ(reword(New("connection refused")), "connection refused");
  // Only the error itself is re-worded, not one it wraps.
  Error wrapped = platform::core::Wrap(NewAuthorizationError(Error(), true), "listing");
  EXPECT_EQ(Reword(tree.templates, *tree.get, wrapped).Message(), "listing: unauthorized");

  // A template that does not render leaves the error's own text.
  platform::tmpl::Template broken("root");
  ASSERT_FALSE(broken.Parse(R"({{define "AuthorizationError"}}{{.Nope}}{{end}})"));
  EXPECT_EQ(Reword(broken, *tree.get, NewAuthorizationError(Error(), true)).Message(), "unauthorized");
}

TEST(RewordTest, ErrorsHelpTopic) {
  Tree tree;
  std::string out;
  platform::cli::Command& errors = tree.root.AddCommand(std::make_unique<platform::cli::Command>("errors"));
  platform::value::Value data = platform::value::Value::Record(
      platform::value::RecordRef{&errors, &platform::value::Describe<platform::cli::Command>(), true, nullptr});
  ASSERT_FALSE(tree.templates.ExecuteTemplate(out, "veltrane_errors_help.tmpl", data));
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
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
