/*
 * Tests the Value model as its callers see it: what each constructor stores, how payloads are
 * shared and cloned, how maps and keys behave as they grow, and how numbers, durations and times
 * turn into text. Most tests build a Value, copy or move it, change one holder and check that the
 * other kept its contents. Several let payloads be released on other threads, at process exit or
 * after the arena or key cache that made them is gone, so that reference counts and freeing are
 * exercised as well as results. The Go text tests read their expected output from a tab-separated
 * fixture, while the remaining cases carry theirs inline.
 */
#include "platform/value/value.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/time.h"
#include "platform/testutil/paths.h"
#include "platform/value/float_text.h"
#include "platform/value/format.h"

namespace platform::value {
namespace {

TEST(ValueTest, KindsAndGoTypeNames) {
  struct Case {
    Value v;
    Kind kind;
    std::string type;
  };
  // The integer rows depend on the C++ type of the literal: 3 is an int and gives Go's int, while
  // int64_t{3} goes by its 8 bytes and gives int64. int32 needs the named constructor, because a
  // 4-byte C++ int is already taken for Go's int.
  std::vector<Case> cases = {
      {Value(), Kind::kNull, "<nil>"},
      {Value(true), Kind::kBool, "bool"},
      {Value(3), Kind::kInt, "int"},
      {Value(int64_t{3}), Kind::kInt, "int64"},
      {Value::Int(3, NumType::kInt32), Kind::kInt, "int32"},
      {Value(uint8_t{3}), Kind::kUint, "uint8"},
      {Value(3u), Kind::kUint, "uint"},
      {Value(uint64_t{3}), Kind::kUint, "uint64"},
      {Value(1.5), Kind::kFloat, "float64"},
      {Value(1.5f), Kind::kFloat, "float32"},
      {Value::Number("1.50"), Kind::kNumber, "json.Number"},
      {Value("text"), Kind::kString, "string"},
      {Value(std::chrono::seconds(2)), Kind::kDuration, "time.Duration"},
      {Value(TimeValue{}), Kind::kTime, "time.Time"},
      {Value::MakeList({1, 2}), Kind::kList, "[]interface {}"},
      {Value::MakeMap({{"a", 1}}), Kind::kMap, "map[string]interface {}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.kind(), c.kind) << c.type;
    EXPECT_EQ(GoTypeName(c.v), c.type);
  }
}

TEST(ValueTest, StringsInlineAndOnHeapKeepTheirBytes) {
  // The explicit length of 3 is needed, since constructing from the bare literal would stop at the
  // NUL and test only "a".
  std::string embedded_nul("a\0b", 3);
  // 14 and 15 bytes sit on either side of the inline limit (kSmallString is 14), so the first is
  // stored in the Value itself and the second in a counted payload.
  for (std::string s : {std::string(), std::string("short"), std::string(14, 'x'), std::string(15, 'y'),
                        std::string(1000, 'z'), embedded_nul}) {
    Value v(s);
    Value copy = v;
    // The copy is made before the move, so a heap string has two holders here and both must still
    // read the same bytes after v has given up its own.
    Value moved = std::move(v);
    EXPECT_EQ(copy.AsString(), s);
    EXPECT_EQ(moved.AsString(), s);
    EXPECT_EQ(*copy.Len(), s.size());
  }
  std::string big(100, 'q');
  // No constructor takes a std::string&&, so this binds to the const std::string& one and goes
  // through a string_view. The text must come out whole whichever overload is chosen.
  Value from_rvalue(std::move(big));
  EXPECT_EQ(from_rvalue.AsString(), std::string(100, 'q'));
  // Twenty digits exceed the int64 range and the 14 inline bytes, so this covers number text that
  // is kept verbatim on the heap.
  EXPECT_EQ(Value::Number("12345678901234567890").AsNumberText(), "12345678901234567890");
  EXPECT_EQ(Value(3).AsString(), "");  // wrong kind gives a neutral value
}

TEST(ValueTest, ListsAndMapsAreCopyOnWrite) {
  Value a = Value::MakeList({1, "two"});
  Value b = a;
  EXPECT_TRUE(a.SameAs(b));
  // The payload has two holders at this point, so MutableList clones it before the push. Without
  // the clone, a would grow to three items too.
  b.MutableList().push_back(3);
  EXPECT_EQ(a.AsList().size(), 2u);
  EXPECT_EQ(b.AsList().size(), 3u);
  EXPECT_FALSE(a.SameAs(b));

  Value m = Value::MakeMap({{"x", 1}});
  Value n = m;
  n.MutableMap().Set("y", 2);
  EXPECT_EQ(m.AsMap().size(), 1u);
  EXPECT_EQ(n.AsMap().size(), 2u);

  // A uniquely held payload is changed in place.
  const List* before = &b.AsList();
  // The earlier clone left b as the sole holder. The addresses compared are those of the List
  // object and not of its elements, so the vector may reallocate its buffer during the push and
  // the check still holds.
  b.MutableList().push_back(4);
  EXPECT_EQ(before, &b.AsList());

  // Mutable access turns another kind into an empty container.
  Value s = "text";
  // The string is dropped and replaced by an empty map before Set runs, so nothing of "text"
  // survives.
  s.MutableMap().Set("k", true);
  EXPECT_TRUE(s.IsMap());
}

// Nested deeply enough that freeing it queues nodes, past the inline part
// of the queue.
Value Nested(int depth) {
  Value v = Value::MakeMap({{"leaf", Value::MakeList({1, "text that lives on the heap"})}});
  // Each round puts the previous value in twice, directly under "a" and inside the list under "b".
  // Both places share one payload, so memory grows by two containers a round although the number
  // of paths to the leaf doubles. A payload can be freed only once both of its holders are gone.
  for (int i = 0; i < depth; i++) v = Value::MakeMap({{"a", v}, {"b", Value::MakeList({v})}});
  return v;
}

// A typed list keeps its Go element type through copies and moves, shows
// it for %T, and compares by value; changing it through the generic list
// access makes it []interface{} again, since nothing checks what goes in.
TEST(ValueTest, TypedListsKeepTheirElementType) {
  Value s = Value::TypedList({Value("a"), Value("b")}, ElemType::kString);
  Value i = Value::TypedList({Value(1)}, ElemType::kInt);
  Value copy = s;
  Value moved = std::move(copy);
  EXPECT_EQ(GoTypeName(moved), "[]string");
  EXPECT_EQ(GoTypeName(i), "[]int");
  // The element type is kept in the Value's own tag and not worked out from the items, so an empty
  // list still has one.
  EXPECT_EQ(GoTypeName(Value::TypedList({}, ElemType::kInt)), "[]int");
  EXPECT_EQ(s.elem_type(), ElemType::kString);
  // The tag byte that holds a list's element type holds the length of a small string. For "x" that
  // is 1, the same number as ElemType::kString, so elem_type() must check the kind first.
  EXPECT_EQ(Value("x").elem_type(), ElemType::kAny);
  EXPECT_TRUE(Equal(s, Value::MakeList({"a", "b"})));
  EXPECT_EQ(GoText(s), "[a b]");

  Value shared = s;
  shared.MutableList().push_back(Value(3));
  EXPECT_EQ(GoTypeName(shared), "[]interface {}");
  EXPECT_EQ(GoTypeName(s), "[]string");
  // Asking for mutable access is enough to lose the element type, even when nothing is added,
  // because the caller could put anything in through the returned reference.
  s.MutableList();
  EXPECT_EQ(GoTypeName(s), "[]interface {}");
}

// A value with static storage is freed after the thread's own objects are
// gone; the child process that holds one must end cleanly (the sanitizers
// fail it on a use after free).
TEST(ValueTest, ValuesWithStaticStorageAreFreedSafelyAtExit) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // These statics are initialized only when control reaches them, which happens in the child
    // alone; the parent never constructs them.
    static Value kept = Nested(200);
    // All 2000 elements are copies of one map, so the list is wide rather than deep, and freeing
    // it drops the same payload's count 2000 times.
    static Value wide = Value::MakeList(std::vector<Value>(2000, Value::MakeMap({{"k", Value::MakeList({1})}})));
    // std::exit runs the destructors of static objects, which is the point of the test; _exit
    // would skip them. Returning instead would let the child go on through the rest of the test
    // program. Status 3 tells a wrong kind apart from a clean end.
    std::exit(kept.IsMap() && wide.IsList() ? 0 : 3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit status means something only if the child ended by itself, so a child killed by a
  // signal has to stop the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // And in a thread that ends, repeatedly.
  for (int i = 0; i < 4; i++) std::thread([] { Value v = Nested(300); }).join();
}

TEST(ValueTest, CopiesAreSafeAcrossThreads) {
  // Copying the outer Value touches only the list's count; the 40-byte string and the map inside
  // are reached through that one payload.
  Value shared = Value::MakeList({Value(std::string(40, 'a')), Value::MakeMap({{"k", 1}})});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        Value copy = shared;
        // A failed ASSERT returns from the lambda only, so it ends this thread's loop and not the
        // test.
        ASSERT_EQ(copy.AsList().size(), 2u);
      }
    });
  }
  // The threads hold shared by reference, so they must be joined before it goes out of scope.
  // After 40,000 copies made and dropped, a count that had fallen too far would have freed the
  // payload read below.
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.AsList()[0].AsString().size(), 40u);
}

