/*
 * Builds a document's name for error messages from its path annotation, kind and metadata name,
 * leaving out the parts that are missing.
 */
#include "benchvale-controller/pkg/command/document.h"

namespace benchvale_controller::command {

namespace kyaml = platform::kyaml;

std::string DocumentName(const kyaml::Node& node) {
  std::string out(kyaml::GetAnnotation(node, kyaml::kPathAnnotation));
  std::string_view kind = kyaml::FieldString(node, "kind");
  const kyaml::Node* meta = kyaml::Field(node, "metadata");
  std::string_view name = meta ? kyaml::FieldString(*meta, "name") : std::string_view();
  // A document without a kind, path or name becomes just "document"; with only a name it is
  // `document "tune"`.
  std::string doc = kind.empty() ? "document" : std::string(kind);
  if (!name.empty()) doc += " \"" + std::string(name) + "\"";
  return out.empty() ? doc : out + ": " + doc;
}

}  // namespace benchvale_controller::command
