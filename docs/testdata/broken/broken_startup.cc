// Includes a template set with a file that does not parse and uses it; it
// must stop there, before printing anything on standard output.
#include <cstdio>

#include "docs/templates.h"

namespace veltrane::docs {
std::span<const EmbeddedFile> BrokenFiles();
}

int main() {
  platform::tmpl::Template set("root");
  veltrane::docs::IncludeTemplates(set, veltrane::docs::BrokenFiles());
  (void)set.Lookup("veltrane_broken_help.tmpl");
  std::puts("used");
  return 0;
}