TEST(MapTest, KeepsInsertionOrderAndSortsOnRequest) {
  Map m;
  for (const char* k : {"zeta", "alpha", "mid", "Beta"}) m.Set(k, Value(k));
  m.Set("alpha", 1);  // replaced in place
  std::vector<std::string> order;
  for (const auto& [k, v] : m) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"zeta", "alpha", "mid", "Beta"}));
  EXPECT_EQ(m.Find("alpha")->AsInt(), 1);
  std::vector<std::string> sorted;
  // Sorted() returns pointers to the map's own entries, so they may be used only while m stays
  // unchanged. "Beta" comes first because the order is by byte and 'B' (0x42) is below 'a' (0x61).
  for (const Map::Entry* e : m.Sorted()) sorted.push_back(e->first);
  EXPECT_EQ(sorted, (std::vector<std::string>{"Beta", "alpha", "mid", "zeta"}));
  EXPECT_TRUE(m.Erase("alpha"));
  EXPECT_FALSE(m.Erase("alpha"));
  // The entries after the erased one close up in order: zeta, mid, Beta, which puts "mid" at
  // position 1.
  EXPECT_EQ(m.at_index(1).first, "mid");
}

TEST(MapTest, LargeMapsStayConsistentThroughSetsAndErases) {
  // Past the linear-scan size lookups go through the hash index, which
  // must follow every insertion and removal.
  Map m;
  for (int i = 0; i < 500; ++i) m.Set("k" + std::to_string(i), i);
  // Removes 0, 3, ... 498, which is 167 keys and leaves 333. Every removal shifts the positions of
  // later entries, and the index stores positions, so a stale slot would show up as a wrong value
  // or a missing key below.
  for (int i = 0; i < 500; i += 3) ASSERT_TRUE(m.Erase("k" + std::to_string(i)));
  for (int i = 0; i < 500; ++i) {
    const Value* v = m.Find("k" + std::to_string(i));
    if (i % 3 == 0) {
      EXPECT_EQ(v, nullptr) << i;
    } else {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(v->AsInt(), i);
    }
  }
  // "k0" was erased above, so this inserts it anew at the end, at position 333 of 334 entries, and
  // not at its old place in front.
  m["k0"] = "back";
  EXPECT_EQ(m.IndexOf("k0"), m.size() - 1);
  // The copy has to find keys by itself, so its lookups must work on its own entries. 499 is not a
  // multiple of 3 and so survived the erasing.
  Map copy = m;
  EXPECT_EQ(copy.Find("k499")->AsInt(), 499);
  EXPECT_EQ(copy.size(), m.size());
}

