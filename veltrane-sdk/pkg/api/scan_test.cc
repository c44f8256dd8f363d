/*
 * Runs the Scan template over a listing held in memory and checks which items reach accept and
 * handle, what gets fetched and how a run ends. Harness::Make wires the scan to the harness:
 * scan.list opens a MemoryPage on page 0, Next walks on from there, and scan.fetch turns an item
 * into ten times its number, so a handled 10 shows a fetch and a handled 1 an export. Callbacks
 * may run on several threads, so they record under one mutex and count with atomics. The scan
 * keeps a pointer to its harness, which must outlive it. The last test checks the error rules of
 * IterationConfiguration without a scan.
 */
#include "veltrane-sdk/pkg/api/scan.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "ambrell/pkg/ht/error.h"

namespace veltrane_sdk::api {
namespace {

namespace core = platform::core;

core::Error NotFound() { return core::MakeError<ambrell::ht::Error>("not found", 404); }

// A list held in memory: pages of numbers, a total, and failures by page.
struct Listing {
  std::vector<std::vector<int>> pages;
  int32_t total = -1;  // -1: the first page's size
  // Keyed by page index: an entry for 0 fails scan.list itself, a later one fails the Next that
  // reaches that page.
  std::map<size_t, core::Error> page_errors;
  // Counts list calls and page moves, failed ones included. A Next past the last page is not
  // counted, so walking three pages gives 3.
  std::atomic<int> requests{0};
};

class MemoryPage {
 public:
  // at throws when the page does not exist, so a test sets at least one page before it runs the
  // scan.
  MemoryPage(Listing* listing, size_t index) : listing_(listing), index_(index) { items_ = listing->pages.at(index); }
  // Zero is a total of its own; only a negative one falls back to the size of the page now held.
  int32_t TotalCount() const { return listing_->total >= 0 ? listing_->total : static_cast<int32_t>(items_.size()); }
  std::vector<int>& MutableItems() { return items_; }
  core::Status Next(const core::Context& ctx) {
    // The end is tested before the counter and the context, so a finished list reports
    // ErrNoMorePages even after a cancel.
    if (index_ + 1 >= listing_->pages.size()) return ErrNoMorePages;
    ++listing_->requests;
    if (ctx.Done()) return ctx.Err();
    // The index moves before the error lookup: a failed page is left empty but counts as passed,
    // and a further Next would go on to the page after it.
    ++index_;
    items_.clear();
    if (auto it = listing_->page_errors.find(index_); it != listing_->page_errors.end()) return it->second;
    items_ = listing_->pages[index_];
    return {};
  }

 private:
  Listing* listing_;
  size_t index_;
  std::vector<int> items_;
};

struct Harness {
  Listing listing;
  std::set<int> missing;  // items whose fetch answers 404
  // Guards accepted, handled and threads while callbacks run. The tests read them without it, once
  // Run has returned.
  std::mutex mu;
  std::vector<std::pair<int, int32_t>> accepted;
  std::vector<int> handled;
  std::set<std::thread::id> threads;
  std::atomic<int> fetches{0};

