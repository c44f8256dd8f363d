// Semantic versions and version constraints with the rules Go template
// users know from the semver and semverCompare functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/record.h"

namespace platform::tmpl {

struct SemVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string prerelease, metadata, original;

  std::string String() const;
  // -1, 0 or 1; metadata does not take part.
  int Compare(const SemVersion& o) const;
  // Methods callable from templates, as on Go's semver.Version; the
  // record's descriptor adds the rest (Compare, IncPatch, SetMetadata, ...).
  uint64_t Major() const { return major; }
  uint64_t Minor() const { return minor; }
  uint64_t Patch() const { return patch; }
  std::string Prerelease() const { return prerelease; }
  std::string Metadata() const { return metadata; }
  std::string Original() const { return original; }
};

// The template value of a version: a shared, mutable record, so that it
// shows as the Go pointer "*semver.Version" and has every method.
value::Value VersionValue(SemVersion v);

const value::RecordType& DescribeRecord(const SemVersion*);

// A version such as "v1.2", "1.2.3-rc.1+build" ("Invalid Semantic Version"
// otherwise).
core::Result<SemVersion> ParseSemVersion(std::string_view text);

// Whether version satisfies a constraint such as ">= 1.2, < 2", "^1.4",
// "~1.2.3", "1.x || >= 3".
core::Result<bool> SemverSatisfies(std::string_view constraint, std::string_view version);

}  // namespace platform::tmpl