TEST(MapTest, KeysInlineAndOnHeapKeepTheirBytes) {
  // 7 bytes fit in the key itself; one more goes to a shared block.
  for (size_t n : {0, 1, 6, 7, 8, 15, 16, 40}) {
    std::string text(n, 'k');
    // A NUL as the last byte would be lost if a length were taken by scanning for a terminator.
    // The guard matters for n = 0, where n - 1 would wrap around.
    if (n) text[n - 1] = '\0';  // keys may hold any byte
    Key key(text);
    EXPECT_EQ(key.view(), text) << n;
    Key copy = key;
    Key moved = std::move(key);
    EXPECT_EQ(copy.view(), text) << n;
    EXPECT_EQ(moved.view(), text) << n;
    // Key's move constructor sets the source to the empty key, so reading it after the move is
    // well defined.
    EXPECT_TRUE(key.empty()) << n;
    // For long keys both sides already hold the same block. The assignment takes its count on the
    // source before dropping the old one, so the block cannot be freed midway; the next line then
    // leaves copy as its only holder.
    copy = moved;
    moved = Key("other");
    EXPECT_EQ(copy.view(), text) << n;
    EXPECT_EQ(std::string(copy) + "!", text + "!") << n;
  }
  EXPECT_LT(Key("a"), Key("b"));
  EXPECT_EQ(Key("creationTimestamp"), std::string_view("creationTimestamp"));
  EXPECT_EQ(Key("short"), Key(std::string("short")));
  // These are 8 bytes each and so live in separate blocks. Their words differ whatever they
  // contain, and the comparison has to go on to the text.
  EXPECT_NE(Key("eight-ch"), Key("eight-cH"));
}

