// The scan entry points, the bulk update and the subscriptions: each hands
// the one scan engine (scan.h) its list, fetch and export requests.
#include "veltrane-sdk/pkg/api/client.h"

namespace veltrane_sdk::api::internal {

namespace core = platform::core;

namespace {

// Names the fields one by one because all four arguments are strings, and a swapped pair would
// still compile.
WorkloadName NameOf(const std::string& cluster, const std::string& resource, const std::string& ns,
                    const std::string& name) {
  return WorkloadName{
      .cluster_name = cluster, .workload_resource = resource, .workload_namespace = ns, .workload_name = name};
}

// The full record out of a fetched view.
template <class Record, class View>
core::Result<Record> Take(ViewResult<View> view) {
  // The failed result holds a view type and the return value a record, so the error has to be
  // wrapped anew.
  if (!view) return core::Fail(view.error());
  // The view belongs to this function and dies on return, so its record is moved out instead of
  // copied.
  return std::move((*view)->mutable_record());
}

}  // namespace

// The query is built once and copied into both list and export_, so the two ways of reading select
// the same workloads. fetch turns a listed item into its full record with one GetWorkload call.
core::Status VeltraneClient::ScanWorkloads(const Context& ctx, const WorkloadIteration& it) const {
  Scan<model::WorkloadItem, model::Workload, WorkloadIndexOK, WorkloadExportOK> scan;
  scan.config = it;
  scan.accept = it.accept;
  scan.handle = it.handle;
  WorkloadQuery query = it.Query();
  // list gets no page argument and repeats the same query, so stepping to later pages is the
  // engine's work, not the lambda's.
  scan.list = [this, query](const Context& c) { return ListWorkloads(c, query); };
  scan.fetch = [this](const Context& c, const model::WorkloadItem& item) {
    return Take<model::Workload>(GetWorkload(c, NameOf(item.cluster_name, item.resource, item.namespace_, item.name)));
  };
  scan.export_ = [this, query](const Context& c) { return ExportWorkloads(c, query); };
  return scan.Run(ctx);
}

core::Status VeltraneClient::ScanWorkloadOverview(const Context& ctx, const WorkloadOverviewIteration& it) const {
  // The filters are carried over field by field, with chunk_size becoming the page limit. A filter
  // added to the iteration has no effect until it is copied here too.
  WorkloadOverviewQuery query;
  query.limit = it.chunk_size;
  query.state = it.state;
  query.status_reason = it.status_reason;
  query.cluster_name = it.cluster_name;
  query.workload_resource = it.resource;
  query.workload_namespace = it.namespace_;
  query.workload_name = it.name;
  // Both callbacks must be unset for this shortcut. With either one set, real items are needed and
  // the scan below runs instead.
  if (!it.accept && !it.handle) {
    // Nothing keeps an item: the pages are only walked and checked, since
    // the caller's outcome is still theirs.
    Scan<CheckedItem, model::Workload, WorkloadOverviewCheckedOK> scan;
    scan.config = it;
    scan.list = [this, query](const Context& c) { return CheckWorkloadOverview(c, query); };
    return scan.Run(ctx);
  }
  Scan<model::WorkloadOverviewItem, model::Workload, WorkloadOverviewOK> scan;
  scan.config = it;
  scan.accept = it.accept;
  scan.handle = it.handle;
  scan.list = [this, query](const Context& c) { return ListWorkloadOverview(c, query); };
  scan.fetch = [this](const Context& c, const model::WorkloadOverviewItem& item) {
    return Take<model::Workload>(GetWorkload(c, NameOf(item.cluster_name, item.resource, item.namespace_, item.name)));
  };
  return scan.Run(ctx);
}

namespace {

// Shared by both recommendation scans. An item whose name cannot be worked out fails here, before
// a request is made for it.
template <class ScanT, class Client>
void FetchRecommendations(ScanT& scan, const Client* client) {
  scan.fetch = [client](const core::Context& c,
                        const model::RecommendationItem& item) -> core::Result<model::Recommendation> {
    auto name = RecommendationItemToName(item);
    if (!name) return core::Fail(name.error());
    return Take<model::Recommendation>(client->GetRecommendation(c, *name));
  };
}

}  // namespace

core::Status VeltraneClient::ScanRecommendations(const Context& ctx, const RecommendationIteration& it) const {
  Scan<model::RecommendationItem, model::Recommendation, RecommendationIndexOK> scan;
  scan.config = it;
  scan.accept = it.accept;
  scan.handle = it.handle;
  // Keeps only the workload name of the iteration, which becomes the path of the list request,
  // while the remaining filters go into the query.
  WorkloadName workload = it;
  RecommendationQuery query;
  query.limit = it.chunk_size;
  query.label_selector = it.selector;
  query.state = it.state;
  scan.list = [this, workload, query](const Context& c) { return ListRecommendations(c, workload, query); };
  FetchRecommendations(scan, this);
  return scan.Run(ctx);
}

core::Status VeltraneClient::ScanRecommendationsSince(const Context& ctx,
                                                      const RecommendationSinceIteration& it) const {
  Scan<model::RecommendationItem, model::Recommendation, RecommendationIndexOK, RecommendationExportOK> scan;
  scan.config = it;
  scan.accept = it.accept;
  scan.handle = it.handle;
  RecommendationSinceQuery query;
  // Assigns just the WorkloadQuery part of the query. The start time is not covered by that and is
  // set by the next statement.
  static_cast<WorkloadQuery&>(query) = it.Query();
  query.since = it.since;
  scan.list = [this, query](const Context& c) { return ListRecommendationsSince(c, query); };
  FetchRecommendations(scan, this);
  scan.export_ = [this, query](const Context& c) { return ExportRecommendationsSince(c, query); };
  return scan.Run(ctx);
}

core::Status VeltraneClient::ScanClusters(const Context& ctx, const ClusterIteration& it) const {
  if (!it.names.empty()) {
    // Named clusters: in the given order, each error at once.
    const auto total = static_cast<int32_t>(it.names.size());
    // The first failure ends the loop, after earlier clusters were already handed out and before
    // later ones are requested. A name given twice is fetched and handed out twice.
    for (const std::string& name : it.names) {
      auto view = GetCluster(ctx, ClusterName(name));
      if (!view) return view.error();
      if (it.accept) {
        const model::Cluster& cluster = (*view)->Cluster();
        // A single get yields a record, not a list item, so the item is put together here, with
        // its reference taken from the view.
        model::ClusterItem item;
        item.reference = (*view)->ref();
        item.name = cluster.name;
        item.state = cluster.status.phase;
        item.labels = cluster.labels;
        if (core::Error err = it.accept(item, total)) return err;
      }
      if (it.handle) {
        // Runs after accept because it gets the record itself, not a copy, and may change it or
        // move it away.
        if (core::Error err = it.handle((*view)->mutable_record())) return err;
      }
    }
    // With neither callback set, the clusters are still fetched, so an unknown name still shows up
    // as an error.
    return {};
  }
  Scan<model::ClusterItem, model::Cluster, ClusterIndexOK, ClusterExportOK> scan;
  scan.config = it;
  scan.accept = it.accept;
  scan.handle = it.handle;
  ClusterQuery query;
  query.limit = it.chunk_size;
  query.label_selector = it.selector;
  query.state = it.state;
  scan.list = [this, query](const Context& c) { return ListClusters(c, query); };
  scan.fetch = [this](const Context& c, const model::ClusterItem& item) {
    return Take<model::Cluster>(GetCluster(c, ClusterName(item.name)));
  };
  scan.export_ = [this, query](const Context& c) { return ExportClusters(c, query); };
  return scan.Run(ctx);
}

// Here the list step is itself the update: each page request is a PATCH that carries the patch,
// and the page that comes back drives the walk.
core::Status VeltraneClient::BulkUpdateAllWorkloads(const Context& ctx, const WorkloadIteration& it,
                                                    std::string_view patch_type, const Value& patch) const {
  Scan<model::WorkloadItem, model::Workload, WorkloadIndexOK> scan;
  scan.config = it;
  scan.accept = it.accept;  // the iteration's handle has nothing to fetch here
  WorkloadQuery query = it.Query();
  std::string type(patch_type);
  // patch can be captured by reference because Run finishes before this method returns, and the
  // lambda does not outlive it.
  scan.list = [this, query, type, &patch](const Context& c) { return BulkUpdateWorkloads(c, query, type, patch); };
  return scan.Run(ctx);
}

// --- subscriptions ---

namespace {

// Polls until ctx ends or a poll fails; 429 answers with a delay only
// lengthen the next pause.
template <class Scanner>
core::Status Subscribe(const core::Context& ctx, const RecommendationSubscriber& subscriber, Scanner&& poll) {
  // The extra delay for the next pause. It is above zero only after a failed poll that named a
  // retry delay.
  core::Duration extra{0};
  IterationConfiguration config;
  for (;;) {
    // The wait comes before the poll, so even the first poll is preceded by a pause. A true result
    // means ctx ended during the wait.
    if (ctx.WaitFor(subscriber.NextPause(extra))) return ctx.Err();
    core::Error err = poll();
    if (!err) {
      extra = core::Duration(0);
      continue;
    }
    // If the error asks for a 30 second delay, extra becomes 30 seconds and the loop goes on. The
    // next poll that succeeds sets it back to zero.
    extra = config.RetryAfter(err);
    // No positive delay means the error is not one to wait out, so it ends the subscription.
    if (extra.count() <= 0) return err;
  }
}

// Built once per subscription and reused by each poll, so since stays fixed and later polls cover
// the same span again. The filter of the subscription is what keeps repeats out of the queue.
RecommendationSinceIteration PollIteration(const RecommendationSubscriber& subscriber) {
  RecommendationSinceIteration it;
  it.state = subscriber.state;
  it.cluster_name = subscriber.cluster_name;
  it.since = subscriber.now;
  return it;
}

// Closes the queue however the feed ends, so the consumer sees the end.
template <class Queue>
struct CloseOnReturn {
  Queue& queue;
  ~CloseOnReturn() { queue.Close(); }
};

}  // namespace

core::Status VeltraneClient::SubscribeRecommendationItems(const Context& ctx,
                                                          const RecommendationSubscriber& subscriber,
                                                          RecommendationItemQueue& queue) const {
  // Declared first and so destroyed last, after the filter and the iteration whose callback uses
  // the queue.
  CloseOnReturn<RecommendationItemQueue> close{queue};
  // Lives as long as the subscription, not one poll, since it has to recognise items from earlier
  // polls.
  auto filter = std::make_unique<SubscriptionFilter>();
  RecommendationSinceIteration it = PollIteration(subscriber);
  it.accept = [&](const model::RecommendationItem& item, int32_t) -> core::Status {
    auto name = RecommendationItemToName(item);
    if (!name) return name.error();
    // The state goes in along with the five parts of the name. An item that is not unseen is
    // skipped with an empty status, which lets the scan carry on.
    if (!filter->IsUnseen(name->cluster_name, name->workload_resource, name->workload_namespace, name->workload_name,
                          name->recommendation_name, item.state)) {
      return {};
    }
    // The item is only lent to the callback, so the queue gets its own copy. An error from Put
    // becomes the result of the scan.
    return queue.Put(ctx, std::make_shared<model::RecommendationItem>(item));
  };
  return Subscribe(ctx, subscriber, [&] { return ScanRecommendationsSince(ctx, it); });
}

core::Status VeltraneClient::SubscribeRecommendations(const Context& ctx, const RecommendationSubscriber& subscriber,
                                                      RecommendationQueue& queue) const {
  CloseOnReturn<RecommendationQueue> close{queue};
  auto filter = std::make_unique<SubscriptionFilter>();
  RecommendationSinceIteration it = PollIteration(subscriber);
  it.handle = [&](model::Recommendation& r) -> core::Status {
    // w refers into r, so the filter has to read it before r is moved into the queue below.
    const model::WorkloadIdentity& w = r.workload;
    if (!filter->IsUnseen(w.cluster_name, w.resource, w.namespace_, w.name, r.name, r.status.phase)) return {};
    return queue.Put(ctx, std::make_shared<model::Recommendation>(std::move(r)));
  };
  return Subscribe(ctx, subscriber, [&] { return ScanRecommendationsSince(ctx, it); });
}

}  // namespace veltrane_sdk::api::internal
