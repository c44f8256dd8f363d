// The experiments service beside the optimisation service: experiments
// listed page by page and fetched by name, labelled and deleted; their
// trials listed by status and labels, created and abandoned. Records move
// by links: every answer names the record's own address, its trials, its
// labels and its next trial, in headers for one record and in "_metadata"
// for each item of a list.
#include <algorithm>
#include <thread>

#include "platform/json/writer.h"
#include "platform/kube/labels.h"
#include "platform/url/escape.h"
#include "tests/fakes/service/service.h"

namespace tests::fakes::service {

namespace {

// Relation names are one of these prefixes plus a word. A client compares the whole string, so
// changing either half changes which links it finds.
constexpr std::string_view kProductRelations = "https://veltrane.example/rel/";
constexpr std::string_view kLegacyRelations = "https://legacy.veltrane.example/rel/";

struct Relations {
  std::string trials, labels, next_trial;
};

// The two sets differ in their words as well as their prefix: "labels" against "triallabels",
// "next-trial" against "nexttrial". That is why whole names are returned and not just a prefix.
Relations RelationsOf(const ExperimentsOptions& o) {
  if (o.legacy_relations) {
    return {std::string(kLegacyRelations) + "trials", std::string(kLegacyRelations) + "triallabels",
            std::string(kLegacyRelations) + "nexttrial"};
  }
  return {std::string(kProductRelations) + "trials", std::string(kProductRelations) + "labels",
          std::string(kProductRelations) + "next-trial"};
}

// Links are absolute, on the origin the request came to unless the options
// name another.
std::string Origin(const Call& call, const ExperimentsOptions& o) {
  if (!o.link_base.empty()) return o.link_base;
  return call.Base();
}

// Gives a path without an origin. Link builders put Origin in front of it, while the Location of a
// new trial uses it bare.
std::string ExperimentPath(std::string_view name) { return "/v1/experiments/" + platform::url::PathEscape(name); }

void WriteExperimentError(ServerResponse& resp, int status, std::string_view message) {
  WriteJSON(resp, status, Value::MakeMap({{"error", Value::String(message)}}));
}

// The wanted text is a comma-separated list, and an empty one lets every trial through. For
// "active,staged" the first round compares "active" and moves start to 7, the second compares
// "staged" and stops for want of a comma. Spaces are not trimmed, and a trailing comma adds an
// empty entry that matches an empty status.
bool StatusMatches(const Value& trial, const std::string& wanted) {
  if (wanted.empty()) return true;
  std::string status = Text(trial, "status");
  size_t start = 0;
  while (start <= wanted.size()) {
    size_t comma = wanted.find(',', start);
    if (wanted.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == status) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

bool LabelsMatch(const platform::kube::Selector& selector, const Value& record) {
  const Value& labels = Member(record, "labels");
  // A record without a label map is tested as one with no labels, so the selector still decides.
  // The temporary map lives until the whole expression ends, which covers the call to Matches.
  return selector.Matches(labels.IsMap() ? labels.AsMap() : Value::MakeMap().AsMap());
}

// The links of an experiment, as "Link" header values.
std::vector<std::string> ExperimentLinks(const std::string& base, const Relations& rel) {
  // The base is the absolute address of the experiment without a trailing slash, since the
  // sub-paths are appended directly.
  return {"<" + base + ">; rel=\"self\"", "<" + base + "/trials>; rel=\"" + rel.trials + "\"",
          "<" + base + "/labels>; rel=\"" + rel.labels + "\"",
          "<" + base + "/nextTrial>; rel=\"" + rel.next_trial + "\""};
}

Value LinkList(const std::vector<std::string>& links) {
  Value list = Value::MakeList();
  for (const auto& l : links) list.MutableList().push_back(Value::String(l));
  return list;
}

// One page of items by offset and limit, with a "next" link that keeps
// the rest of the query.
std::vector<Value> Page(const Call& call, ServerResponse& resp, const std::string& path_url, int default_limit,
                        const std::vector<Value>& items, bool next_is_self) {
  // A negative offset counts as 0 and a limit below 1 as 1. With 25 items and a limit of 10,
  // offset 0 gives items 0 to 9 and a next link to offset 10; offset 20 gives the last five and no
  // such link, as 30 is not below 25. An offset past the end gives an empty page.
  int64_t offset = 0, limit = default_limit;
  if (std::string o = call.query.Get("offset"); !o.empty()) offset = std::max<int64_t>(0, std::stoll(o));
  if (std::string l = call.query.Get("limit"); !l.empty()) limit = std::max<int64_t>(1, std::stoll(l));
  std::vector<Value> out;
  for (int64_t i = offset; i < offset + limit && i < static_cast<int64_t>(items.size()); ++i) {
    out.push_back(items[static_cast<size_t>(i)]);
  }
  // The total counts what passed the caller's filters, not what is on this page.
  resp.header.Set("X-Total-Count", std::to_string(items.size()));
  if (offset + limit < static_cast<int64_t>(items.size())) {
    // Starting from a copy of the query carries the status and label filters to the next page. The
    // limit is written out even when the client sent none, so the page size stays the same along
    // the links.
    platform::url::Values next = call.query;
    next.Set("offset", std::to_string(offset + limit));
    next.Set("limit", std::to_string(limit));
    resp.header.Add("Link", "<" + path_url + "?" + next.Encode() + ">; rel=\"next\"");
  } else if (next_is_self) {
    // A service whose links loop: the page's next page is itself.
    std::string query = call.query.Encode();
    resp.header.Add("Link", "<" + path_url + (query.empty() ? "" : "?" + query) + ">; rel=\"next\"");
  }
  return out;
}

}  // namespace

// Assignments become a list in the order given, and "labels" is a map even when empty. The number
// is taken as it is, so the caller has to keep numbers distinct within an experiment.
Value MakeTrial(int64_t number, std::string_view status, const std::vector<std::pair<std::string, Value>>& assignments,
                const std::map<std::string, std::string>& labels) {
  Value list = Value::MakeList();
  for (const auto& [name, value] : assignments) {
    list.MutableList().push_back(Value::MakeMap({{"parameterName", Value::String(name)}, {"value", value}}));
  }
  Value l = Value::MakeMap();
  for (const auto& [k, v] : labels) l.MutableMap().Set(k, Value::String(v));
  return Value::MakeMap(
      {{"number", Value::Int(number)}, {"status", Value::String(status)}, {"assignments", list}, {"labels", l}});
}

// The handlers hold the lock from start to end, because the options, experiments and trials they
// read are references into the shared state. The captured reference denotes the service itself and
// not the local name, so the service must outlive the router. Experiments and trials sit in two
// maps under the same name, and the handlers keep them in step.
void AddExperimentRoutes(Router& router, FakeService& service) {
  FakeService& s = service;

  router.Add("GET", "/v1/experiments/", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    const ExperimentsOptions& o = s.state().experiments_options;
    // Parsed before the loop, so a bad selector answers 400 even when there are no experiments.
    auto selector = platform::kube::ParseSelector(call.query.Get("labelSelector"));
    if (!selector) return WriteExperimentError(resp, 400, selector.error().Message());
    std::vector<Value> items;
    for (const auto& [name, exp] : s.state().experiments) {
      if (!LabelsMatch(*selector, exp)) continue;
      // The links are added to a copy; the stored record never gains "_metadata".
      Value item = exp;
      const std::string base = Origin(call, o) + ExperimentPath(name);
      item.MutableMap().Set("_metadata", Value::MakeMap({{"Link", LinkList(ExperimentLinks(base, RelationsOf(o)))}}));
      items.push_back(std::move(item));
    }
    Value list = Value::MakeList();
    // Filtering comes before paging, so offsets count matching experiments only.
    for (Value& v : Page(call, resp, Origin(call, o) + "/v1/experiments/", o.page_size, items, o.next_is_self)) {
      list.MutableList().push_back(std::move(v));
    }
    WriteJSON(resp, 200, Value::MakeMap({{"experiments", list}}));
  });

  router.Add("GET", "/v1/experiments/{name}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    const ExperimentsOptions& o = s.state().experiments_options;
    auto it = s.state().experiments.find(call.Param("name"));
    if (it == s.state().experiments.end()) return WriteExperimentError(resp, 404, "no such experiment");
    const std::string base = Origin(call, o) + ExperimentPath(it->first);
    // Each link is added as a value of its own; setting the header instead would leave only the
    // last.
    for (const std::string& link : ExperimentLinks(base, RelationsOf(o))) resp.header.Add("Link", link);
    resp.header.Set("Title", Text(it->second, "displayName"));
    resp.header.Set("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
    WriteJSON(resp, 200, it->second);
    if (o.slow_body.count() > 0) {
      // The document trickles out a byte at a time, for cancellation.
      std::string body = std::move(resp.body);
      resp.body.clear();
      resp.stream_length = static_cast<int64_t>(body.size());
      // The total delay is shared out over the bytes, so a body of 200 bytes waits a 200th of it
      // before each one. The lower bound of 1 avoids dividing by zero for an empty body.
      auto pause = o.slow_body / std::max<size_t>(1, body.size());
      // The body and pause are captured by value because the stream function outlives this
      // handler's locals. It stops as soon as write reports false.
      resp.stream = [body, pause](const std::function<bool(std::string_view)>& write) {
        for (size_t i = 0; i < body.size(); ++i) {
          std::this_thread::sleep_for(pause);
          if (!write(std::string_view(body).substr(i, 1))) return false;
        }
        return true;
      };
    }
  });

  router.Add("DELETE", "/v1/experiments/{name}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    if (s.state().experiments.erase(call.Param("name")) == 0) {
      return WriteExperimentError(resp, 404, "no such experiment");
    }
    // Trials are kept apart from their experiment. Left behind, they would show up under a later
    // experiment of the same name and push its trial numbers up.
    s.state().trials.erase(call.Param("name"));
    WriteNoContent(resp);
  });

