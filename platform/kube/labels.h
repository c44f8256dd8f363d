// Label selectors: "app=web,tier in (a,b),!canary,env!=prod,replicas>2".
//
// ParseSelector reads the text with the API machinery's grammar, validates
// keys and values as label keys and values, and reports mistakes with the
// same texts kubectl prints ("unable to parse requirement: ...",
// "found ',', expected: identifier after ','"). The canonical text puts the
// requirements in key order and the values of a set in byte order.
//
//   auto sel = ParseSelector("tier in (b,a),app=web");
//   sel->String();                                  // "app=web,tier in (a,b)"
//   sel->Matches({{"app", "web"}, {"tier", "a"}});  // true
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace platform::kube {

using LabelSet = std::map<std::string, std::string, std::less<>>;

enum class SelectorOperator {
  kEquals,        // =
  kDoubleEquals,  // ==
  kNotEquals,     // !=
  kIn,            // in (...)
  kNotIn,         // notin (...)
  kExists,        // key alone
  kDoesNotExist,  // !key
  kGreaterThan,   // > (integers)
  kLessThan,      // < (integers)
};

// The operator's API name: "=", "==", "!=", "in", "notin", "exists", "!",
// "gt", "lt".
std::string_view OperatorName(SelectorOperator op);

class Requirement {
 public:
  const std::string& key() const { return key_; }
  SelectorOperator op() const { return op_; }
  const std::vector<std::string>& values() const { return values_; }

  // Looks a key up in whatever holds the labels.
  template <class Lookup>
  bool MatchesWith(Lookup&& lookup) const;
  bool Matches(const LabelSet& labels) const;
  // Labels as a document holds them (a map of strings).
  bool Matches(const value::Map& labels) const;
  std::string String() const;

 private:
  friend core::Result<Requirement> NewRequirement(std::string key, SelectorOperator op,
                                                  std::vector<std::string> values);
  bool MatchValue(const std::string* value) const;

  std::string key_;
  SelectorOperator op_ = SelectorOperator::kExists;
  std::vector<std::string> values_;
};

// A requirement, validated as the parser validates one (key, value count
// for the operator, integer values for gt and lt, value syntax).
core::Result<Requirement> NewRequirement(std::string key, SelectorOperator op, std::vector<std::string> values);

class Selector {
 public:
  // Everything: no requirement, matches any labels.
  Selector() = default;
  static Selector Everything() { return Selector(); }
  // Matches nothing; its text is empty, like Everything's.
  static Selector Nothing() {
    Selector s;
    s.nothing_ = true;
    return s;
  }

  bool Matches(const LabelSet& labels) const;
  bool Matches(const value::Map& labels) const;
  // Everything (no requirement and not Nothing).
  bool Empty() const { return !nothing_ && requirements_.empty(); }
  bool IsNothing() const { return nothing_; }
  std::string String() const;
  const std::vector<Requirement>& requirements() const { return requirements_; }
  // Adds a requirement, keeping the key order.
  void Add(Requirement r);

 private:
  friend core::Result<Selector> ParseSelector(std::string_view text);
  std::vector<Requirement> requirements_;
  bool nothing_ = false;
};

core::Result<Selector> ParseSelector(std::string_view text);

// key=value for every entry, in key order; keys and values are validated.
core::Result<Selector> SelectorFromSet(const LabelSet& labels);

// A metav1.LabelSelector held as a value ({matchLabels: {...},
// matchExpressions: [{key, operator, values}]}): null matches nothing, an
// empty selector everything. Operators are In, NotIn, Exists, DoesNotExist.
core::Result<Selector> LabelSelectorAsSelector(const value::Value& selector);

}  // namespace platform::kube
