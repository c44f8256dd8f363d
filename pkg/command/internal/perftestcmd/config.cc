#include "pkg/command/internal/perftestcmd/config.h"

#include <sstream>

#include "pkg/veltrane/authorization.h"
#include "platform/text/terminal.h"

namespace veltrane::command::internal::perftestcmd {

namespace {

class CLIConfig final : public Config {
 public:
  explicit CLIConfig(const CLI& cli) : cli_(cli) {}
  std::string Address() const override { return cli_.Address(); }
  std::string PerftestAPIURL() const override {
    auto names = ListEndpointEnvVars();
    for (size_t i = 0; i < names.size() && i < cli_.endpoint_overrides.size(); ++i)
      if (names[i] == "VELTRANE_PERFTEST_API_URL") return cli_.endpoint_overrides[i];
    return "";
  }
  bool PerftestDebug() const override { return cli_.perftest.debug == "true"; }
  std::string Esbuild() const override { return cli_.perftest.esbuild; }
  std::string PushgatewayURL() const override { return cli_.perftest.pushgateway_url; }
  bool LoggingPreview() const override { return cli_.perftest.logging_preview == "true"; }
  std::shared_ptr<platform::http::Transport> Transport() const override { return cli_.Transport(); }

 private:
  const CLI& cli_;
};

class CLIPrinter final : public Printer {
 public:
  explicit CLIPrinter(std::shared_ptr<veltrane::Printer> p) : p_(std::move(p)) {}
  // What the service wrote reaches a terminal with its control characters
  // escaped, whatever the format (message templates included); pipes and
  // files get it as it is.
  platform::core::Status Fprint(std::ostream& w, const platform::value::Value& v) override {
    if (!platform::text::IsTerminal(w)) return p_->Fprint(w, v);
    std::ostringstream text;
    platform::core::Status st = p_->Fprint(text, v);
    w << platform::text::EscapeControls(text.str());
    w.flush();
    if (!st && !w) return platform::core::New("write error");
    return st;
  }

 private:
  std::shared_ptr<veltrane::Printer> p_;
};

}  // namespace

std::shared_ptr<Config> NewCLIConfig(const CLI& cli) { return std::make_shared<CLIConfig>(cli); }

std::shared_ptr<Printer> NewCLIPrinter(std::shared_ptr<veltrane::Printer> printer) {
  return std::make_shared<CLIPrinter>(std::move(printer));
}

}  // namespace veltrane::command::internal::perftestcmd
