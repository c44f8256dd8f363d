// Environment variables read into a configuration record by its field tags.
//
// The tags are those the environment registry documents: env:"NAME" names
// the variable ("-" skips the field), envDefault:"..." gives a default,
// envExpand:"true" expands $VAR references in that default, and envPrefix
// on an untagged record field is put before the names found inside it. So
// the listing in the root help and what the loader reads never disagree.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/environment.h"
#include "platform/core/result.h"
#include "platform/value/record.h"

namespace ambrell::config {

namespace core = platform::core;
namespace value = platform::value;

// A variable of env that is set and not empty overrides its field; otherwise a field with an
// envDefault tag takes the default, so an unset variable cannot leave a
// value the file had. Text is read by the field's type (Go's bool, integer,
// float and duration text; comma-separated lists of those); other types get
// the text itself. Untagged record fields are read into, an absent optional
// one made only when something inside it is set.
core::Status ReadEnvironment(void* record, const value::RecordType& type, const core::Environment& env);

template <value::HostRecord T>
core::Status ReadEnvironment(T& record, const core::Environment& env) {
  return ReadEnvironment(&record, value::Describe<T>(), env);
}

// $NAME and ${NAME} replaced by the values of env's variables, unset ones
// by nothing.
std::string ExpandEnv(std::string_view text, const core::Environment& env);

}  // namespace ambrell::config
