// template-render TEMPLATE_FILE DATA.json
//
// Parses TEMPLATE_FILE as the template "t" with the function library,
// applies it to the JSON document (integers that fit as int64, other
// numbers as float64, as Kubernetes tools decode JSON for templates) and
// writes the result to standard output. Exit status: 1 for a parse error,
// 2 for an execution error, 3 for unreadable input.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/core/file.h"
#include "platform/json/reader.h"
#include "platform/template/sprig.h"
#include "platform/template/template.h"

namespace {

bool ReadFile(const char* path, std::string& out) {
  auto text = platform::core::ReadFile(path);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform;
  if (argc != 3) {
    std::cerr << "usage: template-render TEMPLATE_FILE DATA.json\n";
    return 3;
  }
  std::string text, data_text;
  if (!ReadFile(argv[1], text)) {
    std::cerr << "template-render: cannot read " << argv[1] << "\n";
    return 3;
  }
  if (!ReadFile(argv[2], data_text)) {
    std::cerr << "template-render: cannot read " << argv[2] << "\n";
    return 3;
  }
  json::ReadOptions ro;
  ro.numbers = json::NumberMode::kKubernetes;
  auto data = json::Parse(data_text, ro);
  if (!data) {
    std::cerr << "template-render: " << argv[2] << ": " << data.error().Message() << "\n";
    return 3;
  }
  tmpl::Template t("t");
  t.Funcs(tmpl::SprigFunctions());
  if (auto err = t.Parse(text)) {
    std::cerr << err.Message() << "\n";
    return 1;
  }
  std::string out;
  core::Status err = t.Execute(out, *data);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (err) {
    std::cerr << err.Message() << "\n";
    return 2;
  }
  return 0;
}
