// The one paged scan behind every scan entry point of the client, the bulk
// update and the recommendation subscription.
//
// A scan lists the first page, follows "next" links page after page,
// offers each item with the list's total to accept, and, when handle is
// set, fetches the item's full record for it. It runs serially on the
// calling task (as a newline-delimited export when only full records are
// wanted), or with a publisher task paging into a bounded queue while the
// calling task or a group of consumer tasks work the items.
//
// The engine is generic over the page views it is given, so the same code
// serves workloads, overview items, recommendations and clusters:
//   PageT:   Next(ctx), TotalCount(), MutableItems() -> std::vector<Item>&
//   ExportT: Next(ctx), MutableItems() -> std::vector<Record>&
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/core/queue.h"
#include "platform/core/result.h"
#include "platform/core/task_group.h"
#include "veltrane-sdk/pkg/api/operation.h"

namespace veltrane_sdk::api {

// The settings of one scan.
struct IterationConfiguration {
  // Page size, sent as the list's limit (0 or less: the service chooses);
  // also the room of a concurrent scan's item queue (100 when not set).
  int32_t chunk_size = 0;
  // A 404 for an item's fetch, for a later page, and in a concurrent scan
  // for the first page too, is passed over.
  bool ignore_not_found = false;
  // 0 runs serially; 1 to 255 page on a task of its own.
  uint8_t concurrency = 0;

  // Whether err ends a step normally: the end of the pages, or a 404 when
  // missing items are tolerated.
  bool Ignore(const platform::core::Error& err) const;
  // The delay a 429 answer asks for; 0 for any other error.
  std::chrono::nanoseconds RetryAfter(const platform::core::Error& err) const;

  friend bool operator==(const IterationConfiguration&, const IterationConfiguration&) = default;
};

// The item is the scan's own: a callback that answers ErrDoNotFetch may
// take its members, since nothing reads the item after that.
template <class Item>
using AcceptFunc = std::function<platform::core::Status(Item& item, int32_t total)>;
// The record is a copy of its own: the callback may move it away.
template <class Record>
using HandleFunc = std::function<platform::core::Status(Record& record)>;

// Never instantiated: the export type of scans that have none.
template <class Record>
struct NoExport {
  platform::core::Status Next(const platform::core::Context&) { return ErrNoMorePages; }
  std::vector<Record>& MutableItems() { return items; }
  std::vector<Record> items;
};

template <class Item, class Record, class PageT, class ExportT = NoExport<Record>>
struct Scan {
  IterationConfiguration config;
  AcceptFunc<Item> accept;    // may be empty
  HandleFunc<Record> handle;  // may be empty
  std::function<platform::core::Result<std::unique_ptr<PageT>>(const platform::core::Context&)> list;
  std::function<platform::core::Result<Record>(const platform::core::Context&, const Item&)> fetch;
  // May be empty: the scan then never streams.
  std::function<platform::core::Result<std::unique_ptr<ExportT>>(const platform::core::Context&)> export_;

  [[nodiscard]] platform::core::Status Run(const platform::core::Context& ctx) const {
    return config.concurrency != 0 ? RunConcurrent(ctx) : RunSerial(ctx);
  }

  // Accept, then (when handle is set) fetch and handle, one item.
  [[nodiscard]] platform::core::Status Step(const platform::core::Context& ctx, Item& item, int32_t total) const {
    if (accept) {
      if (platform::core::Error err = accept(item, total)) {
        if (platform::core::Is(err, ErrDoNotFetch)) return {};
        return err;
      }
    }
    if (!handle) return {};
    auto record = fetch(ctx, item);
    if (!record) return config.Ignore(record.error()) ? platform::core::Status() : record.error();
    return handle(*record);
  }

 private:
  [[nodiscard]] platform::core::Status EndOfPages(const platform::core::Error& err) const {
    return config.Ignore(err) ? platform::core::Status() : err;
  }

  // Whether a serial scan streams full records instead of listing items.
  bool Exports() const { return export_ && handle && !accept; }

  [[nodiscard]] platform::core::Status RunSerial(const platform::core::Context& ctx) const {
    if (Exports()) {
      auto page = export_(ctx);
      if (!page) return page.error();
      for (;;) {
        for (Record& record : (*page)->MutableItems()) {
          if (platform::core::Error err = handle(record)) return err;
        }
        if (platform::core::Error err = (*page)->Next(ctx)) return EndOfPages(err);
      }
    }
    auto page = list(ctx);
    if (!page) return page.error();
    const int32_t total = (*page)->TotalCount();
    for (;;) {
      for (Item& item : (*page)->MutableItems()) {
        if (platform::core::Error err = Step(ctx, item, total)) return err;
      }
      if (platform::core::Error err = (*page)->Next(ctx)) return EndOfPages(err);
    }
  }

  // An item keeps the items of its page alive until it is done with.
  struct Entry {
    std::shared_ptr<std::vector<Item>> page;
    size_t index = 0;
  };

  [[nodiscard]] platform::core::Status RunConcurrent(const platform::core::Context& ctx) const {
    namespace core = platform::core;
    core::BoundedQueue<Entry> queue(config.chunk_size > 0 ? static_cast<size_t>(config.chunk_size) : 100);
    core::BoundedQueue<int32_t> total_channel(1);
    core::Status published;
    // The publisher pages under a context of its own, so that a scan ending
    // early (a consumer failed) stops its request or its wait for room.
    auto [publisher_ctx, stop_publisher] = core::WithCancel(ctx);

    std::thread publisher([&, pctx = publisher_ctx] {
      core::Status err;
      auto page = list(pctx);
      if (!page) {
        (void)total_channel.TryPut(0);
        err = page.error();
      } else {
        const int32_t total = (*page)->TotalCount();
        (void)total_channel.TryPut(int32_t(total));
        // Nobody consumes without a total: the first page ends the walk.
        while (total > 0) {
          auto items = std::make_shared<std::vector<Item>>(std::move((*page)->MutableItems()));
          for (size_t i = 0; i < items->size() && !err; ++i) err = queue.Put(pctx, Entry{items, i});
          if (err) break;
          err = (*page)->Next(pctx);
          if (err) break;
        }
      }
      queue.Close();
      published = EndOfPages(err);
    });
    auto finish = [&](core::Status consumer_failure) {
      if (consumer_failure) stop_publisher();
      publisher.join();
      stop_publisher();
      core::Status result = consumer_failure ? consumer_failure : published;
      // Items may be left unprocessed when the caller gave up; that is never
      // a success.
      if (!result && ctx.Done()) result = ctx.Err();
      return result;
    };

    auto taken = total_channel.Take(ctx);
    if (!taken || *taken <= 0) return finish({});
    const int32_t total = *taken;
    const int32_t c = std::min<int32_t>(total, config.concurrency);

    auto consume = [&](const core::Context& wait_ctx) -> core::Status {
      for (;;) {
        auto entry = queue.Take(wait_ctx);
        if (!entry) return {};  // closed and drained, or told to stop
        if (core::Error err = Step(ctx, (*entry->page)[entry->index], total)) return err;
      }
    };
    if (c == 1) return finish(consume(ctx));
    core::Status failure;
    {
      core::TaskGroup group(ctx);
      for (int32_t i = 0; i < c - 1; ++i) {
        group.Go([&consume](const core::Context& group_ctx) { return consume(group_ctx); });
      }
      failure = group.Wait();
    }
    return finish(failure);
  }
};

}  // namespace veltrane_sdk::api
