/*
 * Translates between typed parameter records and URL values, and reads path parameters back out of
 * a reference. Parameters supplies the rules for single values: the setters for strings, numbers
 * and times leave out unset values, and the getters turn unreadable text into the unset value.
 * Query records name their fields in Bind functions that run with a Writer or a Reader, while path
 * records list their keys by hand. ParseReference works against an endpoint's path template and
 * hands its values to the path records.
 */
#include "veltrane-sdk/pkg/api/parameters.h"

#include <limits>
#include <type_traits>

#include "platform/core/strconv.h"
#include "platform/core/strings.h"
#include "platform/url/escape.h"
#include "platform/url/url.h"
#include "veltrane-sdk/pkg/api/endpoints.h"

namespace veltrane_sdk::api {

namespace core = platform::core;
namespace url = platform::url;

namespace {

// Base-10 digits with an optional sign, clamped at the given limits.
core::Result<int64_t> ParseSaturating(std::string_view text, int64_t lo, int64_t hi) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Empty text and a lone sign hold no digits and are errors, not zero.
  if (i == text.size()) return core::Fail("invalid number " + std::string(text));
  // Accumulated as a magnitude that stops at the cap: each step checks that
  // it stays below it, so that no number of digits can wrap around.
  uint64_t magnitude = 0;
  const uint64_t cap = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return core::Fail("invalid number " + std::string(text));
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Comparing before multiplying keeps the result at or below the cap, and once the cap is
    // reached it stays there. The loop still reads on, so a stray letter after a huge number is an
    // error. For the digit 9, a magnitude above 922337203685477579 goes to the cap.
    magnitude = magnitude > (cap - digit) / 10 ? cap : magnitude * 10 + digit;
  }
  if (negative) {
    // The lower limit's magnitude is computed as -(lo + 1) + 1, because negating the int64 minimum
    // directly would overflow. For int32 this gives 2147483648, so "-2147483648" and anything
    // below it return lo. The negation that follows only sees magnitudes that fit.
    if (magnitude >= static_cast<uint64_t>(-(lo + 1)) + 1) return lo;
    return -static_cast<int64_t>(magnitude);
  }
  if (magnitude >= static_cast<uint64_t>(hi)) return hi;
  return static_cast<int64_t>(magnitude);
}

}  // namespace

core::Result<int32_t> ParseInt32Saturating(std::string_view text) {
  auto n = ParseSaturating(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!n) return core::Fail(n.error());
  // The cast loses nothing, as the value was already clamped to the int32 range.
  return static_cast<int32_t>(*n);
}

// --- Parameters ---

void Parameters::SetString(std::string_view key, std::string_view value) {
  // An empty string counts as unset and writes no key, so a path placeholder of that name stays
  // unfilled.
  if (!value.empty()) values_.Set(key, std::string(value));
}

void Parameters::SetStrings(std::string_view key, const std::vector<std::string>& values) {
  // Values are appended, so their order and repeats are kept, empty strings are written too, and a
  // second call with the same key extends the list.
  for (const std::string& v : values) values_.Add(key, v);
}

void Parameters::SetInt32(std::string_view key, int32_t value) {
  // Zero and negative numbers count as unset; an offset of 0 is therefore not sent.
  if (value > 0) values_.Set(key, std::to_string(value));
}

void Parameters::SetTime(std::string_view key, const core::Time& value) {
  // Converted to UTC first because the layout ends in a plain Z. The layout has no fraction, so
  // only whole seconds are sent.
  if (!value.IsZero()) values_.Set(key, value.UTC().Format("2006-01-02T15:04:05Z"));
}

// A bool has no unset state here, so false is written as well.
void Parameters::SetBool(std::string_view key, bool value) { values_.Set(key, value ? "true" : "false"); }

std::string Parameters::GetString(std::string_view key) const { return values_.Get(key); }

std::vector<std::string> Parameters::GetStrings(std::string_view key) const { return values_[key]; }

int32_t Parameters::GetInt32(std::string_view key) const {
  auto n = ParseInt32Saturating(values_.Get(key));
  // Mirrors SetInt32: "abc" and "-5" both read as 0, while "99999999999" reads as 2147483647.
  return n && *n > 0 ? *n : 0;
}

