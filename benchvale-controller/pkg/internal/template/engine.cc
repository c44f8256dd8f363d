#include "benchvale-controller/pkg/internal/template/engine.h"

#include <cmath>

#include "platform/core/format.h"
#include "platform/json/writer.h"
#include "platform/template/sprig.h"
#include "platform/template/template.h"
#include "platform/yaml/convert.h"

namespace benchvale_controller::internal::tmpl {

namespace core = platform::core;
namespace value = platform::value;
using platform::tmpl::ArgType;
using platform::tmpl::Function;

platform::tmpl::FuncMap FuncMap() {
  platform::tmpl::FuncMap m = platform::tmpl::SprigFunctions();
  // Templates come with manifests; they do not read the environment.
  m.erase("env");
  m.erase("expandenv");
  // The value times the percentage over 100, truncated toward zero.
  m["percent"] =
      Function({ArgType::kAny, ArgType::kAny}, [](std::span<const value::Value> a) -> core::Result<value::Value> {
        int64_t n[2];
        for (int i = 0; i < 2; ++i) {
          if (!a[i].IsInt())
            return core::Fail(core::Sprintf("wrong type for value; expected int32; got %s", value::GoTypeName(a[i])));
          n[i] = a[i].AsInt();
        }
        double v = static_cast<double>(n[0]) * static_cast<double>(n[1]) / 100;
        return value::Value(std::to_string(static_cast<int64_t>(std::trunc(v))));
      });
  return m;
}

core::Result<std::string> RenderPatch(const api::v1beta2::PatchTemplate& patch, const api::v1beta2::Trial& trial) {
  value::Value values = value::Value::MakeMap();
  for (const api::v1beta2::Assignment& a : trial.spec.assignments) {
    values.MutableMap().Set(a.name, a.value.is_string ? value::Value::String(a.value.str_val)
                                                      : value::Value::Int(a.value.int_val, value::NumType::kInt32));
  }
  value::Value data = value::Value::MakeMap({{"Trial", value::Ref(trial.metadata)}, {"Values", values}});

  platform::tmpl::Template t("patch");
  t.Funcs(FuncMap());
  if (core::Status err = t.Parse(patch.patch)) return core::Fail(err);
  std::string rendered;
  if (core::Status err = t.Execute(rendered, data)) return core::Fail(err);
  auto doc = platform::yaml::DecodeText(rendered);
  if (!doc) return core::Fail(doc.error());
  return platform::json::Marshal(*doc);
}

}  // namespace benchvale_controller::internal::tmpl
