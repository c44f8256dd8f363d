// The functions of libjsonnet's C interface that the evaluator uses, looked
// up when the first program is evaluated: most runs of the program never
// evaluate Jsonnet and do not pay for loading the library (nor for its C++
// runtime). Debian's static archive lacks parts of the library, so the
// shared one is the only form there is to use anyway.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/result.h"

extern "C" {
#include <libjsonnet.h>
}

namespace platform::jsonnet {

struct JsonnetApi {
  JsonnetVm* (*make)(void);
  void (*destroy)(JsonnetVm*);
  char* (*realloc)(JsonnetVm*, char*, size_t);
  void (*ext_var)(JsonnetVm*, const char*, const char*);
  void (*ext_code)(JsonnetVm*, const char*, const char*);
  void (*tla_var)(JsonnetVm*, const char*, const char*);
  void (*tla_code)(JsonnetVm*, const char*, const char*);
  void (*import_callback)(JsonnetVm*, JsonnetImportCallback*, void*);
  char* (*evaluate_file)(JsonnetVm*, const char*, int*);
  char* (*evaluate_snippet)(JsonnetVm*, const char*, const char*, int*);
};

inline constexpr std::string_view kJsonnetLibrary = "libjsonnet.so.0";

// The table, loaded once; fails with "jsonnet: cannot load ..." when the
// library is not installed.
core::Result<const JsonnetApi*> LoadJsonnet(std::string_view library = kJsonnetLibrary);

}  // namespace platform::jsonnet
