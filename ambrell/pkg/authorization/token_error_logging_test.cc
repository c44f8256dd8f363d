/*
 * Compares whole log lines for a refusal with a JSON answer, one with an HTML answer and an error
 * that has nothing to do with tokens. TokenError builds the refusals and Logged sends each error
 * through a real logger into a string.
 */
#include "ambrell/pkg/authorization/token_error_logging.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/oauth2/retrieve_error.h"
#include "platform/core/format.h"
#include "platform/log/logger.h"
#include "platform/log/writer.h"
#include "platform/url/url.h"

namespace ambrell::authorization {
namespace {

namespace core = platform::core;
namespace log = platform::log;

core::Error TokenError(int status, std::string body) {
  platform::http::Response resp;
  resp.status_code = status;
  resp.status = std::to_string(status);
  // Needed for the requestURL member, which is written only when the request's URL has a host.
  resp.request.url = platform::url::Parse("https://auth.example.com/oauth/token").value();
  return core::MakeError<oauth2::RetrieveError>(std::move(resp), std::move(body));
}

std::string Logged(const core::Error& err) {
  // A new writer for each call, so that the text holds just the one line.
  auto out = std::make_shared<log::StringWriter>();
  log::Logger(out).Error().Err(err).Send();
  return out->Text();
}

TEST(TokenErrorLoggingTest, TokenEndpointRefusalsAreLoggedAsTheirAnswer) {
  // Changes the logger for the whole process and is not undone, so later tests in the same program
  // see it too.
  InstallTokenErrorLogging();
  InstallTokenErrorLogging();  // once is enough; a second call changes nothing
  struct Case {
    core::Error err;
    std::string want;
  };
  const core::Error plain = core::New("disk full");
  // The first refusal is wrapped, which shows that it is found inside another error, and its
  // members are out of order, which shows the sorting. The second takes its expected message from
  // an equal error, so the test does not fix that wording. The plain error must stay a string, as
  // the earlier conversion writes it.
  const Case cases[] = {
      {core::Errorf("login: %w", TokenError(401, R"({"error_description":"bad secret","error":"invalid_client"})")),
       R"({"level":"error","error":{"error":"invalid_client","error_description":"bad secret","status":401,)"
       R"("requestURL":"https://auth.example.com/oauth/token"}})"
       "\n"},
      {TokenError(502, "<html>bad gateway</html>"),
       R"({"level":"error","error":{"message":")" + TokenError(502, "<html>bad gateway</html>").Message() +
           R"(","status":502,"requestURL":"https://auth.example.com/oauth/token"}})"
           "\n"},
      {plain, R"({"level":"error","error":"disk full"})"
              "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Logged(c.err), c.want);
}

}  // namespace
}  // namespace ambrell::authorization