core::Time Parameters::GetTime(std::string_view key) const {
  auto t = core::Parse(core::kRFC3339, values_.Get(key));
  // Unreadable text gives the zero time, which SetTime in turn leaves out.
  return t ? t->UTC() : core::Time();
}

bool Parameters::GetBool(std::string_view key) const {
  auto b = core::ParseBool(values_.Get(key));
  return b && *b;
}

// --- path records ---

url::Values ClusterName::MarshalValues() const {
  Parameters p;
  p.SetString("clusterName", name);
  return std::move(p).release();
}

void ClusterName::UnmarshalValues(const url::Values& v) { name = Parameters(v).GetString("clusterName"); }

url::Values WorkloadName::MarshalValues() const {
  Parameters p;
  p.SetString("clusterName", cluster_name);
  p.SetString("workloadResource", workload_resource);
  p.SetString("workloadNamespace", workload_namespace.empty() ? kNoNamespace : workload_namespace);
  p.SetString("workloadName", workload_name);
  return std::move(p).release();
}

void WorkloadName::UnmarshalValues(const url::Values& v) {
  Parameters p(v);
  cluster_name = p.GetString("clusterName");
  workload_resource = p.GetString("workloadResource");
  workload_namespace = p.GetString("workloadNamespace");
  // Undoes the marker written by MarshalValues, so callers see an empty namespace and not the
  // marker.
  if (workload_namespace == kNoNamespace) workload_namespace.clear();
  workload_name = p.GetString("workloadName");
}

