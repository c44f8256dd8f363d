// The configuration loader: fills a configuration record from its
// configuration file, then from the environment, then hands chosen parts of
// it to typed handlers.
//
//   struct Config { Storage store; Server server; ... };   // a host record
//   Status st = ParseConfig(cfg, {WithSoftwareInfo("veltrane", "5.1.13", ""),
//                                 WithHandler([](Server& s) -> Status { ... })});
//
// The record is looked at through its descriptor (value::RecordBuilder):
// every Storage among its fields is opened into the whole record, then the
// fields whose tags name a variable (env:"NAME" envDefault:"..." with
// envPrefix on record fields, the tags the environment registry reads) are
// set from the environment, then the handlers run over the record's parts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ambrell/pkg/config/storage.h"
#include "platform/core/result.h"
#include "platform/value/record.h"

namespace ambrell::config {

class Parser;
using Option = std::function<void(Parser&)>;
using ErrorHandler = std::function<core::Error(core::Error)>;

// The loader's state, changed by options.
class Parser {
 public:
  // Called with the address of a record part of the handler's type and the
  // parser, whose software info a built-in handler may need.
  using Handler = std::function<core::Status(void* part, const Parser& parser)>;

  // Handlers for each record type, in registration order; the types are
  // kept in the order they were first registered.
  std::vector<std::pair<const value::RecordType*, std::vector<Handler>>> Handlers;
  // Neither read nor register the record's environment variables.
  bool SkipEnvParse = false;
  // The variables the record's field tags are read from (WithEnvironment);
  // none unless given.
  core::Environment Environment;
  // The software name is the application folder of the configuration file.
  std::string SoftwareName;
  std::string SoftwareVersion;
  std::string SoftwareBuild;
  // Given the load's failure in turn until one of them returns no error.
  std::vector<ErrorHandler> ErrorHandlers;

  void AddHandler(const value::RecordType& type, Handler handler);
  // The handlers of exactly this type, or nullptr.
  const std::vector<Handler>* HandlersFor(const value::RecordType& type) const;
};

namespace detail {

template <class F>
struct HandlerShape : HandlerShape<decltype(&F::operator())> {};
template <class R, class... A>
struct HandlerShape<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct HandlerShape<R(A...)> : HandlerShape<R (*)(A...)> {};
template <class C, class R, class... A>
struct HandlerShape<R (C::*)(A...)> : HandlerShape<R (*)(A...)> {};
template <class C, class R, class... A>
struct HandlerShape<R (C::*)(A...) const> : HandlerShape<R (*)(A...)> {};
template <class C, class R, class... A>
struct HandlerShape<R (C::*)(A...) noexcept> : HandlerShape<R (*)(A...)> {};
template <class C, class R, class... A>
struct HandlerShape<R (C::*)(A...) const noexcept> : HandlerShape<R (*)(A...)> {};
template <class R, class... A>
struct HandlerShape<R (*)(A...) noexcept> : HandlerShape<R (*)(A...)> {};

}  // namespace detail

// Registers fn under the record type it takes. A handler has one shape: it
// takes one record part (T& or const T&, T described for the value layer)
// and returns a Status or nothing. The shape is the program's own fixed
// data, so a handler of any other shape is refused when the program is
// compiled rather than when it starts.
template <class F>
Option WithHandler(F fn) {
  using Shape = detail::HandlerShape<std::remove_cvref_t<F>>;
  static_assert(std::tuple_size_v<typename Shape::Args> == 1, "config: handler function must accept a single argument");
  using R = typename Shape::Result;
  static_assert(std::is_void_v<R> || std::is_same_v<R, core::Status>,
                "config: handler function must return a single error or nothing");
  using Arg = std::tuple_element_t<0, typename Shape::Args>;
  static_assert(std::is_lvalue_reference_v<Arg>, "config: handler function must take its part by reference");
  using T = std::remove_cvref_t<Arg>;
  static_assert(value::HostRecord<T>, "config: handler function must take a described record");
  return [fn = std::move(fn)](Parser& p) {
    p.AddHandler(value::Describe<T>(), [fn](void* part, const Parser&) -> core::Status {
      if constexpr (std::is_void_v<R>) {
        fn(*static_cast<T*>(part));
        return {};
      } else {
        return fn(*static_cast<T*>(part));
      }
    });
  };
}

// Sets the software name, version and build, each only when not empty.
Option WithSoftwareInfo(std::string name, std::string version, std::string build);
// Appends fn to the error handlers.
Option WithErrorHandler(ErrorHandler fn);
// Leaves the environment out of the load.
Option WithoutEnvParse();
// Reads the record's variables from env.
Option WithEnvironment(core::Environment env);

// Opens every store in the record (the last found first) with the software
// name, reads the environment into the record, runs the handlers over its
// parts, then passes a failure through the error handlers.
core::Status ParseConfig(void* record, const value::RecordType& type, const std::vector<Option>& options);

template <value::HostRecord T>
core::Status ParseConfig(T& record, const std::vector<Option>& options = {}) {
  return ParseConfig(&record, value::Describe<T>(), options);
}

// The parser the options make, with the built-in handlers first.
Parser MakeParser(const std::vector<Option>& options);

}  // namespace ambrell::config
