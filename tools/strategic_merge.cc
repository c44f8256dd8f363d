// strategic-merge ORIGINAL PATCH: applies a strategic merge patch (files in
// JSON or YAML) with the merge keys of the original's kind and prints the
// result as indented JSON, or the error on standard error with status 1.
#include <iostream>
#include <string>

#include "platform/core/file.h"
#include "platform/json/writer.h"
#include "platform/kube/document.h"
#include "platform/kube/strategic_merge.h"

namespace {

platform::core::Result<platform::value::Value> ReadDocument(const char* path) {
  auto text = platform::core::ReadFile(path);
  if (!text) return platform::core::Fail(text.error());
  auto v = platform::kube::ParseDocument(*text);
  if (!v) return platform::core::Fail(platform::core::Wrap(v.error(), path));
  return v;
}

int Fail(const std::string& message) {
  std::cerr << "strategic-merge: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: strategic-merge ORIGINAL PATCH\n";
    return 2;
  }
  auto original = ReadDocument(argv[1]);
  if (!original) return Fail(original.error().Message());
  auto patch = ReadDocument(argv[2]);
  if (!patch) return Fail(patch.error().Message());
  auto out = platform::kube::StrategicMergePatch(*original, *patch);
  if (!out) return Fail(out.error().Message());
  platform::json::WriteOptions options;
  options.indent = "    ";
  options.trailing_newline = true;
  auto text = platform::json::Write(*out, options);
  if (!text) return Fail(text.error().Message());
  std::cout << *text;
  return std::cout.flush() ? 0 : 1;
}
