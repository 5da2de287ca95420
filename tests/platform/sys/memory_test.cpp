/*
 * Checks the parsing of byte counts with an optional K, M or G, and the memory budget, which comes
 * from an environment variable or, when that is absent or does not parse, is half the physical
 * memory.
 */
#include "platform/sys/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quandor::sys {
namespace {

TEST(MemoryBudget, ByteCountsParse) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  // 18446744073709551616 is 2^64, one more than 64 bits hold. 17179869184G is 2^34 times 2^30,
  // again 2^64: its digits fit and only the multiplication overflows.
  const Case cases[] = {
      {"1", 1},           {"4096", 4096},    {"64K", 65536},   {"64k", 65536}, {"3M", 3u << 20},
      {"2G", 2ull << 30}, {"", std::nullopt}, {"0", std::nullopt}, {"-5", std::nullopt}, {"12X", std::nullopt},
      {"1MB", std::nullopt}, {"M", std::nullopt}, {"18446744073709551616", std::nullopt},
      {"17179869184G", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_byte_count(c.text), c.bytes) << c.text;
}

TEST(MemoryBudget, VariableOrHalfThePhysicalMemory) {
  const char* saved = std::getenv(kMemoryBudgetVariable);
  // Copied because changing the variable can make the pointer from getenv invalid, and the old
  // value is put back at the end.
  const std::string keep = saved ? saved : "";
  unsetenv(kMemoryBudgetVariable);
  const std::uint64_t physical = physical_memory_bytes();
  ASSERT_GT(physical, 0u);
  EXPECT_EQ(memory_budget(), physical / 2);
  setenv(kMemoryBudgetVariable, "5M", 1);
  EXPECT_EQ(memory_budget(), 5u << 20);
  setenv(kMemoryBudgetVariable, "nonsense", 1);
  EXPECT_EQ(memory_budget(), physical / 2);
  if (saved)
    setenv(kMemoryBudgetVariable, keep.c_str(), 1);
  else
    unsetenv(kMemoryBudgetVariable);
}

}  // namespace
}  // namespace quandor::sys
