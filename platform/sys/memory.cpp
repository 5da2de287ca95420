/*
 * Settles one byte limit from the environment or the machine's physical memory, and words the
 * refusal shown when a request exceeds it. memory_budget takes the result of parse_byte_count
 * first and turns to physical_memory_bytes only when that yields nothing. The large-block
 * functions stand apart from the budget: they shape memory to 2 MiB boundaries and advise the
 * kernel, without checking any limit.
 */
#include "platform/sys/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quandor::sys {

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page), &bytes)) return 0;
  return bytes;
}

std::optional<std::uint64_t> parse_byte_count(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Both steps are checked, so a number beyond 64 bits is refused instead of wrapping round to a
    // small one.
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(text[at] - '0'), &value))
      return std::nullopt;
  }
  if (at == 0) return std::nullopt;
  std::uint64_t unit = 1;
  if (at < text.size()) {
    switch (text[at]) {
      case 'k': case 'K': unit = std::uint64_t{1} << 10; break;
      case 'm': case 'M': unit = std::uint64_t{1} << 20; break;
      case 'g': case 'G': unit = std::uint64_t{1} << 30; break;
      default: return std::nullopt;
    }
    // The unit letter must end the text: "4G" passes, "4GB" does not.
    if (++at != text.size()) return std::nullopt;
  }
  if (__builtin_mul_overflow(value, unit, &value) || value == 0) return std::nullopt;
  return value;
}

void* allocate_large_block(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  // aligned_alloc wants a size that is a multiple of the alignment, so 3 MiB becomes 4 MiB. The
  // test above keeps this addition from wrapping.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  // Only advice: a system without huge pages serves the block as it is.
  if (block) ::madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void free_large_block(void* block) { std::free(block); }

void advise_large_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (!data || bytes < 2 * kHugePage) return;
  // The start rounds up and the end rounds down, so the advice stays inside the array: 5 MiB of
  // data at address 1 MiB gives the range from 2 MiB to 6 MiB.
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::string byte_text(std::uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Each division moves one unit up, so 1536 becomes 1.5 and prints as "1.5 KiB".
  double v = double(bytes);
  int u = 0;
  while (v >= 1024.0 && u < 6) v /= 1024.0, ++u;
  char buf[64];
  if (u == 0) std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
  else std::snprintf(buf, sizeof buf, "%.3g %s", v, kUnits[u]);
  return buf;
}

std::string memory_budget_refusal(std::uint64_t bytes) {
  return "The new dataset would need " + byte_text(bytes) + ", more than the memory budget of " +
         byte_text(memory_budget()) + " (" + kMemoryBudgetVariable + ", by default half of the physical memory).";
}

std::uint64_t memory_budget() {
  if (const char* v = std::getenv(kMemoryBudgetVariable)) {
    if (auto bytes = parse_byte_count(v)) return *bytes;
  }
  const std::uint64_t physical = physical_memory_bytes();
  return physical ? physical / 2 : std::uint64_t{1} << 30;
}

}  // namespace quandor::sys