TEST(MapTest, AReadersKeysShareOneBlockAndCopiesAcrossThreadsAreSafe) {
  KeyCache cache;
  Key first = cache.Get("creationTimestamp");
  // The std::string is a temporary that ends with this statement, so the cache must match by
  // content and keep bytes of its own.
  Key again = cache.Get(std::string("creationTimestamp"));
  EXPECT_TRUE(first.shared_block());
  EXPECT_EQ(first.data(), again.data());           // one block
  EXPECT_FALSE(cache.Get("name").shared_block());  // inline
  // Past its bound the cache gives blocks of their own, still right.
  std::vector<Key> many;
  for (int i = 0; i < 5000; ++i) many.push_back(cache.Get("distinct-key-" + std::to_string(i)));
  // Steps of 499 sample keys from both sides of the 2048-key bound.
  for (int i = 0; i < 5000; i += 499) EXPECT_EQ(many[i].view(), "distinct-key-" + std::to_string(i));
  // Key 10 was added long before the bound was reached, so it still comes from the cache at the
  // same address. Key 4999 came after it, so only its text is checked.
  EXPECT_EQ(cache.Get("distinct-key-10").data(), many[10].data());
  EXPECT_EQ(cache.Get("distinct-key-4999").view(), "distinct-key-4999");

  // Keys outlive the cache, and threads copy and drop a shared block's
  // holders at once.
  Value map;
  {
    KeyCache local;
    std::vector<Map::Entry> entries;
    // The three entries carry one key with the values 0, 1 and 2. MapFrom keeps the last, which is
    // the 2 the threads look for.
    for (int i = 0; i < 3; ++i) entries.emplace_back(local.Get("resourceVersion"), i);
    entries.emplace_back(local.Get("annotations"), "x");
    map = Value::MapFrom(entries);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The lambda captures map by value, so each thread owns a holder of the payload, and the main
    // thread can let go of its own while they run.
    threads.emplace_back([map] {
      for (int i = 0; i < 5000; ++i) {
        // Copying the Map itself, and not the Value around it, copies every entry. That raises and
        // drops the counts of the two key blocks on all threads at once.
        Map copy = map.AsMap();
        ASSERT_EQ(copy.Find("resourceVersion")->AsInt(), 2);
      }
    });
  }
  map = Value();
  for (auto& t : threads) t.join();
}

