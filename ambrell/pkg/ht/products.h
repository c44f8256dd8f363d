// Product tokens: the value of a User-Agent or Server header.
//
// The list keeps each element's own leading separator, so that a parsed
// header prints back exactly as it was read and a built one reads
// "name/version (comment) other".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"

namespace ambrell::ht {

namespace core = platform::core;

class Products {
 public:
  struct Parts {
    std::string name;
    std::string version;
    std::vector<std::string> comments;
  };

  std::string String() const;
  const std::vector<std::string>& elements() const { return elements_; }
  bool empty() const { return elements_.empty(); }

  core::Status Add(std::string_view name, std::string_view version, const std::vector<std::string>& comments = {});
  // Add for the program's own fixed names; a failure is a defect and stops
  // the program.
  void MustAdd(std::string_view name, std::string_view version, const std::vector<std::string>& comments = {});
  void Append(const Products* other);
  // Add, with the new product and its comments moved to the front.
  core::Status AddPrimary(std::string_view name, std::string_view version,
                          const std::vector<std::string>& comments = {});
  void AddComment(std::string_view name, std::string_view comment);
  void AddPrimaryComment(std::string_view comment);
  void StripVersions();
  void StripComments();
  std::string Version(std::string_view name) const;
  std::vector<std::string> Comments(std::string_view name) const;
  // index must be within the list.
  Parts Split(size_t index) const;

 private:
  friend core::Result<Products> ParseProducts(const std::vector<std::string>& values);
  std::vector<std::string> elements_;
};

core::Result<Products> ParseProducts(const std::vector<std::string>& values);

// A context holding the program's product tokens under a key of its own.
core::Context WithUserAgent(const core::Context& ctx, std::string_view name, std::string_view version,
                            const std::vector<std::string>& comments = {});
// The tokens' text; empty when the context holds none.
std::string UserAgent(const core::Context& ctx);

}  // namespace ambrell::ht
