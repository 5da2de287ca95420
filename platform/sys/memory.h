// The memory budget: how many bytes one reader may allocate for what a file
// declares. Readers of volume and exchange files check every size they take
// from a file against it before allocating, so a small hostile file cannot
// make the program ask for gigabytes.
//
// The budget is the environment variable QUANDOR_MEMORY_BUDGET when it holds
// a positive byte count (a decimal number, optionally followed by K, M or G
// for units of 1024, 1024^2 or 1024^3); otherwise half of the physical
// memory (1 GiB when the physical memory cannot be told). The variable is
// read at every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quandor::sys {

inline constexpr const char* kMemoryBudgetVariable = "QUANDOR_MEMORY_BUDGET";

// Bytes of physical memory; 0 when unknown.
std::uint64_t physical_memory_bytes();
// The budget in bytes (always at least 1).
std::uint64_t memory_budget();
// A working block of `bytes` for a large array that is filled right away (a
// kernel matrix of 10^4 points is 800 MB): aligned to 2 MiB and offered to
// the system for huge pages, so that filling it costs a few hundred page
// faults instead of a few hundred thousand. Not initialised; null when it
// cannot be had. Free with free_large_block.
void* allocate_large_block(std::size_t bytes);
void free_large_block(void* block);
// The same offer for an array allocated elsewhere (a vector about to be
// filled): the whole 2 MiB pages inside [data, data + bytes) are offered for
// huge pages; a smaller array is left as it is.
void advise_large_pages(const void* data, std::size_t bytes);

// A byte count for people: in the largest binary unit that keeps it at 1
// or more, three digits ("812 bytes", "7.45 GiB").
std::string byte_text(std::uint64_t bytes);
// Why `bytes` for something new are refused: "The new dataset would need
// 7.45 GiB, more than the memory budget of 3.88 GiB (QUANDOR_MEMORY_BUDGET,
// by default half of the physical memory)."
std::string memory_budget_refusal(std::uint64_t bytes);

// A byte count as the variable takes it; nothing for an empty, zero,
// negative or malformed text or one that overflows.
std::optional<std::uint64_t> parse_byte_count(const std::string& text);

}  // namespace quandor::sys