TEST(ValueArenaTest, PayloadsOutliveTheArenaAndAreFreedOnAnyThread) {
  // Payloads of every kind the arena places, kept beyond the arena, changed
  // like any other, and let go of in any order on several threads.
  std::vector<Value> kept;
  {
    // The small hint gives a small first block. Each round then places at least 106 bytes of text,
    // over 200,000 in all, so the payloads spread over several blocks of at most 64 KiB.
    ValueArena arena(100);
    for (int i = 0; i < 2000; ++i) {
      std::vector<Map::Entry> entries;
      entries.emplace_back("name", arena.String("a string long enough for a block " + std::to_string(i)));
      entries.emplace_back("number", arena.Number("123456789012345678901234567890." + std::to_string(i)));
      entries.emplace_back("list", arena.MakeList({Value(i), arena.String(std::string(40, 'x'))}));
      kept.push_back(arena.MapFrom(entries));
    }
    // A payload too large for a block takes an allocation of its own.
    kept.push_back(arena.String(std::string(100000, 'y')));
    std::vector<Map::Entry> big;
    // Keys up to "key-999" are 7 bytes and inline, while those from "key-1000" on have blocks of
    // their own, so this map mixes both forms.
    for (int i = 0; i < 2000; ++i) big.emplace_back("key-" + std::to_string(i), i);
    kept.push_back(arena.MapFrom(big));
  }
  // Positions 0 to 1999 are the small maps, 2000 is the long string and 2001 the large map.
  EXPECT_EQ(kept[1999].AsMap().Find("name")->AsString(), "a string long enough for a block 1999");
  EXPECT_EQ(kept[7].AsMap().Find("number")->AsNumberText(), "123456789012345678901234567890.7");
  EXPECT_EQ(kept[2000].AsString().size(), 100000u);
  EXPECT_EQ(kept[2001].AsMap().Find("key-1500")->AsInt(), 1500);

  Value changed = kept[3];
  changed.MutableMap().Set("added", true);  // a copy: kept[3] is shared
  // kept[4] has no other holder, so it is changed without a clone. Going from 3 entries to 23
  // forces its entries out of the arena block.
  for (int i = 0; i < 20; ++i) kept[4].MutableMap().Set("grown-" + std::to_string(i), i);
  // Both levels are solely held, so the list is changed where it sits inside the map.
  kept[5].MutableMap().Find("list")->MutableList().push_back(Value("more"));
  EXPECT_EQ(kept[3].AsMap().size(), 3u);
  EXPECT_EQ(changed.AsMap().size(), 4u);
  EXPECT_EQ(kept[4].AsMap().Find("grown-19")->AsInt(), 19);
  EXPECT_EQ(kept[5].AsMap().Find("list")->AsList().size(), 3u);

  // Gives every payload a second holder, so its last release may fall on a worker or on the main
  // thread.
  std::vector<Value> others(kept.begin(), kept.end());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&others, t] {
      // Each thread takes every fourth element from its own start, so no two threads write the
      // same Value. Only the payload counts are contended.
      for (size_t i = static_cast<size_t>(t); i < others.size(); i += 4) others[i] = Value();
    });
  }
  for (size_t i = kept.size(); i-- > 0;) kept[i] = Value();
  for (auto& t : threads) t.join();
  // The clone copied the map's entries but still shares the "name" string placed in the arena, so
  // that one payload must have outlived all the others.
  EXPECT_EQ(changed.AsMap().Find("name")->AsString(), "a string long enough for a block 3");
}

TEST(MapTest, ReadersMapsKeepFirstPositionAndLastValueOfARepeatedKey) {
  // Built whole, as the readers build maps: those too small for an index
  // (up to 8 entries) are checked pair by pair, larger ones through it.
  for (size_t n : {3, 7, 8, 12, 16, 17, 40}) {
    std::vector<Map::Entry> entries;
    for (size_t i = 0; i < n; ++i) entries.emplace_back("k" + std::to_string(i), static_cast<int>(i));
    // The repeat makes the input one longer than n: 7 gives 8 entries, the most that go without an
    // index, and 8 gives 9, the fewest that use one.
    entries.emplace_back("k1", "last");
    // Taken first because MapFrom moves the entries out. The copy then goes through Map's vector
    // constructor, which must settle the repeated key in the same way.
    std::vector<Map::Entry> copy = entries;
    Value v = Value::MapFrom(entries);
    const Map& m = v.AsMap();
    ASSERT_EQ(m.size(), n) << n;
    EXPECT_EQ(m.at_index(1).first, "k1") << n;
    EXPECT_EQ(m.Find("k1")->AsString(), "last") << n;
    EXPECT_EQ(m.Find("k" + std::to_string(n - 1))->AsInt(), static_cast<int64_t>(n - 1)) << n;
    EXPECT_TRUE(Equal(v, Value(Map(std::move(copy))))) << n;
  }
}

