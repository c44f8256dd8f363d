#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"


#include "platform/core/strings.h"
#include "platform/json/reader.h"
#include "platform/url/escape.h"
#include "platform/url/url.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

namespace core = platform::core;
namespace http = platform::http;
namespace value = platform::value;

const value::RecordType& DescribeRecord(const Experiment*) {
  static const value::RecordType type =
      value::RecordBuilder<Experiment>("v1alpha1.Experiment")
          .Field("DisplayName", &Experiment::display_name, R"(json:"displayName,omitempty")")
          .Field("Observations", &Experiment::observations, R"(json:"observations,omitempty")")
          .Field("Budget", &Experiment::budget, R"(json:"budget,omitempty")")
          .Field("Labels", &Experiment::labels, R"(json:"labels,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Assignment*) {
  static const value::RecordType type =
      value::RecordBuilder<Assignment>("v1alpha1.Assignment")
          .Field("ParameterName", &Assignment::parameter_name, R"(json:"parameterName")")
          .Field("Value", &Assignment::value, R"(json:"value")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const TrialItem*) {
  static const value::RecordType type =
      value::RecordBuilder<TrialItem>("v1alpha1.TrialItem")
          .Field("Assignments", &TrialItem::assignments, R"(json:"assignments")")
          .Field("Labels", &TrialItem::labels, R"(json:"labels,omitempty")")
          .Field("Failed", &TrialItem::failed, R"(json:"failed,omitempty")")
          .Field("FailureReason", &TrialItem::failure_reason, R"(json:"failureReason,omitempty")")
          .Field("FailureMessage", &TrialItem::failure_message, R"(json:"failureMessage,omitempty")")
          .Field("Status", &TrialItem::status, R"(json:"status")")
          .Field("Number", &TrialItem::number, R"(json:"number")")
          .Field("Metadata", &TrialItem::metadata_member, R"(json:"_metadata,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const TrialList*) {
  static const value::RecordType type = value::RecordBuilder<TrialList>("v1alpha1.TrialList")
                                            .Field("Trials", &TrialList::trials, R"(json:"trials")")
                                            .Build();
  return type;
}

void TrialListQuery::SetStatus(const std::vector<std::string>& statuses) {
  if (statuses.empty()) return;
  std::string joined;
  for (const auto& s : statuses) joined += (joined.empty() ? "" : ",") + s;
  if (!values) values.emplace();
  values->Set("status", std::move(joined));
}

void TrialListQuery::AddStatus(std::string_view status) {
  if (!values) values.emplace();
  std::string first = values->Get("status");
  values->Set("status", first.empty() ? std::string(status) : first + "," + std::string(status));
}

namespace {

// The last element of the path of the record's own address.
void NameFromMetadata(Experiment& e) {
  std::string self = e.metadata.Link(kRelationSelf);
  if (self.empty()) self = e.metadata.Location();
  if (self.empty()) return;
  auto u = platform::url::Parse(self);
  if (!u) return;
  std::string_view path = u->path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return;
  size_t slash = path.rfind('/');
  e.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

class HTTPAPI final : public API {
 public:
  HTTPAPI(std::shared_ptr<const Client> client, std::string endpoint)
      : client_(std::move(client)), endpoint_(std::move(endpoint)) {}

  core::Result<TrialList> GetAllTrials(const core::Context& ctx, std::string_view url,
                                       const TrialListQuery& query) const override {
    auto target = query.AppendToURL(url);
    if (!target) return core::Fail(target.error());
    auto ex = Get(ctx, *target);
    if (!ex) return core::Fail(ex.error());
    if (ex->response.status_code != 200) return core::Fail(NewError(kErrUnexpected, ex->response, ex->body));
    TrialList list;
    list.metadata = UnmarshalMetadata(ex->response);
    if (core::Status err = platform::json::Unmarshal(ex->body, list)) return core::Fail(err);
    for (TrialItem& t : list.trials) {
      t.metadata = MetadataFromValue(t.metadata_member);
    }
    return list;
  }

  core::Result<Experiment> GetExperiment(const core::Context& ctx, std::string_view url) const override {
    auto ex = Get(ctx, url);
    if (!ex) return core::Fail(ex.error());
    if (ex->response.status_code != 200) {
      return core::Fail(
          NewError(ex->response.status_code == 404 ? kErrExperimentNotFound : kErrUnexpected, ex->response, ex->body));
    }
    Experiment e;
    e.metadata = UnmarshalMetadata(ex->response);
    NameFromMetadata(e);
    if (core::Status err = platform::json::Unmarshal(ex->body, e)) return core::Fail(err);
    return e;
  }

  core::Result<Experiment> GetExperimentByName(const core::Context& ctx, const ExperimentName& name) const override {
    // The name comes from manifests and arguments: it must stay one path
    // segment under the endpoint, never climb to another resource.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      return core::Fail("invalid experiment name \"" + name + "\"");
    }
    auto base = client_->URL(endpoint_);
    if (!base) return core::Fail(base.error());
    const std::string segment = platform::url::PathEscape(name);
    std::string_view elems[] = {segment};
    auto e = GetExperiment(ctx, base->JoinPath(elems).String());
    if (!e) {
      if (const Error* err = AsError(e.error()); err && err->type == kErrExperimentNotFound) {
        auto replaced = std::make_shared<Error>(*err);
        replaced->message = "experiment \"" + name + "\" not found";
        return core::Fail(core::Error(std::move(replaced)));
      }
    }
    return e;
  }

 private:
  core::Result<Exchange> Get(const core::Context& ctx, std::string_view url) const {
    auto u = client_->URL(url);
    if (!u) return core::Fail(u.error());
    auto req = http::NewRequest(ctx, "GET", u->String());
    if (!req) return core::Fail(req.error());
    auto ex = client_->Do(ctx, *req);
    if (ex && ex->response.status_code == 401) {
      return core::Fail(NewError(kErrUnauthorized, ex->response, ex->body));
    }
    return ex;
  }

  std::shared_ptr<const Client> client_;
  std::string endpoint_;
};

}  // namespace

std::shared_ptr<const API> NewAPI(std::shared_ptr<const Client> client, std::string_view endpoint) {
  std::string base = "v1/experiments/";
  if (!endpoint.empty()) {
    base = std::string(core::TrimRight(endpoint, "/")) + "/";
  }
  return std::make_shared<HTTPAPI>(std::move(client), std::move(base));
}

}  // namespace benchvale_sdk::api::experiments::v1alpha1
