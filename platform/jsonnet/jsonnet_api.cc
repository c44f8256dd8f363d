/*
 * Fills a table of function pointers from the libjsonnet shared library. LoadJsonnet passes Open
 * to core::LoadOnce, and repeated calls for the default library yield the same table.
 */
#include "platform/jsonnet/jsonnet_api.h"

#include <string>

#include "platform/core/shared_library.h"

namespace platform::jsonnet {
namespace {

core::Result<JsonnetApi> Open(const std::string& library) {
  auto lib = core::SharedLibrary::Open("jsonnet", library);
  if (!lib) return core::Fail(lib.error());
  JsonnetApi api{};
  lib->Resolve(api.make, "jsonnet_make");
  lib->Resolve(api.destroy, "jsonnet_destroy");
  lib->Resolve(api.realloc, "jsonnet_realloc");
  lib->Resolve(api.ext_var, "jsonnet_ext_var");
  lib->Resolve(api.ext_code, "jsonnet_ext_code");
  lib->Resolve(api.tla_var, "jsonnet_tla_var");
  lib->Resolve(api.tla_code, "jsonnet_tla_code");
  lib->Resolve(api.import_callback, "jsonnet_import_callback");
  lib->Resolve(api.evaluate_file, "jsonnet_evaluate_file");
  lib->Resolve(api.evaluate_snippet, "jsonnet_evaluate_snippet");
  // The Resolve calls are not checked one by one; failure is picked up here, so a new function has
  // to be resolved above this line.
  if (auto st = lib->Finish()) return core::Fail(st);
  return api;
}

}  // namespace

core::Result<const JsonnetApi*> LoadJsonnet(std::string_view library) {
  return core::LoadOnce<JsonnetApi>(library, &Open);
}

}  // namespace platform::jsonnet