TEST(MapTest, ReadersMapsChangeGrowAndMoveOutLikeAnyOther) {
  std::vector<Map::Entry> entries;
  for (int i = 0; i < 12; ++i) entries.emplace_back("a-rather-long-key-" + std::to_string(i), i);
  Value v = Value::MapFrom(entries);
  Value shared = v;
  Map& m = v.MutableMap();  // copied: shared holds the first
  m.Set("added", true);
  // One entry added and one erased bring the clone back to 12, the same size as the untouched
  // original.
  EXPECT_TRUE(m.Erase("a-rather-long-key-0"));
  EXPECT_EQ(shared.AsMap().size(), 12u);
  EXPECT_EQ(v.AsMap().size(), 12u);

  // The sole holder changes the entries where they are, and growing moves
  // them out of the node's block.
  Value only = Value::MapFrom(std::span<Map::Entry>(entries).first(0));
  for (int i = 0; i < 30; ++i) only.MutableMap().Set("key-number-" + std::to_string(i), i);
  EXPECT_EQ(only.AsMap().Find("key-number-29")->AsInt(), 29);
  std::vector<Map::Entry> more;
  for (int i = 0; i < 5; ++i) more.emplace_back("k" + std::to_string(i), "value-" + std::to_string(i) + "-long-enough");
  // The values are 19 bytes and so are counted payloads, which the erase, the move and the clear
  // below each have to release or hand over correctly.
  Value built = Value::MapFrom(more);
  built.MutableMap().Erase("k2");
  built.MutableMap()["k9"] = 9;
  // The entries sit in the block of built's node, which frees them, so the move cannot merely take
  // the pointer: taken needs the entries in a block of its own.
  Map taken = std::move(built.MutableMap());
  built = Value();  // the node and its block are gone; taken has its own
  ASSERT_EQ(taken.size(), 5u);
  // Erasing "k2" and adding "k9" leaves k0, k1, k3, k4, k9, so position 2 is "k3".
  EXPECT_EQ(taken.at_index(2).first, "k3");
  EXPECT_EQ(taken.Find("k4")->AsString(), "value-4-long-enough");
  taken.Clear();
  EXPECT_TRUE(taken.empty());
}

TEST(ValueTest, NumericConversionsAreExact) {
  struct Case {
    Value v;
    std::optional<int64_t> i;
    std::optional<uint64_t> u;
  };
  // 2^63 is one past the largest int64 and fits only the unsigned result, both as an integer and
  // as a double. Number text converts only when written as a plain integer, so "1.0" and "1e3"
  // give nothing although their values are whole. A string is not numeric even when it holds
  // digits.
  std::vector<Case> cases = {
      {Value(-5), -5, std::nullopt},
      {Value(uint64_t{1} << 63), std::nullopt, uint64_t{1} << 63},
      {Value(2.0), 2, 2u},
      {Value(2.5), std::nullopt, std::nullopt},
      {Value(9223372036854775808.0), std::nullopt, uint64_t{1} << 63},
      {Value::Number("12345678901234567890"), std::nullopt, 12345678901234567890ull},
      {Value::Number("-12"), -12, std::nullopt},
      {Value::Number("-0"), 0, 0u},
      {Value::Number("1.0"), std::nullopt, std::nullopt},
      {Value::Number("1e3"), std::nullopt, std::nullopt},
      {Value("12"), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.ToInt64(), c.i) << GoText(c.v);
    EXPECT_EQ(c.v.ToUint64(), c.u) << GoText(c.v);
  }
  // Text beyond the range of a double still gives a result: 1e400 becomes infinity and -1e-400
  // becomes zero, not an empty optional.
  EXPECT_EQ(Value::Number("1.5e2").ToDouble(), 150.0);
  EXPECT_EQ(Value::Number("1e400").ToDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Value::Number("-1e-400").ToDouble(), -0.0);
}

TEST(ValueTest, EqualityAndOrdering) {
  EXPECT_TRUE(Equal(Value(1), Value(1.0)));
  EXPECT_TRUE(Equal(Value::Number("1.0"), Value(uint8_t{1})));
  EXPECT_TRUE(Equal(Value::Number("12345678901234567890"), Value(12345678901234567890ull)));
  // Doubles of this size are 2048 apart, so both texts round to the same one. They can be told
  // apart only by comparing them exactly.
  EXPECT_FALSE(Equal(Value::Number("12345678901234567890"), Value::Number("12345678901234567891")));
  EXPECT_FALSE(Equal(Value(1), Value("1")));
  EXPECT_FALSE(Equal(Value(), Value(false)));
  EXPECT_TRUE(Equal(Value::MakeMap({{"a", 1}, {"b", Value::MakeList({1, 2})}}),
                    Value::MakeMap({{"b", Value::MakeList({1.0, 2})}, {"a", 1}})));
  EXPECT_FALSE(Equal(Value::MakeMap({{"a", 1}}), Value::MakeMap({{"a", 1}, {"b", 2}})));
  EXPECT_FALSE(Equal(Value::MakeList({1, 2}), Value::MakeList({2, 1})));

  // Casting either side to the other's type would reverse the answer: -1 as unsigned is 2^64 - 1,
  // and 2^63 as signed is negative.
  EXPECT_EQ(Compare(Value(-1), Value(uint64_t{1} << 63)), std::partial_ordering::less);
  EXPECT_EQ(Compare(Value(2.5), Value(2)), std::partial_ordering::greater);
  EXPECT_EQ(Compare(Value("a"), Value("b")), std::partial_ordering::less);
  EXPECT_EQ(Compare(Value("a"), Value(1)), std::partial_ordering::unordered);
}

