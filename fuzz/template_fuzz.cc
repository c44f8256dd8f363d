// Template parser and executor with the function library: any text either
// fails to parse or execute with an error, or renders, over data shaped like
// the values charts and manifests hand to templates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/template/sprig.h"
#include "platform/template/template.h"

namespace {

const platform::value::Value& Data() {
  static const platform::value::Value data = [] {
    platform::json::ReadOptions ro;
    ro.numbers = platform::json::NumberMode::kKubernetes;
    return *platform::json::Parse(
        R"({"name": "web", "count": 3, "big": 9007199254740993, "ratio": 0.5, "neg": -2,)"
        R"( "flag": true, "empty": "", "nul": null, "list": ["a", "b", "c"], "nums": [3, 1, 2],)"
        R"( "nested": {"inner": {"deep": "x"}, "n": 1}, "m": {"b": 2, "a": 1},)"
        R"( "items": [{"name": "a", "n": 1}, {"name": "b", "n": 2}], "html": "<a>&'</a>",)"
        R"( "t": "2021-03-04T05:06:07Z", "ver": "1.2.3"})",
        ro);
  }();
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::tmpl::Template t("t");
  t.Funcs(platform::tmpl::SprigFunctions());
  if (t.Parse(text)) return 0;
  std::string out;
  (void)t.Execute(out, Data());
  return 0;
}
