/*
 * Covers registration, label lookup and counter arithmetic. A Status converts to true when it
 * holds an error, while a Result converts to true on success, so the expected polarity differs
 * between the two kinds of call.
 */
#include "platform/metrics/registry.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::metrics {
namespace {

TEST(Registry, RegistersAllOrNothingAndRefusesBadNames) {
  Registry r;
  auto a = std::make_shared<Counter>(Desc{"a_total", "A.", {}});
  auto b = std::make_shared<GaugeVec>(Desc{"b", "B.", {"node", "unit"}});
  ASSERT_FALSE(r.Register({a, b}));
  EXPECT_EQ(r.Find("b"), b);

  struct Case {
    Desc desc;
    std::string error;
  } cases[] = {
      {{"a_total", "again", {}}, "duplicate metrics collector registration attempted: a_total"},
      {{"1bad", "", {}}, "invalid metric name \"1bad\""},
      {{"ok:name", "", {"__reserved"}}, "ok:name: invalid label name \"__reserved\""},
      {{"ok2", "", {"x", "x"}}, "ok2: duplicate label name \"x\""},
      {{"ok3", "", {"a:b"}}, "ok3: invalid label name \"a:b\""},
  };
  for (const Case& c : cases) {
    // Listed ahead of the bad collector, so storing entries during validation would leave it
    // findable. The cases "ok:name", "ok2" and "ok3" all give "fresh_o", which can be reused only
    // because each failed batch leaves nothing behind.
    auto good = std::make_shared<Counter>(Desc{"fresh_" + c.desc.name.substr(0, 1), "", {}});
    core::Status s = r.Register({good, std::make_shared<CounterVec>(c.desc)});
    EXPECT_EQ(s.Message(), c.error);
    EXPECT_EQ(r.Find(good->desc().name), nullptr) << "half a failed registration stayed";
  }
  EXPECT_EQ(r.Collectors().size(), 2u);
}

TEST(Vec, SeriesPerLabelValues) {
  CounterVec v(Desc{"hits_total", "Hits.", {"path", "code"}});
  EXPECT_TRUE(v.Collect().empty());
  ASSERT_TRUE(v.WithLabelValues({"/", "200"}));
  EXPECT_FALSE(v.WithLabelValues({"/"}));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // Looking the series up on each pass exercises the family's lock along with the counter's; 4
      // threads times 1000 increments give 4000.
      for (int k = 0; k < 1000; ++k) (*v.WithLabelValues({"/", "200"}))->Inc();
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(v.SeriesCount(), 1u);
  EXPECT_EQ(v.Collect()[0].value, 4000);
  EXPECT_EQ(v.Collect()[0].label_values, (std::vector<std::string>{"/", "200"}));

  Counter c(Desc{"c_total", "", {}});
  EXPECT_TRUE(c.Add(-1));
  EXPECT_FALSE(c.Add(2.5));
  EXPECT_EQ(c.Value(), 2.5);
}

}  // namespace
}  // namespace platform::metrics