TEST(ValueTest, IsZeroFollowsGoEmptiness) {
  for (const Value& v : {Value(), Value(false), Value(0), Value(0u), Value(0.0), Value(""),
                         Value(std::chrono::nanoseconds(0)), Value::MakeList(), Value::MakeMap()}) {
    EXPECT_TRUE(v.IsZero()) << GoText(v);
  }
  // Number text counts as empty only when it has no characters, so "0" does not. A list holding a
  // single null has length 1, and a time is not empty even at Go's zero time.
  for (const Value& v : {Value(true), Value(-1), Value(0.5), Value(" "), Value::Number("0"), Value::MakeList({Value()}),
                         Value(TimeValue{})}) {
    EXPECT_FALSE(v.IsZero()) << GoText(v);
  }
}

// Expected texts printed by Go (testdata/gen/main.go).
struct GoTextCase {
  // want2 is used by two kinds of row: for "time" it is the RFC 3339 text, and for a failing
  // "rfc3339" row the expected error message.
  std::string kind, input, want, want2;
};

std::vector<GoTextCase> ReadGoText() {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/platform/value/testdata/go_text.tsv");
  std::vector<GoTextCase> out;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // Rows may have fewer than four columns, and getline yields no field after a trailing tab.
    // Padding with empty strings keeps the four reads below in range.
    cols.resize(4);
    out.push_back({cols[0], cols[1], cols[2], cols[3]});
  }
  return out;
}

TEST(GoTextTest, FloatsDurationsAndTimesMatchGo) {
  std::vector<GoTextCase> cases = ReadGoText();
  // A fixture that cannot be opened reads as no rows, which would otherwise let the loop pass
  // without checking anything.
  ASSERT_GT(cases.size(), 40u);
  for (const GoTextCase& c : cases) {
    if (c.kind == "g64") {
      // The input is the bit pattern as a decimal integer (4607182418800017408 is 1.0), so the
      // exact double is tested without relying on a text-to-float conversion.
      double f = std::bit_cast<double>(std::stoull(c.input));
      EXPECT_EQ(GoText(Value(f)), c.want) << c.input;
    } else if (c.kind == "g32") {
      float f = std::bit_cast<float>(static_cast<uint32_t>(std::stoul(c.input)));
      EXPECT_EQ(GoText(Value(f)), c.want) << c.input;
    } else if (c.kind == "dur") {
      EXPECT_EQ(DurationString(std::chrono::nanoseconds(std::stoll(c.input))), c.want);
    } else if (c.kind == "time") {
      std::stringstream ss(c.input);
      TimeValue t;
      std::string zone;
      ss >> t.unix_seconds >> t.nanos >> t.offset_seconds;
      std::getline(ss, zone);
      // getline leaves the space that separates the offset from the zone, so " CET" becomes "CET".
      // A row without a zone leaves the name empty.
      t.zone = zone.empty() ? "" : zone.substr(1);
      EXPECT_EQ(TimeString(t), c.want);
      EXPECT_EQ(FormatRfc3339(t), c.want2);
      std::optional<TimeValue> back = ParseRfc3339(c.want2);
      ASSERT_TRUE(back) << c.want2;
      // The zone name is left out of the round trip, since RFC 3339 text carries only the offset.
      EXPECT_EQ(back->unix_seconds, t.unix_seconds);
      EXPECT_EQ(back->nanos, t.nanos);
      EXPECT_EQ(back->offset_seconds, t.offset_seconds);
    } else if (c.kind == "rfc3339") {
      // Both readings of RFC 3339 agree with Go's time.Parse: no lower-case
      // "t" or "z", any two-digit offset (+24:00 too), a comma before the
      // fraction.
      SCOPED_TRACE(c.input);
      std::optional<TimeValue> t = ParseRfc3339(c.input);
      core::Result<core::Time> parsed = core::Parse(core::kRFC3339, c.input);
      if (c.want == "error") {
        EXPECT_FALSE(t);
        ASSERT_FALSE(parsed);
        // The message is checked for core::Parse alone, because ParseRfc3339 reports failure as an
        // empty optional with no reason.
        EXPECT_EQ(parsed.error().Message(), c.want2);
        continue;
      }
      ASSERT_TRUE(t);
      ASSERT_TRUE(parsed) << parsed.error().Message();
      std::stringstream ss(c.want);
      TimeValue want;
      ss >> want.unix_seconds >> want.nanos >> want.offset_seconds;
      for (const TimeValue& got : {*t, FromCoreTime(*parsed)}) {
        EXPECT_EQ(got.unix_seconds, want.unix_seconds);
        EXPECT_EQ(got.nanos, want.nanos);
        EXPECT_EQ(got.offset_seconds, want.offset_seconds);
      }
    }
  }
}

