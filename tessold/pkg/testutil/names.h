// Short text forms of resource lists, for the expectations of the
// gathering tests. Test-only.
#pragma once

#include <string>
#include <string_view>

#include "platform/kyaml/rnode.h"

namespace tessold::testutil {

// "Kind/name" per node, joined by blanks. The source kinds of the library
// add their main field (":root", ":filename", ":path", ":chart", ":repo"),
// with strip taken off its front, so that temporary folders drop out.
inline std::string Names(const platform::kyaml::Nodes& nodes, std::string_view strip = "") {
  std::string out;
  for (const platform::kyaml::NodePtr& n : nodes) {
    if (!out.empty()) out += ' ';
    out += platform::kyaml::FieldString(*n, "kind");
    auto meta = platform::kyaml::GetMeta(*n);
    if (meta && !meta->name.empty()) out += "/" + meta->name;
    for (const char* key : {"root", "filename", "path", "chart", "repo"}) {
      std::string_view v = platform::kyaml::FieldString(*n, key);
      if (v.empty()) continue;
      if (!strip.empty() && v.starts_with(strip)) v.remove_prefix(strip.size());
      out += ':';
      out += v;
    }
  }
  return out;
}

}  // namespace tessold::testutil