// Reads the recommendation's name as a base-10 number. A name that is not a number gives 0, and
// one beyond the int64 range is clamped to its limit.
int64_t RecommendationName::Timestamp() const {
  auto n =
      ParseSaturating(recommendation_name, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  return n ? *n : 0;
}

url::Values RecommendationName::MarshalValues() const {
  // Starts from the workload's own keys and adds one. The qualified call matters: an unqualified
  // one would call this method again.
  Parameters p(WorkloadName::MarshalValues());
  p.SetString("recommendationName", recommendation_name);
  return std::move(p).release();
}

void RecommendationName::UnmarshalValues(const url::Values& v) {
  WorkloadName::UnmarshalValues(v);
  recommendation_name = Parameters(v).GetString("recommendationName");
}

// --- query records ---

namespace {

// Each query record lists its fields once, in a Bind function over the
// record and a direction: the writer sends the fields that are set, the
// reader fills them from received values, so the two cannot drift apart.
struct Writer {
  // Held by reference: what the Writer sets lands in the caller's Parameters, which must outlive
  // it.
  Parameters& p;
  void String(std::string_view key, const std::string& v) { p.SetString(key, v); }
  void Strings(std::string_view key, const std::vector<std::string>& v) { p.SetStrings(key, v); }
  void Int32(std::string_view key, int32_t v) { p.SetInt32(key, v); }
  void ModifiedSince(const core::Time& v) { p.SetTime("ifModifiedSince", v); }
};

// Assigns every field that Bind passes to it, so a key absent from the received values resets the
// field and does not keep its old content.
struct Reader {
  const Parameters& p;
  void String(std::string_view key, std::string& v) { v = p.GetString(key); }
  void Strings(std::string_view key, std::vector<std::string>& v) { v = p.GetStrings(key); }
  void Int32(std::string_view key, int32_t& v) { v = p.GetInt32(key); }
  // Older services spell the modification filter with dashes.
  void ModifiedSince(core::Time& v) {
    v = p.GetTime("ifModifiedSince");
    // The dashed key is also tried when the first is present but unreadable, since both cases give
    // the zero time. The Writer sends only the first spelling.
    if (v.IsZero()) v = p.GetTime("if-modified-since");
  }
};

// Q is T, or T read only.
template <class Q, class T>
concept QueryOf = std::is_same_v<std::remove_const_t<Q>, T>;

template <class Q, class IO>
void BindPage(Q& q, IO& io) {
  io.Int32("offset", q.offset);
  io.Int32("limit", q.limit);
}

// These filter keys are shorter than the path keys: "cluster" here, "clusterName" in a path. An
// empty namespace is left out and so does not filter.
template <class Q, class IO>
void BindWorkloadFilter(Q& q, IO& io) {
  io.String("cluster", q.cluster_name);
  io.String("resource", q.workload_resource);
  io.String("namespace", q.workload_namespace);
  io.String("name", q.workload_name);
}

// The constraint selects the overload by exact record type, const when writing and mutable when
// reading. Without it the six Bind templates would share one signature, and a type derived from a
// record does not match either.
template <QueryOf<CompletionQuery> Q, class IO>
void Bind(Q& q, IO& io) {
  io.String("p", q.parameter_name);
  io.String("q", q.to_complete);
  BindWorkloadFilter(q, io);
}

template <QueryOf<ClusterQuery> Q, class IO>
void Bind(Q& q, IO& io) {
  BindPage(q, io);
  io.String("labelSelector", q.label_selector);
  io.String("uuid", q.uuid);
  io.Strings("state", q.state);
}

template <QueryOf<WorkloadQuery> Q, class IO>
void Bind(Q& q, IO& io) {
  BindPage(q, io);
  io.String("labelSelector", q.label_selector);
  io.Strings("state", q.state);
  io.ModifiedSince(q.if_modified_since);
  BindWorkloadFilter(q, io);
}

template <QueryOf<WorkloadOverviewQuery> Q, class IO>
void Bind(Q& q, IO& io) {
  BindPage(q, io);
  io.Strings("state", q.state);
  io.Strings("reason", q.status_reason);
  io.ModifiedSince(q.if_modified_since);
  BindWorkloadFilter(q, io);
}

template <QueryOf<RecommendationQuery> Q, class IO>
void Bind(Q& q, IO& io) {
  BindPage(q, io);
  io.String("labelSelector", q.label_selector);
  io.Strings("state", q.state);
}

template <QueryOf<RecommendationOverviewQuery> Q, class IO>
void Bind(Q& q, IO& io) {
  io.Strings("state", q.state);
  io.String("labelSelector", q.label_selector);
  BindWorkloadFilter(q, io);
}

template <class Q>
url::Values Marshal(const Q& q) {
  // The Writer fills this local through its reference, so the values are released only after Bind
  // has run.
  Parameters p;
  Writer w{p};
  Bind(q, w);
  return std::move(p).release();
}

template <class Q>
void Unmarshal(Q& q, const url::Values& v) {
  Parameters p(v);
  Reader r{p};
  Bind(q, r);
}

}  // namespace

url::Values CompletionQuery::MarshalValues() const { return Marshal(*this); }
void CompletionQuery::UnmarshalValues(const url::Values& v) { Unmarshal(*this, v); }

url::Values ClusterQuery::MarshalValues() const { return Marshal(*this); }
void ClusterQuery::UnmarshalValues(const url::Values& v) { Unmarshal(*this, v); }

// Lets a derived query add its keys to the same Parameters. Inside this method the object has the
// type WorkloadQuery, which is what the Bind constraint needs.
void WorkloadQuery::MarshalInto(Parameters& p) const {
  Writer w{p};
  Bind(*this, w);
}
url::Values WorkloadQuery::MarshalValues() const { return Marshal(*this); }
void WorkloadQuery::UnmarshalValues(const url::Values& v) { Unmarshal(*this, v); }

url::Values WorkloadOverviewQuery::MarshalValues() const { return Marshal(*this); }
void WorkloadOverviewQuery::UnmarshalValues(const url::Values& v) { Unmarshal(*this, v); }

url::Values RecommendationQuery::MarshalValues() const { return Marshal(*this); }
void RecommendationQuery::UnmarshalValues(const url::Values& v) { Unmarshal(*this, v); }

url::Values RecommendationOverviewQuery::MarshalValues() const { return Marshal(*this); }
void RecommendationOverviewQuery::UnmarshalValues(const url::Values& v) {
  Unmarshal(*this, v);
  // A received no-namespace marker becomes an empty namespace; written back, an empty namespace is
  // left out.
  if (workload_namespace == kNoNamespace) workload_namespace.clear();
}

url::Values RecommendationSinceQuery::MarshalValues() const {
  Parameters p;
  // The workload filter goes in first and the extra "since" key joins it. A zero time is left out,
  // as SetTime does.
  MarshalInto(p);
  p.SetTime("since", since);
  return std::move(p).release();
}

void RecommendationSinceQuery::UnmarshalValues(const url::Values& v) {
  WorkloadQuery::UnmarshalValues(v);
  since = Parameters(v).GetTime("since");
}

url::Values RecommendationPatchesQuery::MarshalValues() const {
  Parameters p;
  p.SetStrings("option", option);
  return std::move(p).release();
}

void RecommendationPatchesQuery::UnmarshalValues(const url::Values& v) { option = Parameters(v).GetStrings("option"); }

// --- references ---

namespace {

// Splits a path at its slashes after trimming those at both ends; "/a//b/" gives "a", an empty
// segment and "b". The results are views into the given text, so the caller must keep that text
// alive.
std::vector<std::string_view> Segments(std::string_view path) {
  path = platform::core::Trim(path, "/");
  std::vector<std::string_view> out;
  if (path.empty()) return out;
  for (;;) {
    size_t slash = path.find('/');
    // Without a further slash the position is npos, and substr then takes the whole remainder.
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

core::Error CannotExtract(std::string_view reference, std::string_view path_template, std::string_view why) {
  return core::New("unable to extract parameters from reference '" + std::string(reference) + "' using template '" +
                   std::string(path_template) + "' due to " + std::string(why));
}

}  // namespace

// Aligns the reference with the operation's template from the right and collects the named
// segments. With the template "/v3/clusters/{clusterName}", the reference
// "/base/v3/clusters/a%2Fb" loses its leading "base", matches "v3" and "clusters", and yields
// clusterName "a/b". Only the path of the reference is used.
core::Result<url::Values> ParseReference(std::string_view operation_id, std::string_view reference) {
  const Endpoint* endpoint = FindEndpoint(operation_id);
  // An unknown id leaves the template empty: there is nothing to align, so a readable reference
  // yields no values.
  std::string_view path_template = endpoint ? endpoint->path : std::string_view();
  auto u = url::Parse(reference);
  if (!u) return core::Fail(CannotExtract(reference, path_template, "an unreadable reference"));

  // Split before decoding, so that an escaped "/" stays inside its name.
  std::string escaped_path = u->EscapedPath();
  std::vector<std::string_view> ref = Segments(escaped_path);
  std::vector<std::string_view> tmpl = Segments(path_template);
  if (ref.size() < tmpl.size()) return core::Fail(CannotExtract(reference, path_template, "insufficient segments"));
  // A base path ahead of the service's own path is not part of the match.
  ref.erase(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(ref.size() - tmpl.size()));

  url::Values values;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    std::string_view seg = tmpl[i];
    bool named = false;
    // The braces are stripped so that the bare name becomes the key; a brace at either end is
    // enough to mark a parameter.
    if (seg.ends_with('}')) {
      seg.remove_suffix(1);
      named = true;
    }
    if (seg.starts_with('{')) {
      seg.remove_prefix(1);
      named = true;
    }
    if (!named) {
      // Once aligned, the literal parts must match, or every parameter
      // would be read from the wrong segment.
      if (ref[i] != seg) return core::Fail(CannotExtract(reference, path_template, "mismatched segments"));
      continue;
    }
    // Decoding happens per segment, after the split, and a broken escape fails the whole reference
    // instead of leaving one value out.
    auto decoded = url::PathUnescape(ref[i]);
    if (!decoded) return core::Fail(CannotExtract(reference, path_template, "an unreadable reference"));
    values.Set(seg, std::move(*decoded));
  }
  return values;
}

// Takes the workload from the link and the recommendation's name from the argument; the link's own
// last name is not used. The link must still match the full recommendation template, or the error
// is passed on.
core::Result<RecommendationName> RecommendationNameOf(std::string_view href, std::string_view name) {
  auto values = ParseReference("GetRecommendation", href);
  if (!values) return core::Fail(values.error());
  RecommendationName out;
  // The qualified call reads only the workload's keys and turns a no-namespace marker into an
  // empty namespace.
  out.WorkloadName::UnmarshalValues(*values);
  out.recommendation_name = std::string(name);
  return out;
}

}  // namespace veltrane_sdk::api