  // A callback not asked for stays unset, because the scan picks its path by which of accept,
  // handle and export_ are present.
  Scan<int, int, MemoryPage, MemoryPage> Make(IterationConfiguration config, bool accept, bool handle,
                                              bool with_export = false) {
    Scan<int, int, MemoryPage, MemoryPage> scan;
    scan.config = config;
    if (accept) {
      scan.accept = [this](const int& item, int32_t total) {
        std::lock_guard lock(mu);
        accepted.emplace_back(item, total);
        threads.insert(std::this_thread::get_id());
        return core::Status();
      };
    }
    if (handle) {
      scan.handle = [this](int& record) {
        std::lock_guard lock(mu);
        handled.push_back(record);
        threads.insert(std::this_thread::get_id());
        return core::Status();
      };
    }
    scan.list = [this](const core::Context&) -> core::Result<std::unique_ptr<MemoryPage>> {
      ++listing.requests;
      if (auto it = listing.page_errors.find(0); it != listing.page_errors.end()) return core::Fail(it->second);
      return std::make_unique<MemoryPage>(&listing, 0);
    };
    scan.fetch = [this](const core::Context&, const int& item) -> core::Result<int> {
      ++fetches;
      if (missing.contains(item)) return core::Fail(NotFound());
      return item * 10;
    };
    // The export reuses the listing, so its records are the bare item numbers rather than the
    // tenfold values of fetch.
    if (with_export) scan.export_ = scan.list;
    return scan;
  }
};

TEST(ScanTest, SerialAcceptOnlyOffersEveryItemWithTheFirstTotalAndFetchesNothing) {
  Harness h;
  h.listing.pages = {{1, 2}, {3}, {4, 5}};
  // Nine differs from the five items on purpose: the total is passed on as reported and does not
  // decide where the serial walk ends.
  h.listing.total = 9;
  ASSERT_FALSE(h.Make({}, true, false).Run({}));
  EXPECT_EQ(h.accepted, (std::vector<std::pair<int, int32_t>>{{1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}}));
  EXPECT_EQ(h.fetches, 0);
  // One list call and two page moves.
  EXPECT_EQ(h.listing.requests, 3);
}

TEST(ScanTest, SerialHandleOnlyStreamsWhenAnExportExists) {
  Harness streamed;
  streamed.listing.pages = {{1, 2}, {3}};
  ASSERT_FALSE(streamed.Make({}, false, true, /*with_export=*/true).Run({}));
  EXPECT_EQ(streamed.handled, (std::vector<int>{1, 2, 3}));  // the export's records as they are
  EXPECT_EQ(streamed.fetches, 0);

  // The same handle-only scan without an export has to fetch each item, hence the tenfold values.
  Harness fetched;
  fetched.listing.pages = {{1, 2}, {3}};
  ASSERT_FALSE(fetched.Make({}, false, true).Run({}));
  EXPECT_EQ(fetched.handled, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(fetched.fetches, 3);
}

TEST(ScanTest, AcceptDecidesWhatIsFetched) {
  Harness h;
  h.listing.pages = {{1, 2, 3}};
  auto scan = h.Make({}, false, true);
  scan.accept = [](const int& item, int32_t) {
    // ErrDoNotFetch is wrapped here and must still be recognised, so item 2 is skipped and the
    // scan goes on to 3.
    return item == 2 ? core::Wrap(ErrDoNotFetch, "skipping two") : core::Status();
  };
  ASSERT_FALSE(scan.Run({}));
  EXPECT_EQ(h.handled, (std::vector<int>{10, 30}));

  // Any other accept error ends the scan unchanged, before its item is fetched.
  core::Error mine = core::New("mine");
  scan.accept = [&](const int& item, int32_t) { return item == 2 ? mine : core::Status(); };
  h.handled.clear();
  // The scan object is run a second time; scan.list opens a new page 0, so the walk starts over.
  // Item 1 is handled before accept refuses 2, which leaves 10.
  EXPECT_EQ(scan.Run({}), mine);
  EXPECT_EQ(h.handled, (std::vector<int>{10}));
}

TEST(ScanTest, ToleranceOfMissingItemsAndPages) {
  struct Case {
    std::string name;
    uint8_t concurrency;
    bool ignore_not_found;
    std::set<int> missing;
    std::map<size_t, core::Error> page_errors;
    bool fails;
    std::vector<int> handled;
  };
  // Page 1 fails after page 0 was handled, so 10 and 20 remain whether or not the run ends in an
  // error. A 404 on the first page ends a serial scan even with tolerance, while a concurrent one
  // finishes without error and without items.
  for (const Case& c : std::vector<Case>{
           {"missing item tolerated", 0, true, {2}, {}, false, {10, 30, 40}},
           {"missing item refused", 0, false, {2}, {}, true, {10}},
           {"missing second page tolerated", 0, true, {}, {{1, NotFound()}}, false, {10, 20}},
           {"missing second page refused", 0, false, {}, {{1, NotFound()}}, true, {10, 20}},
           {"other page error", 0, true, {}, {{1, core::MakeError<ambrell::ht::Error>("boom", 500)}}, true, {10, 20}},
           {"serial first page 404", 0, true, {}, {{0, NotFound()}}, true, {}},
           {"concurrent first page 404", 2, true, {}, {{0, NotFound()}}, false, {}},
           {"concurrent missing item", 3, true, {3}, {}, false, {10, 20, 40}},
       }) {
    Harness h;
    h.listing.pages = {{1, 2}, {3, 4}};
    h.listing.page_errors = c.page_errors;
    h.missing = c.missing;
    core::Error err =
        h.Make({.ignore_not_found = c.ignore_not_found, .concurrency = c.concurrency}, false, true).Run({});
    EXPECT_EQ(static_cast<bool>(err), c.fails) << c.name << ": " << err.Message();
    // Concurrent fetches can finish in any order, so the records are compared sorted.
    std::sort(h.handled.begin(), h.handled.end());
    EXPECT_EQ(h.handled, c.handled) << c.name;
  }
}

TEST(ScanTest, ConcurrencyCountsTheTasksTheScanStarts) {
  struct Case {
    uint8_t concurrency;
    int32_t total;
    size_t consumer_threads;
    bool on_caller;
  };
  // With concurrency 1 the caller's own thread consumes; 2 gives one consumer on another thread
  // and 3 gives two. The last row asks for 5 with a total of 3 and still expects two consumers,
  // yet all six items must arrive.
  for (const Case& c : std::vector<Case>{{1, 6, 1, true}, {2, 6, 1, false}, {3, 6, 2, false}, {5, 3, 2, false}}) {
    Harness h;
    h.listing.pages = {{1, 2, 3}, {4, 5, 6}};
    h.listing.total = c.total;
    // Slow callbacks give every consumer its turn.
    auto scan = h.Make({.chunk_size = 1, .concurrency = c.concurrency}, true, false);
    // Copied before accept is replaced; the wrapper would otherwise call itself.
    auto inner = scan.accept;
    scan.accept = [&](int& item, int32_t total) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return inner(item, total);
    };
    ASSERT_FALSE(scan.Run({}));
    EXPECT_EQ(h.accepted.size(), 6u);
    // For a single consumer this bound is enough, since six accepted items mean at least one
    // thread was recorded.
    EXPECT_LE(h.threads.size(), c.consumer_threads) << int(c.concurrency);
    if (c.consumer_threads > 1) {
      EXPECT_EQ(h.threads.size(), c.consumer_threads) << int(c.concurrency);
    }
    EXPECT_EQ(h.threads.contains(std::this_thread::get_id()), c.on_caller) << int(c.concurrency);
  }
}

TEST(ScanTest, AConcurrentScanWithoutATotalOffersNothing) {
  Harness h;
  h.listing.pages = {{1, 2}, {3}};
  // Zero counts as reported, unlike -1. The concurrent scan goes by it and offers none of the
  // three listed items.
  h.listing.total = 0;
  ASSERT_FALSE(h.Make({.concurrency = 3}, true, false).Run({}));
  EXPECT_TRUE(h.accepted.empty());
}

TEST(ScanTest, AFailingConsumerNeverLeavesThePublisherBlocked) {
  Harness h;
  // A hundred items, two to a page. Item 3 sits on the second page, so 48 pages are still to come
  // when the consumer stops, and a publisher left waiting would hang Run.
  for (int p = 0; p < 50; ++p) h.listing.pages.push_back({p * 2, p * 2 + 1});
  h.listing.total = 100;
  core::Error stop = core::New("stop");
  for (uint8_t concurrency : {1, 2, 3}) {
    auto scan = h.Make({.chunk_size = 1, .concurrency = concurrency}, false, false);
    scan.accept = [&](const int& item, int32_t) { return item == 3 ? stop : core::Status(); };
    EXPECT_EQ(scan.Run({}), stop) << int(concurrency);
  }
}

TEST(ScanTest, ACancelledConcurrentScanNeverSucceeds) {
  for (uint8_t concurrency : {1, 2, 3}) {
    Harness h;
    h.listing.pages = {{1, 2, 3, 4}};  // all queued at once: the publisher is done early
    auto [ctx, cancel] = core::WithCancel(core::Background());
    auto scan = h.Make({.chunk_size = 10, .concurrency = concurrency}, false, false);
    // accept cancels but reports success itself, so the expected error can come only from the
    // context. It may cancel once per item.
    scan.accept = [&, cancel = cancel](const int&, int32_t) {
      cancel();
      return core::Status();
    };
    core::Error err = scan.Run(ctx);
    EXPECT_TRUE(core::Is(err, core::kErrCanceled)) << int(concurrency) << ": " << err.Message();
  }
}

TEST(IterationConfigurationTest, ToleranceAndRetryDelay) {
  IterationConfiguration tolerant{.ignore_not_found = true};
  IterationConfiguration strict;
  // Running out of pages is ignored even without tolerance, because it is the normal end of a
  // walk.
  EXPECT_TRUE(strict.Ignore(core::Wrap(ErrNoMorePages, "paging")));
  EXPECT_FALSE(strict.Ignore(NotFound()));
  EXPECT_TRUE(tolerant.Ignore(core::Wrap(NotFound(), "fetching")));
  EXPECT_FALSE(tolerant.Ignore(core::New("other")));
  // An empty error is no failure, so there is nothing to ignore.
  EXPECT_FALSE(tolerant.Ignore({}));

  ambrell::ht::Error limited("slow down", 429);
  limited.mutable_header().Set("Retry-After", "60");
  // The delay must be found through the wrapping.
  core::Error err = core::Wrap(core::Error(std::make_shared<ambrell::ht::Error>(limited)), "polling");
  EXPECT_EQ(strict.RetryAfter(err), std::chrono::seconds(60));
  ambrell::ht::Error unavailable("busy", 503);
  unavailable.mutable_header().Set("Retry-After", "60");
  // The same header on a 503 yields zero, so the header alone does not earn a delay.
  EXPECT_EQ(strict.RetryAfter(core::Error(std::make_shared<ambrell::ht::Error>(unavailable))),
            std::chrono::nanoseconds(0));
}

}  // namespace
}  // namespace veltrane_sdk::api
