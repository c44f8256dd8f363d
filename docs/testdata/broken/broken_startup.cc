// Includes a template set with a file that does not parse; it must stop
// before printing anything on standard output.
#include <cstdio>

#include "docs/templates.h"

namespace veltrane::docs {
std::span<const EmbeddedFile> BrokenFiles();
}

int main() {
  platform::tmpl::Template set("root");
  veltrane::docs::IncludeTemplates(set, veltrane::docs::BrokenFiles());
  std::puts("started");
  return 0;
}
