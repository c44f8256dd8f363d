/*
 * Writes values to a stream as YAML. A value is first turned into JSON data, which is then encoded
 * with sorted keys and written with the current indentation. Successive Encode calls on one
 * encoder form one multi-document stream.
 */
#include "ambrell/pkg/formatting/yaml_encoder.h"

#include "platform/json/writer.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/writer.h"

namespace ambrell::formatting {
namespace {

using platform::core::Status;

class DefaultEncoder final : public YAMLEncoder {
 public:
  explicit DefaultEncoder(std::ostream& out) : out_(out) {}

  Status Close() override { return {}; }

  Status Encode(const platform::value::Value& v) override {
    // Printed as Go's JSON-to-YAML converters print: the value's JSON data.
    auto data = platform::json::ToData(v);
    if (!data) return data.error();
    platform::yaml::NodePtr tree = platform::yaml::Encode(*data, {.sort_keys = true});
    std::string text = platform::yaml::Write(*tree, {.indent = indent_});
    // The separator goes before each document but the first, so the stream never ends in a
    // dangling "---".
    if (!first_) out_ << "---\n";
    first_ = false;
    out_ << text;
    if (!out_) return platform::core::New("yaml: write failed");
    return {};
  }

  void SetIndent(int spaces) override { indent_ = spaces; }

 private:
  // Held by reference, so the stream must outlive the encoder.
  std::ostream& out_;
  int indent_ = 4;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<YAMLEncoder> NewDefaultYAMLEncoder(std::ostream& out) { return std::make_unique<DefaultEncoder>(out); }

}  // namespace ambrell::formatting