TEST(GoTextTest, ContainersPrintLikeGo) {
  Value v =
      Value::MakeMap({{"b", Value::MakeList({1, "x", Value()})}, {"a", Value::MakeMap({{"z", true}, {"y", 1.5}})}});
  // "b" is inserted before "a" and "z" before "y", so the expected text shows that keys are sorted
  // at each level.
  EXPECT_EQ(GoText(v), "map[a:map[y:1.5 z:true] b:[1 x <nil>]]");
  EXPECT_EQ(GoText(Value::MakeList()), "[]");
  EXPECT_EQ(GoText(Value::Number("1.50")), "1.50");
}

// Past the times of the fixture: a fifth year digit and offsets west of UTC,
// as Go's time.RFC3339Nano writes them.
TEST(FormatRfc3339Test, LongYearsAndWesternOffsetsMatchGo) {
  struct Case {
    TimeValue t;
    std::string want;
  };
  // 1700000000 is 22:13:20 UTC. An offset of -30 seconds moves the clock to 22:12:50 but amounts
  // to no whole minute, so it prints as +00:00; -19800 is five and a half hours, giving
  // 16:43:20-05:30.
  std::vector<Case> cases = {
      {{253402300800, 0, 0, "UTC"}, "10000-01-01T00:00:00Z"},
      {{253402300800, 500000000, 0, "UTC"}, "10000-01-01T00:00:00.5Z"},
      {{1700000000, 0, -30, ""}, "2023-11-14T22:12:50+00:00"},
      {{1700000000, 0, -19800, ""}, "2023-11-14T16:43:20-05:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRfc3339(c.t), c.want);
}

TEST(ParseRfc3339Test, RefusesMalformedText) {
  // Each text breaks one rule, in order: empty, no time, no zone, month 13, February 29 outside a
  // leap year, hour 25, a point without digits, an offset without its colon, and text after the
  // end.
  for (const char* bad :
       {"", "2023-11-14", "2023-11-14T22:13:20", "2023-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2023-11-14T25:00:00Z",
        "2023-11-14T22:13:20.Z", "2023-11-14T22:13:20+0100", "2023-11-14T22:13:20Zjunk"}) {
    EXPECT_FALSE(ParseRfc3339(bad)) << bad;
  }
  // "Z" reads as UTC by name, as Go's time.Parse reads it.
  std::optional<TimeValue> utc = ParseRfc3339("2024-01-01T00:00:00.5Z");
  ASSERT_TRUE(utc);
  EXPECT_EQ(TimeString(*utc), "2024-01-01 00:00:00.5 +0000 UTC");
}

}  // namespace
}  // namespace platform::value

namespace platform::value {
namespace {

TEST(ValueTest, DeepValuesAreFreedComparedAndPrintedWithoutDeepRecursion) {
  Value v = Value::MakeList();
  // Wraps the value 100,000 times around the first empty list, making 100,001 lists. Freeing them
  // with one call per level could exhaust the stack when the last holder goes at the end of the
  // test.
  for (int i = 0; i < 100000; ++i) v = Value::MakeList({std::move(v)});
  Value w = v;
  EXPECT_TRUE(Equal(v, w));
  std::string text = GoText(v);
  // Each of the 100,001 lists prints one opening and one closing bracket and nothing else, hence
  // 200,002 characters.
  EXPECT_EQ(text.size(), 200002u);
  EXPECT_TRUE(text.starts_with("[[[") && text.ends_with("]]]"));
}

}  // namespace
}  // namespace platform::value
