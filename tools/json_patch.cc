// json-patch DOC.json PATCH.json: applies a JSON Patch and prints the
// document as compact JSON, or the error on standard error with status 1.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/core/file.h"
#include "platform/json/patch.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

// Read errors are passed on as they come, while parse errors are wrapped with the path, so the
// user can tell which of the two inputs is malformed.
platform::core::Result<platform::value::Value> ReadDocument(const char* path) {
  auto text = platform::core::ReadFile(path);
  if (!text) return platform::core::Fail(text.error());
  auto v = platform::json::Parse(*text);
  if (!v) return platform::core::Fail(platform::core::Wrap(v.error(), path));
  return v;
}

int Fail(const std::string& message) {
  std::cerr << "json-patch: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2, which keeps it apart from the 1 returned for failures while reading,
  // patching or writing.
  if (argc != 3) {
    std::cerr << "usage: json-patch DOC.json PATCH.json\n";
    return 2;
  }
  auto doc = ReadDocument(argv[1]);
  if (!doc) return Fail(doc.error().Message());
  auto patch = ReadDocument(argv[2]);
  if (!patch) return Fail(patch.error().Message());
  auto out = platform::json::ApplyPatch(*doc, *patch);
  if (!out) return Fail(out.error().Message());
  platform::json::WriteOptions options;
  options.trailing_newline = true;
  // The whole result is rendered to text before printing, so a failure up to here leaves standard
  // output empty.
  auto text = platform::json::Write(*out, options);
  if (!text) return Fail(text.error().Message());
  std::cout << *text;
  // Flushing first brings out write errors such as a full disk, which then give status 1.
  return std::cout.flush() ? 0 : 1;
}
