// The one paged scan behind every scan entry point of the client, the bulk
// update and the recommendation subscription.
//
// A scan lists the first page, follows "next" links page after page,
// offers each item with the list's total to accept, and, when handle is
// set, fetches the item's full record for it. It runs serially on the
// calling task (as a newline-delimited export when only full records are
// wanted; with page_ahead, the pages fetched and decoded ahead on a task
// of their own), or with a publisher task paging into a bounded queue
// while the calling task or a group of consumer tasks work the items.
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
#include <mutex>
#include <optional>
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
  // A serial scan of listed items fetches and decodes the next pages on
  // tasks of their own while the calling task works the items of the page
  // before: the same steps in the same order with the same outcome, a few
  // pages ahead.
  bool page_ahead = false;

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

// A page view that can keep its next answers undecoded (PageOperation).
template <class P>
concept DefersDecoding = requires(P& p) {
  p.DeferDecoding();
  { std::move(*p.TakeUndecoded()).Decode() };
};

template <class Item, class Record, class PageT, class ExportT = NoExport<Record>>
struct Scan {
  IterationConfiguration config;
  AcceptFunc<Item> accept;  // may be empty
  HandleFunc<Record> handle;        // may be empty
  std::function<platform::core::Result<std::unique_ptr<PageT>>(const platform::core::Context&)> list;
  std::function<platform::core::Result<Record>(const platform::core::Context&, const Item&)> fetch;
  // May be empty: the scan then never streams.
  std::function<platform::core::Result<std::unique_ptr<ExportT>>(const platform::core::Context&)> export_;

  [[nodiscard]] platform::core::Status Run(const platform::core::Context& ctx) const {
    if (config.concurrency != 0) return RunConcurrent(ctx);
    return config.page_ahead && !Exports() ? RunAhead(ctx) : RunSerial(ctx);
  }

  // Accept, then (when handle is set) fetch and handle, one item.
  [[nodiscard]] platform::core::Status Step(const platform::core::Context& ctx, Item& item,
                                            int32_t total) const {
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

  // A page view's answer kept undecoded, for views that can defer decoding
  // (PageOperation); the others decode as they page.
  struct NotDeferred {
    platform::core::Result<std::vector<Item>> Decode(size_t = 0) && { return std::vector<Item>(); }
  };
  static auto UndecodedOf() {
    if constexpr (DefersDecoding<PageT>) {
      return typename PageT::Undecoded{};
    } else {
      return NotDeferred{};
    }
  }
  using Undecoded = decltype(UndecodedOf());

  // RunSerial's steps, with the pages fetched and decoded ahead. A
  // fetcher task lists the pages, asking for the next as soon as one has
  // come whole, and deals their answers undecoded to decoder tasks in
  // turn; the calling task takes each page's items whole from the decoders
  // in the same turn, so the pages keep their order. Every hand-over is a
  // queue of one, which bounds the pages under way. The walk ends as
  // RunSerial's would: at the first failing step, else at the first page
  // that fails to come or to decode, after the items before it.
  [[nodiscard]] platform::core::Status RunAhead(const platform::core::Context& ctx) const {
    namespace core = platform::core;
    struct Part {
      std::vector<Item> items;
      std::optional<Undecoded> undecoded;  // to decode into items first
      // The first page's item count: the room the list of each later page
      // gets before it is decoded, so that it is not moved as it grows.
      size_t expected = 0;
    };
    // A second decoder once the machine has cores to spare: decoding is
    // the slowest stage.
    const size_t decoders = DefersDecoding<PageT> && std::thread::hardware_concurrency() >= 4 ? 2 : 1;
    struct Lane {
      core::BoundedQueue<Part> in{1};
      core::BoundedQueue<core::Result<std::vector<Item>>> out{1};
      // Pages the caller is done with, freed by the decoder that made
      // them: freeing into another thread's heap costs the caller, the
      // stage the walk waits on, more than the decoder's own frees cost it.
      // What is left when the decoder has gone goes with the lane.
      std::mutex spent_mu;
      std::vector<std::vector<Item>> spent;

      void GiveBack(std::vector<Item>&& items) {
        std::lock_guard lock(spent_mu);
        spent.push_back(std::move(items));
      }
      void FreeSpent() {
        std::vector<std::vector<Item>> pages;
        {
          std::lock_guard lock(spent_mu);
          pages.swap(spent);
        }
      }
    };
    std::vector<std::unique_ptr<Lane>> lanes;
    for (size_t i = 0; i < decoders; ++i) lanes.push_back(std::make_unique<Lane>());
    // The first page's total, set before the first page is handed on.
    int32_t total = 0;
    core::Status fetch_end;
    auto [stage_ctx, stop_stages] = core::WithCancel(ctx);

    std::thread fetcher([&, sctx = stage_ctx] {
      auto page = list(sctx);
      if (!page) {
        fetch_end = page.error();
      } else {
        total = (*page)->TotalCount();
        if constexpr (DefersDecoding<PageT>) (*page)->DeferDecoding();
        const size_t expected = (*page)->MutableItems().size();
        Part part{std::move((*page)->MutableItems()), std::nullopt, expected};
        for (size_t n = 0;; ++n) {
          // Fails only once the walk is stopped.
          if (core::Error err = lanes[n % decoders]->in.Put(sctx, std::move(part))) {
            fetch_end = err;
            break;
          }
          if (core::Error err = (*page)->Next(sctx)) {
            fetch_end = EndOfPages(err);
            break;
          }
          part = Part{std::move((*page)->MutableItems()), std::nullopt, expected};
          if constexpr (DefersDecoding<PageT>) part.undecoded = (*page)->TakeUndecoded();
        }
      }
      for (auto& lane : lanes) lane->in.Close();
    });
    std::vector<std::thread> decoding;
    for (size_t i = 0; i < decoders; ++i) {
      decoding.emplace_back([&lane = *lanes[i], sctx = stage_ctx] {
        for (;;) {
          auto part = lane.in.Take(sctx);
          if (!part) break;  // the pages' end, or the walk stopped
          lane.FreeSpent();
          core::Result<std::vector<Item>> items = std::move(part->items);
          if (part->undecoded) items = std::move(*part->undecoded).Decode(part->expected);
          const bool failed = !items;
          // A failure goes to the caller in its turn; the pages after it
          // are not wanted.
          if (lane.out.Put(sctx, std::move(items)) || failed) break;
        }
        lane.out.Close();
      });
    }

    core::Status failure;
    for (size_t n = 0; !failure; ++n) {
      auto items = lanes[n % decoders]->out.Take(ctx);
      if (!items) {
        // Closed and drained in its turn: the pages' end, as the fetcher
        // met it; otherwise ctx ended.
        if (core::Is(items.error(), core::kErrQueueClosed)) {
          fetcher.join();
          failure = fetch_end;
          // Pages may have been dropped when the caller gave up; that is
          // never a success.
          if (!failure && ctx.Done()) failure = ctx.Err();
        } else {
          failure = items.error();
        }
        break;
      }
      if (!*items) {
        failure = items->error();
        break;
      }
      for (Item& item : **items) {
        if ((failure = Step(ctx, item, total))) break;
      }
      lanes[n % decoders]->GiveBack(std::move(**items));
    }
    stop_stages();
    for (std::thread& t : decoding) t.join();
    if (fetcher.joinable()) fetcher.join();
    return failure;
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