  router.Add("POST", "/v1/experiments/{name}/labels", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    auto it = s.state().experiments.find(call.Param("name"));
    if (it == s.state().experiments.end()) return WriteExperimentError(resp, 404, "no such experiment");
    auto body = call.Body();
    if (!body || !Member(*body, "labels").IsMap()) return WriteExperimentError(resp, 422, "labels must be a map");
    // Labels are merged: {"a":"1","b":"2"} with a posted {"b":"3"} becomes {"a":"1","b":"3"}.
    // Existing labels that are not a map are replaced by a fresh one.
    Value labels = Member(it->second, "labels").IsMap() ? Member(it->second, "labels") : Value::MakeMap();
    for (const auto& [k, v] : Member(*body, "labels").AsMap()) labels.MutableMap().Set(k.str(), v);
    it->second.MutableMap().Set("labels", labels);
    resp.status = 201;
  });

  router.Add("GET", "/v1/experiments/{name}/trials", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    const ExperimentsOptions& o = s.state().experiments_options;
    std::string name = call.Param("name");
    if (!s.state().experiments.contains(name)) return WriteExperimentError(resp, 404, "no such experiment");
    auto selector = platform::kube::ParseSelector(call.query.Get("labelSelector"));
    if (!selector) return WriteExperimentError(resp, 400, selector.error().Message());
    const std::string base = Origin(call, o) + ExperimentPath(name) + "/trials";
    const Relations rel = RelationsOf(o);
    std::vector<Value> items;
    // Indexing creates an empty list for an experiment without trials; the check above keeps
    // unknown names from gaining one.
    for (const Value& t : s.state().trials[name]) {
      if (!StatusMatches(t, call.query.Get("status")) || !LabelsMatch(*selector, t)) continue;
      Value item = t;
      const std::string self = base + "/" + std::to_string(Member(t, "number").ToInt64().value_or(0));
      item.MutableMap().Set(
          "_metadata", Value::MakeMap({{"Link", LinkList({"<" + self + ">; rel=\"self\"",
                                                          "<" + self + "/labels>; rel=\"" + rel.labels + "\""})}}));
      items.push_back(std::move(item));
    }
    Value list = Value::MakeList();
    for (Value& v : Page(call, resp, base, o.page_size, items, o.next_is_self))
      list.MutableList().push_back(std::move(v));
    WriteJSON(resp, 200, Value::MakeMap({{"trials", list}}));
  });

  router.Add("POST", "/v1/experiments/{name}/trials", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    const ExperimentsOptions& o = s.state().experiments_options;
    std::string name = call.Param("name");
    if (!s.state().experiments.contains(name)) return WriteExperimentError(resp, 404, "no such experiment");
    // Tested before the body, so a stopped experiment answers 409 even to a malformed trial.
    if (o.stopped.contains(name)) return WriteExperimentError(resp, 409, "experiment stopped");
    auto body = call.Body();
    if (!body || !Member(*body, "assignments").IsList()) {
      return WriteExperimentError(resp, 422, "a trial needs its assignments");
    }
    std::vector<Value>& trials = s.state().trials[name];
    int64_t number = 0;
    // The next number is one above the highest, not the count: after 0, 1 and 5 comes 6, and the
    // first trial is 0.
    for (const Value& t : trials) number = std::max(number, Member(t, "number").ToInt64().value_or(0) + 1);
    Value trial = *body;
    // Number and status are set over whatever the client sent; its other fields are kept.
    trial.MutableMap().Set("number", Value::Int(number));
    trial.MutableMap().Set("status", Value::String("staged"));
    trials.push_back(trial);
    resp.header.Set("Location", ExperimentPath(name) + "/trials/" + std::to_string(number));
    // The trial is already stored at this point. The client gets only the Location and no
    // document.
    if (o.accept_trials) {
      resp.status = 202;
      return;
    }
    // The body goes back as it was sent, so the assigned number is found only in the Location
    // header.
    WriteJSON(resp, 201, *body);
  });

  router.Add("DELETE", "/v1/experiments/{name}/trials/{number}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    for (Value& t : s.state().trials[call.Param("name")]) {
      // Numbers are compared as text, so "01" does not find trial 1. A trial without a number
      // counts as -1.
      if (std::to_string(Member(t, "number").ToInt64().value_or(-1)) != call.Param("number")) continue;
      // A trial that exists but is not active ends in the same 404 as an unknown one.
      if (Text(t, "status") != "active") break;
      // The trial stays in the list with its new status, so its number is not given out again.
      t.MutableMap().Set("status", Value::String("abandoned"));
      return WriteNoContent(resp);
    }
    WriteExperimentError(resp, 404, "no such active trial");
  });

  router.Add("POST", "/v1/experiments/{name}/trials/{number}/labels", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    auto body = call.Body();
    // The body is checked before the trial is looked up, so a malformed one answers 422 even for
    // an unknown trial.
    if (!body || !Member(*body, "labels").IsMap()) return WriteExperimentError(resp, 422, "labels must be a map");
    for (Value& t : s.state().trials[call.Param("name")]) {
      if (std::to_string(Member(t, "number").ToInt64().value_or(-1)) != call.Param("number")) continue;
      Value labels = Member(t, "labels").IsMap() ? Member(t, "labels") : Value::MakeMap();
      for (const auto& [k, v] : Member(*body, "labels").AsMap()) labels.MutableMap().Set(k.str(), v);
      t.MutableMap().Set("labels", labels);
      resp.status = 201;
      return;
    }
    WriteExperimentError(resp, 404, "no such trial");
  });
}

}  // namespace tests::fakes::service
