// An allocation that fails while a reader places text in its ValueArena
// throws, and leaves no value half made behind: the value under
// construction must not be destroyed as holding a node it never got. The
// allocation is made to fail by this test binary's own operator new.
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "platform/value/value.h"

namespace {
thread_local bool fail_next_allocation = false;
}  // namespace

void* operator new(std::size_t n) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace platform::value {
namespace {

TEST(ValueArenaTest, AnAllocationThatFailsLeavesNoValueBehind) {
  const std::string text(100, 'x');
  const std::string digits(100, '7');
  for (bool number : {false, true}) {
    ValueArena arena(0);
    fail_next_allocation = true;
    EXPECT_THROW(
        {
          Value v = number ? arena.Number(digits) : arena.String(text);
          (void)v;
        },
        std::bad_alloc);
    fail_next_allocation = false;
    // The arena goes on as before.
    Value v = number ? arena.Number(digits) : arena.String(text);
    EXPECT_EQ(number ? v.AsNumberText() : v.AsString(), number ? digits : text);
  }
  // So does a value made on its own.
  fail_next_allocation = true;
  EXPECT_THROW(Value(std::string_view(text)), std::bad_alloc);
  fail_next_allocation = false;
}

}  // namespace
}  // namespace platform::value
