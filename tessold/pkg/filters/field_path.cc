#include "tessold/pkg/filters/field_path.h"

#include "platform/core/strings.h"
#include "platform/kyaml/rnode.h"
#include "platform/template/template.h"

namespace tessold::filters {

namespace core = platform::core;

core::Result<std::vector<std::string>> FieldPath(const std::string& path,
                                                 const std::map<std::string, std::string>* data) {
  platform::tmpl::Template t("path");
  t.Delims("{", "}");
  if (auto err = t.Option("missingkey=zero")) return core::Fail(err);
  if (auto err = t.Parse(path)) return core::Fail(err);
  platform::value::Value map = platform::value::Value::MakeMap();
  if (data != nullptr) {
    for (const auto& [k, v] : *data) map.MutableMap().Set(k, platform::value::Value(v));
  }
  std::string out;
  if (auto err = t.Execute(out, map)) return core::Fail(err);
  // The data is a map of strings, whose missing keys read as the empty
  // string; the engine's untyped maps print them as "<no value>" instead.
  for (size_t at; (at = out.find("<no value>")) != std::string::npos;) out.erase(at, 10);
  std::vector<std::string> steps;
  for (std::string& step : platform::kyaml::SplitPath(out)) {
    std::string_view trimmed = core::TrimSpace(step);
    if (!trimmed.empty()) steps.emplace_back(trimmed);
  }
  return steps;
}

}  // namespace tessold::filters
